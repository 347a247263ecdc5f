#include "brim/files/UserFolders.h"

#include "brim/files/UserFile.h"

#include <string>
#include <string_view>

namespace brim::files
{
namespace
{
// The list names a dozen folders in a few hundred bytes.
constexpr std::size_t largestList = 64 << 10;

// The folders JUCE looks up in the list: the key of each one's line, and the
// folder JUCE gives when no line names a folder that exists.
struct ListedFolder
{
    juce::File::SpecialLocationType type;
    const char* key;
    const char* fallback;
};

constexpr ListedFolder listedFolders[] {
    { juce::File::userDocumentsDirectory, "XDG_DOCUMENTS_DIR", "~/Documents" },
    { juce::File::userMusicDirectory, "XDG_MUSIC_DIR", "~/Music" },
    { juce::File::userMoviesDirectory, "XDG_VIDEOS_DIR", "~/Videos" },
    { juce::File::userPicturesDirectory, "XDG_PICTURES_DIR", "~/Pictures" },
    { juce::File::userDesktopDirectory, "XDG_DESKTOP_DIR", "~/Desktop" },
    { juce::File::userApplicationDataDirectory, "XDG_CONFIG_HOME", "~/.config" },
};

// A line with each "$HOME" in it replaced by the home folder, as JUCE
// replaces them: from the left, and never one a replacement brings in.
// JUCE's own String::replace copies the whole line for each one it finds,
// which costs the square of their number: a list of one line of "$HOME"s
// held every start for seconds.
juce::String withHome (const juce::String& line, const juce::String& home)
{
    constexpr std::string_view mark ("$HOME");
    const std::string_view text (line.toRawUTF8(), line.getNumBytesAsUTF8());
    const std::string_view folder (home.toRawUTF8(), home.getNumBytesAsUTF8());
    std::string replaced;
    std::size_t from = 0;
    for (auto at = text.find (mark); at != std::string_view::npos; at = text.find (mark, from))
    {
        replaced.append (text.substr (from, at - from)).append (folder);
        from = at + mark.size();
    }
    replaced.append (text.substr (from));
    return juce::String::fromUTF8 (replaced.data(), static_cast<int> (replaced.size()));
}

constexpr bool listsFolders =
   #if JUCE_LINUX || JUCE_BSD
    true;
   #else
    false;
   #endif
}

UserFolders UserFolders::read (const juce::File& list)
{
    UserFolders folders;
    if (! listsFolders)
        return folders;

    const auto reading = readWhole (list, largestList);
    if (reading.wasRead())
        folders.lines.addLines (reading.text());
    else if (reading.refused())
        reportRefusal ("list of user folders", list, reading.why + "; the usual folders in the home folder are used");
    return folders;
}

juce::File UserFolders::folder (juce::File::SpecialLocationType type) const
{
    if (! listsFolders)
        return juce::File::getSpecialLocation (type);

    for (const auto& listed : listedFolders)
    {
        if (listed.type != type)
            continue;

        // As JUCE reads a line: `KEY="$HOME/Folder"`, the first line of the
        // key that names an existing folder wins; a relative path is taken
        // from the working folder.
        for (const auto& line : lines)
        {
            const auto trimmed = line.trimStart();
            if (! trimmed.startsWith (listed.key))
                continue;
            const auto path = withHome (trimmed, juce::File ("~").getFullPathName())
                                  .fromFirstOccurrenceOf ("=", false, false)
                                  .trim()
                                  .unquoted();
            if (path.isEmpty())
                continue;
            if (const auto found = juce::File::getCurrentWorkingDirectory().getChildFile (path); found.isDirectory())
                return found;
        }
        return juce::File (listed.fallback);
    }
    return juce::File::getSpecialLocation (type);
}

juce::File UserFolders::defaultList()
{
    return juce::File ("~/.config/user-dirs.dirs");
}

juce::File userFolder (juce::File::SpecialLocationType type)
{
    static const auto folders = UserFolders::read (UserFolders::defaultList());
    return folders.folder (type);
}
}
