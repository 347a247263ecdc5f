/*
 * Reads the environment, the working folder and the arguments strictly as UTF-8 text, and falls
 * back to fixed folders when a value is unset, ill-formed or not absolute. environmentText feeds
 * homeFolder, temporaryFolder and userDataFolder through absoluteFolder; fileOfPath builds on
 * homeFolder and workingFolder. keepEnvironmentText rewrites the process environment and may
 * change the working folder. A variable that is no text is reported at most once per process.
 */
#include "brim/files/Environment.h"

#include "brim/files/Report.h"
#include "brim/files/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace brim::files
{
namespace
{
// The variables the framework reads as the text they can be, on the way to
// a folder or a name: the home and temporary folders, the
// user's data folder and font path (its font list), the desktop it asks the
// file dialog for, the language and the user's name.
constexpr const char* variablesReadAsText[] { "HOME", "TMPDIR", "XDG_DATA_HOME", "JUCE_FONT_PATH", "KDE_FULL_SESSION", "LANG", "USER" };

// Says once per process that a variable is no text.
void reportNotText (const char* name, std::string_view value, const juce::String& outcome)
{
    // The set of names already reported is shared by every thread, so the mutex guards it.
    static std::mutex guard;
    static std::set<std::string> said;
    const std::scoped_lock lock (guard);
    if (! said.insert (name).second)
        return;
    reportLine ("Brimworth: the environment variable " + juce::String (name) + " is not UTF-8 text (byte "
                + juce::String (static_cast<juce::int64> (firstIllFormed (value)) + 1) + " of " + quotedForWords (value) + "); " + outcome);
}

std::optional<juce::File> absoluteFolder (const std::optional<juce::String>& text)
{
    // Only a leading '/' counts as absolute; an empty or relative value gives nothing.
    if (text && text->startsWithChar ('/'))
        return juce::File (*text);
    return std::nullopt;
}

// The user database's home folder, when it is text.
std::optional<juce::String> databaseHome()
{
    // An entry that does not fit in 16384 bytes makes getpwuid_r fail, and the home is then
    // nothing.
    std::vector<char> buffer (16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || found->pw_dir == nullptr)
        return std::nullopt;
    const std::string_view home (found->pw_dir);
    if (auto text = strictText (home))
        return text;
    // This is said once per process, however many times it is called.
    static std::once_flag said;
    std::call_once (said, [&]
                    { reportLine ("Brimworth: the home folder the user database names is not UTF-8 text (" + quotedForWords (home) + ") and is not used"); });
    return std::nullopt;
}

juce::File homeOfDatabase()
{
    if (const auto home = absoluteFolder (databaseHome()))
        return *home;
    return juce::File ("/");
}
}

std::optional<juce::String> environmentText (const char* name)
{
    const char* value = std::getenv (name);
    if (value == nullptr)
        return std::nullopt;
    if (auto text = strictText (value))
        return text;
    reportNotText (name, value, "it is not used");
    return std::nullopt;
}

juce::File homeFolder()
{
    if (const auto home = absoluteFolder (environmentText ("HOME")))
        return *home;
    return homeOfDatabase();
}

juce::File temporaryFolder()
{
    if (const auto folder = absoluteFolder (environmentText ("TMPDIR")))
        return *folder;
    return juce::File ("/tmp");
}

juce::File userDataFolder()
{
    if (const auto folder = absoluteFolder (environmentText ("XDG_DATA_HOME")))
        return *folder;
    return homeFolder().getChildFile (".local/share");
}

std::optional<juce::File> workingFolder()
{
    std::vector<char> buffer (4096);
    while (::getcwd (buffer.data(), buffer.size()) == nullptr)
    {
        // The buffer doubles from 4096 bytes while getcwd reports ERANGE; past 1 MiB it gives up,
        // so 2 MiB is the largest size tried.
        if (errno != ERANGE || buffer.size() > (std::size_t { 1 } << 20))
            return std::nullopt;
        buffer.resize (buffer.size() * 2);
    }
    if (auto text = strictText (buffer.data()))
        return juce::File (*text);
    return std::nullopt;
}

std::optional<juce::File> fileOfPath (const juce::String& path)
{
    // "~" leaves an empty child name, which gives the home folder itself; "~//a" loses every
    // leading slash and gives home/a. "~user" is not expanded and is read as relative.
    if (path == "~" || path.startsWith ("~/"))
        return homeFolder().getChildFile (path.substring (1).trimCharactersAtStart ("/"));
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);
    if (const auto working = workingFolder())
        return working->getChildFile (path);
    return std::nullopt;
}

std::vector<std::optional<juce::String>> argumentsOf (int argc, const char* const* argv)
{
    std::vector<std::optional<juce::String>> arguments;
    // Starting at 1 skips the program's name; an argument that is no text stays in place as
    // nothing, so index i here is argv[i + 1].
    for (int i = 1; i < argc; ++i)
        arguments.push_back (strictText (argv[i]));
    return arguments;
}

void keepEnvironmentText (bool leaveUnnamedFolder)
{
    for (const auto* name : variablesReadAsText)
    {
        const char* value = std::getenv (name);
        if (value == nullptr || isUtf8 (value))
            continue;
        // The value is copied because unsetenv may free the memory that getenv pointed at.
        const std::string before (value);
        ::unsetenv (name);
        // HOME is unset first so that homeFolder falls back to the user database, then it is set
        // again to what was found.
        if (std::string_view (name) == "HOME")
        {
            // The user database's, now that HOME is gone, or "/".
            const auto home = homeFolder();
            reportNotText (name, before, "the home folder is taken as \"" + home.getFullPathName() + "\"");
            ::setenv (name, home.getFullPathName().toRawUTF8(), 1);
        }
        else
        {
            reportNotText (name, before, "it is taken out of the environment");
        }
    }

    if (leaveUnnamedFolder && ! workingFolder())
    {
        const auto home = homeFolder();
        reportLine ("Brimworth: the name of the working folder is not UTF-8 text; the instrument works from \"" + home.getFullPathName() + "\"");
        // When the home folder fails it tries "/"; only when both chdir calls fail is a second
        // line written.
        if (::chdir (home.getFullPathName().toRawUTF8()) != 0 && ::chdir ("/") != 0)
            reportLine ("Brimworth: nor can it work from \"/\"");
    }
}
}
