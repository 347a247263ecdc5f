#include "brim/presets/PresetWriter.h"
#include "brim/presets/XmlAttributes.h"

#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"
#include "helpers/ThreadClock.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <set>

using brim::matrix::PinState;
using testing_helpers::PresetRig;
using testing_helpers::userFrames;

namespace
{
const juce::String refusedOrderLine { "Brimworth: the preset's effects order was not loaded: it is not the six effect codes, "
                                     "each once, joined by commas; the order stays as it was" };

std::uint32_t bitsOf (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

bool isPlayerSetup (const juce::String& id)
{
    return id == "limiter" || id == "live" || id == "mpe" || id == "mpeBendRange";
}

std::vector<juce::String> idsOf (juce::AudioProcessor& processor)
{
    std::vector<juce::String> ids;
    for (auto* parameter : processor.getParameters())
        ids.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());
    return ids;
}

std::vector<float> cellsOf (const PinState& pins)
{
    std::vector<float> cells;
    for (auto set : { PinState::Set::A, PinState::Set::B })
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d)
                cells.push_back (pins.cell (set, s, d));
    return cells;
}

std::vector<float> defaultCellsOf (const PinState& pins)
{
    std::vector<float> cells;
    for (int set = 0; set < 2; ++set)
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d)
                cells.push_back (pins.defaultOf (s, d));
    return cells;
}

// Counts the host notifications a processor sends and whether each said only
// that state other than parameters changed.
struct HostNotifications : juce::AudioProcessorListener
{
    explicit HostNotifications (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotifications() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++count;
        onlyNonParameterState = onlyNonParameterState && details.nonParameterStateChanged && ! details.latencyChanged
                                && ! details.parameterInfoChanged && ! details.programChanged;
    }

    juce::AudioProcessor& processor;
    int count = 0;
    bool onlyNonParameterState = true;
};

class PresetConfig : public ::testing::Test
{
protected:
    void SetUp() override { folder().deleteRecursively(); }
    void TearDown() override { folder().deleteRecursively(); }

    static juce::File folder() { return brim::presets::userPresetFolder ("Orvane QN-5"); }

    // Saves the rig's sound as a user preset and reads the file back.
    std::unique_ptr<juce::XmlElement> saveAndRead (const juce::String& name = "Saved", const juce::String& category = "pads")
    {
        const auto result = brim::presets::saveUserPreset (rig.manager, name, category);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return juce::XmlDocument::parse (rig.manager.fileForName (name));
    }

    static std::vector<juce::String> tagsOf (const juce::XmlElement& root)
    {
        std::vector<juce::String> tags;
        for (auto* child : root.getChildIterator())
            tags.push_back (child->getTagName());
        return tags;
    }

    // Writes a user preset file of the given text, the only one in the
    // folder, at index 27.
    void writeUserFile (const juce::String& text)
    {
        ASSERT_TRUE (folder().createDirectory().wasOk());
        ASSERT_TRUE (folder().getChildFile ("Written.orvane").replaceWithText (text));
        rig.manager.refreshUserPresets();
        ASSERT_EQ (rig.manager.getNumPresets(), 28);
    }

    void loadUserFile (const juce::String& text)
    {
        writeUserFile (text);
        rig.manager.loadPreset (27);
    }

    void putTablesInEverySlot()
    {
        for (int slot = 0; slot < 3; ++slot)
            rig.tables.set (slot, userFrames (3 + slot, slot + 2, "slot " + juce::String (slot)), true);
    }

    PresetRig rig;
};
}

TEST_F (PresetConfig, NamesTheFormatAndItsCategories)
{
    const auto& config = rig.manager.config;
    EXPECT_EQ (config.productName, "Orvane QN-5");
    EXPECT_EQ (config.fileExtension, ".orvane");
    EXPECT_EQ (config.rootTag, "OrvanePreset");
    EXPECT_EQ (config.version, 1);
    EXPECT_FALSE (config.migrate);

    const std::pair<const char*, const char*> categories[] = { { "init", "Init" },     { "pads", "Pads" },         { "keys", "Keys" },
                                                               { "leads", "Leads" },   { "basses", "Basses" },     { "organs", "Organs" },
                                                               { "rhythmic", "Rhythmic" }, { "textures", "Textures" } };
    ASSERT_EQ (config.categories.size(), std::size (categories));
    for (std::size_t i = 0; i < std::size (categories); ++i)
    {
        EXPECT_EQ (config.categories[i].id, categories[i].first);
        EXPECT_EQ (config.categories[i].label, categories[i].second);
    }

    // Every category a factory preset names is one of them.
    for (const auto& preset : orvane::factoryPresets())
        EXPECT_TRUE (std::any_of (config.categories.begin(), config.categories.end(),
                                  [&] (const auto& c) { return c.id == preset.category; })) << preset.name;
}

// Every parameter belongs to presets but the four controls of the player's
// setup, compared exactly.
TEST_F (PresetConfig, PlayerSetupStaysOutOfPresets)
{
    const auto& isPresetParameter = rig.manager.config.isPresetParameter;
    int inPresets = 0;
    for (const auto& id : idsOf (rig.processor))
    {
        EXPECT_EQ (isPresetParameter (id), ! isPlayerSetup (id)) << id;
        inPresets += isPresetParameter (id) ? 1 : 0;
    }
    EXPECT_EQ (inPresets, 266);

    for (const auto* id : { "Limiter", "LIVE", "mpe ", "mpebendrange" })
        EXPECT_TRUE (isPresetParameter (id)) << id;
}

TEST_F (PresetConfig, UserTableStoreConfiguration)
{
    const auto config = orvane::loadedTablesConfig();
    EXPECT_EQ (config.slots, 3);
    EXPECT_EQ (config.maxFrames, 256);
    EXPECT_EQ (config.stateType.toString(), "LOADED_WAVETABLES");
    EXPECT_EQ (config.childType.toString(), "TABLE");
    EXPECT_EQ (config.presetTag, "WAVETABLE");
    EXPECT_EQ (config.slotKey, "osc");
    ASSERT_TRUE (config.usesSlot);

    // Slot s follows oscillator s + 1's table choice, and only the "User" entry.
    const struct
    {
        int slot;
        const char* id;
        float choice;
        bool uses;
    } cases[] = {
        { 0, "osc1table", 32.0f, true },  { 0, "osc1table", 31.0f, false }, { 0, "osc1table", 33.0f, false },
        { 1, "osc2table", 32.0f, true },  { 2, "osc3table", 32.0f, true },  { 2, "osc3table", 0.0f, false },
    };
    for (const auto& c : cases)
    {
        for (int osc = 1; osc <= 3; ++osc)
            rig.setPlain ("osc" + juce::String (osc) + "table", 5.0f);
        rig.setPlain (c.id, c.choice);
        EXPECT_EQ (config.usesSlot (rig.tree, c.slot), c.uses) << c.id << " " << c.choice;
        EXPECT_FALSE (config.usesSlot (rig.tree, (c.slot + 1) % 3));
    }

    EXPECT_FALSE (orvane::usesSlot (rig.tree, 3));
    EXPECT_FALSE (orvane::usesSlot (rig.tree, -1));
}

// A saved file: 266 values in host order, the order as a root attribute, the
// pins after the values, and nothing for what the sound does not use.
TEST_F (PresetConfig, SavedFileHoldsEveryPresetParameterAndTheExtras)
{
    rig.setPlain ("f1cutoff", 1234.5f);
    rig.tables.set (0, userFrames (4, 1, "unplayed"), true);   // oscillator 1 plays a built-in table
    ASSERT_TRUE (rig.chain.orderFromString ("dl,rv,ht,ch,fl,tr"));

    const auto root = saveAndRead ("Plain", "keys");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "OrvanePreset");

    juce::StringArray attributes;
    for (const auto& attribute : brim::presets::attributesOf (*root))
        attributes.add (attribute.name.toString());
    EXPECT_EQ (attributes, juce::StringArray ({ "version", "category", "fxOrder" }));
    EXPECT_EQ (root->getStringAttribute ("version"), "1");
    EXPECT_EQ (root->getStringAttribute ("category"), "keys");
    EXPECT_EQ (root->getStringAttribute ("fxOrder"), "dl,rv,ht,ch,fl,tr");

    std::vector<juce::String> expectedIds;
    for (const auto& id : idsOf (rig.processor))
        if (! isPlayerSetup (id))
            expectedIds.push_back (id);

    std::vector<juce::String> ids;
    for (auto* param : root->getChildWithTagNameIterator ("PARAM"))
    {
        ids.push_back (param->getStringAttribute ("id"));
        EXPECT_EQ (bitsOf (static_cast<float> (param->getDoubleAttribute ("value"))), bitsOf (rig.raw (ids.back()))) << ids.back();
    }
    EXPECT_EQ (ids.size(), 266u);
    EXPECT_EQ (ids, expectedIds);

    auto tags = tagsOf (*root);
    ASSERT_EQ (tags.size(), 267u);
    EXPECT_EQ (tags.back(), "MATRIX");

    // With a recording it follows the pins.
    rig.record (2);
    const auto withRecording = saveAndRead ("Recorded");
    tags = tagsOf (*withRecording);
    ASSERT_EQ (tags.size(), 268u);
    EXPECT_EQ (tags[266], "MATRIX");
    EXPECT_EQ (tags[267], "JOYSTICK_MOTION");
}

// Only the user tables an oscillator plays travel with a preset, each as the
// slot's state entry in text form.
TEST_F (PresetConfig, OnlyTablesAnOscillatorPlaysAreStored)
{
    const struct
    {
        std::vector<int> tablesIn;     // slots holding a user table
        std::vector<int> selecting;    // oscillators (1..3) whose table choice is "User"
        std::vector<int> stored;       // slots written into the preset
    } cases[] = {
        { { 0, 1, 2 }, {}, {} },
        { { 0, 1 }, { 2 }, { 1 } },
        { { 0, 1, 2 }, { 1, 3 }, { 0, 2 } },
        { { 0, 1, 2 }, { 1, 2, 3 }, { 0, 1, 2 } },
        { { 0, 1 }, { 3 }, {} },   // "User" with no table in the slot
    };

    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (round);
        PresetRig fresh;
        for (int slot : c.tablesIn)
            fresh.tables.set (slot, userFrames (2 + slot, 5 + slot, "table " + juce::String (slot)), true);
        for (int osc = 1; osc <= 3; ++osc)
            fresh.setPlain ("osc" + juce::String (osc) + "table", 7.0f);
        for (int osc : c.selecting)
            fresh.setPlain ("osc" + juce::String (osc) + "table", 32.0f);

        const auto name = "Tables " + juce::String (round++);
        ASSERT_TRUE (brim::presets::saveUserPreset (fresh.manager, name, {}).wasOk());
        const auto root = juce::XmlDocument::parse (fresh.manager.fileForName (name));
        ASSERT_NE (root, nullptr);

        std::vector<int> stored;
        const auto live = fresh.tree.state.getChildWithName ("LOADED_WAVETABLES");
        for (auto* entry : root->getChildWithTagNameIterator ("WAVETABLE"))
        {
            const auto slot = entry->getIntAttribute ("osc", -1);
            stored.push_back (slot);

            // The same properties as the slot's state entry, in its order.
            const auto state = live.getChildWithProperty ("osc", slot);
            ASSERT_TRUE (state.isValid());
            juce::StringArray stored, expected;
            for (const auto& attribute : brim::presets::attributesOf (*entry))
                stored.add (attribute.name + "=" + attribute.value);
            for (int i = 0; i < state.getNumProperties(); ++i)
                expected.add (state.getPropertyName (i) + "=" + state[state.getPropertyName (i)].toString());
            EXPECT_EQ (stored, expected);
        }
        EXPECT_EQ (stored, c.stored);
    }
}

// Saved and loaded back over a disturbed instrument, a user preset restores
// every value, the pins, the recording, the played table and the order bit for
// bit, the table before its oscillator selects it, with one host notification
// and nothing printed.
TEST_F (PresetConfig, SaveThenLoadIsBitForBit)
{
    juce::Random random (20261212);
    for (auto* parameter : rig.processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    rig.setPlain ("osc1table", 4.0f);
    rig.setPlain ("osc2table", 32.0f);
    rig.setPlain ("osc3table", 11.0f);

    for (auto set : { PinState::Set::A, PinState::Set::B })
        for (int i = 0; i < 60; ++i)
            rig.pins.setCell (set, random.nextInt (rig.pins.sourceCount()), random.nextInt (rig.pins.destinationCount()),
                              random.nextFloat() * 2.0f - 1.0f);
    rig.record (120);
    const auto savedTable = userFrames (9, 3, "Glassy");
    rig.tables.set (1, savedTable, true);
    ASSERT_TRUE (rig.chain.orderFromString ("fl,tr,rv,dl,ht,ch"));

    std::map<juce::String, std::pair<std::uint32_t, std::uint32_t>> values;
    for (auto* parameter : rig.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        if (! isPlayerSetup (id))
            values[id] = { bitsOf (parameter->getValue()), bitsOf (rig.raw (id)) };
    }
    const auto cells = cellsOf (rig.pins);
    const auto recording = rig.recorder.toValueTree();

    ASSERT_TRUE (brim::presets::saveUserPreset (rig.manager, "Round Trip", "textures").wasOk());
    EXPECT_EQ (rig.manager.currentIndex, 27);

    // Disturb everything the preset holds.
    rig.manager.loadPreset (1);
    rig.tables.set (1, userFrames (2, 8, "Other"), true);
    rig.record (7);
    rig.pins.setCell (PinState::Set::B, 0, 1, 0.5f);
    ASSERT_TRUE (rig.chain.orderFromString ("rv,dl,fl,ch,tr,ht"));

    struct TableWatch : juce::AudioProcessorParameter::Listener
    {
        TableWatch (PresetRig& r, const brim::wavetable::WavetableFrames& f) : rig (r), frames (f) {}
        void parameterValueChanged (int, float newValue) override
        {
            if (juce::roundToInt (rig.tree.getParameter ("osc2table")->convertFrom0to1 (newValue)) != 32)
                return;
            ++selections;
            inPlace = inPlace && rig.tables.hasUserTable (1) && rig.tables.framesOf (1).samples == frames.samples;
        }
        void parameterGestureChanged (int, bool) override {}

        PresetRig& rig;
        const brim::wavetable::WavetableFrames& frames;
        int selections = 0;
        bool inPlace = true;
    } watch { rig, savedTable };
    rig.tree.getParameter ("osc2table")->addListener (&watch);

    HostNotifications notifications { rig.processor };
    const auto lines = testing_helpers::stderrLinesOf ([&] { rig.manager.loadPreset (27); });
    rig.tree.getParameter ("osc2table")->removeListener (&watch);

    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    EXPECT_EQ (notifications.count, 1);
    EXPECT_TRUE (notifications.onlyNonParameterState);
    EXPECT_GE (watch.selections, 1);
    EXPECT_TRUE (watch.inPlace);

    EXPECT_EQ (rig.manager.currentName, "Round Trip");
    EXPECT_EQ (rig.manager.currentCategory, "textures");
    for (const auto& [id, bits] : values)
    {
        const auto* parameter = rig.tree.getParameter (id);
        EXPECT_EQ (bitsOf (parameter->getValue()), bits.first) << id;
        EXPECT_EQ (bitsOf (rig.raw (id)), bits.second) << id;
    }
    EXPECT_EQ (cellsOf (rig.pins), cells);
    EXPECT_TRUE (rig.recorder.toValueTree().isEquivalentTo (recording));
    EXPECT_EQ (rig.tables.framesOf (1).samples, savedTable.samples);
    EXPECT_EQ (rig.tables.framesOf (1).name, "Glassy");
    EXPECT_EQ (rig.chain.orderToString(), "fl,tr,rv,dl,ht,ch");
}

// Factory presets, user presets and extras that are not even a tree each
// reach the host as exactly one change of non-parameter state.
TEST_F (PresetConfig, EachLoadTellsTheHostOnce)
{
    ASSERT_TRUE (brim::presets::saveUserPreset (rig.manager, "Mine", {}).wasOk());

    const std::pair<const char*, std::function<void()>> loads[] = {
        { "factory", [&] { rig.manager.loadPreset (5); } },
        { "user", [&] { rig.manager.loadPreset (27); } },
        { "no extras", [&] { rig.manager.config.loadExtras (juce::ValueTree(), nullptr); } },
    };
    for (const auto& [what, load] : loads)
    {
        HostNotifications notifications { rig.processor };
        load();
        EXPECT_EQ (notifications.count, 1) << what;
        EXPECT_TRUE (notifications.onlyNonParameterState) << what;
    }
}

// A preset's order is taken when it is a whole order; a preset without one
// restores the default; a malformed one leaves the order alone and says so
// in one line.
TEST_F (PresetConfig, EffectsOrderFromAUserPreset)
{
    const struct
    {
        const char* attribute;   // null: no "fxOrder"
        const char* expected;
        bool refused;            // with its line
    } cases[] = {
        { "rv,dl,fl,ch,tr,ht", "rv,dl,fl,ch,tr,ht", false },
        { nullptr, "ht,tr,ch,fl,dl,rv", false },
        { "ht,tr", "dl,ch,ht,rv,fl,tr", true },
        { "", "dl,ch,ht,rv,fl,tr", true },
        { "rv,rv,fl,ch,tr,ht", "dl,ch,ht,rv,fl,tr", true },
        { "rv,dl,fl,ch,tr,ht,", "dl,ch,ht,rv,fl,tr", true },
    };

    for (const auto& c : cases)
    {
        const auto what = c.attribute != nullptr ? c.attribute : "(none)";
        ASSERT_TRUE (rig.chain.orderFromString ("dl,ch,ht,rv,fl,tr"));
        const auto order = c.attribute != nullptr ? " fxOrder=\"" + juce::String (c.attribute) + "\"" : juce::String();
        const auto lines = testing_helpers::stderrLinesOf ([&] { loadUserFile ("<OrvanePreset version=\"1\"" + order + "/>"); });
        EXPECT_EQ (rig.chain.orderToString(), c.expected) << what;
        EXPECT_EQ (lines, c.refused ? juce::StringArray { refusedOrderLine } : juce::StringArray())
            << what << "\n" << lines.joinIntoString ("\n");
    }

    loadUserFile ("<OrvanePreset fxOrder=\"rv,dl,fl,ch,tr,ht\"/>");
    EXPECT_EQ (rig.chain.getOrder()[0], brim::fx::Chain::reverbId);
}

// An order text of any length is refused as soon as it is longer than six
// codes and their commas: a preset may be many megabytes, and loading one
// holds the message thread. The sizes grow so that a reader whose cost grows
// with the length fails at the first, in seconds, instead of running for
// minutes on the last.
TEST_F (PresetConfig, AnOrderOfAnyLengthIsRefusedAtOnce)
{
    for (const int length : { 32 << 10, 1 << 20 })
    {
        ASSERT_TRUE (rig.chain.orderFromString ("dl,ch,ht,rv,fl,tr"));
        writeUserFile ("<OrvanePreset version=\"1\"><EXTRAS fxOrder=\"" + juce::String::repeatedString ("x", length)
                       + "\"/></OrvanePreset>");

        double seconds = 0.0;
        const auto lines = testing_helpers::stderrLinesOf ([&]
        {
            seconds = testing_helpers::threadCpuSecondsOf ([&] { rig.manager.loadPreset (27); });
        });
        EXPECT_EQ (lines, juce::StringArray { refusedOrderLine }) << length << "\n" << lines.joinIntoString ("\n");
        EXPECT_EQ (rig.chain.orderToString(), "dl,ch,ht,rv,fl,tr") << length;
        // 0.4 ms on a quiet machine for 32 KB, 8 ms for the preset of a
        // megabyte; the reader that walked the text from its start for
        // each character took 2.3 s at 32 KB.
        ASSERT_LT (seconds, testing_helpers::cpuBound (0.2)) << length << " characters";
    }
}

// "WAVETABLE" entries that name no slot, or hold no table, change nothing (an
// entry whose table does not read says so in one line); a good one (tag in
// any case) replaces only its own slot.
TEST_F (PresetConfig, WavetableEntriesAreCheckedBeforeTheyReachASlot)
{
    rig.tables.set (0, userFrames (5, 11, "Incoming"), true);
    const auto good = juce::ValueTree::fromXml (*rig.tree.state.getChildWithName ("LOADED_WAVETABLES").getChild (0).createXml());
    ASSERT_TRUE (good.isValid());
    putTablesInEverySlot();

    const auto data = good["data"].toString();
    const struct
    {
        const char* what;
        bool said;   // a table whose frames do not read is said so; an entry for no slot is not one
        std::function<void (juce::ValueTree&)> change;
    } cases[] = {
        { "no slot", false, [] (auto& e) { e.removeProperty ("osc", nullptr); } },
        { "slot 3", false, [] (auto& e) { e.setProperty ("osc", "3", nullptr); } },
        { "slot -1", false, [] (auto& e) { e.setProperty ("osc", "-1", nullptr); } },
        { "slot x", false, [] (auto& e) { e.setProperty ("osc", "x", nullptr); } },
        { "slot 1.5", false, [] (auto& e) { e.setProperty ("osc", "1.5", nullptr); } },
        { "slot 4294967297", false, [] (auto& e) { e.setProperty ("osc", "4294967297", nullptr); } },
        { "no data", true, [] (auto& e) { e.removeProperty ("data", nullptr); } },
        { "garbage data", true, [] (auto& e) { e.setProperty ("data", "not a table at all", nullptr); } },
        { "half the data", true, [&] (auto& e) { e.setProperty ("data", data.substring (0, data.length() / 2), nullptr); } },
        { "no frames", true, [] (auto& e) { e.setProperty ("frames", "0", nullptr); } },
        { "more frames than data", true, [] (auto& e) { e.setProperty ("frames", "200", nullptr); } },
        { "negative frames", true, [] (auto& e) { e.setProperty ("frames", "-5", nullptr); } },
    };

    for (const auto& c : cases)
    {
        for (const auto* slot : { "0", "1", "2" })
        {
            SCOPED_TRACE (juce::String (c.what) + " into " + slot);
            juce::ValueTree entry ("WAVETABLE");
            entry.copyPropertiesFrom (good, nullptr);
            entry.setProperty ("osc", slot, nullptr);
            c.change (entry);

            juce::ValueTree extras ("OrvanePreset");
            extras.appendChild (entry, nullptr);
            const auto lines = testing_helpers::stderrLinesOf ([&] { rig.manager.config.loadExtras (extras, nullptr); });
            if (c.said)
                EXPECT_EQ (lines.joinIntoString ("\n"), "Brimworth: the preset's user table of slot " + juce::String (juce::String (slot).getIntValue() + 1)
                                                            + " was not loaded: its frames do not read; the slot keeps its table");
            else
                EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");

            for (int s = 0; s < 3; ++s)
            {
                EXPECT_TRUE (rig.tables.hasUserTable (s));
                EXPECT_EQ (rig.tables.framesOf (s).samples, userFrames (3 + s, s + 2, "").samples) << s;
            }
        }
    }

    juce::ValueTree lowerCase ("wavetable");
    lowerCase.copyPropertiesFrom (good, nullptr);
    lowerCase.setProperty ("osc", "2", nullptr);
    juce::ValueTree extras ("OrvanePreset");
    extras.appendChild (lowerCase, nullptr);
    rig.manager.config.loadExtras (extras, nullptr);

    EXPECT_EQ (rig.tables.framesOf (2).samples, userFrames (5, 11, "").samples);
    EXPECT_EQ (rig.tables.framesOf (2).name, "Incoming");
    EXPECT_EQ (rig.tree.state.getChildWithName ("LOADED_WAVETABLES").getChildWithProperty ("osc", 2)["name"].toString(), "Incoming");
    for (int s = 0; s < 2; ++s)
        EXPECT_EQ (rig.tables.framesOf (s).samples, userFrames (3 + s, s + 2, "").samples) << s;
}

// Extras that are no tree at all still put the pins, the recording and the
// order to their defaults, and keep the tables.
TEST_F (PresetConfig, MissingExtrasRestoreTheDefaults)
{
    putTablesInEverySlot();
    rig.pins.setCell (PinState::Set::A, 3, 4, 0.7f);
    rig.record (30);
    ASSERT_TRUE (rig.chain.orderFromString ("rv,dl,fl,ch,tr,ht"));

    rig.manager.config.loadExtras (juce::ValueTree(), nullptr);

    EXPECT_EQ (cellsOf (rig.pins), defaultCellsOf (rig.pins));
    EXPECT_EQ (rig.recorder.count.load(), 0);
    EXPECT_EQ (rig.chain.orderToString(), "ht,tr,ch,fl,dl,rv");
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE (rig.tables.hasUserTable (s)) << s;
}

// A user file never changes the player's setup, even when it lists it.
TEST_F (PresetConfig, UserFilesLeaveThePlayerSetupAlone)
{
    const std::pair<const char*, float> setup[] = { { "limiter", 0.0f }, { "live", 1.0f }, { "mpe", 1.0f }, { "mpeBendRange", 24.0f } };
    juce::String params;
    std::map<juce::String, std::uint32_t> before;
    for (const auto& [id, value] : setup)
    {
        rig.setPlain (id, value);
        before[id] = bitsOf (rig.raw (id));
        params << "<PARAM id=\"" << id << "\" value=\"" << (id == juce::String ("limiter") ? "1" : "0") << "\"/>";
    }

    loadUserFile ("<OrvanePreset version=\"1\">" + params + "<PARAM id=\"level\" value=\"-3\"/></OrvanePreset>");

    EXPECT_EQ (rig.raw ("level"), -3.0f);
    for (const auto& [id, bits] : before)
        EXPECT_EQ (bitsOf (rig.raw (id)), bits) << id;
}
