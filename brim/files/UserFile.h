#pragma once

#include "brim/files/Links.h"
#include "brim/files/Reading.h"
#include "brim/files/Listing.h"

#include <juce_core/juce_core.h>

#include <string_view>

#include <cstddef>
#include <memory>

namespace brim::files
{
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

// Replaces what a file holds, safely and through its links: the new bytes
// go to a file made for them in the folder of the file the name leads to
// (never one that is there already), with that file's permissions from the
// start (never readable by more than it is), and on the disk before they
// take its place in one step; the folder is then synced, so that the new
// name survives a crash too. A link stays a link, and the file it names is
// written. Nothing is written when the links cannot be followed, when what
// they lead to is no regular file, or when its folder does not exist; the
// result says why.
//
// Nothing is left behind by a write cut short. Where the file system can,
// the new file has no name until it is whole (Linux's O_TMPFILE), then is
// linked in as ".<name>.writing-<hex>" and at once renamed over the file;
// elsewhere it has that name from the start. A file under such a name is
// removed by a signal handler that calls removeUnfinished, and one that a
// process killed outright left is removed by the next write of the same
// file (a write in progress holds a lock on its own, which is never taken).
//
// Where the folder takes no new file, or will not let one take the file's
// place (a folder the player may not add to, the file in it writable), the
// file itself is written, in place, when it can be. A copy of what it held
// is kept first, in copiesFolder(), so that a crash midway (or a power
// loss: the copy is on the disk) leaves those bytes whole; the copy goes
// once the new bytes are on the disk. A write that fails midway puts the
// old bytes back; where even that fails, the result names the copy. Where
// no copy can be kept (the folder cannot be made, say, which the result
// says with the error of the first folder that could not be made), the file
// is not written and the result says why. A file written whole, either way,
// retires the copies earlier writes of it cut short left (see copiesFolder).
juce::Result replaceContents (const juce::File& file, const void* data, std::size_t size);

// The same with an element as the framework writes it to a file.
juce::Result replaceContents (const juce::File& file, const juce::XmlElement& element,
                              const juce::XmlElement::TextFormat& format = {});

// Writes to an open file, named pipe or device (a POSIX descriptor), which
// it closes when it goes.
// It seeks only where the descriptor can (not in a pipe); a failed write
// leaves every later one undone, and `error` says why.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor) noexcept;
    ~DescriptorOutputStream() override;

    bool write (const void* data, std::size_t size) override;
    void flush() override {}
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override { return position; }

    // "No space left on device", ...; empty while every write went whole.
    juce::String error() const;

    // On the disk (where the descriptor is a file), then closed; false, and
    // `error` set, when either fails.
    bool finish (bool sync);

    DescriptorOutputStream (const DescriptorOutputStream&) = delete;
    DescriptorOutputStream& operator= (const DescriptorOutputStream&) = delete;

private:
    int descriptor;
    juce::int64 position = 0;
    int failure = 0;
};

// The writer's file for new bytes, while it is written.
struct NewFile;

// New contents for a file written as a stream, too many bytes to hold at
// once (a rendered audio file), as replaceContents writes them: through the
// links, into a new file beside the file they lead to with its permissions,
// which takes its place only on `commit`, once whole and on the disk. Never
// in place: where the folder refuses the new file, nothing is written. When
// this goes without a commit, the new file goes with it and the old one is
// as it was; when the process is ended first, see replaceContents. POSIX
// systems only.
class Replacement
{
public:
    explicit Replacement (const juce::File& file);
    ~Replacement();

    // Why nothing can be written ("it is a folder, not a file", ...); ok when
    // the stream may be written.
    const juce::Result& status() const noexcept { return state; }

    // The new file; seekable. Only while the status is ok.
    DescriptorOutputStream& stream();

    juce::Result commit();

    Replacement (const Replacement&) = delete;
    Replacement& operator= (const Replacement&) = delete;

private:
    juce::File target;
    juce::Result state = juce::Result::ok();
    std::unique_ptr<NewFile> made;
    std::unique_ptr<DescriptorOutputStream> out;
};

// For the handler of a signal that ends the process: removes the files this
// process's writes have made for new bytes that have a name and are not yet
// in place, so that a write cut short leaves nothing behind. It only
// removes names prepared before, which is safe in a signal handler.
void removeUnfinished() noexcept;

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
// full path of the file it is of (links followed): two files of one name in
// different folders are told apart. Once that file has been written whole
// again, the copy is retired: a second line in its text says since when, and
// the copy stays for the player but is no longer said nor taken again. Only
// a regular file of this user holding the same bytes, of the same file and
// not retired, is ever taken as a copy kept before.
juce::File copiesFolder();

// The copies writes in place that were cut short left in copiesFolder() and
// not retired, a line for each, as reportCopiesLeft says them: "Brimworth: a
// write of \"<file>\" was cut short; what the file held before it is kept as
// \"<copy>\" (to have that back, copy it over the file while the instrument
// is closed)", or, for a copy whose file is not known (its text is missing
// or not this user's), the copy and the file's name. Only this user's
// regular files are copies.
juce::StringArray linesForCopiesLeft();

// Says those lines on standard error, but for copies a refusal has named
// already (see reportRefusal): each copy is said once. Once a process, at
// its first call (the instrument's start, after the readers that refuse a
// file at the start); later calls say nothing.
void reportCopiesLeft();

// One diagnostic line on standard error, flushed at once so that it survives
// a crash that follows: the text and a line end.
void reportLine (const juce::String& text);

// The line for a file not read:
// "Brimworth: the " what " \"" full path "\" was not read: " why, and, for
// each copy a write of it that was cut short left (not retired), where that
// copy is: a file a write left torn is refused at the next start, and the
// line says where what it held before is.
void reportRefusal (const juce::String& what, const juce::File& file, const juce::String& why);

// The line for a file not written:
// "Brimworth: the " what " \"" full path "\" was not written: " why.
void reportNotWritten (const juce::String& what, const juce::File& file, const juce::String& why);
}
