#include "brim/files/UserFolders.h"

#include "helpers/CostlyShapes.h"
#include "helpers/ThreadClock.h"
#include "helpers/Utf8Shapes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace
{
// Every kind of folder the list can name.
const juce::File::SpecialLocationType listedKinds[] {
    juce::File::userDocumentsDirectory, juce::File::userMusicDirectory,   juce::File::userMoviesDirectory,
    juce::File::userPicturesDirectory,  juce::File::userDesktopDirectory, juce::File::userApplicationDataDirectory,
};

// The test run's home is a fresh folder of its own: the list is written
// where JUCE reads it, and removed afterwards with the folders made for it.
struct UserFolderList : ::testing::Test
{
    juce::File home { "~" };
    juce::File list = brim::files::UserFolders::defaultList();
    juce::File place = home.getChildFile ("folders");

    // Removed by their bytes: the framework's own listing reads a name that
    // is no text as a name nothing has.
    ~UserFolderList() override
    {
        list.deleteFile();
        std::error_code ignored;
        std::filesystem::remove_all (place.getFullPathName().toStdString(), ignored);
    }
};
}

// A readable list gives what JUCE's own lookup gives, kind by kind.
TEST_F (UserFolderList, AReadableListGivesTheFoldersJuceGives)
{
    ASSERT_EQ (list, home.getChildFile (".config/user-dirs.dirs"));
    ASSERT_TRUE (place.getChildFile ("Music").createDirectory().wasOk());
    ASSERT_TRUE (place.getChildFile ("My Documents").createDirectory().wasOk());
    ASSERT_TRUE (place.getChildFile ("Second").createDirectory().wasOk());
    ASSERT_TRUE (place.getChildFile ("config").createDirectory().wasOk());
    ASSERT_TRUE (juce::File (place.getFullPathName() + "/nest" + home.getFullPathName()).createDirectory().wasOk());

    // Folders named as lines that are not UTF-8 name them, which a reader
    // that took those lines would find.
    const auto placed = place.getFullPathName().toStdString();
    for (const auto* name : { "/\xe0\x80\xbc\xe0\x80\xbc", "/\xed\xa0\x80", "/\xf4\x90\x80\x80", "/Music\xe2\x82" })
        ASSERT_EQ (::mkdir ((placed + name).c_str(), 0755), 0) << name;

    // A line that is not UTF-8 text is left out; JUCE's lookup of the list
    // without it (`asJuceReadsIt`) gives the same folders.
    struct Case { const char* what; std::optional<std::string> bytes; std::optional<std::string> asJuceReadsIt = std::nullopt; };
    const Case cases[] {
        { "no list", std::nullopt },
        { "an empty list", "" },
        { "the desktop's form",
          "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/folders/Missing\"\nXDG_MUSIC_DIR=\"$HOME/folders/Music\"\n"
          "XDG_DOCUMENTS_DIR=\"$HOME/folders/My Documents\"\n" },
        { "absolute paths, spaces, no quotes", "  XDG_PICTURES_DIR = " + place.getChildFile ("Second").getFullPathName().toStdString() + "\r\n" },
        { "the first line naming a folder wins",
          "XDG_VIDEOS_DIR=\"$HOME/folders/Missing\"\nXDG_VIDEOS_DIR=\"$HOME/folders/Second\"\nXDG_VIDEOS_DIR=\"$HOME/folders/Music\"\n" },
        { "a key JUCE reads for the configuration folder", "XDG_CONFIG_HOME=\"$HOME/folders/config\"\n" },
        { "empty values and garbage", "XDG_MUSIC_DIR=\nXDG_DOCUMENTS_DIR=\"\"\nXDG_DESKTOP_DIR\n\xff\xfe garbage \x01\n=\n" },
        { "a relative path", "XDG_MUSIC_DIR=folders/Music\n" },
        { "\"$HOME\" twice in a line", "XDG_MUSIC_DIR=\"$HOME/folders/nest$HOME\"\n" },
        { "'<' overlong in three bytes, 16 times (which wrote past a buffer at every start)",
          "XDG_CONFIG_HOME=" + testing_helpers::repeatedShape ("\xe0\x80\xbc", 16)
              + "\nXDG_MUSIC_DIR=\"$HOME/folders/Music\"\n",
          "\nXDG_MUSIC_DIR=\"$HOME/folders/Music\"\n" },
        { "folders named in overlong forms, a surrogate, past U+10FFFF, cut short",
          "XDG_CONFIG_HOME=\"$HOME/folders/\xe0\x80\xbc\xe0\x80\xbc\"\rXDG_MUSIC_DIR=\"$HOME/folders/\xed\xa0\x80\"\r\n"
          "XDG_DOCUMENTS_DIR=$HOME/folders/\xf4\x90\x80\x80\nXDG_MUSIC_DIR=\"$HOME/folders/Music\xe2\x82\"\n"
          "XDG_DOCUMENTS_DIR=\"$HOME/folders/My Documents\"\n",
          "\r\r\n\n\nXDG_DOCUMENTS_DIR=\"$HOME/folders/My Documents\"\n" },
        // Read as every text that is shown is read: a surrogate alone is
        // U+FFFD, which names no folder there.
        { "UTF-16 after its mark, a line naming a folder with a surrogate alone",
          testing_helpers::asUtf16 ("XDG_CONFIG_HOME=\"$HOME/folders/\xed\xa0\x80\"\nXDG_MUSIC_DIR=\"$HOME/folders/Music\"\n"),
          "XDG_MUSIC_DIR=\"$HOME/folders/Music\"\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list.deleteFile();
        if (c.bytes)
        {
            ASSERT_TRUE (list.replaceWithData (c.bytes->data(), c.bytes->size()));
        }

        // A relative path is taken from the working folder, as JUCE takes it.
        const auto working = juce::File::getCurrentWorkingDirectory();
        home.setAsCurrentWorkingDirectory();
        const auto folders = brim::files::UserFolders::read (list);
        if (c.asJuceReadsIt)
        {
            ASSERT_TRUE (list.replaceWithData (c.asJuceReadsIt->data(), c.asJuceReadsIt->size()));
        }
        for (const auto kind : listedKinds)
            EXPECT_EQ (folders.folder (kind).getFullPathName(), juce::File::getSpecialLocation (kind).getFullPathName()) << "kind " << kind;
        working.setAsCurrentWorkingDirectory();
    }
}

// Each "$HOME" in a line is replaced once, in one pass over the line: a list
// of one long line of them, as large as the list is read, gives the folder
// JUCE would at once, where replacing them one copy of the line at a time
// held every start for seconds.
TEST_F (UserFolderList, ALineOfManyHomesIsReadAtOnce)
{
    std::string line = "XDG_CONFIG_HOME=\"";
    while (line.size() < 64000)
        line += "$HOME";
    ASSERT_TRUE (list.replaceWithText (line + "\"\n"));

    const auto folders = brim::files::UserFolders::read (list);
    juce::File found;
    const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { found = folders.folder (juce::File::userApplicationDataDirectory); });
    EXPECT_EQ (found, juce::File ("~/.config"));
    // 11 to 18 ms here; the framework's replace took 1.2 s.
    EXPECT_LT (seconds, testing_helpers::cpuBound (0.2));
}
