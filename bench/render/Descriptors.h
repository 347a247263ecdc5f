#pragma once

// The descriptors a shell hands the renderer, and the paths that name them.
// A path through the system's folder of a process's own descriptors
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, a link to any of them) names an
// open file, not a name in a folder: the file may be one the shell opened
// for appending, one a group of commands writes in turn, one with no name
// left, or one in a folder where nothing may be made. Such a path is written
// through the descriptor itself, never replaced by the name its link shows.
#include <juce_core/juce_core.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench::render
{
// Which of the standard descriptors were closed when the program started.
struct StandardDescriptors
{
    bool closed[3] {};
};

// Each standard descriptor that is closed is held open on /dev/null from
// here on: the next file the process opens (the framework's sockets, as it
// starts) would take its number, and what is printed to it, or a render
// sent to /dev/stdout, would go into that file. Called first thing.
inline StandardDescriptors holdStandardDescriptors()
{
    StandardDescriptors held;
    for (int fd = 0; fd < 3; ++fd)
    {
        if (::fcntl (fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        held.closed[fd] = true;
        // The lowest free number is this one: those below it are open.
        const int opened = ::open ("/dev/null", O_RDWR | O_NOCTTY);
        if (opened >= 0 && opened != fd)
        {
            ::dup2 (opened, fd);
            ::close (opened);
        }
    }
    return held;
}

namespace detail
{
inline std::string physicalFolder (const std::string& folder)
{
    char* real = ::realpath (folder.empty() ? "/" : folder.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string resolved (real);
    std::free (real);
    return resolved;
}

// Whether a folder is this process's folder of descriptors, however it is
// reached (/dev/fd, /proc/self/fd, /proc/thread-self/fd, /proc/<pid>/fd).
inline bool isOwnDescriptorFolder (const std::string& folder)
{
    const auto real = physicalFolder (folder);
    const auto process = "/proc/" + std::to_string (::getpid());
    return real == process + "/fd" || real == process + "/task/" + std::to_string (::gettid()) + "/fd";
}
}

// The descriptor a path names in this process's folder of descriptors,
// through any links on the way; -1 when it names none. The number is found
// whether or not it is open.
inline int descriptorNamed (const juce::File& file)
{
    // As many links as the system itself follows in a path.
    constexpr int mostLinks = 40;
    auto path = file.getFullPathName().toStdString();
    for (int links = 0; links <= mostLinks; ++links)
    {
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return -1;
        const auto folder = path.substr (0, slash), name = path.substr (slash + 1);
        // The system names each descriptor by its number as it writes it:
        // "01" is no name there.
        if (! name.empty() && name.size() <= 9 && name.find_first_not_of ("0123456789") == std::string::npos
            && (name == "0" || name.front() != '0') && detail::isOwnDescriptorFolder (folder))
            return std::stoi (name);

        struct stat about {};
        if (::lstat (path.c_str(), &about) != 0 || ! S_ISLNK (about.st_mode))
            return -1;
        char target[PATH_MAX];
        const auto n = ::readlink (path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t> (n) >= sizeof target)
            return -1;
        const std::string to (target, static_cast<std::size_t> (n));
        path = to.front() == '/' ? to : folder + "/" + to;
    }
    return -1;
}

// "standard output", "descriptor 5".
inline juce::String descriptorName (int fd)
{
    static const char* const standard[] { "standard input", "standard output", "standard error" };
    return fd >= 0 && fd < 3 ? juce::String (standard[fd]) : "descriptor " + juce::String (fd);
}

// A descriptor of the renderer's own onto the open file that descriptor
// `fd` was handed it as (close-on-exec; the caller closes it), sharing its
// place in the file; -1 and why not when it is closed, was closed when the
// program started, or is open only for reading. Taken before the framework
// starts, so that it is the shell's file and not one the framework opened.
struct HandedDescriptor
{
    int fd = -1;
    juce::String why;
};

inline HandedDescriptor takeDescriptor (int fd, const StandardDescriptors& standard)
{
    if (fd < 3 && standard.closed[fd])
        return { -1, descriptorName (fd) + " was closed when the renderer started" };
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags < 0)
        return { -1, descriptorName (fd) + " is not open" };
    if ((flags & O_ACCMODE) == O_RDONLY)
        return { -1, descriptorName (fd) + " is open for reading only" };
    const int own = ::fcntl (fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return { -1, descriptorName (fd) + " cannot be taken (" + juce::String (std::strerror (errno)) + ")" };
    return { own, {} };
}
}
