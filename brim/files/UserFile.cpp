#include "brim/files/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
namespace
{
Reading refused (const juce::String& why, Reading::Outcome outcome = Reading::Outcome::unreadable)
{
    Reading r;
    r.outcome = outcome;
    r.why = why;
    return r;
}

juce::String largerThan (std::size_t cap)
{
    return "it is larger than " + juce::File::descriptionOfSizeInBytes (static_cast<juce::int64> (cap))
           + ", more than such a file ever holds";
}

#if ! JUCE_WINDOWS
juce::String cannotRead (int error)
{
    return "it cannot be read (" + juce::String (std::strerror (error)) + ")";
}

juce::String notRegular (mode_t mode)
{
    if (S_ISDIR (mode))
        return "it is a folder, not a file";
    if (S_ISFIFO (mode))
        return "it is a named pipe, not a file";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "it is a device, not a file";
    if (S_ISSOCK (mode))
        return "it is a socket, not a file";
    return "it is not a regular file";
}

// Reads up to `limit` bytes; with `whole`, one byte more tells a file that
// grew past the cap since it was looked at.
Reading readRegular (const juce::File& file, std::size_t limit, bool whole)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return {};

    // The type is judged before opening (a link by what it leads to): opening
    // a named pipe for reading would wait for a writer.
    struct stat about {};
    if (::stat (path.toRawUTF8(), &about) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Reading {} : refused (cannotRead (errno));
    if (! S_ISREG (about.st_mode))
        return refused (notRegular (about.st_mode), Reading::Outcome::notAFile);
    if (whole && static_cast<std::uint64_t> (about.st_size) > limit)
        return refused (largerThan (limit));

    // Not waiting, in case something else took the name in between; the
    // opened file is judged again.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Reading {} : refused (cannotRead (errno));

    const bool known = ::fstat (fd, &about) == 0;
    const int error = errno;
    if (! known || ! S_ISREG (about.st_mode))
    {
        ::close (fd);
        return known ? refused (notRegular (about.st_mode), Reading::Outcome::notAFile) : refused (cannotRead (error));
    }

    Reading r;
    r.outcome = Reading::Outcome::read;

    // Sized for what the file says it holds; files that report no size (the
    // system's own) grow the block as they are read.
    const std::size_t most = whole ? limit + 1 : limit;
    std::size_t size = std::min (most, std::max<std::size_t> (static_cast<std::size_t> (about.st_size) + 1, 4096));
    r.bytes.setSize (size);
    std::size_t got = 0;
    while (got < most)
    {
        if (got == size)
        {
            size = std::min (most, size * 2);
            r.bytes.setSize (size);
        }
        const auto n = ::read (fd, static_cast<char*> (r.bytes.getData()) + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            r = refused (cannotRead (errno));
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t> (n);
    }
    ::close (fd);

    if (r.wasRead() && whole && got > limit)
        return refused (largerThan (limit));
    if (r.wasRead())
        r.bytes.setSize (got);
    return r;
}
#else
Reading readRegular (const juce::File& file, std::size_t limit, bool whole)
{
    if (! file.exists())
        return {};
    if (! file.existsAsFile())
        return refused ("it is a folder, not a file", Reading::Outcome::notAFile);
    if (whole && static_cast<std::uint64_t> (file.getSize()) > limit)
        return refused (largerThan (limit));

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return refused ("it cannot be read (" + in.getStatus().getErrorMessage() + ")");

    Reading r;
    r.outcome = Reading::Outcome::read;
    juce::MemoryOutputStream out (r.bytes, false);
    out.writeFromInputStream (in, static_cast<juce::int64> (whole ? limit + 1 : limit));
    out.flush();
    if (whole && r.bytes.getSize() > limit)
        return refused (largerThan (limit));
    return r;
}
#endif
}

juce::String Reading::text() const
{
    return juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
}

Reading readWhole (const juce::File& file, std::size_t cap)
{
    return readRegular (file, cap, true);
}

Reading readHead (const juce::File& file, std::size_t limit)
{
    return readRegular (file, limit, false);
}

juce::File keepCopyBeside (const juce::File& file, const juce::String& suffix)
{
    auto kept = file.getSiblingFile (file.getFileName() + suffix);
    if (kept.existsAsFile() && kept.hasIdenticalContentTo (file))
        return kept;
    if (kept.exists())
        kept = kept.getNonexistentSibling (false);
    if (! file.copyFileTo (kept))
        return {};
    if (kept.hasIdenticalContentTo (file))
        return kept;
    kept.deleteFile();
    return {};
}

void reportLine (const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

void reportRefusal (const juce::String& what, const juce::File& file, const juce::String& why)
{
    reportLine ("Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was not read: " + why);
}
}
