#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

#if ! JUCE_WINDOWS
 #include <sys/types.h>
#endif

// Keeping what a file held under a name of its own, before the file is
// written over or given up: a copy of it (beside it, or in the copies'
// folder a write in place keeps), or the file itself moved aside. A name
// that something has is never written over nor taken: it may hold the only
// copy of something older. One naming and one rule of what is taken as a
// copy kept before serve every copy.
namespace brim::files
{
// Copies of one file, at most: "<name><suffix>" and "-2" to this.
constexpr int mostCopies = 10000;

// The n-th name of a file's copies: `first` ("<name><suffix>") for the
// first, `first` then "-<n>" for the others.
juce::String copyName (const juce::String& first, int n);

// Whether a name is one of a file's copies': `first`, or `first` then "-"
// and digits.
bool isCopyName (const juce::String& name, const juce::String& first);

// Keeps a copy of a file beside it before it is written over: the bytes it
// held when it was read (`asRead`), or, when those are not at hand, the file
// as it is now. Another program may have written the file since it was read;
// what is kept is what was read. The copy is "<name><suffix>", or
// "<name><suffix>-2", "-3", ... when other files have those names, and is
// made as keepCopy makes one, with the file's permissions (a file that is no
// longer there is taken to have been the player's own: 0600); a copy kept
// before is taken again by keepCopy's rule. The copy, or no file when none
// could be made whole (then `tried`, when given, is the name it was to
// have). POSIX systems only.
juce::File keepCopyBeside (const juce::File& file, const juce::String& suffix, const juce::MemoryBlock* asRead = nullptr,
                           juce::File* tried = nullptr);

// Moves a file aside under the first name of "<name><suffix>",
// "<name><suffix>-2", "-3", ... that nothing has, without ever taking the
// place of anything: another program (a second instance that started
// beside this one) may put a file under a name between the look and the
// move, and then the move goes on to the next name. A link is moved as a
// link. Nothing is taken again: what is moved is the file itself. The new
// name, or no file when the file could not be moved (then `tried`, when
// given, is the name it was to have). The new name is on the disk before
// this returns.
juce::File moveAside (const juce::File& file, const juce::String& suffix, juce::File* tried = nullptr);

// How a move to a name that may be taken went.
enum class Moved
{
    moved,
    nameTaken,   // something has the name: the file is where it was
    failed       // the file is where it was
};

// Moves a file to a new name in the same file system, only when nothing has
// that name: a rename that refuses to replace, or, where the file system
// has none, a second link then the first removed.
Moved moveWithoutReplacing (const juce::File& file, const juce::File& to);

#if ! JUCE_WINDOWS
// What a copy holds: the bytes at hand, or, where there are none, the file
// as it is now (a regular file; nothing else is opened).
struct CopySource
{
    const juce::MemoryBlock* bytes = nullptr;
    juce::File file;
};

// A small text kept beside a copy, under the copy's name and `suffix`: made
// before the copy has its name, gone after it, so that the copy is never
// without it. No suffix: none.
struct TextBeside
{
    juce::String suffix;
    std::string bytes;
};

// A copy keepCopy kept, or why none was.
struct KeptCopy
{
    juce::String name;    // the copy's; empty when none was kept
    juce::String tried;   // when none was: the name of what could not be written; empty when every name was taken
    int error = 0;        // when none was: the system's error
};

// The one copy maker: a copy of `source` in the folder open at `folder`,
// under the first of the names copyName gives from `first`. A copy kept
// before (when the write that was to follow never came) is taken again
// rather than another made: only a regular file of this user (a link is
// not followed, and nothing else is opened) under one of those names,
// holding the same bytes, and that `alsoOurs`, when given, takes as ours.
// Else a new one is made with the permissions `mode` (never readable by
// more, also while it is written), with `text` beside it: whole and on the
// disk before it has its name where the file system can make a file without
// one (then linked in, which like O_EXCL never takes a name that is taken
// nor follows it), else made with O_EXCL and O_NOFOLLOW under a name nothing
// has and removed when it cannot be written whole; its name is on the disk
// before this returns.
KeptCopy keepCopy (int folder, const juce::String& first, const CopySource& source, mode_t mode,
                   const std::function<bool (const juce::String& name)>& alsoOurs = {}, const TextBeside& text = {});
#endif
}
