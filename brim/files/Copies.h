#pragma once

#include <juce_core/juce_core.h>

// Keeping what a file held under a name of its own beside it, before the
// file is written over or given up: a copy of it, or the file itself moved
// aside. A name that something has is never written over nor taken: it may
// hold the only copy of something older.
namespace brim::files
{
// Copies of one file, at most: "<name><suffix>" and "-2" to this.
constexpr int mostCopies = 10000;

// Whether a name is one of a file's copies': `first` ("<name><suffix>"), or
// `first` then "-" and digits.
bool isCopyName (const juce::String& name, const juce::String& first);

// Keeps a copy of a file beside it before it is written over: the bytes it
// held when it was read (`asRead`), or, when those are not at hand, the file
// as it is now. Another program may have written the file since it was read;
// what is kept is what was read. The copy is "<name><suffix>", or
// "<name><suffix>-2", "-3", ... when other files have those names: a file
// there is never written over (it may be the only copy of something older).
// A copy of the same bytes under any of those names (kept before, when the
// write that was to follow never came) is taken again rather than another
// made. The copy, or no file when none could be made whole (then `tried`,
// when given, is the name it was to have): a copy counts only once it reads
// back as what it copies (juce::File::copyFileTo counts the bytes it read,
// not those it wrote, and on a full disk reports a short copy as made); a
// short one is removed. A copy is made with the file's permissions (never
// readable by more than the file is, also while it is written) and is on
// the disk, its name too, before this returns.
juce::File keepCopyBeside (const juce::File& file, const juce::String& suffix, const juce::MemoryBlock* asRead = nullptr,
                           juce::File* tried = nullptr);

// Moves a file aside under the first name of "<name><suffix>",
// "<name><suffix>-2", "-3", ... that nothing has, without ever taking the
// place of anything: another program (a second instance that started
// beside this one) may put a file under a name between the look and the
// move, and then the move goes on to the next name. A link is moved as a
// link. The new name, or no file when the file could not be moved (then
// `tried`, when given, is the name it was to have). The new name is on the
// disk before this returns.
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
}
