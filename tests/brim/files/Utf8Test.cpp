#include "brim/files/Environment.h"
#include "brim/files/Links.h"
#include "brim/files/Listing.h"
#include "brim/files/Reading.h"
#include "brim/files/UserFolders.h"
#include "brim/files/Utf8.h"
#include "brim/presets/Manager.h"
#include "ui/presets/PresetBrowser.h"

#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"
#include "helpers/ThreadClock.h"
#include "helpers/Utf8Shapes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The bytes a string of JUCE's holds, as they stand.
std::string bytesOf (const juce::String& text)
{
    return text.toRawUTF8();
}

// A folder of the case's own, with paths made of bytes (a name that is no
// text cannot be a juce::File), removed with what it holds.
struct Place
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("utf8", "");
    std::string path = folder.getFullPathName().toStdString();

    Place() { EXPECT_TRUE (folder.createDirectory().wasOk()); }
    // Removed by its bytes: the framework's own listing reads a name that is
    // no text as a name nothing has.
    ~Place()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::string at (const std::string& name) const { return path + "/" + name; }
    bool file (const std::string& name) const
    {
        const int fd = ::open (at (name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        return fd >= 0 && ::close (fd) == 0;
    }
    bool folderNamed (const std::string& name) const { return ::mkdir (at (name).c_str(), 0755) == 0; }
};

// A variable of the environment set for a case, and put back after it.
class Variable
{
public:
    Variable (const char* n, const std::string& value) : name (n)
    {
        if (const char* was = std::getenv (name))
            before = was;
        ::setenv (name, value.c_str(), 1);
    }
    ~Variable()
    {
        if (before)
            ::setenv (name, before->c_str(), 1);
        else
            ::unsetenv (name);
    }
    Variable (const Variable&) = delete;
    Variable& operator= (const Variable&) = delete;

private:
    const char* name;
    std::optional<std::string> before;
};

// How a door reads what is no UTF-8: as the text it can be, or not at all.
enum class Takes
{
    theTextItCanBe,
    onlyText
};

// A place where bytes from outside become text: what it reads the bytes as,
// or nothing when it refuses them.
struct Door
{
    const char* name;
    Takes takes;
    std::function<std::optional<juce::String> (const std::string& bytes)> read;
};
}

// Every door through which bytes from outside become text reads each shape
// as the text it can be or refuses it; none hands the framework bytes that
// are not UTF-8, whose strings as it comes copied an overlong form past the
// end of their buffer (the desktop's folder list of overlong forms wrote
// past one at every start).
TEST (OutsideText, EveryDoorReadsEachShapeAsTextOrRefusesIt)
{
    using namespace brim::files;
    testing_helpers::PresetRig rig;
    const auto presets = rig.manager.getUserPresetFolder();
    ASSERT_TRUE (presets.createDirectory().wasOk());
    const auto factoryCount = rig.manager.getNumPresets();

    int variables = 0;
    const Door doors[] {
        { "a file's text", Takes::theTextItCanBe, [] (const std::string& bytes) { return textOf (bytes.data(), bytes.size()); } },
        { "a file's text after a UTF-8 mark", Takes::theTextItCanBe,
          [] (const std::string& bytes)
          {
              const auto marked = "\xef\xbb\xbf" + bytes;
              return textOf (marked.data(), marked.size());
          } },
        { "text pasted into the preset browser's search box", Takes::theTextItCanBe,
          [] (const std::string& bytes) -> std::optional<juce::String>
          {
              // As JUCE reads another program's clipboard that it offers as
              // UTF-8.
              ui::PresetBrowser::SearchBox box;
              box.insertTextAtCaret (juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size())));
              return box.getText();
          } },
        { "a variable of the environment", Takes::onlyText,
          [&] (const std::string& bytes)
          {
              // A name of its own each time: one that is no text is said once.
              const auto name = "ORVANE_TEST_TEXT_" + std::to_string (++variables);
              const Variable set (name.c_str(), bytes);
              return environmentText (name.c_str());
          } },
        { "the home folder", Takes::onlyText,
          [] (const std::string& bytes) -> std::optional<juce::String>
          {
              const Place place;
              const Variable home ("HOME", place.at (bytes));
              const auto found = homeFolder();
              if (found.getParentDirectory() != place.folder)
                  return std::nullopt;
              return found.getFileName();
          } },
        { "TMPDIR and HOME as a program starts", Takes::onlyText,
          [] (const std::string& bytes) -> std::optional<juce::String>
          {
              // Each is left as it is when it is text; else TMPDIR goes, and
              // HOME becomes the user database's home.
              const Place place;
              const Variable temporary ("TMPDIR", place.at (bytes)), home ("HOME", place.at (bytes));
              testing_helpers::stderrLinesOf ([] { keepEnvironmentText (false); });
              const char* nowTemporary = std::getenv ("TMPDIR");
              const auto nowHome = strictText (std::getenv ("HOME"));
              EXPECT_TRUE (nowHome.has_value());
              if (nowTemporary == nullptr)
              {
                  EXPECT_EQ (nowHome->toStdString().find (place.path), std::string::npos);
                  return std::nullopt;
              }
              EXPECT_EQ (nowHome, strictText (nowTemporary));
              return juce::File (*strictText (nowTemporary)).getFileName();
          } },
        { "the working folder", Takes::onlyText,
          [] (const std::string& bytes) -> std::optional<juce::String>
          {
              const Place place;
              if (! place.folderNamed (bytes))
                  return juce::String ("(not made)");
              const auto before = juce::File::getCurrentWorkingDirectory();
              EXPECT_EQ (::chdir (place.at (bytes).c_str()), 0);
              const auto working = workingFolder();
              const auto relative = fileOfPath ("a");
              before.setAsCurrentWorkingDirectory();
              EXPECT_EQ (relative.has_value(), working.has_value());
              if (! working)
                  return std::nullopt;
              EXPECT_EQ (*relative, working->getChildFile ("a"));
              return working->getFileName();
          } },
        { "a program's argument", Takes::onlyText,
          [] (const std::string& bytes)
          {
              const char* const argv[] { "program", bytes.c_str(), nullptr };
              return argumentsOf (2, argv).at (0);
          } },
        { "a name in a folder's listing", Takes::onlyText,
          [] (const std::string& bytes) -> std::optional<juce::String>
          {
              const Place place;
              if (! place.file (bytes + ".orvane") || ! place.file ("other.txt"))
                  return juce::String ("(not made)");
              const auto listing = listFiles (place.folder, ".ORVANE");
              if (listing.files.isEmpty())
              {
                  EXPECT_EQ (listing.notText, 1);
                  EXPECT_EQ (bytesOf (listing.firstNotText), "\"" + textOfUtf8 (bytes).toStdString() + ".orvane\"");
                  EXPECT_EQ (listing.notTextFiles, juce::Array<juce::File> { place.folder.getChildFile (textOfUtf8 (bytes) + ".orvane") });
                  return std::nullopt;
              }
              EXPECT_TRUE (listing.notTextFiles.isEmpty());
              EXPECT_EQ (listing.files.size(), 1);
              EXPECT_EQ (listing.notText, 0);
              return listing.files[0].getFileNameWithoutExtension();
          } },
        { "a preset file's name, and the preset picked", Takes::theTextItCanBe,
          [&] (const std::string& bytes) -> std::optional<juce::String>
          {
              const auto file = presets.getFullPathName().toStdString() + "/" + bytes + ".orvane";
              const std::string preset = "<OrvanePreset version=\"1\"/>";
              const int fd = ::open (file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
              EXPECT_TRUE (fd >= 0 && ::write (fd, preset.data(), preset.size()) == static_cast<ssize_t> (preset.size()) && ::close (fd) == 0);
              const auto lines = testing_helpers::stderrLinesOf ([&] { rig.manager.refreshUserPresets(); });
              // Listed whatever its name; picked, one that is no text is said.
              EXPECT_EQ (rig.manager.getNumPresets(), factoryCount + 1);
              rig.manager.loadPreset (0);
              const auto loaded = testing_helpers::stderrLinesOf ([&] { rig.manager.loadPreset (factoryCount); });
              ::unlink (file.c_str());
              const auto name = rig.manager.getPresetName (factoryCount);
              if (! isUtf8 (bytes))
              {
                  EXPECT_EQ (lines.joinIntoString ("\n"), "Brimworth: a preset file in \"" + presets.getFullPathName()
                                                               + "\" cannot be read: its name is not UTF-8 text (\"" + textOfUtf8 (bytes)
                                                               + ".orvane\")");
                  EXPECT_EQ (loaded.joinIntoString ("\n"), "Brimworth: the preset file \"" + presets.getChildFile (name + ".orvane").getFullPathName()
                                                                + "\" was not loaded: its name is not UTF-8 text; nothing was changed");
                  EXPECT_EQ (rig.manager.refusal, "its name is not UTF-8 text");
                  EXPECT_EQ (rig.manager.currentIndex, 0);
                  return name;
              }
              EXPECT_EQ (lines.size() + loaded.size(), 0) << lines.joinIntoString ("\n") << loaded.joinIntoString ("\n");
              EXPECT_EQ (rig.manager.currentIndex, factoryCount);
              return name;
          } },
        { "a link's target", Takes::onlyText,
          [] (const std::string& bytes) -> std::optional<juce::String>
          {
              const Place place;
              if (! place.file (bytes) || ::symlink (place.at (bytes).c_str(), place.at ("link").c_str()) != 0)
                  return juce::String ("(not made)");
              const auto end = followLinks (place.folder.getChildFile ("link"));
              if (end.why.isNotEmpty())
              {
                  EXPECT_EQ (end.why, "its link leads to a name that is not UTF-8 text (" + quotedForWords (place.at (bytes)) + ")");
                  return std::nullopt;
              }
              EXPECT_EQ (end.file.getParentDirectory(), place.folder);
              return end.file.getFileName();
          } },
        { "a line of the desktop's folder list", Takes::onlyText,
          [] (const std::string& bytes) -> std::optional<juce::String>
          {
              const Place place;
              if (! place.folderNamed (bytes))
                  return juce::String ("(not made)");
              const auto list = place.folder.getChildFile ("user-dirs.dirs");
              const auto text = "XDG_MUSIC_DIR=\"" + place.at (bytes) + "\"\nXDG_DESKTOP_DIR=\"" + place.path + "\"\n";
              EXPECT_TRUE (list.replaceWithData (text.data(), text.size()));
              brim::files::UserFolders folders;
              const auto lines = testing_helpers::stderrLinesOf ([&] { folders = UserFolders::read (list); });
              EXPECT_EQ (folders.folder (juce::File::userDesktopDirectory), place.folder) << "the next line is read";
              const auto music = folders.folder (juce::File::userMusicDirectory);
              if (music.getParentDirectory() != place.folder)
              {
                  EXPECT_EQ (music, homeFolder().getChildFile ("Music"));
                  EXPECT_EQ (lines.joinIntoString ("\n"), "Brimworth: in the list of user folders \"" + list.getFullPathName()
                                                               + "\", line 1 is not UTF-8 text and is left out");
                  return std::nullopt;
              }
              EXPECT_EQ (lines.size(), 0) << lines.joinIntoString ("\n");
              return music.getFileName();
          } },
    };

    for (const auto& shape : testing_helpers::utf8Shapes)
    {
        EXPECT_EQ (isUtf8 (shape.bytes), shape.isUtf8) << shape.name;
        EXPECT_EQ (wellFormed (shape.bytes), shape.asText) << shape.name;
        for (const auto& door : doors)
        {
            SCOPED_TRACE (std::string (door.name) + ", " + shape.name);
            const auto read = door.read (shape.bytes);
            std::optional<std::string> expected;
            if (door.takes == Takes::theTextItCanBe)
                expected = shape.asText;
            else if (shape.isUtf8)
                expected = shape.bytes;
            EXPECT_EQ (read ? std::optional<std::string> (bytesOf (*read)) : std::nullopt, expected);
            if (read)
            {
                EXPECT_TRUE (isUtf8 (bytesOf (*read)));
            }
        }
    }
}

// Where the first ill-formed sequence begins, and how many U+FFFD stand for
// each: one for its longest part that begins a character, as Unicode
// recommends and as the web's decoders read it. A zero byte ends the text.
TEST (OutsideText, EachIllFormedSequenceIsFoundWhereItBegins)
{
    const struct
    {
        std::string bytes;
        std::size_t first;
        std::string text;
    } cases[] {
        { "plain text of more than eight bytes", std::string::npos, "plain text of more than eight bytes" },
        { "eight by\xe0\x80\xbc", 8, "eight by\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xe2\x82\xac\xe2\x82", 3, "\xe2\x82\xac\xef\xbf\xbd" },
        { "\xf1\x80\x80\xf1\x80\x80\x80", 0, "\xef\xbf\xbd\xf1\x80\x80\x80" },
        { std::string ("ab\0\xff", 4), 3, "ab" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (brim::files::firstIllFormed (c.bytes), c.first) << c.bytes;
        EXPECT_EQ (brim::files::wellFormed (c.bytes), c.text) << c.bytes;
    }
    EXPECT_EQ (brim::files::strictText (std::string ("a\0b", 3)), std::nullopt) << "a zero byte is no text";
}

// Each pass over outside bytes that makes text of them is one walk, at the
// cap of the largest file it reads, in the shape that costs it most: the
// mappings file's 1 MiB as text of nothing but ill-formed sequences (one
// U+FFFD each, three bytes out for one in), read by the instrument's reader
// and by the framework's strings, and the folder list's 64 KiB as lines of
// one ill-formed byte each, every one left out and each folder looked up
// past all of them.
TEST (OutsideText, EachPassIsOneWalkAtItsCap)
{
    using namespace brim::files;
    const auto mappings = testing_helpers::repeatedShape ("\x80", 1 << 20);
    juce::String text, frameworks;
    const auto textSeconds = testing_helpers::threadCpuSecondsOf ([&] { text = textOf (mappings.data(), mappings.size()); });
    EXPECT_EQ (text.length(), 1 << 20);
    const auto frameworkSeconds = testing_helpers::threadCpuSecondsOf ([&]
                                                                       { frameworks = juce::String::fromUTF8 (mappings.data(), static_cast<int> (mappings.size())); });
    EXPECT_EQ (frameworks, text);

    const Place place;
    const auto list = place.folder.getChildFile ("user-dirs.dirs");
    const auto lines = testing_helpers::repeatedShape ("\xe0\n", 32 << 10);
    ASSERT_TRUE (list.replaceWithData (lines.data(), lines.size()));
    juce::File music;
    const auto listSeconds = testing_helpers::threadCpuSecondsOf ([&]
    {
        const auto said = testing_helpers::stderrLinesOf ([&] { music = UserFolders::read (list).folder (juce::File::userMusicDirectory); });
        EXPECT_EQ (said.size(), 1);
    });
    EXPECT_EQ (music, homeFolder().getChildFile ("Music"));

    // 0.03 s for the text, 0.01 s for the framework's string and 0.001 s for
    // the list here; a pass that looked again from the start at each
    // sequence or line would take minutes.
    std::cout << "[   INFO   ] " << textSeconds << " s for the text, " << frameworkSeconds << " s for the framework's string, "
              << listSeconds << " s for the list\n";
    EXPECT_LT (textSeconds, testing_helpers::cpuBound (0.3));
    EXPECT_LT (frameworkSeconds, testing_helpers::cpuBound (0.3));
    EXPECT_LT (listSeconds, testing_helpers::cpuBound (0.05));
}
