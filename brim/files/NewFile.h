#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <sys/types.h>

// The file the writer (brim/files/Writing.h) puts new bytes in while they are
// written, beside the file they are for, and puts in its place once they
// are whole. Nothing of it is left behind by a write cut short: it has no
// name until then where the file system can make one without; elsewhere
// its name is held for removeUnfinished, and one a killed process left is
// removed by the next write of the same file. POSIX systems only.
namespace brim::files
{
// The file made for new bytes while they are written: open for writing, with
// no name where the file system can make one without (until `place` links it
// in), else under a name of its own in the folder of the file it is for. A
// lock on it says that it is being written: a later write never takes it for
// one a write cut short left behind.
struct NewFile
{
    int fd = -1;
    int error = 0;       // why none could be made
    juce::File named;    // its name while it has one
    int unfinished = -1; // its entry among the names a signal handler removes
};

// A file for new bytes of `target`, in its folder, with the permissions the
// creation mask leaves of `mode` and, when `exactly`, given them all before a
// byte is written, so that it is never readable by more than `mode` allows.
// Another program's file is never opened. What writes of `target` cut short
// left (files of this user under a new file's name that no write holds
// locked) is removed first. No descriptor, and `error`, when none could be
// made.
NewFile makeFor (const juce::File& target, mode_t mode, bool exactly);

// The new file, whole and on the disk, in the place of `target`: a file
// with no name is linked in under a name of its own first, then renamed
// over the target. 0, or the error (the new file is then left to discard).
int place (NewFile& made, const juce::File& target);

// The new file gone, name and all.
void discard (NewFile& made);

// What a new file beside another cannot be made for: the folder takes no
// new file from this user, or takes it but will not let it take another's
// place (a folder whose sticky bit keeps others' files).
bool folderRefuses (int error);
}
#endif
