#include "brim/files/Copies.h"

#include "brim/files/Descriptors.h"
#include "brim/files/Listing.h"
#include "brim/files/Reading.h"
#include "brim/files/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <stdio.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
juce::String copyName (const juce::String& first, int n)
{
    return n > 1 ? first + "-" + juce::String (n) : first;
}

bool isCopyName (const juce::String& name, const juce::String& first)
{
    if (! name.startsWith (first))
        return false;
    const auto rest = name.substring (first.length());
    return rest.isEmpty() || (rest.length() > 1 && rest[0] == '-' && rest.substring (1).containsOnly ("0123456789"));
}

namespace
{
bool isTaken (const juce::File& name)
{
    return name.exists() || name.isSymbolicLink();
}

#if ! JUCE_WINDOWS
// What a copy is made of, read from its start.
std::unique_ptr<juce::InputStream> openSource (const CopySource& source)
{
    if (source.bytes != nullptr)
        return std::make_unique<juce::MemoryInputStream> (*source.bytes, false);
    return openRegular (source.file);
}

// Whether the file open at `fd`, of `size` bytes, holds what `source` holds;
// neither is read past the shorter.
bool holdsTheSame (int fd, juce::int64 size, const CopySource& source)
{
    const auto in = openSource (source);
    if (in == nullptr || in->getTotalLength() != size)
        return false;
    constexpr int chunk = 65536;
    std::vector<char> theirs (chunk), ours (chunk);
    for (juce::int64 at = 0; at < size;)
    {
        const auto want = static_cast<int> (std::min<juce::int64> (chunk, size - at));
        if (in->read (theirs.data(), want) != want || ! readAt (fd, ours.data(), static_cast<std::size_t> (want), static_cast<off_t> (at)))
            return false;
        if (std::memcmp (theirs.data(), ours.data(), static_cast<std::size_t> (want)) != 0)
            return false;
        at += want;
    }
    return true;
}

// Writes what `in` holds into the file open at `fd`, after giving it the
// permissions `mode` whole, and puts it on the disk; 0, or the error (a
// source that could not be opened, none, is no whole copy).
int fill (int fd, juce::InputStream* in, mode_t mode)
{
    if (::fchmod (fd, mode) != 0)
        return errno;
    if (in == nullptr)
        return EIO;
    int error = 0;
    std::vector<char> buffer (65536);
    for (int got; error == 0 && (got = in->read (buffer.data(), static_cast<int> (buffer.size()))) > 0;)
        error = writeAll (fd, buffer.data(), static_cast<std::size_t> (got));
    if (error == 0 && ! in->isExhausted())
        error = EIO;
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    return error;
}

// A new file under `name` in the folder, made as `write` fills it; EEXIST
// when something has the name. One that cannot be written whole is removed.
int makeNamed (int folder, const juce::String& name, mode_t mode, const std::function<int (int fd)>& write)
{
    const int fd = ::openat (folder, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    int error = write (fd);
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlinkat (folder, name.toRawUTF8(), 0);
    return error;
}

bool hasEntry (int folder, const juce::String& name)
{
    struct stat about {};
    return ::fstatat (folder, name.toRawUTF8(), &about, AT_SYMLINK_NOFOLLOW) == 0;
}
#endif
}

#if ! JUCE_WINDOWS
KeptCopy keepCopy (int folder, const juce::String& first, const CopySource& source, mode_t mode,
                   const std::function<bool (const juce::String& name)>& alsoOurs, const TextBeside& text)
{
    // A name that is no text is no copy's: each is the file's own name and more.
    std::vector<juce::String> names;
    for (const auto& entry : namesIn (folder))
        if (auto name = strictText (entry); name && isCopyName (*name, first))
            names.push_back (*name);
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b) < 0; });
    for (const auto& name : names)
    {
        struct stat about {};
        const int fd = openOwnFile (folder, name.toRawUTF8(), about);
        if (fd < 0)
            continue;
        const bool same = holdsTheSame (fd, static_cast<juce::int64> (about.st_size), source);
        ::close (fd);
        if (same && (! alsoOurs || alsoOurs (name)))
            return { name, {}, 0 };
    }

    const auto withText = text.suffix.isNotEmpty();
    const auto free = [&] (const juce::String& name) { return ! hasEntry (folder, name) && ! (withText && hasEntry (folder, name + text.suffix)); };
    const auto writeText = [&] (int fd)
    {
        juce::MemoryInputStream in (text.bytes.data(), text.bytes.size(), false);
        return fill (fd, &in, mode);
    };
    const auto writeSource = [&] (int fd) { return fill (fd, openSource (source).get(), mode); };

    // The copy under the first name that neither it nor its text has, the
    // text first; `place` puts the copy there (EEXIST: taken meanwhile), and
    // the name is on the disk with it.
    const auto named = [&] (const std::function<int (const juce::String& name)>& place) -> KeptCopy
    {
        for (int n = 1; n <= mostCopies; ++n)
        {
            const auto kept = copyName (first, n);
            if (hasEntry (folder, kept))
                continue;
            int error = withText ? makeNamed (folder, kept + text.suffix, mode, writeText) : 0;
            if (error == EEXIST)
                continue;
            if (error != 0)
                return { {}, kept + text.suffix, error };
            if ((error = place (kept)) == 0 && (error = syncFolder (folder)) != 0)
                ::unlinkat (folder, kept.toRawUTF8(), 0);
            if (error != 0 && withText)
                ::unlinkat (folder, (kept + text.suffix).toRawUTF8(), 0);
            if (error == EEXIST)
                continue;
            if (error != 0)
                return { {}, kept, error };
            return { kept, {}, 0 };
        }
        return { {}, {}, EEXIST };
    };

    // Whole before it has a name, where it can be: a copy cut short leaves
    // nothing that could be taken for what the file held.
    if (const int unnamed = openUnnamed (folder, ".", mode); unnamed >= 0)
    {
        if (const int error = writeSource (unnamed); error != 0)
        {
            ::close (unnamed);
            auto n = 1;
            while (n < mostCopies && ! free (copyName (first, n)))
                ++n;
            return { {}, copyName (first, n), error };
        }
        auto kept = named ([&] (const juce::String& name) { return linkIn (unnamed, folder, name.toRawUTF8()); });
        ::close (unnamed);
        return kept;
    }
    return named ([&] (const juce::String& name) { return makeNamed (folder, name, mode, writeSource); });
}
#endif

juce::File keepCopyBeside (const juce::File& file, const juce::String& suffix, const juce::MemoryBlock* asRead, juce::File* tried)
{
   #if ! JUCE_WINDOWS
    const auto first = file.getFileName() + suffix;
    KeptCopy kept { {}, copyName (first, 1), 0 };
    if (const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
    {
        // A file that is no longer there is taken to have been the player's own.
        kept = keepCopy (folder, first, { asRead, file }, permissionsOf (file, 0600) & 0777);
        ::close (folder);
    }
    if (kept.name.isNotEmpty())
        return file.getSiblingFile (kept.name);
    if (tried != nullptr && kept.tried.isNotEmpty())
        *tried = file.getSiblingFile (kept.tried);
    return {};
   #else
    // Only POSIX systems are built; the copy maker works on their folders.
    juce::ignoreUnused (file, suffix, asRead, tried);
    return {};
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
        const auto kept = file.getSiblingFile (copyName (file.getFileName() + suffix, n));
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
}
