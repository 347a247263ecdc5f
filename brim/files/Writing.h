#pragma once

#include "brim/files/DescriptorOutputStream.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Writing a file whole: its new bytes take its place in one step once they
// are whole and on the disk, or, where its folder takes no new file, they
// are written in place after a copy of what it held is kept. Every file the
// instrument keeps is written here.
namespace brim::files
{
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
}
