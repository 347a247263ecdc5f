#include "brim/files/Links.h"

#include "brim/files/Descriptors.h"
#include "brim/files/Utf8.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
 #include <climits>
 #include <cstdlib>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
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
            // A name too long for a file is none: its writer says so.
            if (errno != ENOENT && errno != ENAMETOOLONG)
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

        // What the system reaches through the link, when anything: /proc's
        // links to what is open lead where their text does not ("pipe:[N]",
        // "/gone (deleted)"), and are refused rather than taken as a path.
        struct stat reached {};
        const bool reaches = ::stat (path.c_str(), &reached) == 0;

        // A relative target is taken from the link's own folder.
        path = to.front() == '/' ? to : path.substr (0, path.find_last_of ('/') + 1) + to;
        path = physical (path);

        struct stat named {};
        if (reaches && (::stat (path.c_str(), &named) != 0 || named.st_dev != reached.st_dev || named.st_ino != reached.st_ino))
            return { {}, "its link leads to what no path names (" + textOfUtf8 (to) + ")" };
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

}
