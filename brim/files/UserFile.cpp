#include "brim/files/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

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

juce::String textOf (const void* data, std::size_t size)
{
    const auto count = static_cast<int> (std::min<std::size_t> (size, static_cast<std::size_t> (std::numeric_limits<int>::max())));
    if (count == 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
        return {};
    return juce::String::createStringFromData (data, count);
}

juce::String Reading::text() const
{
    return textOf (bytes.getData(), bytes.getSize());
}

Reading readWhole (const juce::File& file, std::size_t cap)
{
    return readRegular (file, cap, true);
}

Reading readHead (const juce::File& file, std::size_t limit)
{
    return readRegular (file, limit, false);
}

namespace
{
// "<name><suffix>" for the first copy, "<name><suffix>-<n>" for the n-th.
juce::File copyName (const juce::File& file, const juce::String& suffix, int n)
{
    return file.getSiblingFile (file.getFileName() + suffix + (n > 1 ? "-" + juce::String (n) : juce::String()));
}

// Copies of one file beside it, at most.
constexpr int mostCopies = 10000;

bool isTaken (const juce::File& name)
{
    return name.exists() || name.isSymbolicLink();
}

// Whether a name is one of the copies': "<name><suffix>" or "<name><suffix>-<digits>".
bool isCopyName (const juce::String& name, const juce::String& first)
{
    if (! name.startsWith (first))
        return false;
    const auto rest = name.substring (first.length());
    return rest.isEmpty() || (rest.length() > 1 && rest[0] == '-' && rest.substring (1).containsOnly ("0123456789"));
}

// Whether a regular file holds exactly these bytes; the file is read no
// further than their length and one byte more.
bool holds (const juce::File& candidate, const juce::MemoryBlock& bytes)
{
    if (candidate.getSize() != static_cast<juce::int64> (bytes.getSize()))
        return false;
    const auto reading = readWhole (candidate, bytes.getSize());
    return reading.wasRead() && reading.bytes == bytes;
}

// Whether a regular file holds what another regular file holds. Neither is
// opened unless it is a regular file: opening a named pipe waits for ever.
bool holdsTheSame (const juce::File& candidate, const juce::File& file)
{
    return readHead (candidate, 0).wasRead() && readHead (file, 0).wasRead() && candidate.hasIdenticalContentTo (file);
}

enum class Written
{
    whole,
    nameTaken,   // another file has the name
    failed       // nothing is left of it
};

// Writes the stream into a file made for it, never one that is there
// already; one that cannot be written whole is removed.
Written writeNew (const juce::File& target, juce::InputStream& source)
{
   #if ! JUCE_WINDOWS
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? Written::nameTaken : Written::failed;
    bool whole = true;
    std::vector<char> buffer (65536);
    for (int got; whole && (got = source.read (buffer.data(), static_cast<int> (buffer.size()))) > 0;)
        for (int at = 0; whole && at < got;)
        {
            const auto n = ::write (fd, buffer.data() + at, static_cast<std::size_t> (got - at));
            if (n < 0 && errno == EINTR)
                continue;
            whole = n > 0;
            at += whole ? static_cast<int> (n) : 0;
        }
    whole = ::close (fd) == 0 && whole && source.isExhausted();
   #else
    if (target.exists())
        return Written::nameTaken;
    bool whole = false;
    {
        juce::FileOutputStream out (target);
        whole = out.openedOk() && out.writeFromInputStream (source, -1) >= 0;
        out.flush();
        whole = whole && out.getStatus().wasOk();
    }
   #endif
    if (whole)
        return Written::whole;
    target.deleteFile();
    return Written::failed;
}
}

juce::File keepCopyBeside (const juce::File& file, const juce::String& suffix, const juce::MemoryBlock* asRead, juce::File* tried)
{
    const auto first = file.getFileName() + suffix;
    const auto isCopy = [&] (const juce::File& candidate)
    {
        return asRead != nullptr ? holds (candidate, *asRead) : holdsTheSame (candidate, file);
    };

    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*", juce::File::findFiles))
        if (isCopyName (entry.getFile().getFileName(), first) && isCopy (entry.getFile()))
            return entry.getFile();

    // The first free name; one that another program takes in between is passed by.
    for (int n = 1; n <= mostCopies; ++n)
    {
        const auto kept = copyName (file, suffix, n);
        if (isTaken (kept))
            continue;
        if (tried != nullptr)
            *tried = kept;

        auto written = Written::failed;
        if (asRead != nullptr)
        {
            juce::MemoryInputStream source (*asRead, false);
            written = writeNew (kept, source);
        }
        else if (readHead (file, 0).wasRead())
        {
            juce::FileInputStream source (file);
            if (source.openedOk())
                written = writeNew (kept, source);
        }

        if (written == Written::nameTaken)
            continue;
        if (written == Written::failed)
            return {};
        if (isCopy (kept))
            return kept;
        kept.deleteFile();
        return {};
    }
    return {};
}

juce::File freeNameBeside (const juce::File& file, const juce::String& suffix)
{
    for (int n = 1; n <= mostCopies; ++n)
        if (const auto name = copyName (file, suffix, n); ! isTaken (name))
            return name;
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
