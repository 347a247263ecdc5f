#include "brim/files/NewFile.h"

#include "brim/files/Descriptors.h"
#include "brim/files/Listing.h"
#include "brim/files/Writing.h"

#if ! JUCE_WINDOWS
 #include <array>
 #include <atomic>
 #include <cerrno>
 #include <climits>
 #include <cstring>
 #include <string>

 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>

namespace brim::files
{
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
}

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

bool folderRefuses (int error)
{
    return error == EACCES || error == EPERM;
}

void removeUnfinished() noexcept
{
    for (auto& entry : unfinished)
        if (int expected = Unfinished::ready; entry.state.compare_exchange_strong (expected, Unfinished::removing))
            ::unlink (entry.path);
}
}
#else
namespace brim::files
{
void removeUnfinished() noexcept {}
}
#endif
