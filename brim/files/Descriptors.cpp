/*
 * Thin loops and checks around POSIX calls, each reporting an error as an errno value or -1 rather
 * than throwing. The write and read loops retry interrupted calls and go on after short ones.
 * openOwnFile and openUnnamed each compare a device and inode pair, so that the descriptor reaches
 * the file they checked. openUnnamed and linkIn both go through /proc/self/fd, so a file opened by
 * the first can be named by the second.
 */
#include "brim/files/Descriptors.h"

#include <cerrno>
#include <cstring>
#include <string>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace brim::files
{
juce::String systemError (int error)
{
    return juce::String (std::strerror (error));
}

juce::String cannotWrite (int error)
{
    return "it cannot be written (" + systemError (error) + ")";
}

juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

#if ! JUCE_WINDOWS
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

mode_t permissionsOf (const juce::File& file, mode_t otherwise)
{
    struct stat about {};
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: a
    // regular file with mode 0100644 gives 0644.
    return ::stat (file.getFullPathName().toRawUTF8(), &about) == 0 ? about.st_mode & 07777 : otherwise;
}

int writeAll (int fd, const void* data, std::size_t size, off_t offset)
{
    const auto* bytes = static_cast<const char*> (data);
    for (std::size_t at = 0; at < size;)
    {
        const auto n = offset < 0 ? ::write (fd, bytes + at, size - at)
                                  : ::pwrite (fd, bytes + at, size - at, offset + static_cast<off_t> (at));
        if (n < 0 && errno == EINTR)
            continue;
        // A call that writes nothing reports EIO, so the loop cannot spin without progress.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        at += static_cast<std::size_t> (n);
    }
    return 0;
}

bool readAt (int fd, void* into, std::size_t size, off_t offset)
{
    for (std::size_t at = 0; at < size;)
    {
        const auto n = ::pread (fd, static_cast<char*> (into) + at, size - at, offset + static_cast<off_t> (at));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes read means the file ended before `size` bytes, so this fails too.
        if (n <= 0)
            return false;
        at += static_cast<std::size_t> (n);
    }
    return true;
}

bool readAll (int fd, std::size_t size, juce::MemoryBlock& bytes)
{
    bytes.setSize (size);
    return readAt (fd, bytes.getData(), size, 0);
}

int syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = syncFolder (fd);
    ::close (fd);
    return error;
}

int syncFolder (int folder)
{
    // A file system that refuses to sync a folder (EINVAL, EROFS) counts as success.
    return ::fsync (folder) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

int openOwnFile (int folder, const char* name, struct stat& about)
{
    if (::fstatat (folder, name, &about, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (about.st_mode) || about.st_uid != ::geteuid())
        return -1;
    // O_NONBLOCK keeps this from waiting when a named pipe has been put under the name since
    // fstatat; the check below then rejects it.
    const int fd = ::openat (folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    // The device and inode must match what fstatat saw, or the name was swapped between the two
    // calls.
    if (fd >= 0 && (::fstat (fd, &opened) != 0 || opened.st_dev != about.st_dev || opened.st_ino != about.st_ino))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

int openUnnamed ([[maybe_unused]] int folder, [[maybe_unused]] const char* path, [[maybe_unused]] mode_t mode)
{
   #ifdef O_TMPFILE
    const int fd = ::openat (folder, path, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat opened {}, reached {};
    const auto proc = "/proc/self/fd/" + std::to_string (fd);
    // The descriptor is kept only when its /proc link reaches the same file, since linkIn names
    // the file through that link.
    if (::fstat (fd, &opened) == 0 && ::stat (proc.c_str(), &reached) == 0 && opened.st_dev == reached.st_dev && opened.st_ino == reached.st_ino)
        return fd;
    ::close (fd);
   #endif
    return -1;
}

int linkIn (int fd, int folder, const char* name)
{
    const auto proc = "/proc/self/fd/" + std::to_string (fd);
    return ::linkat (AT_FDCWD, proc.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}
#endif
}
