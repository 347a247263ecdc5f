// The state files the standalone window's options menu loads and saves, as
// the window hands them over once the player has picked one.
#include "ui/StateFile.h"

#include "brim/files/Utf8.h"
#include "orvane/OrvaneProcessor.h"
#include "ui/panel/PanelAlerts.h"

#include "helpers/CostlyShapes.h"
#include "helpers/HostileFile.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The boxes shown, in order, instead of windows.
struct Alerts
{
    std::vector<orvane::Alert> shown;
    Alerts() { orvane::alertSink() = [this] (const orvane::Alert& a) { shown.push_back (a); }; }
    ~Alerts() { orvane::alertSink() = nullptr; }
};

struct Folder
{
    juce::File path = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("state-files", "");
    Folder() { EXPECT_TRUE (path.createDirectory().wasOk()); }
    ~Folder() { path.deleteRecursively(); }
};

juce::MemoryBlock stateOf (OrvaneProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

bool put (const juce::File& file, const std::string& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}
}

// A file picked at "Load a saved state..." that gives no state of the
// instrument is said as every refusal is, with the reason its reader gives:
// one line and the window's error box, and the sound is as it was. Before, a
// file read whole but holding no state changed nothing without a word, so
// that the player could not tell it from a state loaded. A state of the
// instrument loads, unsaid.
TEST (StateFile, AFileRefusedAtTheMenuIsSaidAndChangesNothing)
{
    Folder folder;
    OrvaneProcessor processor;
    OrvaneProcessor other;
    other.getParameters()[3]->setValueNotifyingHost (0.25f);
    const auto saved = stateOf (other);

    const std::string repeated = testing_helpers::costlyShapes[0].content (1200000);   // "<e a="" a="" ...": 200,000 times
    const struct
    {
        const char* what;
        // Makes the file, and may name another to pick instead (as the dialog names it).
        std::function<bool (juce::File&)> make;
        const char* why;   // the reader's reason where it is the file's, not its text's; null: the state reader's
    } refused[] {
        { "a text file", [] (juce::File& f) { return put (f, "Notes for Tuesday's set\n"); }, nullptr },
        { "a state naming one attribute 200,000 times",
          [&] (juce::File& f) { return put (f, testing_helpers::framedState ("<OrvaneQN5>" + repeated + "</OrvaneQN5>")); }, nullptr },
        { "a state of 131,073 elements",
          [] (juce::File& f)
          {
              std::string elements;
              for (int i = 0; i < 131072; ++i)
                  elements += "<a/>";
              return put (f, testing_helpers::framedState ("<OrvaneQN5>" + elements + "</OrvaneQN5>"));
          },
          nullptr },
        { "another plug-in's state", [] (juce::File& f) { return put (f, testing_helpers::framedState ("<Other/>")); }, nullptr },
        { "a named pipe", [] (juce::File& f) { return testing_helpers::makeHostile (testing_helpers::HostileKind::pipe, f, 0); },
          "it is a named pipe, not a file" },
        { "a file larger than any state",
          [] (juce::File& f) { return testing_helpers::makeHostile (testing_helpers::HostileKind::overCap, f, std::size_t { 64 } << 20); },
          "it is larger than 64.0 MB, more than such a file ever holds" },
        { "a saved state under a name that is no text, as the dialog names it",
          [&] (juce::File& f)
          {
              // "picked" and an overlong "." before "state": the dialog lists and hands over U+FFFD in its place.
              const auto bytes = f.getParentDirectory().getFullPathName().toStdString() + "/picked\xc0\xaestate";
              f = f.getSiblingFile (brim::files::textOfUtf8 ("picked\xc0\xaestate"));
              const int fd = ::open (bytes.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
              return fd >= 0 && ::write (fd, saved.getData(), saved.getSize()) == static_cast<ssize_t> (saved.getSize()) && ::close (fd) == 0;
          },
          "its name is not UTF-8 text" },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        auto file = folder.path.getChildFile ("picked.state");
        ASSERT_TRUE (c.make (file));
        const auto before = stateOf (processor);

        Alerts alerts;
        bool loaded = true;
        const auto lines = testing_helpers::stderrLinesOf ([&] { loaded = ui::loadStateFile (processor, file, nullptr); });

        EXPECT_FALSE (loaded);
        EXPECT_EQ (stateOf (processor), before);
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        ASSERT_EQ (alerts.shown.size(), 1u);
        const auto prefix = "Brimworth: the state file \"" + file.getFullPathName() + "\" was not loaded: ";
        const auto suffix = juce::String ("; nothing was changed");
        ASSERT_TRUE (lines[0].startsWith (prefix) && lines[0].endsWith (suffix)) << lines[0];
        const auto why = lines[0].substring (prefix.length(), lines[0].length() - suffix.length());
        EXPECT_TRUE (why.isNotEmpty());
        if (c.why != nullptr)
        {
            EXPECT_EQ (why, c.why);
        }
        EXPECT_TRUE (alerts.shown[0].warning);
        EXPECT_EQ (alerts.shown[0].title, "Error whilst loading");
        EXPECT_EQ (alerts.shown[0].message, "Couldn't load a state from the specified file:\n" + why);
        file.deleteRecursively();
    }
    std::error_code ignored;
    std::filesystem::remove (folder.path.getFullPathName().toStdString() + "/picked\xc0\xaestate", ignored);

    const auto file = folder.path.getChildFile ("good.state");
    ASSERT_TRUE (file.replaceWithData (saved.getData(), saved.getSize()));
    Alerts alerts;
    const auto lines = testing_helpers::stderrLinesOf ([&] { EXPECT_TRUE (ui::loadStateFile (processor, file, nullptr)); });
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    EXPECT_TRUE (alerts.shown.empty());
    EXPECT_EQ (stateOf (processor), saved);
}

// "Save current state..." writes as the instrument writes its own files: a
// link stays a link and the file it names, its permissions kept, holds the
// state; a folder picked is left as it is, and said. Before, a link was
// replaced by a file of its own (0644) and the file it named kept its old
// bytes.
TEST (StateFile, ASavedStateGoesThroughALinkAndNeverInPlaceOfAFolder)
{
    Folder folder;
    OrvaneProcessor processor;
    const auto state = stateOf (processor);
    const auto kept = folder.path.getChildFile ("dotfiles/kept.state");
    const auto link = folder.path.getChildFile ("Documents/mine.state");
    ASSERT_TRUE (kept.getParentDirectory().createDirectory().wasOk() && link.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kept.replaceWithText ("old"));
    ASSERT_EQ (::chmod (kept.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink (kept.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    {
        Alerts alerts;
        const auto lines = testing_helpers::stderrLinesOf ([&] { EXPECT_TRUE (ui::saveStateFile (processor, link, nullptr)); });
        EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        EXPECT_TRUE (alerts.shown.empty());
        EXPECT_EQ (testing_helpers::whatIsAt (link), "a link to " + kept.getFullPathName());
        juce::MemoryBlock written;
        EXPECT_TRUE (kept.loadFileAsData (written));
        EXPECT_EQ (written, state);
        struct stat about {};
        EXPECT_EQ (::stat (kept.getFullPathName().toRawUTF8(), &about) == 0 ? about.st_mode & 0777 : 0u, 0600u);
    }

    {
        // A state file whose name is no text, picked to be replaced: its
        // bytes stay, and no file is made under the name the dialog showed.
        const auto bytes = folder.path.getFullPathName().toStdString() + "/Documents/old\xe0\x80\xae" "state";
        const int fd = ::open (bytes.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_TRUE (fd >= 0 && ::close (fd) == 0);
        const auto picked = folder.path.getChildFile ("Documents").getChildFile (brim::files::textOfUtf8 ("old\xe0\x80\xae" "state"));
        Alerts alerts;
        const auto lines = testing_helpers::stderrLinesOf ([&] { EXPECT_FALSE (ui::saveStateFile (processor, picked, nullptr)); });
        EXPECT_EQ (lines, juce::StringArray ("Brimworth: the state file \"" + picked.getFullPathName()
                                             + "\" was not written: its name is not UTF-8 text"));
        ASSERT_EQ (alerts.shown.size(), 1u);
        EXPECT_EQ (alerts.shown[0].message, "Couldn't write to the specified file:\nits name is not UTF-8 text");
        EXPECT_FALSE (picked.exists());
        struct stat about {};
        EXPECT_TRUE (::stat (bytes.c_str(), &about) == 0 && about.st_size == 0);
        ::unlink (bytes.c_str());
    }

    const auto aFolder = folder.path.getChildFile ("Documents/a folder");
    ASSERT_TRUE (aFolder.getChildFile ("inside").createDirectory().wasOk());
    Alerts alerts;
    const auto lines = testing_helpers::stderrLinesOf ([&] { EXPECT_FALSE (ui::saveStateFile (processor, aFolder, nullptr)); });
    EXPECT_EQ (lines, juce::StringArray ("Brimworth: the state file \"" + aFolder.getFullPathName()
                                         + "\" was not written: it is a folder, not a file"));
    ASSERT_EQ (alerts.shown.size(), 1u);
    EXPECT_EQ (alerts.shown[0].title, "Error whilst saving");
    EXPECT_EQ (alerts.shown[0].message, "Couldn't write to the specified file:\nit is a folder, not a file");
    EXPECT_EQ (testing_helpers::whatIsAt (aFolder), "a folder of 1 entries");
}
