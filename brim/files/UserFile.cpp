#include "brim/files/UserFile.h"

#include "brim/files/Environment.h"
#include "brim/files/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if ! JUCE_WINDOWS
 #include <climits>
 #include <cstdlib>
 #include <dirent.h>
 #include <fcntl.h>
 #include <stdio.h>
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
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr)
        return {};
    const std::string_view all (static_cast<const char*> (data), size);

    // UTF-16 after its mark: two bytes a character, an odd last byte unread;
    // a surrogate that is not one of a pair is no character.
    const bool bigEndian = size >= 2 && juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes);
    if (bigEndian || (size >= 2 && juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        const auto unitAt = [&] (std::size_t i) -> char32_t
        { return bigEndian ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8); };
        std::string text;
        text.reserve (size / 2 * 3);
        for (std::size_t i = 2; i + 1 < size; i += 2)
        {
            auto c = unitAt (i);
            if (c == 0)
                break;
            if (c >= 0xd800 && c <= 0xdbff && i + 3 < size && unitAt (i + 2) >= 0xdc00 && unitAt (i + 2) <= 0xdfff)
            {
                c = 0x10000 + ((c - 0xd800) << 10) + (unitAt (i + 2) - 0xdc00);
                i += 2;
            }
            appendUtf8 (text, c);
        }
        return textOfUtf8 (text);
    }

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        return textOfUtf8 (all.substr (3));
    return textOfUtf8 (all);
}

juce::String whyNotText (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr)
        return {};
    const auto at = [] (const char* what, std::size_t index)
    {
        return "it is not text (it holds a zero " + juce::String (what) + " at byte " + juce::String (static_cast<juce::int64> (index) + 1) + ")";
    };

    // UTF-16 after its mark: two bytes a character, an odd last byte unread.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        for (std::size_t i = 2; i + 1 < size; i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                return at ("character", i);
        return {};
    }

    if (const auto* zero = static_cast<const unsigned char*> (std::memchr (bytes, 0, size)))
        return at ("byte", static_cast<std::size_t> (zero - bytes));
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

Listing listFiles (const juce::File& folder, const juce::String& ending)
{
    Listing listing;
   #if ! JUCE_WINDOWS
    const auto path = folder.getFullPathName().toStdString();
    DIR* const opened = ::opendir (path.c_str());
    if (opened == nullptr)
        return listing;
    const std::string_view end (ending.toRawUTF8(), ending.getNumBytesAsUTF8());
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
    const auto endsIn = [&] (std::string_view name)
    {
        return name.size() >= end.size()
               && std::equal (end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t> (end.size()),
                              [&] (char a, char b) { return lower (a) == lower (b); });
    };
    const auto prefix = path == "/" ? path : path + "/";
    while (const auto* entry = ::readdir (opened))
    {
        const std::string_view name (entry->d_name);
        if (name == "." || name == ".." || ! endsIn (name))
            continue;
        struct stat about {};
        if (::stat ((prefix + entry->d_name).c_str(), &about) == 0 && S_ISDIR (about.st_mode))
            continue;
        if (auto text = strictText (name))
            listing.files.add (juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + *text));
        else if (listing.notText++ == 0)
            listing.firstNotText = quotedForWords (name);
    }
    ::closedir (opened);
   #else
    // Only POSIX systems are built; the framework's listing is no way here.
    juce::ignoreUnused (folder, ending);
   #endif
    return listing;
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

#if ! JUCE_WINDOWS
juce::String systemError (int error)
{
    return juce::String (std::strerror (error));
}

juce::String cannotWrite (int error)
{
    return "it cannot be written (" + systemError (error) + ")";
}

// Writes every byte, from `offset` on where it is not negative; 0, or the
// error.
int writeAll (int fd, const void* data, std::size_t size, off_t offset = -1)
{
    const auto* bytes = static_cast<const char*> (data);
    for (std::size_t at = 0; at < size;)
    {
        const auto n = offset < 0 ? ::write (fd, bytes + at, size - at)
                                  : ::pwrite (fd, bytes + at, size - at, offset + static_cast<off_t> (at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        at += static_cast<std::size_t> (n);
    }
    return 0;
}

// Puts a folder's names on the disk: a file renamed, made or removed there
// survives a crash once this returns. 0, or the error; a file system that
// cannot sync a folder has nothing to put there.
int syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync (fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close (fd);
    return error;
}

// The permissions of what a name leads to; `otherwise` when it is not there.
mode_t permissionsOf (const juce::File& file, mode_t otherwise)
{
    struct stat about {};
    return ::stat (file.getFullPathName().toRawUTF8(), &about) == 0 ? about.st_mode & 07777 : otherwise;
}
#endif

enum class Written
{
    whole,
    nameTaken,   // another file has the name
    failed       // nothing is left of it
};

// Writes the stream into a file made for it with `mode`, never one that is
// there already, and puts it on the disk with its name; one that cannot be
// written whole is removed.
Written writeNew (const juce::File& target, juce::InputStream& source, [[maybe_unused]] int mode)
{
   #if ! JUCE_WINDOWS
    // Made with the permissions the creation mask leaves of `mode`, and
    // given them all before a byte is written: never wider than `mode`.
    const auto permissions = static_cast<mode_t> (mode);
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, permissions);
    if (fd < 0)
        return errno == EEXIST ? Written::nameTaken : Written::failed;
    int error = ::fchmod (fd, permissions) == 0 ? 0 : errno;
    std::vector<char> buffer (65536);
    for (int got; error == 0 && (got = source.read (buffer.data(), static_cast<int> (buffer.size()))) > 0;)
        error = writeAll (fd, buffer.data(), static_cast<std::size_t> (got));
    if (error == 0 && ! source.isExhausted())
        error = EIO;
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && syncFolder (target.getParentDirectory()) == 0)
        return Written::whole;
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
    if (whole)
        return Written::whole;
   #endif
    target.deleteFile();
    return Written::failed;
}

// keepCopyBeside, with the copy's permissions given.
juce::File keepCopy (const juce::File& file, const juce::String& suffix, const juce::MemoryBlock* asRead, juce::File* tried, int mode)
{
    const auto first = file.getFileName() + suffix;
    const auto isCopy = [&] (const juce::File& candidate)
    {
        return asRead != nullptr ? holds (candidate, *asRead) : holdsTheSame (candidate, file);
    };

    // A name that is no text is no copy's: each is the file's own name and more.
    for (const auto& candidate : listFiles (file.getParentDirectory()).files)
        if (isCopyName (candidate.getFileName(), first) && isCopy (candidate))
            return candidate;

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
            written = writeNew (kept, source, mode);
        }
        else if (readHead (file, 0).wasRead())
        {
            juce::FileInputStream source (file);
            if (source.openedOk())
                written = writeNew (kept, source, mode);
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
}

juce::File keepCopyBeside (const juce::File& file, const juce::String& suffix, const juce::MemoryBlock* asRead, juce::File* tried)
{
   #if ! JUCE_WINDOWS
    // A file that is no longer there is taken to have been the player's own.
    return keepCopy (file, suffix, asRead, tried, static_cast<int> (permissionsOf (file, 0600) & 0777));
   #else
    return keepCopy (file, suffix, asRead, tried, 0644);
   #endif
}

Moved moveWithoutReplacing (const juce::File& file, const juce::File& to)
{
   #if ! JUCE_WINDOWS
    const auto fromPath = file.getFullPathName(), toPath = to.getFullPathName();
    const auto* from = fromPath.toRawUTF8();
    const auto* dest = toPath.toRawUTF8();
    // The new name on the disk with the file, which a crash would otherwise
    // leave under the old one, or under both.
    const auto moved = [&]
    {
        syncFolder (to.getParentDirectory());
        return Moved::moved;
    };

   #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, dest, RENAME_NOREPLACE) == 0)
        return moved();
    if (errno == EEXIST)
        return Moved::nameTaken;
    // Only a file system (or a kernel) without such a rename goes on below.
    if (errno != EINVAL && errno != ENOSYS)
        return Moved::failed;
   #endif

    // A second name, which is never one that is taken, then the first one
    // removed.
    if (::link (from, dest) != 0)
        return errno == EEXIST ? Moved::nameTaken : Moved::failed;

    // The first name goes only while it still names this file: what another
    // program put there since is its own.
    struct stat before {}, after {};
    if (::lstat (dest, &after) != 0)
        return Moved::failed;
    if (::lstat (from, &before) != 0 || before.st_dev != after.st_dev || before.st_ino != after.st_ino || ::unlink (from) == 0)
        return moved();
    ::unlink (dest);
    return Moved::failed;
   #else
    if (isTaken (to))
        return Moved::nameTaken;
    return file.moveFileTo (to) ? Moved::moved : Moved::failed;
   #endif
}

juce::File moveAside (const juce::File& file, const juce::String& suffix, juce::File* tried)
{
    for (int n = 1; n <= mostCopies; ++n)
    {
        const auto kept = copyName (file, suffix, n);
        if (isTaken (kept))
            continue;
        if (tried != nullptr)
            *tried = kept;
        const auto moved = moveWithoutReplacing (file, kept);
        if (moved == Moved::moved)
            return kept;
        if (moved == Moved::failed)
            return {};
    }
    return {};
}

namespace
{
#if ! JUCE_WINDOWS
// A path with its folder as the system finds it (no link, no "..", no "."
// in it), when that folder exists: the framework takes ".." and "~" in a
// path by their letters, where the system takes them by the folders they
// lead through. Bytes, as the system gives them: they may be no text.
std::string physical (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    const auto folder = slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    if (name.empty() || name == "." || name == "..")
    {
        if (char* whole = ::realpath (path.c_str(), nullptr))
        {
            const std::string resolved (whole);
            std::free (whole);
            return resolved;
        }
        return path;
    }
    char* real = ::realpath (folder.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string resolved (real);
    std::free (real);
    return (resolved == "/" ? std::string() : resolved) + "/" + name;
}
#endif
}

LinkEnd followLinks (const juce::File& file)
{
   #if ! JUCE_WINDOWS
    // As many as the system itself follows in a path.
    constexpr int mostLinks = 40;
    std::vector<std::pair<dev_t, ino_t>> seen;
    auto path = file.getFullPathName().toStdString();
    for (;;)
    {
        struct stat about {};
        if (::lstat (path.c_str(), &about) != 0)
        {
            if (errno != ENOENT)
                return { {}, "it cannot be followed (" + systemError (errno) + ")" };
            break;
        }
        if (! S_ISLNK (about.st_mode))
            break;

        const std::pair<dev_t, ino_t> link { about.st_dev, about.st_ino };
        if (std::find (seen.begin(), seen.end(), link) != seen.end())
            return { {}, "its links run in a loop" };
        if (static_cast<int> (seen.size()) == mostLinks)
            return { {}, "it leads through more than " + juce::String (mostLinks) + " links" };
        seen.push_back (link);

        std::vector<char> target (PATH_MAX + 1);
        const auto n = ::readlink (path.c_str(), target.data(), target.size());
        if (n < 0)
            return { {}, "its link cannot be read (" + systemError (errno) + ")" };
        if (static_cast<std::size_t> (n) >= target.size())
            return { {}, "its link is longer than a path can be" };
        const std::string to (target.data(), static_cast<std::size_t> (n));
        if (to.empty())
            return { {}, "its link leads nowhere" };

        // A relative target is taken from the link's own folder.
        path = to.front() == '/' ? to : path.substr (0, path.find_last_of ('/') + 1) + to;
        path = physical (path);
    }
    if (seen.empty())
        return { file, {} };
    // The name a link leads to is text only when it is UTF-8.
    if (auto text = strictText (path))
        return { juce::File (*text), {} };
    return { {}, "its link leads to a name that is not UTF-8 text (" + quotedForWords (path) + ")" };
   #else
    return { file, {} };
   #endif
}

namespace
{
#if ! JUCE_WINDOWS
// What a new file beside another cannot be made for: the folder takes no
// new file from this user, or takes it but will not let it take another's
// place (a folder whose sticky bit keeps others' files).
bool folderRefuses (int error)
{
    return error == EACCES || error == EPERM;
}

// A file made for new bytes beside `target`, under a name nothing else has
// (another program's file by that name is never opened): with the
// permissions the creation mask leaves of `mode`, and, when `exactly`, given
// them all before a byte is written, so that it is never readable by more
// than `mode` allows. No file, and `error`, when none could be made.
struct NewFile
{
    juce::File file;
    int fd = -1;
    int error = 0;
};

NewFile makeBeside (const juce::File& target, mode_t mode, bool exactly)
{
    NewFile made;
    juce::Random random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        made.file = target.getSiblingFile ("." + target.getFileName() + ".writing-" + juce::String::toHexString (random.nextInt()));
        made.fd = ::open (made.file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (made.fd < 0 && errno == EEXIST)
            continue;
        made.error = made.fd < 0 ? errno : exactly && ::fchmod (made.fd, mode) != 0 ? errno : 0;
        if (made.fd >= 0 && made.error != 0)
        {
            ::close (made.fd);
            ::unlink (made.file.getFullPathName().toRawUTF8());
            made.fd = -1;
        }
        return made;
    }
    made.error = EEXIST;
    return made;
}

// What a regular file holds now, read through a descriptor open on it; false
// when it cannot be read whole.
bool readAll (int fd, std::size_t size, juce::MemoryBlock& bytes)
{
    bytes.setSize (size);
    for (std::size_t at = 0; at < size;)
    {
        const auto n = ::pread (fd, static_cast<char*> (bytes.getData()) + at, size - at, static_cast<off_t> (at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<std::size_t> (n);
    }
    return true;
}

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

// The file the links of `name` lead to, `target`, written in place: its
// folder refused a new file beside it (`refusal`). A copy of what it holds
// is kept first (see replaceContents) and goes once the new bytes are on the
// disk; a write that fails midway puts the old bytes back.
juce::Result writeInPlace (const juce::File& name, const juce::File& target, const void* data, std::size_t size, int refusal)
{
    const auto refused = juce::Result::fail ("it cannot be written: its folder takes no new file (" + systemError (refusal) + ")");
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? juce::Result::fail (cannotWrite (errno)) : refused;

    struct stat about {};
    juce::MemoryBlock old;
    if (::fstat (fd, &about) != 0 || ! S_ISREG (about.st_mode) || ! readAll (fd, static_cast<std::size_t> (about.st_size), old))
    {
        ::close (fd);
        return refused;
    }

    // Beside the name given, where the player looks for the file, when that
    // folder is not the one that refused; else where any file may be made.
    const auto copyMode = static_cast<int> (about.st_mode & 0777);
    juce::File copy;
    const auto folderOf = [] (const juce::File& f)
    {
        const auto path = physical (f.getFullPathName().toStdString());
        return path.substr (0, path.find_last_of ('/'));
    };
    if (folderOf (name) != folderOf (target))
        copy = keepCopy (name, ".before-writing", &old, nullptr, copyMode);
    if (copy == juce::File())
        copy = keepCopy (temporaryFolder().getChildFile (target.getFileName()), ".before-writing",
                         &old, nullptr, copyMode);
    if (copy == juce::File())
    {
        ::close (fd);
        return juce::Result::fail (refused.getErrorMessage() + " and no copy of what it holds could be kept first");
    }

    const int error = overwrite (fd, data, size);
    const bool restored = error == 0 || overwrite (fd, old.getData(), old.getSize()) == 0;
    ::close (fd);
    if (restored)
        copy.deleteFile();
    if (error == 0)
        return juce::Result::ok();
    return juce::Result::fail (cannotWrite (error)
                               + (restored ? juce::String() : "; what it held is kept as \"" + copy.getFullPathName() + "\""));
}
#endif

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
        if (t.replacing && ! S_ISREG (about.st_mode))
            t.why = notRegular (about.st_mode);
        else if (! t.replacing && errno != ENOENT)
            t.why = cannotWrite (errno);
        else if (t.replacing)
            t.mode = static_cast<int> (about.st_mode & 0777);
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
    auto made = makeBeside (target.file, static_cast<mode_t> (target.mode), target.replacing);
    if (made.fd < 0)
        return target.replacing && folderRefuses (made.error) ? writeInPlace (file, target.file, data, size, made.error)
                                                              : juce::Result::fail (cannotWrite (made.error));

    int error = writeAll (made.fd, data, size);
    // On the disk before it takes the old file's place.
    if (error == 0 && ::fsync (made.fd) != 0)
        error = errno;
    if (::close (made.fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename (made.file.getFullPathName().toRawUTF8(), target.file.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink (made.file.getFullPathName().toRawUTF8());
        return target.replacing && folderRefuses (error) ? writeInPlace (file, target.file, data, size, error)
                                                         : juce::Result::fail (cannotWrite (error));
    }
    if (const int unsynced = syncFolder (target.file.getParentDirectory()); unsynced != 0)
        return juce::Result::fail ("it may not be on the disk (" + systemError (unsynced) + ")");
    return juce::Result::ok();
   #else
    juce::TemporaryFile temporary (target.file);
    if (! temporary.getFile().replaceWithData (data, size) || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("it cannot be written");
    return juce::Result::ok();
   #endif
}

juce::Result replaceContents (const juce::File& file, const juce::XmlElement& element, const juce::XmlElement::TextFormat& format)
{
    juce::MemoryOutputStream text;
    element.writeTo (text, format);
    return replaceContents (file, text.getData(), text.getDataSize());
}

#if ! JUCE_WINDOWS
DescriptorOutputStream::DescriptorOutputStream (int fd) noexcept
    : descriptor (fd)
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool DescriptorOutputStream::write (const void* data, std::size_t size)
{
    if (failure == 0)
        failure = descriptor < 0 ? EBADF : writeAll (descriptor, data, size);
    if (failure != 0)
        return false;
    position += static_cast<juce::int64> (size);
    return true;
}

bool DescriptorOutputStream::setPosition (juce::int64 to)
{
    if (to == position)
        return true;
    if (descriptor < 0 || failure != 0 || ::lseek (descriptor, static_cast<off_t> (to), SEEK_SET) < 0)
        return false;
    position = to;
    return true;
}

juce::String DescriptorOutputStream::error() const
{
    return failure != 0 ? systemError (failure) : juce::String();
}

bool DescriptorOutputStream::finish (bool sync)
{
    if (descriptor < 0)
        return failure == 0;
    if (failure == 0 && sync && ::fsync (descriptor) != 0)
        failure = errno;
    if (::close (descriptor) != 0 && failure == 0)
        failure = errno;
    descriptor = -1;
    return failure == 0;
}

Replacement::Replacement (const juce::File& file)
{
    const auto t = targetOf (file);
    if (t.why.isNotEmpty())
    {
        state = juce::Result::fail (t.why);
        return;
    }
    target = t.file;
    auto made = makeBeside (target, static_cast<mode_t> (t.mode), t.replacing);
    if (made.fd < 0)
    {
        state = juce::Result::fail (cannotWrite (made.error));
        return;
    }
    written = made.file;
    out = std::make_unique<DescriptorOutputStream> (made.fd);
}

Replacement::~Replacement()
{
    out.reset();
    if (written != juce::File())
        ::unlink (written.getFullPathName().toRawUTF8());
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
    if (::rename (written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return state = juce::Result::fail (cannotWrite (errno));
    written = juce::File();
    if (const int unsynced = syncFolder (target.getParentDirectory()); unsynced != 0)
        return state = juce::Result::fail ("it may not be on the disk (" + systemError (unsynced) + ")");
    return state;
}
#endif

void reportLine (const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

void reportRefusal (const juce::String& what, const juce::File& file, const juce::String& why)
{
    reportLine ("Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was not read: " + why);
}

void reportNotWritten (const juce::String& what, const juce::File& file, const juce::String& why)
{
    reportLine ("Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was not written: " + why);
}
}
