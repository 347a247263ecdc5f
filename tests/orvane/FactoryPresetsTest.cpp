/*
 * Checks the factory preset table from orvane::factoryPresets and what loading each preset does to
 * a PresetRig, which holds a processor, pin state, preset manager, tables, recorder and effect
 * chain. The table tests count categories, values and pins straight from the data. The load tests
 * scramble parameters and pins first, load, then compare every parameter and every pin cell
 * against the table or the defaults. Floats are compared by bit pattern, and pin grids are
 * flattened into one vector in a fixed order so expected and actual can be compared in one step.
 */
#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <set>

using brim::matrix::PinState;
using testing_helpers::PresetRig;

namespace
{
// Two floats match here only if they are the very same float, so 0.0f and -0.0f differ although ==
// treats them as equal.
std::uint32_t bitsOf (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

// TableShape checks that this returns the same object on every call.
const std::vector<brim::presets::Preset>& list()
{
    return orvane::factoryPresets();
}

// Linear search that returns the first index with that name, or -1 when no preset has it;
// TableShape proves names are unique.
int indexOf (const juce::String& name)
{
    for (std::size_t i = 0; i < list().size(); ++i)
        if (list()[i].name == name)
            return static_cast<int> (i);
    return -1;
}

// One pin as a preset stores it: source and destination names, and the depth read from its "value"
// property.
struct PinDepth
{
    juce::String src, dst;
    float depth;
};

// The pins of one set of a preset's "MATRIX" tree, in the order they were made.
std::vector<PinDepth> pinsOf (const brim::presets::Preset& preset, const char* set)
{
    std::vector<PinDepth> result;
    // A preset with no MATRIX child, or no such set, gives an invalid tree whose iteration yields
    // nothing, so the result is empty.
    for (const auto& pin : preset.extras.getChildWithName (PinState::treeType).getChildWithName (set))
        result.push_back ({ pin["src"].toString(), pin["dst"].toString(), static_cast<float> (static_cast<double> (pin["value"])) });
    return result;
}

// Every cell of both sets as the pin state holds it.
std::vector<float> cellsOf (const PinState& pins)
{
    // Layout is set A then set B, each source-major, so cell (s, d) of set B sits at
    // sourceCount*destinationCount + s*destinationCount + d.
    std::vector<float> cells;
    for (auto set : { PinState::Set::A, PinState::Set::B })
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d)
                cells.push_back (pins.cell (set, s, d));
    return cells;
}

// Same layout as cellsOf; defaultOf takes no set, so both halves hold the same defaults.
std::vector<float> defaultCellsOf (const PinState& pins)
{
    std::vector<float> cells;
    for (int set = 0; set < 2; ++set)
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d)
                cells.push_back (pins.defaultOf (s, d));
    return cells;
}

// Moves every pin of both sets that a preset could touch away from its default.
void scramblePins (PinState& pins)
{
    // Writes 0.123f at destinations 0, 3, 6 and so on for every source in both sets; a load must
    // overwrite these for the later whole-grid comparisons to pass.
    for (auto set : { PinState::Set::A, PinState::Set::B })
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); d += 3)
                pins.setCell (set, s, d, 0.123f);
}

// The player's setup parameters: no factory preset may set them, and loads are expected to leave
// them alone.
bool isPlayerSetup (const juce::String& id)
{
    return id == "limiter" || id == "live" || id == "mpe" || id == "mpeBendRange";
}
}

TEST (FactoryPresets, TableShape)
{
    // ASSERT so that the indexing of the last preset, 26, below stays in range.
    ASSERT_EQ (list().size(), 27u);
    EXPECT_EQ (&orvane::factoryPresets(), &list());   // built once

    EXPECT_EQ (list().front().name, "Init");
    EXPECT_EQ (list().front().category, "init");
    EXPECT_EQ (list()[26].name, "Follower Waves");

    std::map<juce::String, int> perCategory;
    std::set<juce::String> names;
    // values counts every (id, value) pair, pinsA the set-A pins, and split the pins whose depth
    // differs between sets.
    std::size_t values = 0, pinsA = 0, split = 0;
    std::vector<juce::String> presetsWithSplitPins;

    for (const auto& preset : list())
    {
        ++perCategory[preset.category];
        EXPECT_TRUE (names.insert (preset.name).second) << preset.name;
        values += preset.values.size();

        std::set<juce::String> ids;
        for (const auto& [id, value] : preset.values)
        {
            EXPECT_TRUE (ids.insert (id).second) << preset.name << " sets " << id << " twice";
            // A table id holding 32 would point at a user table, which a factory preset must not
            // rely on.
            EXPECT_TRUE (! id.endsWith ("table") || value != 32.0f) << preset.name << " selects a user table";
            EXPECT_FALSE (isPlayerSetup (id)) << preset.name;
        }

        // Extras: no order, a "MATRIX" exactly when there are pins.
        const auto a = pinsOf (preset, "A");
        const auto b = pinsOf (preset, "B");
        EXPECT_TRUE (preset.extras.hasType (brim::presets::extrasType));
        EXPECT_FALSE (preset.extras.hasProperty (brim::presets::fxOrderProperty)) << preset.name;
        // The extras tree has a single child, the MATRIX tree, when there are pins, and no
        // children otherwise.
        EXPECT_EQ (preset.extras.getNumChildren(), a.empty() ? 0 : 1) << preset.name;
        // Stops here on a mismatch so that b can be indexed with a's indices below.
        ASSERT_EQ (a.size(), b.size()) << preset.name;

        pinsA += a.size();
        bool differs = false;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            // Pins are paired by position: both sets list the same source and destination in the
            // same order, and only the depth may differ.
            EXPECT_TRUE (a[i].src == b[i].src && a[i].dst == b[i].dst) << preset.name;
            if (bitsOf (a[i].depth) != bitsOf (b[i].depth))
            {
                ++split;
                differs = true;
            }
        }
        if (differs)
            presetsWithSplitPins.push_back (preset.name);
    }

    const std::map<juce::String, int> expectedCounts { { "init", 1 }, { "pads", 8 }, { "keys", 5 }, { "leads", 3 },
                                                       { "basses", 3 }, { "organs", 2 }, { "rhythmic", 3 }, { "textures", 2 } };
    EXPECT_EQ (perCategory, expectedCounts);

    EXPECT_EQ (values, 453u);
    EXPECT_EQ (pinsA, 54u);   // 48 pins the same in both sets, 6 that differ
    EXPECT_EQ (split, 6u);
    // Names appear in table order.
    EXPECT_EQ (presetsWithSplitPins, (std::vector<juce::String> { "Vector Drift", "Morph Through Time" }));
}

TEST (FactoryPresets, LevelsStayQuietButForTheCrushedBass)
{
    // Every level lies in [-20.4, -4.9] except "Crushed Bass", which must hold exactly 3.3f.
    for (const auto& preset : list())
        for (const auto& [id, value] : preset.values)
            if (id == "level")
            {
                if (preset.name == "Crushed Bass")
                    EXPECT_EQ (bitsOf (value), bitsOf (3.3f));
                else
                    EXPECT_TRUE (value >= -20.4f && value <= -4.9f) << preset.name << " " << value;
            }
}

// Each preset, loaded over a scrambled instrument, leaves exactly its own
// values (the very floats of the table) and its own pins, every other preset
// parameter at its exact default, and prints nothing.
TEST (FactoryPresets, EveryPresetLoadsExactly)
{
    PresetRig rig;
    // A fresh processor with the same layout; its raw values are the defaults each parameter the
    // preset leaves out must return to.
    testing_helpers::TestProcessor reference { OrvaneProcessor::createParameterLayout() };

    for (int index = 0; index < static_cast<int> (list().size()); ++index)
    {
        const auto& preset = list()[static_cast<std::size_t> (index)];
        SCOPED_TRACE (preset.name);

        // Every parameter, player setup included, is moved to normalised 0.61, so a parameter the
        // load fails to reset shows up as a mismatch.
        for (auto* parameter : rig.processor.getParameters())
            parameter->setValueNotifyingHost (0.61f);
        scramblePins (rig.pins);

        // Anything the load prints to stderr fails the test.
        const auto lines = testing_helpers::stderrLinesOf ([&] { rig.manager.loadPreset (index); });
        EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        EXPECT_EQ (rig.manager.currentIndex, index);
        EXPECT_EQ (rig.manager.currentName, preset.name);
        EXPECT_EQ (rig.manager.currentCategory, preset.category);

        std::map<juce::String, float> stored;
        for (const auto& [id, value] : preset.values)
            stored[id] = value;

        for (auto* parameter : rig.processor.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
            // The player's setup is kept by a load, so it still reads the scrambled value and is
            // not checked.
            if (isPlayerSetup (id))
                continue;
            const auto it = stored.find (id);
            // The table's own float when the preset sets this id, else the reference default.
            const auto expected = it != stored.end() ? it->second : reference.tree.getRawParameterValue (id)->load();
            EXPECT_EQ (bitsOf (rig.raw (id)), bitsOf (expected)) << id << " reads " << rig.raw (id) << ", not " << expected;
        }

        // Every pin lands on its cell in its set; every other cell is at its default.
        auto expectedCells = defaultCellsOf (rig.pins);
        // Offset of set B in the flattened grid.
        const auto cellsPerSet = static_cast<std::size_t> (rig.pins.sourceCount() * rig.pins.destinationCount());
        for (const auto& [set, offset] : { std::pair { "A", std::size_t { 0 } }, std::pair { "B", cellsPerSet } })
            for (const auto& pin : pinsOf (preset, set))
            {
                const auto s = rig.layout->findSource (pin.src);
                const auto d = rig.layout->findDestination (pin.dst);
                // Stops this preset if a pin names an unknown source or destination, which would
                // give a negative index below.
                ASSERT_TRUE (s >= 0 && d >= 0) << pin.src << " -> " << pin.dst;
                EXPECT_FALSE (rig.pins.isBlank (s, d)) << pin.src << " -> " << pin.dst;
                // With 10 destinations, a set-B pin at s = 2, d = 3 lands at cellsPerSet + 23.
                expectedCells[offset + static_cast<std::size_t> (s * rig.pins.destinationCount() + d)] = pin.depth;
            }
        EXPECT_EQ (cellsOf (rig.pins), expectedCells);
    }
}

TEST (FactoryPresets, SpotValues)
{
    PresetRig rig;
    const struct
    {
        const char* preset;
        const char* id;
        float value;
    } cases[] = {
        { "Crushed Bass", "level", 3.3f },
        { "Sync Pluck Echoes", "dlPitch", 12.0f },
        { "Glass Horizon", "f1cutoff", 4200.0f },
        { "Comb Noise Pad", "f1res", 0.93f },
        { "Lo Range Motion", "osc3loRate", 0.13f },
        { "Stepped Sequence", "env2offDiv", 6.0f },
    };

    for (const auto& c : cases)
    {
        // Each case loads its preset over whatever the previous case left.
        rig.manager.loadPreset (indexOf (c.preset));
        EXPECT_EQ (bitsOf (rig.raw (c.id)), bitsOf (c.value)) << c.preset << " " << c.id;
    }
}

TEST (FactoryPresets, PinSetsDifferOnlyWhereThePresetSplitsThem)
{
    PresetRig rig;
    for (int index = 0; index < static_cast<int> (list().size()); ++index)
    {
        rig.manager.loadPreset (index);
        const auto name = list()[static_cast<std::size_t> (index)].name;
        bool differs = false;
        for (int s = 0; s < rig.pins.sourceCount(); ++s)
            for (int d = 0; d < rig.pins.destinationCount(); ++d)
                differs = differs || rig.pins.cell (PinState::Set::A, s, d) != rig.pins.cell (PinState::Set::B, s, d);
        // Exactly the two presets TableShape found with split pins.
        EXPECT_EQ (differs, name == "Vector Drift" || name == "Morph Through Time") << name;
    }
}

// A preset without pins puts the pins to their defaults, whatever they were.
TEST (FactoryPresets, PinlessPresetsRestoreTheDefaultPins)
{
    PresetRig rig;
    // Each round first loads "Morph Through Time", whose sets differ, then scrambles, so the
    // pinless preset starts from non-default cells in both sets.
    for (const auto* name : { "Init", "Combo Organ", "Harmonic Pulse" })
    {
        rig.manager.loadPreset (indexOf ("Morph Through Time"));
        scramblePins (rig.pins);
        rig.manager.loadPreset (indexOf (name));
        EXPECT_EQ (cellsOf (rig.pins), defaultCellsOf (rig.pins)) << name;
    }
}

// "Init" sets no value: everything returns to its default but the user's
// tables and the player's setup.
TEST (FactoryPresets, InitResetsTheSoundButKeepsTablesAndSetup)
{
    PresetRig rig;
    // Gives the recorder content so that Init can be seen clearing it: count 0 and an invalid tree
    // afterwards.
    rig.record (40);
    ASSERT_TRUE (rig.recorder.toValueTree().isValid());
    // The reverse of the order Init must restore, "ht,tr,ch,fl,dl,rv".
    ASSERT_TRUE (rig.chain.orderFromString ("rv,dl,fl,ch,tr,ht"));
    for (int slot = 0; slot < 3; ++slot)
        rig.tables.set (slot, testing_helpers::userFrames (4 + slot, slot + 1, "user " + juce::String (slot)), true);
    // Points oscillator 2 at a user table, which Init must move off.
    rig.setPlain ("osc2table", 32.0f);

    const std::pair<const char*, float> setup[] = { { "limiter", 0.0f }, { "live", 1.0f }, { "mpe", 1.0f }, { "mpeBendRange", 24.0f } };
    std::map<juce::String, float> before;
    for (const auto& [id, value] : setup)
    {
        rig.setPlain (id, value);
        // Raw values as the parameters hold them after setPlain, to be matched bit for bit after
        // Init.
        before[id] = rig.raw (id);
    }

    // Loading another preset first means Init is checked against a changed sound and not the rig's
    // starting state.
    rig.manager.loadPreset (indexOf ("Glass Horizon"));
    // Index 0 is "Init".
    rig.manager.loadPreset (0);

    EXPECT_EQ (rig.recorder.count.load(), 0);
    EXPECT_FALSE (rig.recorder.toValueTree().isValid());
    EXPECT_EQ (rig.chain.orderToString(), "ht,tr,ch,fl,dl,rv");
    EXPECT_EQ (cellsOf (rig.pins), defaultCellsOf (rig.pins));
    EXPECT_NE (rig.raw ("osc2table"), 32.0f);
    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_TRUE (rig.tables.hasUserTable (slot)) << slot;
        EXPECT_EQ (rig.tables.framesOf (slot).samples, testing_helpers::userFrames (4 + slot, slot + 1, "").samples) << slot;
    }
    for (const auto& [id, value] : before)
        EXPECT_EQ (bitsOf (rig.raw (id)), bitsOf (value)) << id;
}

// Index 27 is the first user preset, after the whole factory list.
TEST (FactoryPresets, UserPresetsFollowTheFactoryList)
{
    // The folder is emptied before and after so that files from other runs cannot change the
    // count.
    const auto folder = brim::presets::userPresetFolder ("Orvane QN-5");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("A Mine.orvane").replaceWithText ("<OrvanePreset version=\"1\" category=\"keys\"/>"));

    PresetRig rig;
    // 27 factory presets plus the one user file.
    EXPECT_EQ (rig.manager.getNumPresets(), 28);
    EXPECT_EQ (rig.manager.getPresetName (26), "Follower Waves");
    EXPECT_TRUE (rig.manager.isFactoryPreset (26));
    EXPECT_EQ (rig.manager.getPresetName (27), "A Mine");
    EXPECT_FALSE (rig.manager.isFactoryPreset (27));
    EXPECT_EQ (rig.manager.getPresetCategory (27), "keys");
    // Building the rig leaves "Init" as the current preset.
    EXPECT_EQ (rig.manager.currentName, "Init");
    EXPECT_EQ (rig.manager.currentCategory, "init");

    folder.deleteRecursively();
}
