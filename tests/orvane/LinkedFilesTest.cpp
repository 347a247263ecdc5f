// The files the instrument writes, where a player keeps one as a link (into
// a folder of dotfiles, say): each writer writes the file the link names
// and leaves the link as it is, and refuses links that run in a loop
// without writing anything.
#include "brim/files/SettingsFile.h"
#include "brim/midi/MidiLearn.h"
#include "brim/presets/PresetWriter.h"
#include "brim/wavetable/TableFile.h"
#include "orvane/StandaloneSettings.h"
#include "ui/Settings.h"

#include "helpers/HostileFile.h"
#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Writer
{
    const char* name;
    juce::File file;                                    // where the instrument keeps it
    std::string old;                                    // a file of its kind that was there
    std::function<bool()> write;                        // false when the writer says it did not write
    std::function<bool (const juce::File&)> holdsNew;   // whether a file holds what was written
    bool saysSo;                                        // whether `write` tells when it did not write
};

const juce::File home (juce::String (std::getenv ("HOME")));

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

enum class Link
{
    toAFile,        // in another folder, readable by its owner only
    leadingNowhere, // yet: its folder is there
    inALoop
};
}

TEST (LinkedFiles, EachWriterWritesTheFileALinkNamesAndLeavesTheLink)
{
    testing_helpers::PresetRig rig;
    std::unique_ptr<brim::MidiLearn> learn;
    brim::wavetable::WavetableFrames frames;
    frames.frames = 1;
    frames.samples.assign (brim::wavetable::Wavetable::cycleLength, 1000);
    brim::wavetable::TableInfo info;
    info.name = "Linked";

    const juce::String product ("Orvane QN-5");
    const auto settingsFile = home.getChildFile (".config/Orvane QN-5.settings");
    const auto mappingsFile = brim::MidiLearn (rig.processor, product, rig.tree).defaultsFile();
    const auto tableFile = home.getChildFile ("tables/Linked.wav");

    const Writer writers[] {
        { "application settings file", settingsFile, "<PROPERTIES><VALUE name=\"windowX\" val=\"1\"/></PROPERTIES>",
          [&]
          {
              auto settings = brim::files::openSettingsFile (settingsFile, std::size_t { 64 } << 20, -1, "application settings file",
                                                             "the instrument starts with its defaults", orvane::standaloneValueForms);
              settings->setValue ("windowX", "10");
              return settings->save();
          },
          [] (const juce::File& f) { return brim::files::SettingsFile (f, 1 << 20).getValue ("windowX") == "10"; }, true },
        { "MIDI mappings file", mappingsFile, "<MIDI_MAPPINGS/>",
          [&]
          {
              learn = std::make_unique<brim::MidiLearn> (rig.processor, product, rig.tree);
              learn->mappings[brim::MidiLearn::keyOf (1, 74)] = "pan";
              learn->mappingsChanged (true);
              learn.reset();
              return true;
          },
          [] (const juce::File& f) { return f.loadFileAsString().contains ("param=\"pan\""); }, false },
        { "editor settings file", ui::settingsFile (product), "<PROPERTIES><VALUE name=\"help\" val=\"on\"/></PROPERTIES>",
          [&]
          {
              ui::writeThemeSetting (product, ui::ThemeName::panel);
              return true;
          },
          [] (const juce::File& f) { return brim::files::SettingsFile (f, 1 << 20).getValue ("theme") == "panel"; }, false },
        { "user preset", rig.manager.fileForName ("Linked"), "<OrvanePreset/>",
          [&] { return brim::presets::saveUserPreset (rig.manager, "Linked", "pads").wasOk(); },
          [] (const juce::File& f) { return f.loadFileAsString().contains ("category=\"pads\""); }, true },
        { "user table", tableFile, "old",
          [&] { return brim::wavetable::writeTableFile (tableFile, frames, info).wasOk(); },
          [] (const juce::File& f) { return brim::wavetable::readTableInfo (f).name == "Linked"; }, true },
    };

    for (const auto& writer : writers)
        for (const auto link : { Link::toAFile, Link::leadingNowhere, Link::inALoop })
        {
            const char* linkNames[] { "a link to a file", "a link that leads nowhere yet", "links in a loop" };
            SCOPED_TRACE (juce::String (writer.name) + ", " + linkNames[static_cast<int> (link)]);
            const auto dotfiles = home.getChildFile ("dotfiles");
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
