#include "brim/files/Writing.h"

#include "brim/files/CopiesFolder.h"
#include "brim/files/Descriptors.h"
#include "brim/files/Links.h"
#include "brim/files/Listing.h"
#include "brim/files/NewFile.h"
#include "brim/files/StringWriter.h"

#include <cerrno>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
#if ! JUCE_WINDOWS
namespace
{
// The bytes in place of the file's, from its start, and the file cut after
// them, all on the disk; 0, or the error.
int overwrite (int fd, const void* data, std::size_t size)
{
    if (const int error = writeAll (fd, data, size, 0); error != 0)
        return error;
    if (::ftruncate (fd, static_cast<off_t> (size)) != 0 || ::fsync (fd) != 0)
        return errno;
    return 0;
}

// The file `target` written in place: its folder refused a new file beside
// it (`refusal`). A copy of what it holds is kept first (see
// replaceContents) and goes once the new bytes are on the disk; a write that
// fails midway puts the old bytes back.
juce::Result writeInPlace (const juce::File& target, const void* data, std::size_t size, int refusal)
{
    const auto refused = juce::Result::fail ("it cannot be written: its folder takes no new file (" + systemError (refusal) + ")");
    // The target is where its links led, a regular file then: a link put in
    // its place since is not followed.
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? juce::Result::fail (cannotWrite (errno)) : refused;

    struct stat about {};
    juce::MemoryBlock old;
    if (::fstat (fd, &about) != 0 || ! S_ISREG (about.st_mode) || ! readAll (fd, static_cast<std::size_t> (about.st_size), old))
    {
        ::close (fd);
        return refused;
    }

    const auto copy = keepPrivateCopy (target, old);
    if (copy.file == juce::File())
    {
        ::close (fd);
        return juce::Result::fail (refused.getErrorMessage() + " and no copy of what it holds could be kept first: " + copy.why);
    }

    const int error = overwrite (fd, data, size);
    const bool restored = error == 0 || overwrite (fd, old.getData(), old.getSize()) == 0;
    ::close (fd);
    if (restored)
        dropPrivateCopy (copy.file);
    if (error == 0)
        return juce::Result::ok();
    return juce::Result::fail (cannotWrite (error) + (restored ? juce::String() : "; what it held is kept as " + quoted (copy.file)));
}
}
#endif

namespace
{
// What a name leads to, ready to be replaced: a regular file, or nothing yet
// in a folder that is there.
struct Target
{
    juce::File file;
    bool replacing = false;   // a file is there
    int mode = 0644;          // its permissions, or those of a new file
    juce::String why;         // why it cannot be replaced; empty when it can
};

Target targetOf (const juce::File& file)
{
    const auto end = followLinks (file);
    Target t;
    t.file = end.file;
    t.why = end.why;
   #if ! JUCE_WINDOWS
    struct stat about {};
    if (t.why.isEmpty())
    {
        t.replacing = ::lstat (t.file.getFullPathName().toRawUTF8(), &about) == 0;
        const int error = errno;
        if (t.replacing && ! S_ISREG (about.st_mode))
            t.why = notRegular (about.st_mode);
        else if (t.replacing)
            t.mode = static_cast<int> (about.st_mode & 0777);
        else if (const auto why = whyNotTextName (t.file); why.isNotEmpty())
            // A file made under the name the framework read a name that is no
            // text as would stand beside the file the player picked (where
            // the name is not too long for a file).
            t.why = why;
        else if (error != ENOENT)
            t.why = cannotWrite (error);
    }
   #endif
    return t;
}
}

juce::Result replaceContents (const juce::File& file, const void* data, std::size_t size)
{
    const auto target = targetOf (file);
    if (target.why.isNotEmpty())
        return juce::Result::fail (target.why);

   #if ! JUCE_WINDOWS
    // Written whole, the file retires the copies writes of it cut short left.
    const auto whole = [&] (juce::Result written)
    {
        if (written.wasOk())
            retireCopiesOf (target.file);
        return written;
    };
    auto made = makeFor (target.file, static_cast<mode_t> (target.mode), target.replacing);
    if (made.fd < 0)
        return target.replacing && folderRefuses (made.error) ? whole (writeInPlace (target.file, data, size, made.error))
                                                              : juce::Result::fail (cannotWrite (made.error));

    int error = writeAll (made.fd, data, size);
    // On the disk before it takes the old file's place.
    if (error == 0 && ::fsync (made.fd) != 0)
        error = errno;
    if (error == 0)
        error = place (made, target.file);
    if (error != 0)
    {
        discard (made);
        return target.replacing && folderRefuses (error) ? whole (writeInPlace (target.file, data, size, error))
                                                         : juce::Result::fail (cannotWrite (error));
    }
    if (const int unsynced = syncFolder (target.file.getParentDirectory()); unsynced != 0)
        return juce::Result::fail ("it may not be on the disk (" + systemError (unsynced) + ")");
    return whole (juce::Result::ok());
   #else
    juce::TemporaryFile temporary (target.file);
    if (! temporary.getFile().replaceWithData (data, size) || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("it cannot be written");
    return juce::Result::ok();
   #endif
}

juce::Result replaceContents (const juce::File& file, const juce::XmlElement& element, const juce::XmlElement::TextFormat& format)
{
    // Counted first, then written into room taken once: a file may be tens of
    // mebibytes (a settings file holds a whole state), and a stream left to
    // grow grows by a mebibyte at most a step, each a copy of all it holds
    // wherever the allocator cannot grow a block in place.
    juce::MemoryBlock text (writtenSize (element, format));
    juce::MemoryOutputStream out (text.getData(), text.getSize());
    element.writeTo (out, format);
    return replaceContents (file, text.getData(), out.getDataSize());
}

#if ! JUCE_WINDOWS
Replacement::Replacement (const juce::File& file)
{
    const auto t = targetOf (file);
    if (t.why.isNotEmpty())
    {
        state = juce::Result::fail (t.why);
        return;
    }
    target = t.file;
    made = std::make_unique<NewFile> (makeFor (target, static_cast<mode_t> (t.mode), t.replacing));
    // The stream closes a descriptor of its own; the new file keeps its lock
    // and stays open for `place` until it is in place.
    const int written = made->fd >= 0 ? ::fcntl (made->fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (written < 0)
    {
        state = juce::Result::fail (cannotWrite (made->fd >= 0 ? errno : made->error));
        return;
    }
    out = std::make_unique<DescriptorOutputStream> (written);
}

Replacement::~Replacement()
{
    out.reset();
    if (made != nullptr)
        discard (*made);
}

DescriptorOutputStream& Replacement::stream()
{
    jassert (out != nullptr);
    return *out;
}

juce::Result Replacement::commit()
{
    if (state.failed() || out == nullptr)
        return state.failed() ? state : juce::Result::fail ("it was written once already");
    const bool whole = out->finish (true);
    const auto error = out->error();
    out.reset();
    if (! whole)
        return state = juce::Result::fail ("it cannot be written (" + error + ")");
    if (const int failed = place (*made, target); failed != 0)
        return state = juce::Result::fail (cannotWrite (failed));
    if (const int unsynced = syncFolder (target.getParentDirectory()); unsynced != 0)
        return state = juce::Result::fail ("it may not be on the disk (" + systemError (unsynced) + ")");
    retireCopiesOf (target);
    return state;
}
#endif
}
