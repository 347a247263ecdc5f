#include "brim/files/UserFile.h"

#include "brim/files/Descriptors.h"
#include "brim/files/Environment.h"
#include "brim/files/StringWriter.h"
#include "brim/files/UserFolders.h"
#include "brim/files/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#if ! JUCE_WINDOWS
 #include <array>
 #include <atomic>
 #include <climits>
 #include <cstdlib>
 #include <dirent.h>
 #include <fcntl.h>
 #include <stdio.h>
 #include <string>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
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

#if ! JUCE_WINDOWS
// The file made for new bytes while they are written: open for writing, with
// no name where the file system can make one without (until `place` links it
// in), else under a name of its own in the folder of the file it is for. A
// lock on it says that it is being written: a later write never takes it for
// one a write cut short left behind.
struct NewFile
{
    int fd = -1;
    int error = 0;       // why none could be made
    juce::File named;    // its name while it has one
    int unfinished = -1; // its entry among the names a signal handler removes
};

namespace
{
// The names of new files not yet in place, for removeUnfinished: fixed
// entries of fixed size, which a signal handler reads without allocating or
// waiting. An entry is taken (vacant to filling), filled, and then marked
// ready, a name to remove; given back once the file has taken its place or
// gone.
struct Unfinished
{
    // removing: taken by the signal handler, never given back (the process
    // is ending), so that no name is written over while it is unlinked.
    enum : int { vacant, filling, ready, removing };
    std::atomic<int> state { vacant };
    char path[PATH_MAX] {};
};
static_assert (std::atomic<int>::is_always_lock_free);

std::array<Unfinished, 16> unfinished;

int holdUnfinished (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto length = path.getNumBytesAsUTF8();
    if (length >= PATH_MAX)
        return -1;
    for (std::size_t i = 0; i < unfinished.size(); ++i)
    {
        int expected = Unfinished::vacant;
        if (! unfinished[i].state.compare_exchange_strong (expected, Unfinished::filling))
            continue;
        std::memcpy (unfinished[i].path, path.toRawUTF8(), length + 1);
        unfinished[i].state.store (Unfinished::ready);
        return static_cast<int> (i);
    }
    return -1;
}

void letGo (int& entry)
{
    if (entry >= 0)
    {
        int expected = Unfinished::ready;
        unfinished[static_cast<std::size_t> (entry)].state.compare_exchange_strong (expected, Unfinished::vacant);
    }
    entry = -1;
}

// What a new file beside another cannot be made for: the folder takes no
// new file from this user, or takes it but will not let it take another's
// place (a folder whose sticky bit keeps others' files).
bool folderRefuses (int error)
{
    return error == EACCES || error == EPERM;
}

// ".<name>.writing-<hex>": the names new files for `target` have.
juce::String writingPrefix (const juce::File& target)
{
    return "." + target.getFileName() + ".writing-";
}

juce::File writingName (const juce::File& target, juce::Random& random)
{
    return target.getSiblingFile (writingPrefix (target) + juce::String::toHexString (random.nextInt()));
}

// The new files for `target` that writes cut short left in its folder (the
// process was killed while one had a name): files of this user under such a
// name that no write holds locked. Anything else under such a name is left
// as it is.
void removeLeftovers (const juce::File& target)
{
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const auto prefix = writingPrefix (target).toStdString();
    for (const auto& name : namesIn (folder))
    {
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 8 || name.compare (0, prefix.size(), prefix) != 0
            || name.find_first_not_of ("0123456789abcdef", prefix.size()) != std::string::npos)
            continue;
        struct stat about {}, now {};
        const int fd = openOwnFile (folder, name.c_str(), about);
        if (fd < 0)
            continue;
        // Still this file, and no write of it going on.
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat (folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_dev == about.st_dev && now.st_ino == about.st_ino)
            ::unlinkat (folder, name.c_str(), 0);
        ::close (fd);
    }
    ::close (folder);
}

// A file for new bytes of `target`, in its folder, with the permissions the
// creation mask leaves of `mode` and, when `exactly`, given them all before a
// byte is written, so that it is never readable by more than `mode` allows.
// Another program's file is never opened. No descriptor, and `error`, when
// none could be made.
NewFile makeFor (const juce::File& target, mode_t mode, bool exactly)
{
    removeLeftovers (target);
    const auto folder = target.getParentDirectory().getFullPathName();
    // Locked first, so that another writer's look for leftovers takes it for
    // one only in the moment between its creation and here (where the file
    // system keeps no locks, never). False when that writer holds it.
    const auto locked = [] (int fd) { return ::flock (fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; };
    const auto ready = [&] (NewFile& made)
    {
        made.error = exactly && ::fchmod (made.fd, mode) != 0 ? errno : 0;
        if (made.error == 0)
            return true;
        ::close (made.fd);
        made.fd = -1;
        return false;
    };

    NewFile made;
    // With no name until it is whole, where it can be.
    made.fd = openUnnamed (AT_FDCWD, folder.toRawUTF8(), mode);
    if (made.fd >= 0)
    {
        locked (made.fd);
        ready (made);
        return made;
    }

    juce::Random random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = writingName (target, random);
        // Held for the signal handler before it exists: a signal between its
        // creation and its holding would leave it.
        made.unfinished = holdUnfinished (name);
        made.fd = ::open (name.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (made.fd < 0)
        {
            const int error = errno;
            letGo (made.unfinished);
            if (error == EEXIST)
                continue;
            made.error = error;
            return made;
        }
        // Another writer of the same file took it for a leftover in the
        // moment before it was locked (holds it, or has removed it): a name
        // of its own again.
        if (struct stat now {}; ! locked (made.fd) || (::fstat (made.fd, &now) == 0 && now.st_nlink == 0))
        {
            ::close (made.fd);
            made.fd = -1;
            letGo (made.unfinished);
            continue;
        }
        if (! ready (made))
        {
            ::unlink (name.getFullPathName().toRawUTF8());
            letGo (made.unfinished);
            return made;
        }
        made.named = name;
        return made;
    }
    made.error = EEXIST;
    return made;
}

// The new file, whole and on the disk, in the place of `target`: a file
// with no name is linked in under a name of its own first, then renamed
// over the target. 0, or the error (the new file is then left to discard).
int place (NewFile& made, const juce::File& target)
{
    juce::Random random;
    for (int attempt = 0; made.named == juce::File() && attempt < 100; ++attempt)
    {
        const auto name = writingName (target, random);
        made.unfinished = holdUnfinished (name);
        if (const int error = linkIn (made.fd, AT_FDCWD, name.getFullPathName().toRawUTF8()); error == 0)
        {
            made.named = name;
        }
        else
        {
            letGo (made.unfinished);
            if (error != EEXIST)
                return error;
        }
    }
    if (made.named == juce::File())
        return EEXIST;
    if (::rename (made.named.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return errno;
    made.named = juce::File();
    letGo (made.unfinished);
    ::close (made.fd);
    made.fd = -1;
    return 0;
}

// The new file gone, name and all.
void discard (NewFile& made)
{
    if (made.named != juce::File())
        ::unlink (made.named.getFullPathName().toRawUTF8());
    made.named = juce::File();
    letGo (made.unfinished);
    if (made.fd >= 0)
        ::close (made.fd);
    made.fd = -1;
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

// Makes each folder above `folder` that is missing, from the top down, as
// juce::File::createDirectory makes one: 0, or the error of the first that
// could not be made (a folder the player may not add to, a read-only file
// system), which is then in `failed`.
int makeFoldersAbove (const juce::File& folder, juce::File& failed)
{
    std::vector<juce::File> missing;
    for (auto above = folder.getParentDirectory(); above != above.getParentDirectory(); above = above.getParentDirectory())
    {
        struct stat about {};
        if (::stat (above.getFullPathName().toRawUTF8(), &about) == 0 || errno != ENOENT)
            break;
        missing.push_back (above);
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made)
    {
        if (::mkdir (made->getFullPathName().toRawUTF8(), 0777) != 0 && errno != EEXIST)
        {
            failed = *made;
            return errno;
        }
    }
    return 0;
}

// The copies' folder, the player's alone, open; -1 and why not.
int openCopiesFolder (juce::String& why)
{
    const auto folder = copiesFolder();
    const auto path = folder.getFullPathName();
    juce::File failed;
    if (const int error = makeFoldersAbove (folder, failed); error != 0)
    {
        why = quoted (failed) + " cannot be made (" + systemError (error) + ")";
        return -1;
    }
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
    {
        why = quoted (folder) + " cannot be made (" + systemError (errno) + ")";
        return -1;
    }
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        struct stat about {};
        why = quoted (folder) + (::lstat (path.toRawUTF8(), &about) == 0 && S_ISLNK (about.st_mode) ? juce::String (" is a link, not a folder")
                                 : error == ENOTDIR ? juce::String (" is not a folder")
                                                    : " cannot be opened (" + systemError (error) + ")");
        return -1;
    }
    struct stat about {};
    if (::fstat (fd, &about) != 0 || about.st_uid != ::geteuid())
        why = quoted (folder) + " is another user's";
    else if ((about.st_mode & 07777) != 0700 && ::fchmod (fd, 0700) != 0)
        why = quoted (folder) + " cannot be made the player's alone (" + systemError (errno) + ")";
    if (why.isEmpty())
        return fd;
    ::close (fd);
    return -1;
}

// The copies' folder open to be read, when it is there and this user's; -1
// otherwise. Nothing is made.
int openCopiesFolderAsItIs()
{
    const int fd = ::open (copiesFolder().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat about {};
    if (fd >= 0 && (::fstat (fd, &about) != 0 || about.st_uid != ::geteuid()))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Beside each copy, a small text of its own, "<copy>.path", says which file
// it is of: that file's full path (links followed) on its first line. Once
// the file has been written whole since, the copy is retired, and a second
// line says so: the copy stays for the player, but is no longer said nor
// taken again. A copy's text is made before the copy has its name and goes
// after it, so that no copy of ours is ever without one.
juce::String pathTextOf (const juce::String& copy)
{
    return copy + ".path";
}

constexpr auto retiredLine = "written whole since ";

// A copy a write in place left in the copies' folder: a regular file of
// this user under a copy's name, with what its text says.
struct LeftCopy
{
    juce::String name;
    juce::String of;        // the file's full path; empty when its text is missing, not ours or no text
    bool retired = false;
};

// Whether a name is a copy's: "<file name>.before-writing", "-2", "-3", ...
bool isCopyEntry (const juce::String& name)
{
    return name.contains (".before-writing") && isCopyName (name, name.upToLastOccurrenceOf (".before-writing", true, false));
}

// The copies in the folder, by their names in natural order, each entry
// looked at once and each text read within the length a path can have.
std::vector<LeftCopy> copiesIn (int folder)
{
    std::vector<LeftCopy> copies;
    for (const auto& entry : namesIn (folder))
    {
        // A name that is no text is no copy of ours.
        const auto name = strictText (entry);
        struct stat about {};
        if (! name || ! isCopyEntry (*name) || ::fstatat (folder, entry.c_str(), &about, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (about.st_mode)
            || about.st_uid != ::geteuid())
            continue;

        LeftCopy copy { *name, {}, false };
        if (const int fd = openOwnFile (folder, pathTextOf (*name).toRawUTF8(), about); fd >= 0)
        {
            juce::MemoryBlock held;
            const auto size = static_cast<std::size_t> (about.st_size);
            if (size <= PATH_MAX + 256 && readAll (fd, size, held))
                if (const auto text = strictText (std::string_view (static_cast<const char*> (held.getData()), held.getSize())))
                {
                    // A text an editor saved with its own line ends reads the same.
                    const auto path = text->upToFirstOccurrenceOf ("\n", false, false).trimCharactersAtEnd ("\r");
                    copy.of = juce::File::isAbsolutePath (path) ? path : juce::String();
                    copy.retired = text->fromFirstOccurrenceOf ("\n", false, false).trim().isNotEmpty();
                }
            ::close (fd);
        }
        copies.push_back (std::move (copy));
    }
    std::sort (copies.begin(), copies.end(), [] (const LeftCopy& a, const LeftCopy& b) { return a.name.compareNatural (b.name) < 0; });
    return copies;
}

// The copy and its text gone, the copy first.
void dropCopy (int folder, const juce::String& copy)
{
    ::unlinkat (folder, copy.toRawUTF8(), 0);
    ::unlinkat (folder, pathTextOf (copy).toRawUTF8(), 0);
}

// The copies of `file` that are not retired are retired: it has just been
// written whole, so what they hold is not what a write of it cut short left
// it without.
void retireCopiesOf (const juce::File& file)
{
    const int folder = openCopiesFolderAsItIs();
    if (folder < 0)
        return;
    const auto path = file.getFullPathName();
    std::string line;
    for (const auto& copy : copiesIn (folder))
    {
        if (copy.retired || copy.of != path)
            continue;
        if (line.empty())
            line = (retiredLine + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M") + "\n").toStdString();
        const int fd = ::openat (folder, pathTextOf (copy.name).toRawUTF8(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (writeAll (fd, line.data(), line.size()) == 0)
            ::fsync (fd);
        ::close (fd);
    }
    ::close (folder);
}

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
Kept keepPrivateCopy (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::String why;
    const int folder = openCopiesFolder (why);
    if (folder < 0)
        return { {}, why };
    const auto first = file.getFileName() + ".before-writing";
    const auto path = file.getFullPathName();
    const auto result = [&] (const juce::String& kept, const juce::String& whyNot)
    {
        ::close (folder);
        return Kept { kept.isEmpty() ? juce::File() : copiesFolder().getChildFile (kept), whyNot };
    };

    for (const auto& copy : copiesIn (folder))
    {
        if (copy.retired || copy.of != path || ! isCopyName (copy.name, first))
            continue;
        struct stat about {};
        const int fd = openOwnFile (folder, copy.name.toRawUTF8(), about);
        if (fd < 0)
            continue;
        juce::MemoryBlock held;
        const bool same = static_cast<std::size_t> (about.st_size) == bytes.getSize() && readAll (fd, bytes.getSize(), held) && held == bytes;
        ::close (fd);
        if (same)
            return result (copy.name, {});
    }

    const auto nth = [&] (int n) { return first + (n > 1 ? "-" + juce::String (n) : juce::String()); };
    const auto failed = [&] (const juce::String& kept, int error)
    {
        return result ({}, quoted (copiesFolder().getChildFile (kept)) + " cannot be written (" + systemError (error) + ")");
    };
    const auto fill = [&] (int fd, const void* data, std::size_t size)
    {
        int error = ::fchmod (fd, 0600) == 0 ? writeAll (fd, data, size) : errno;
        if (error == 0 && ::fsync (fd) != 0)
            error = errno;
        return error;
    };
    const auto synced = [&] { return ::fsync (folder) == 0 || errno == EINVAL ? 0 : errno; };
    // A new file in the folder; EEXIST when the name is taken.
    const auto makeNamed = [&] (const juce::String& name, const void* data, std::size_t size)
    {
        const int fd = ::openat (folder, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        int error = fill (fd, data, size);
        if (::close (fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            ::unlinkat (folder, name.toRawUTF8(), 0);
        return error;
    };
    const auto text = (path + "\n").toStdString();

    // The copy under the first name that neither it nor its text has, the
    // text first; `place` puts the copy there (EEXIST: taken meanwhile).
    const auto named = [&] (const std::function<int (const juce::String&)>& place)
    {
        for (int n = 1; n <= mostCopies; ++n)
        {
            const auto kept = nth (n);
            struct stat about {};
            if (::fstatat (folder, kept.toRawUTF8(), &about, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            int error = makeNamed (pathTextOf (kept), text.data(), text.size());
            if (error == EEXIST)
                continue;
            if (error != 0)
                return failed (pathTextOf (kept), error);
            if ((error = place (kept)) != 0)
            {
                ::unlinkat (folder, pathTextOf (kept).toRawUTF8(), 0);
                if (error == EEXIST)
                    continue;
                return failed (kept, error);
            }
            if ((error = synced()) != 0)
            {
                dropCopy (folder, kept);
                return failed (kept, error);
            }
            return result (kept, {});
        }
        return result ({}, "every name for it in " + quoted (copiesFolder()) + " is taken");
    };

    // Whole before it has a name, where it can be: a write killed while it is
    // made leaves nothing that could be taken for what the file held.
    if (const int unnamed = openUnnamed (folder, ".", 0600); unnamed >= 0)
    {
        if (const int error = fill (unnamed, bytes.getData(), bytes.getSize()); error != 0)
        {
            ::close (unnamed);
            return failed (nth (1), error);
        }
        auto kept = named ([&] (const juce::String& name) { return linkIn (unnamed, folder, name.toRawUTF8()); });
        ::close (unnamed);
        return kept;
    }
    return named ([&] (const juce::String& name) { return makeNamed (name, bytes.getData(), bytes.getSize()); });
}

// The file `target` written in place: its folder refused a new file beside
// it (`refusal`). A copy of what it holds is kept first (see
// replaceContents) and goes once the new bytes are on the disk; a write that
// fails midway puts the old bytes back.
juce::Result writeInPlace (const juce::File& target, const void* data, std::size_t size, int refusal)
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
    {
        if (const int folder = openCopiesFolderAsItIs(); folder >= 0)
        {
            dropCopy (folder, copy.file.getFileName());
            ::close (folder);
        }
    }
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

namespace
{
// What the player may do with a copy a write cut short left.
const juce::String toHaveItBack ("to have that back, copy it over the file while the instrument is closed");

// The copies a refusal has named already, which the start's report leaves
// out: each is said once.
std::mutex namingCopies;
std::set<juce::String> copiesNamed;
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

void removeUnfinished() noexcept
{
    for (auto& entry : unfinished)
        if (int expected = Unfinished::ready; entry.state.compare_exchange_strong (expected, Unfinished::removing))
            ::unlink (entry.path);
}

namespace
{
// The copies left of `file` (as the writer reached it, links followed) that
// are not retired.
juce::Array<juce::File> copiesLeftOf (const juce::File& file)
{
    juce::Array<juce::File> found;
    const auto end = followLinks (file);
    const int folder = end.why.isEmpty() ? openCopiesFolderAsItIs() : -1;
    if (folder < 0)
        return found;
    for (const auto& copy : copiesIn (folder))
        if (! copy.retired && copy.of == end.file.getFullPathName())
            found.add (copiesFolder().getChildFile (copy.name));
    ::close (folder);
    return found;
}

// The lines for the copies left, but for those `leftOut` names.
juce::StringArray linesForCopies (const std::set<juce::String>& leftOut)
{
    juce::StringArray lines;
    const int folder = openCopiesFolderAsItIs();
    if (folder < 0)
        return lines;
    for (const auto& copy : copiesIn (folder))
    {
        const auto kept = copiesFolder().getChildFile (copy.name);
        if (copy.retired || leftOut.contains (kept.getFullPathName()))
            continue;
        if (copy.of.isNotEmpty())
            lines.add ("Brimworth: a write of " + quoted (juce::File (copy.of)) + " was cut short; what the file held before it is kept as "
                       + quoted (kept) + " (" + toHaveItBack + ")");
        else
            lines.add ("Brimworth: a write that was cut short kept what a file named \"" + copy.name.upToLastOccurrenceOf (".before-writing", false, false)
                       + "\" held before it as " + quoted (kept) + "; which file that was is not known");
    }
    ::close (folder);
    return lines;
}
}

juce::StringArray linesForCopiesLeft()
{
    return linesForCopies ({});
}

void reportCopiesLeft()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        const std::lock_guard<std::mutex> hold (namingCopies);
        for (const auto& line : linesForCopies (copiesNamed))
            reportLine (line);
    });
}
#else
void removeUnfinished() noexcept {}
void reportCopiesLeft() {}
juce::StringArray linesForCopiesLeft() { return {}; }

namespace
{
juce::Array<juce::File> copiesLeftOf (const juce::File&) { return {}; }
}
#endif

juce::File copiesFolder()
{
   #if JUCE_MAC
    const auto data = homeFolder().getChildFile ("Library/Application Support");
   #elif JUCE_WINDOWS
    const auto data = userFolder (juce::File::userApplicationDataDirectory);
   #else
    const auto data = userDataFolder();
   #endif
    return data.getChildFile ("Brimworth").getChildFile ("Before writing");
}


void reportLine (const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

void reportRefusal (const juce::String& what, const juce::File& file, const juce::String& why)
{
    juce::StringArray parts { "Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was not read: " + why };
    // What a write of it that was cut short left it without, and where.
    for (const auto& copy : copiesLeftOf (file))
    {
        parts.add ("a write of it was cut short, and what it held before is kept as \"" + copy.getFullPathName() + "\" (" + toHaveItBack + ")");
        const std::lock_guard<std::mutex> hold (namingCopies);
        copiesNamed.insert (copy.getFullPathName());
    }
    reportLine (parts.joinIntoString ("; "));
}

void reportNotWritten (const juce::String& what, const juce::File& file, const juce::String& why)
{
    reportLine ("Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was not written: " + why);
}
}
