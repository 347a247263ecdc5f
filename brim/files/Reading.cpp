#include "brim/files/Reading.h"

#include "brim/files/ByteOrderMark.h"
#include "brim/files/Descriptors.h"
#include "brim/files/Listing.h"
#include "brim/files/Utf16.h"
#include "brim/files/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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

// Nothing by that name, or a name longer than the system takes. A name
// picked in the framework's listings that is no text is said as such: its
// U+FFFD may take more bytes than the sequences they stand for, and the name
// more than any file's.
Reading notFound (const juce::File& file, int error)
{
    if (const auto why = whyNotTextName (file); why.isNotEmpty())
        return refused (why);
    return error == ENAMETOOLONG ? refused (cannotRead (error)) : Reading {};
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
    {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? notFound (file, error) : refused (cannotRead (error));
    }
    if (! S_ISREG (about.st_mode))
        return refused (notRegular (about.st_mode), Reading::Outcome::notAFile);
    if (whole && static_cast<std::uint64_t> (about.st_size) > limit)
        return refused (largerThan (limit));

    // Not waiting, in case something else took the name in between; the
    // opened file is judged again.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        return error == ENOENT || error == ENAMETOOLONG ? notFound (file, error) : refused (cannotRead (error));
    }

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

juce::String textOf (const void* data, std::size_t size)
{
    if (data == nullptr)
        return {};
    const std::string_view all (static_cast<const char*> (data), size);
    const auto mark = byteOrderMarkOf (all);
    const auto text = all.substr (mark.size);
    if (! mark.isUtf16())
        return textOfUtf8 (text);

    // A text that is shown: a surrogate alone is U+FFFD, and it ends at a
    // zero character.
    std::string utf8;
    utf8.reserve (text.size() / 2 * 3);
    (void) decodeUtf16 (text, mark.bigEndian(), Utf16Faults::replaced,
                        [&utf8] (char32_t c, std::size_t)
                        {
                            if (c == 0)
                                return false;
                            appendUtf8 (utf8, c);
                            return true;
                        });
    return textOfUtf8 (utf8);
}

juce::String whyNotText (const void* data, std::size_t size)
{
    if (data == nullptr)
        return {};
    const std::string_view all (static_cast<const char*> (data), size);
    const auto at = [] (const char* what, std::size_t index)
    {
        return "it is not text (it holds a zero " + juce::String (what) + " at byte " + juce::String (static_cast<juce::int64> (index) + 1) + ")";
    };

    if (const auto mark = byteOrderMarkOf (all); mark.isUtf16())
    {
        const auto walk = decodeUtf16 (all.substr (mark.size), mark.bigEndian(), Utf16Faults::replaced, [] (char32_t c, std::size_t) { return c != 0; });
        return walk.ending == Utf16Walk::Ending::stopped ? at ("character", mark.size + walk.at) : juce::String();
    }

    if (const auto zero = all.find ('\0'); zero != std::string_view::npos)
        return at ("byte", zero);
    return {};
}

juce::String Reading::text() const
{
    return textOf (bytes.getData(), bytes.getSize());
}

juce::String Reading::whyNotText() const
{
    return files::whyNotText (bytes.getData(), bytes.getSize());
}

Reading readWhole (const juce::File& file, std::size_t cap)
{
    return readRegular (file, cap, true);
}

Reading readHead (const juce::File& file, std::size_t limit)
{
    return readRegular (file, limit, false);
}

std::unique_ptr<juce::InputStream> openRegular (const juce::File& file)
{
    if (! readHead (file, 0).wasRead())
        return nullptr;
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}
}
