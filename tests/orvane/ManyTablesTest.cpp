// A state or a preset may list any number of user tables (a hand-made or
// damaged one, or one from another program), each with details of names of
// its own: only the last of each slot is built and its details read, and the
// names of the others never reach the framework's list of names, which moves
// every name after a new one. 300 tables of 1,023 fresh names each took some
// 30 s of processor time to read; now some 0.4 s.
#include "brim/presets/PresetWriter.h"
#include "brim/presets/StateBlob.h"
#include "brim/wavetable/BuiltinTables.h"
#include "orvane/OrvaneProcessor.h"

#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"
#include "helpers/ThreadClock.h"

#include <gtest/gtest.h>

namespace
{
constexpr int tables = 300, namesEach = 1023;

brim::wavetable::WavetableFrames oneFrame (const juce::String& name)
{
    brim::wavetable::WavetableFrames frames;
    frames.name = name;
    frames.frames = 1;
    frames.samples.assign (brim::wavetable::Wavetable::cycleLength, 0);
    for (int i = 0; i < brim::wavetable::Wavetable::cycleLength; ++i)
        frames.samples[static_cast<std::size_t> (i)] = static_cast<std::int16_t> ((i % 64) * 512 - 16384);
    return frames;
}

// After the entry `like` in `parent`, copies of it for slot 0, each named
// "T<n>" and with details of fresh names in single quotes (no escapes).
void addCopies (juce::XmlElement& parent, const juce::XmlElement& like, const char* slotKey)
{
    for (int t = 0; t < tables; ++t)
    {
        auto* copy = new juce::XmlElement (like);
        copy->setAttribute (slotKey, 0);
        copy->setAttribute ("name", "T" + juce::String (t));
        juce::MemoryOutputStream details;
        details << "<details";
        for (int n = 0; n < namesEach; ++n)
            details << " t" << t << "n" << n << "=''";
        details << "/>";
        copy->setAttribute ("details", details.toString());
        parent.addChildElement (copy);
    }
}
}

TEST (ManyTables, AStateOfManyTablesOfFreshNamesReadsAtOnce)
{
    OrvaneProcessor saved;
    saved.loadedTables.set (0, oneFrame ("T"), true);
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);
    auto xml = brim::presets::readStateBlob (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_NE (xml, nullptr);
    auto* node = xml->getChildByName ("LOADED_WAVETABLES");
    ASSERT_NE (node, nullptr);
    const juce::XmlElement like (*node->getFirstChildElement());
    addCopies (*node, like, "osc");
    brim::presets::writeStateBlob (*xml, blob);

    OrvaneProcessor restored;
    const auto seconds = testing_helpers::threadCpuSecondsOf ([&] {
        testing_helpers::stderrLinesOf ([&] { restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); });
    });
    ASSERT_TRUE (restored.loadedTables.hasUserTable (0));
    EXPECT_EQ (restored.loadedTables.framesOf (0).name, "T" + juce::String (tables - 1));
    EXPECT_EQ (restored.loadedTables.framesOf (0).details.size(), namesEach);
    EXPECT_LT (seconds, testing_helpers::cpuBound (5.0));
}

TEST (ManyTables, APresetOfManyTablesOfFreshNamesLoadsAtOnce)
{
    testing_helpers::PresetRig saving;
    saving.tables.set (0, oneFrame ("T"), true);
    saving.setPlain ("osc1table", static_cast<float> (brim::wavetable::userTableIndex));
    ASSERT_TRUE (brim::presets::saveUserPreset (saving.manager, "Many", "").wasOk());
    const auto file = saving.manager.fileForName ("Many");

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    auto* extras = xml->getChildByName ("EXTRAS");
    auto* parent = extras != nullptr ? extras : xml.get();
    const auto* entry = parent->getChildByName ("WAVETABLE");
    ASSERT_NE (entry, nullptr);
    const juce::XmlElement like (*entry);
    addCopies (*parent, like, "osc");
    ASSERT_TRUE (xml->writeTo (file));

    testing_helpers::PresetRig loading;
    loading.manager.refreshUserPresets();
    const auto seconds = testing_helpers::threadCpuSecondsOf ([&] {
        testing_helpers::stderrLinesOf ([&] { loading.manager.loadPreset (brim::presets::indexOfUserFile (loading.manager, file)); });
    });
    ASSERT_TRUE (loading.tables.hasUserTable (0));
    EXPECT_EQ (loading.tables.framesOf (0).name, "T" + juce::String (tables - 1));
    EXPECT_EQ (loading.tables.framesOf (0).details.size(), namesEach);
    EXPECT_LT (seconds, testing_helpers::cpuBound (5.0));
}
