// What the instrument writes, it reads back, whatever text a player or
// another program put in it: a table's name, author, comment and details, a
// preset's name and category, the last state file's path and the device
// names, each as long as it can be, of every kind of character JUCE's writer
// writes one way or another (control characters as references XML 1.0 does
// not allow, the two noncharacters, quotes, markup, "]]>", characters beyond
// the basic plane).
#include "brim/files/SettingsFile.h"
#include "brim/presets/XmlReader.h"
#include "brim/presets/PresetWriter.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/TableFile.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/StandaloneSettings.h"

#include "helpers/PresetRig.h"
#include "helpers/RandomText.h"
#include "helpers/StandardError.h"
#include "helpers/WavFixture.h"

#include <gtest/gtest.h>

namespace
{
using brim::wavetable::WavetableFrames;
using testing_helpers::randomText;

// A name of XML, as another program's table details are named: letters
// beyond ASCII too.
juce::String randomName (juce::Random& random)
{
    static const juce::juce_wchar letters[] { 'a', 'Z', 'q', 0xe9, 0x4e2d, 0xac00, 0x3b1 };
    juce::String name ("k");
    for (int i = random.nextInt (12); --i >= 0;)
        name += juce::String::charToString (letters[random.nextInt (juce::numElementsInArray (letters))]);
    return name + juce::String (random.nextInt (1000000));
}

// A table with texts as long as a table file of another program gives them
// (its metadata up to 64 KiB): a name and an author of some hundreds of
// characters, a comment of some 20,000, 40 details.
WavetableFrames framesWithTexts (juce::Random& random)
{
    WavetableFrames frames;
    frames.frames = 1;
    frames.samples.assign (brim::wavetable::Wavetable::cycleLength, 0);
    for (int i = 0; i < brim::wavetable::Wavetable::cycleLength; ++i)
        frames.samples[static_cast<std::size_t> (i)] = static_cast<std::int16_t> (i * 16 - 16384);
    frames.name = randomText (random, 300);
    frames.author = randomText (random, 300);
    frames.comment = randomText (random, 20000);
    for (int i = 0; i < 40; ++i)
        frames.details.set (randomName (random), randomText (random, 200));
    return frames;
}

void expectSameTexts (const WavetableFrames& read, const WavetableFrames& written)
{
    EXPECT_EQ (read.name, written.name);
    EXPECT_EQ (read.author, written.author);
    EXPECT_EQ (read.comment, written.comment);
    EXPECT_EQ (read.details.size(), written.details.size());
    for (int i = 0; i < written.details.size(); ++i)
        EXPECT_EQ (read.details[written.details.getAllKeys()[i]], written.details.getAllValues()[i]) << written.details.getAllKeys()[i];
}

// A character of three bytes, which JUCE writes as eight ("&#20013;").
juce::String wide (int count)
{
    return juce::String::repeatedString (juce::String::charToString (0x4e2d), count);
}
}

TEST (WrittenTexts, ATablesTextsReadBackFromTheStateAPresetAndATableFile)
{
    juce::Random random (1109);
    const auto written = framesWithTexts (random);

    {
        SCOPED_TRACE ("the host's state");
        OrvaneProcessor saved;
        saved.loadedTables.set (0, written, true);
        juce::MemoryBlock state;
        saved.getStateInformation (state);
        OrvaneProcessor restored;
        const auto lines = testing_helpers::stderrLinesOf ([&] { restored.setStateInformation (state.getData(), static_cast<int> (state.getSize())); });
        EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        ASSERT_TRUE (restored.loadedTables.hasUserTable (0));
        expectSameTexts (restored.loadedTables.framesOf (0), written);
    }

    {
        SCOPED_TRACE ("a preset");
        const auto name = randomText (random, 60), category = randomText (random, 300);
        testing_helpers::PresetRig saving;
        saving.tables.set (0, written, true);
        saving.setPlain ("osc1table", static_cast<float> (brim::wavetable::userTableIndex));
        ASSERT_TRUE (brim::presets::saveUserPreset (saving.manager, name, category).wasOk());
        const auto file = saving.manager.fileForName (name);

        testing_helpers::PresetRig loading;
        const auto lines = testing_helpers::stderrLinesOf ([&] {
            loading.manager.refreshUserPresets();
            loading.manager.loadPreset (brim::presets::indexOfUserFile (loading.manager, file));
        });
        EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        EXPECT_EQ (loading.manager.currentName, file.getFileNameWithoutExtension());
        EXPECT_EQ (loading.manager.currentCategory, category);
        ASSERT_TRUE (loading.tables.hasUserTable (0));
        expectSameTexts (loading.tables.framesOf (0), written);
    }

    {
        SCOPED_TRACE ("a table file");
        const testing_helpers::TempFolder folder;
        const auto file = folder.file ("texts.wav");
        brim::wavetable::TableInfo info;
        info.name = written.name;
        ASSERT_TRUE (brim::wavetable::writeTableFile (file, written, info).wasOk());
        brim::wavetable::TableRead read;
        ASSERT_TRUE (brim::wavetable::readTable (file, read, 256).wasOk());
        expectSameTexts (read.frames, written);

        // Texts JUCE would write in more than a table file's metadata holds
        // are refused as they are saved, and the file there stays as it was.
        auto tooLong = written;
        tooLong.comment = wide (140000);
        const auto refused = brim::wavetable::writeTableFile (file, tooLong, info);
        EXPECT_TRUE (refused.getErrorMessage().startsWith ("The table's name, author, comment and details are too long to save"))
            << refused.getErrorMessage();
        ASSERT_TRUE (brim::wavetable::readTable (file, read, 256).wasOk());
        expectSameTexts (read.frames, written);
    }
}

// The instrument's own state with a table comment of 20,000 characters
// beyond ASCII, as JUCE writes them (each a reference): the reader JUCE's
// parser once stood behind refused the whole state.
TEST (WrittenTexts, ACommentOfManyCharactersBeyondAsciiReadsBackInTheState)
{
    juce::Random random (2);
    auto written = framesWithTexts (random);
    written.comment = wide (20000);
    OrvaneProcessor saved;
    saved.loadedTables.set (1, written, true);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    OrvaneProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_TRUE (restored.loadedTables.hasUserTable (1));
    EXPECT_EQ (restored.loadedTables.framesOf (1).comment, written.comment);
}

// The standalone application's settings: the path of the last state file as
// long as a system takes one, and a device setup as JUCE's device manager
// writes it with names as long as its form takes them.
TEST (WrittenTexts, TheSettingsFileReadsBackThePathAndTheDeviceNames)
{
    juce::Random random (3);
    const testing_helpers::TempFolder folder;
    const auto file = folder.file ("Orvane QN-5.settings");

    juce::String path ("/");
    while (path.length() < brim::files::longestPath - 1)
        path += randomText (random, 1).replaceCharacter ('/', '-');
    path = path.substring (0, brim::files::longestPath);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    for (const auto* name : { "audioOutputDeviceName", "audioInputDeviceName", "defaultMidiOutputDevice" })
        setup.setAttribute (name, testing_helpers::randomTextWithin (random, brim::files::longestSetupValue));
    auto* input = setup.createNewChildElement ("MIDIINPUT");
    input->setAttribute ("name", testing_helpers::randomTextWithin (random, brim::files::longestSetupValue));
    input->setAttribute ("identifier", randomText (random, 20));

    {
        brim::files::SettingsFile settings (file, std::size_t { 64 } << 20, -1, orvane::standaloneValueForms);
        settings.setValue ("lastStateFile", path);
        // As JUCE's holder keeps it.
        settings.setValue ("audioSetup", &setup);
        ASSERT_TRUE (settings.save());
    }

    const brim::files::SettingsFile read (file, std::size_t { 64 } << 20, -1, orvane::standaloneValueForms);
    EXPECT_EQ (read.refusal(), "");
    EXPECT_EQ (read.valuesLeftOut(), "");
    EXPECT_EQ (read.getValue ("lastStateFile"), path);
    const auto readSetup = brim::presets::parseXml (read.getValue ("audioSetup"));
    ASSERT_NE (readSetup, nullptr);
    EXPECT_TRUE (readSetup->isEquivalentTo (&setup, false));
}
