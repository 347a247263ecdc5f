#include "brim/files/UserFolders.h"

#include "brim/files/ByteOrderMark.h"
#include "brim/files/Environment.h"
#include "brim/files/Reading.h"
#include "brim/files/Report.h"
#include "brim/files/Utf8.h"

#include <string>
#include <string_view>

namespace brim::files
{
namespace
{
// The list names a dozen folders in a few hundred bytes.
constexpr std::size_t largestList = 64 << 10;

// The folders JUCE looks up in the list: the key of each one's line, and the
// folder in the home folder JUCE gives when no line names a folder that
// exists.
struct ListedFolder
{
    juce::File::SpecialLocationType type;
    const char* key;
    const char* fallback;
};

constexpr ListedFolder listedFolders[] {
    { juce::File::userDocumentsDirectory, "XDG_DOCUMENTS_DIR", "Documents" },
    { juce::File::userMusicDirectory, "XDG_MUSIC_DIR", "Music" },
    { juce::File::userMoviesDirectory, "XDG_VIDEOS_DIR", "Videos" },
    { juce::File::userPicturesDirectory, "XDG_PICTURES_DIR", "Pictures" },
    { juce::File::userDesktopDirectory, "XDG_DESKTOP_DIR", "Desktop" },
    { juce::File::userApplicationDataDirectory, "XDG_CONFIG_HOME", ".config" },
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
    return textOfUtf8 (replaced);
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
    if (reading.refused())
        reportRefusal ("list of user folders", list, reading.why + "; the usual folders in the home folder are used");
    if (! reading.wasRead())
        return folders;

    // The lines as JUCE reads them (ended by a line feed, a carriage return
    // or both, the text by a zero byte); each is taken as text only when it
    // is UTF-8, and the rest are left out. UTF-16 after its mark is read as
    // textOf reads it.
    std::string fromUtf16;
    auto bytes = reading.view();
    if (const auto mark = byteOrderMarkOf (bytes); mark.isUtf16())
        bytes = fromUtf16 = reading.text().toStdString();
    else
        bytes.remove_prefix (mark.size);
    bytes = bytes.substr (0, bytes.find ('\0'));

    int lineNumber = 0, firstNotText = 0, notText = 0;
    for (std::size_t start = 0;;)
    {
        const auto end = bytes.find_first_of ("\r\n", start);
        ++lineNumber;
        if (auto line = strictText (bytes.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start)))
            folders.lines.add (*line);
        else if (notText++ == 0)
            firstNotText = lineNumber;
        if (end == std::string_view::npos)
            break;
        start = end + (bytes.compare (end, 2, "\r\n") == 0 ? 2 : 1);
    }
    if (notText > 0)
        reportLine ("Brimworth: in the list of user folders \"" + list.getFullPathName() + "\", "
                    + (notText == 1 ? "line " + juce::String (firstNotText) + " is not UTF-8 text and is left out"
                                    : juce::String (notText) + " lines, the first line " + juce::String (firstNotText)
                                          + ", are not UTF-8 text and are left out"));
    return folders;
}

juce::File UserFolders::folder (juce::File::SpecialLocationType type) const
{
    if (type == juce::File::userHomeDirectory)
        return homeFolder();
    if (type == juce::File::tempDirectory)
        return temporaryFolder();

    for (const auto& listed : listedFolders)
    {
        if (! listsFolders || listed.type != type)
            continue;

        // As JUCE reads a line: `KEY="$HOME/Folder"`, the first line of the
        // key that names an existing folder wins; a relative path is taken
        // from the working folder.
        const auto home = homeFolder();
        for (const auto& line : lines)
        {
            const auto trimmed = line.trimStart();
            if (! trimmed.startsWith (listed.key))
                continue;
            const auto path = withHome (trimmed, home.getFullPathName()).fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
            if (path.isEmpty())
                continue;
            if (const auto found = fileOfPath (path); found && found->isDirectory())
                return *found;
        }
        return home.getChildFile (listed.fallback);
    }
    return juce::File::getSpecialLocation (type);
}

juce::File UserFolders::defaultList()
{
    return homeFolder().getChildFile (".config/user-dirs.dirs");
}

juce::File userFolder (juce::File::SpecialLocationType type)
{
    static const auto folders = UserFolders::read (UserFolders::defaultList());
    return folders.folder (type);
}
}
