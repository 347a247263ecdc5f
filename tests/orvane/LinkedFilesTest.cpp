// The files the instrument writes, where a player keeps one as a link (into
// a folder of dotfiles, say): each writer writes the file the link names
// and leaves the link as it is, and refuses links that run in a loop
// without writing anything. Where the folder of the file takes no new file,
// each writes the file itself, or says in one line why it did not.
#include "brim/files/SettingsFile.h"
#include "brim/midi/MidiLearn.h"
#include "brim/presets/PresetWriter.h"
#include "brim/wavetable/TableFile.h"
#include "orvane/StandaloneSettings.h"
#include "ui/Settings.h"

#include "helpers/HostileFile.h"
#include "helpers/PermissionsApply.h"
#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Writer
{
    const char* name;                                   // as its line names it
    juce::File file;                                    // where the instrument keeps it
    std::string old;                                    // a file of its kind that was there
    std::function<bool()> write;                        // false when the writer says it did not write
    std::function<bool (const juce::File&)> holdsNew;   // whether a file holds what was written
    bool saysSo;                                        // whether `write` tells when it did not write
};

// The run's own home, read when a test asks: a value made before main gives
// each run its home would name the user's real one.
juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

int permissionsOf (const juce::File& file)
{
    struct stat about {};
    return ::stat (file.getFullPathName().toRawUTF8(), &about) == 0 ? static_cast<int> (about.st_mode & 0777) : -1;
}

// What a folder holds, entry by entry, without following links.
juce::StringArray contentsOf (const juce::File& folder)
{
    juce::StringArray entries;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        entries.add (entry.getFile().getFileName() + ": " + testing_helpers::whatIsAt (entry.getFile()));
    entries.sort (false);
    return entries;
}

// Each writer of a file the instrument keeps, as the instrument calls it.
// The application's settings are written as the application closes.
struct Writers
{
    testing_helpers::PresetRig rig;
    std::unique_ptr<brim::MidiLearn> learn;
    brim::wavetable::WavetableFrames frames;
    brim::wavetable::TableInfo info;
    const juce::String product { "Orvane QN-5" };
    const juce::File settingsFile = homeFolder().getChildFile (".config/Orvane QN-5.settings");
    const juce::File mappingsFile = brim::MidiLearn (rig.processor, product, rig.tree).defaultsFile();
    const juce::File tableFile = homeFolder().getChildFile ("tables/Linked.wav");
    std::vector<Writer> all;

    Writers()
    {
        frames.frames = 1;
        frames.samples.assign (brim::wavetable::Wavetable::cycleLength, 1000);
        info.name = "Linked";
        all = {
            { "application settings file", settingsFile, "<PROPERTIES><VALUE name=\"windowX\" val=\"1\"/></PROPERTIES>",
              [this]
              {
                  auto settings = brim::files::openSettingsFile (settingsFile, std::size_t { 64 } << 20, -1, "application settings file",
                                                                 "the instrument starts with its defaults", orvane::standaloneValueForms);
                  settings->setValue ("windowX", "10");
                  return true;
              },
              [] (const juce::File& f) { return brim::files::SettingsFile (f, 1 << 20).getValue ("windowX") == "10"; }, false },
            { "MIDI mappings file", mappingsFile, "<MIDI_MAPPINGS/>",
              [this]
              {
                  learn = std::make_unique<brim::MidiLearn> (rig.processor, product, rig.tree);
                  learn->mappings[brim::MidiLearn::keyOf (1, 74)] = "pan";
                  const bool saved = learn->mappingsChanged (true);
                  learn.reset();
                  return saved;
              },
              [] (const juce::File& f) { return f.loadFileAsString().contains ("param=\"pan\""); }, true },
            { "settings file", ui::settingsFile (product), "<PROPERTIES><VALUE name=\"help\" val=\"on\"/></PROPERTIES>",
              [this]
              {
                  ui::writeThemeSetting (product, ui::ThemeName::panel);
                  return true;
              },
              [] (const juce::File& f) { return brim::files::SettingsFile (f, 1 << 20).getValue ("theme") == "panel"; }, false },
            { "user preset", rig.manager.fileForName ("Linked"), "<OrvanePreset/>",
              [this] { return brim::presets::saveUserPreset (rig.manager, "Linked", "pads").wasOk(); },
              [] (const juce::File& f) { return f.loadFileAsString().contains ("category=\"pads\""); }, true },
            { "wavetable file", tableFile, "old",
              [this] { return brim::wavetable::writeTableFile (tableFile, frames, info).wasOk(); },
              [] (const juce::File& f) { return brim::wavetable::readTableInfo (f).name == "Linked"; }, true },
        };
    }
};

enum class Link
{
    toAFile,        // in another folder, readable by its owner only
    leadingNowhere, // yet: its folder is there
    inALoop
};
}

TEST (LinkedFiles, EachWriterWritesTheFileALinkNamesAndLeavesTheLink)
{
    Writers writers;

    for (const auto& writer : writers.all)
        for (const auto link : { Link::toAFile, Link::leadingNowhere, Link::inALoop })
        {
            const char* linkNames[] { "a link to a file", "a link that leads nowhere yet", "links in a loop" };
            SCOPED_TRACE (juce::String (writer.name) + ", " + linkNames[static_cast<int> (link)]);
            const auto dotfiles = homeFolder().getChildFile ("dotfiles");
            const auto named = dotfiles.getChildFile ("kept");
            ASSERT_TRUE (dotfiles.createDirectory().wasOk());
            ASSERT_TRUE (writer.file.getParentDirectory().createDirectory().wasOk());
            if (link == Link::toAFile)
            {
                ASSERT_TRUE (named.replaceWithData (writer.old.data(), writer.old.size()));
                ASSERT_EQ (::chmod (named.getFullPathName().toRawUTF8(), 0600), 0);
            }
            const auto other = writer.file.getSiblingFile ("loop");
            if (link == Link::inALoop)
                ASSERT_EQ (::symlink (writer.file.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
            ASSERT_EQ (::symlink ((link == Link::inALoop ? other : named).getFullPathName().toRawUTF8(), writer.file.getFullPathName().toRawUTF8()), 0);

            const auto before = contentsOf (writer.file.getParentDirectory());
            bool wrote = false;
            const auto lines = testing_helpers::stderrLinesOf ([&] { wrote = writer.write(); });
            EXPECT_EQ (testing_helpers::whatIsAt (writer.file), "a link to " + (link == Link::inALoop ? other : named).getFullPathName())
                << lines.joinIntoString ("\n");
            if (link == Link::inALoop)
            {
                EXPECT_EQ (contentsOf (writer.file.getParentDirectory()), before);
                EXPECT_EQ (contentsOf (dotfiles), juce::StringArray());
                if (writer.saysSo)
                    EXPECT_FALSE (wrote);
            }
            else
            {
                EXPECT_TRUE (wrote);
                EXPECT_TRUE (writer.holdsNew (named)) << testing_helpers::whatIsAt (named);
                if (link == Link::toAFile)
                    EXPECT_EQ (permissionsOf (named), 0600);
                EXPECT_EQ (contentsOf (dotfiles), juce::StringArray ("kept: " + testing_helpers::whatIsAt (named)));
            }

            writer.file.deleteFile();
            other.deleteFile();
            dotfiles.deleteRecursively();
        }
}

// Where the folder of a file the instrument keeps takes no new file, and the
// file itself can be written, each writer writes the file (in place), through
// a link or not, and leaves nothing else behind; where the file is read-only
// too, each says so in one line and the file keeps its bytes. Before, every
// such save was dropped without a word. As root too: its power to pass
// permissions by is set aside for the writes.
TEST (LinkedFiles, EachWriterWritesAFileWhoseFolderTakesNoNewFileOrSaysWhy)
{
    Writers writers;
    const struct
    {
        const char* what;
        bool throughALink;
        int fileMode;
        bool written;
    } places[] {
        { "a link into a folder that takes no new file", true, 0644, true },
        { "a file in a folder that takes no new file", false, 0644, true },
        { "a link to a read-only file in a read-only folder", true, 0444, false },
    };
    const auto dotfiles = homeFolder().getChildFile ("dotfiles");
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& writer : writers.all)
        for (const auto& place : places)
        {
            SCOPED_TRACE (juce::String (writer.name) + ", " + place.what);
            const auto target = place.throughALink ? dotfiles.getChildFile ("kept") : writer.file;
            const auto folder = target.getParentDirectory();
            ASSERT_TRUE (folder.createDirectory().wasOk() && writer.file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (target.replaceWithData (writer.old.data(), writer.old.size()));
            if (place.throughALink)
            {
                ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), writer.file.getFullPathName().toRawUTF8()), 0);
            }
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), static_cast<mode_t> (place.fileMode)), 0);
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
            const auto before = contentsOf (writer.file.getParentDirectory()), temporaryBefore = contentsOf (temporary);

            bool wrote = false;
            const auto lines = testing_helpers::stderrLinesOf ([&]
            {
                const testing_helpers::PermissionsApply asAnyUser;
                wrote = writer.write();
            });
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

            if (place.written)
            {
                EXPECT_TRUE (writer.holdsNew (target)) << lines.joinIntoString ("\n");
                EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
                if (place.throughALink)
                {
                    EXPECT_EQ (contentsOf (writer.file.getParentDirectory()), before);
                }
            }
            else
            {
                EXPECT_EQ (target.loadFileAsString().toStdString(), writer.old);
                ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
                EXPECT_TRUE (lines[0].startsWith ("Brimworth: the " + juce::String (writer.name) + " \"" + writer.file.getFullPathName()
                                                  + "\" was not written: it cannot be written (Permission denied)"))
                    << lines[0];
                EXPECT_EQ (contentsOf (writer.file.getParentDirectory()), before);
            }
            if (writer.saysSo)
            {
                EXPECT_EQ (wrote, place.written);
            }
            EXPECT_EQ (permissionsOf (target), place.fileMode);
            EXPECT_EQ (contentsOf (temporary), temporaryBefore);

            ::chmod (target.getFullPathName().toRawUTF8(), 0644);
            writer.file.deleteFile();
            target.deleteFile();
            dotfiles.deleteRecursively();
        }
}
