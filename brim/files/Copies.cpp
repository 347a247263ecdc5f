#include "brim/files/Copies.h"

#include "brim/files/Descriptors.h"
#include "brim/files/Listing.h"
#include "brim/files/Reading.h"

#include <cerrno>
#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <stdio.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
bool isCopyName (const juce::String& name, const juce::String& first)
{
    if (! name.startsWith (first))
        return false;
    const auto rest = name.substring (first.length());
    return rest.isEmpty() || (rest.length() > 1 && rest[0] == '-' && rest.substring (1).containsOnly ("0123456789"));
}

namespace
{
// "<name><suffix>" for the first copy, "<name><suffix>-<n>" for the n-th.
juce::File copyName (const juce::File& file, const juce::String& suffix, int n)
{
    return file.getSiblingFile (file.getFileName() + suffix + (n > 1 ? "-" + juce::String (n) : juce::String()));
}

bool isTaken (const juce::File& name)
{
    return name.exists() || name.isSymbolicLink();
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
        else if (const auto source = openRegular (file))
        {
            written = writeNew (kept, *source, mode);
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
}
