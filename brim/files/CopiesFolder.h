#pragma once

#include <juce_core/juce_core.h>

#include <set>

// The copies a write in place keeps of what a file held (see replaceContents
// in brim/files/Writing.h), in a folder of the player's own data: whole and
// on the disk before the file is written over, gone once the new bytes are,
// and, where a write was cut short, left for the player, said at the next
// start and when the file is refused, until the file is written whole again.
namespace brim::files
{
// Where a write in place keeps its copy of what the file held: a folder of
// the player's own data ("Brimworth/Before writing" in the data folder,
// $XDG_DATA_HOME or ~/.local/share on Linux), which outlives a reboot where
// the temporary folder does not. The writer makes it, 0700, when it first
// needs it, narrows it to 0700 when it is wider, and never uses it when it is
// a link or another user's. Each copy in it is
// "<file name>.before-writing" ("-2", "-3", ... when the name is taken),
// 0600, whole and on the disk before it has its name where the file system
// can make a file without one (then linked in, which like O_EXCL never takes
// a name that is taken nor follows it), else made with O_EXCL and
// O_NOFOLLOW. Beside it, "<copy>.path", made first and gone last, holds the
// full path of the file it is of (links followed; a line end or a backslash
// in it after a backslash, as "\n", "\r", "\\"): two files of one name in
// different folders are told apart. Once that file has been written whole
// again, the copy is retired: a second line in its text says since when, and
// the copy stays for the player but is no longer said nor taken again. Only
// a regular file of this user holding the same bytes, of the same file and
// not retired, is ever taken as a copy kept before.
juce::File copiesFolder();

// The copies writes in place that were cut short left in copiesFolder() and
// not retired, a line for each, but for those `leftOut` names (by their full
// paths): "Brimworth: a write of \"<file>\" was cut short; what the file
// held before it is kept as \"<copy>\" (to have that back, copy it over the
// file while the instrument is closed)", or, for a copy whose file is not
// known (its text is missing or not this user's), the copy and the file's
// name. Only this user's regular files are copies.
juce::StringArray linesForCopiesLeft (const std::set<juce::String>& leftOut = {});

// The copies left of `file` (as the writer reaches it, links followed) that
// are not retired.
juce::Array<juce::File> copiesLeftOf (const juce::File& file);

// What the player may do with a copy a write cut short left.
inline constexpr auto toHaveCopyBack = "to have that back, copy it over the file while the instrument is closed";

#if ! JUCE_WINDOWS
// A copy kept, or why none was.
struct Kept
{
    juce::File file;
    juce::String why;
};

// A copy of `bytes`, what `file` held, in the copies' folder with its text:
// a copy of this user's of the same bytes and of the same file, not
// retired, is taken again (a write that never followed made it), else a new
// one is made, whole and on the disk. The copy, or no file and why.
Kept keepPrivateCopy (const juce::File& file, const juce::MemoryBlock& bytes);

// A copy keepPrivateCopy kept gone, its text after it: what it held is on
// the disk again, in the file or its new bytes.
void dropPrivateCopy (const juce::File& copy);

// The copies of `file` that are not retired are retired: it has just been
// written whole, so what they hold is not what a write of it cut short left
// it without.
void retireCopiesOf (const juce::File& file);
#endif
}
