/*
 * Builds, at a path, things that mislead a file reader, and describes what sits at a path without
 * opening it. makeHostile clears the path and makes sure its parent folder exists before it
 * creates the requested kind with POSIX calls, so each call starts from an empty spot. whatIsAt
 * uses lstat, so a link is reported by its own target text rather than by what it points to.
 */
#include "helpers/HostileFile.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace testing_helpers
{
bool makeHostile (HostileKind kind, const juce::File& file, std::size_t cap)
{
    ::chmod (file.getFullPathName().toRawUTF8(), 0600);
    file.deleteRecursively();
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;
    const auto path = file.getFullPathName().toStdString();

    switch (kind)
    {
        case HostileKind::pipe:
            return ::mkfifo (path.c_str(), 0600) == 0;
        case HostileKind::endlessDevice:
            return ::symlink ("/dev/zero", path.c_str()) == 0;
        case HostileKind::folder:
            return file.createDirectory().wasOk();
        // With cap 1024 the file claims 1025 bytes.
        case HostileKind::overCap:
            // Sparse: as long as it claims, without the disk space.
            return file.create().wasOk() && ::truncate (path.c_str(), static_cast<off_t> (cap + 1)) == 0;
        case HostileKind::failingRead:
            return ::symlink ("/proc/self/mem", path.c_str()) == 0;
        case HostileKind::noPermission:
            if (::geteuid() == 0)
                return false;
            return file.replaceWithText ("<x/>") && ::chmod (path.c_str(), 0) == 0;
    }
    return false;
}

juce::String whatIsAt (const juce::File& file)
{
    struct stat about {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &about) != 0)
        return "nothing";
    if (S_ISLNK (about.st_mode))
    {
        char target[4096] {};
        // readlink writes no terminator and returns -1 on failure. The length is taken from n,
        // clamped to 0, so a failed read gives just "a link to ".
        const auto n = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof target - 1);
        return "a link to " + juce::String (target, static_cast<size_t> (std::max<ssize_t> (n, 0)));
    }
    if (S_ISFIFO (about.st_mode))
        return "a named pipe";
    if (S_ISDIR (about.st_mode))
        return "a folder of " + juce::String (file.getNumberOfChildFiles (juce::File::findFilesAndDirectories)) + " entries";
    if (S_ISREG (about.st_mode))
        return "a file of " + juce::String (static_cast<juce::int64> (about.st_size)) + " bytes";
    return "something else";
}
}
