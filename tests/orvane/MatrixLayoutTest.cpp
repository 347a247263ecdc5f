/*
 * Tests check the instrument's modulation matrix layout: first the 22 instrument-only destinations
 * with their names, sections, kinds and knob rings, then the combined layout of 23 sources and 93
 * destinations that makeMatrixLayout builds. The InstrumentMatrix fixture builds the instrument's
 * parameter tree and attaches envelope-mode dimming to the layout. Changing an envelope's mode
 * parameter through setMode therefore changes which cells the layout reports as dimmed. The
 * remaining tests walk every source-destination cell to check blank reasons and default amounts,
 * and check that these callbacks answer without touching the heap.
 */
#include "brim/envelope/MatrixDimming.h"
#include "orvane/MatrixLayout.h"
#include "orvane/OrvaneProcessor.h"
#include "helpers/AllocationCounter.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

using namespace brim::matrix;

namespace
{
using KD = KnobDisplay;

// One expected knob ring, compared field by field with a destination's knobs: the parameter it is
// drawn on, how it is displayed and its amount.
struct Knob
{
    const char* id;
    KnobDisplay display;
    float amount;
};

// The instrument's layout with dimming attached to the instrument's own
// parameter tree.
struct InstrumentMatrix : ::testing::Test
{
    // Members are built in declaration order (processor, tree, layout) before this body runs, so
    // dimming is attached to a finished layout and a finished tree.
    InstrumentMatrix()
    {
        brim::envelope::attachMatrixDimming (*layout, tree);
    }

    // Sets the raw mode of envelope n through its "env<n>mode" parameter. For example, setMode (1,
    // 2) converts 2 into the parameter's 0..1 range and notifies the host, so the attached dimming
    // sees the change.
    void setMode (int envelope, int mode)
    {
        auto* parameter = tree.getParameter ("env" + juce::String (envelope) + "mode");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (mode)));
    }

    // The processor gets an empty parameter list; the tree below builds the instrument's
    // parameters from createParameterLayout.
    testing_helpers::TestProcessor processor { std::vector<std::unique_ptr<juce::RangedAudioParameter>> {} };
    juce::AudioProcessorValueTreeState tree { processor, nullptr, "OrvaneQN5", OrvaneProcessor::createParameterLayout() };
    std::unique_ptr<Layout> layout = orvane::makeMatrixLayout();
};

// These are references to the shared blank texts, which BlankCells compares with each cell's
// reason by value.
const juce::String& effectsText = family::effectsBlankText();
const juce::String& followerText = family::followerBlankText();
}

// Checks orvane::matrixDestinations row by row against the expected table. Every row is in group
// 0, the four pitch rows carry no knob, and the detune rings use an amount of 100.
TEST (OrvaneMatrixDestinations, AllTwentyTwo)
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* shortName;
        const char* section;
        DestinationKind kind;
        std::initializer_list<Knob> knobs;
    };

    const auto linear = DestinationKind::Linear, multiplicative = DestinationKind::Multiplicative;
    const Row expected[] {
        { "pitch", "Pitch (all)", "Pitch", "ALL", linear, {} },
        { "era", "Era (all)", "Era", "ALL", linear, { { "eraOffset", KD::Add, 1.0f } } },
        { "osc1pitch", "Osc 1 Pitch", "Pitch", "OSC 1", linear, {} },
        { "osc1pos", "Osc 1 Position", "Position", "OSC 1", linear, { { "osc1position", KD::Add, 1.0f } } },
        { "osc1warp", "Osc 1 Warp", "Warp", "OSC 1", linear, { { "osc1warpAmt", KD::Add, 1.0f } } },
        { "osc1era", "Osc 1 Era", "Era", "OSC 1", linear, { { "osc1era", KD::Add, 1.0f } } },
        { "osc1level", "Osc 1 Level", "Level", "OSC 1", multiplicative, { { "osc1level", KD::Decibels, 1.0f } } },
        { "osc1detune", "Osc 1 Unison Detune", "Detune", "OSC 1", linear, { { "osc1detune", KD::Add, 100.0f } } },
        { "osc2pitch", "Osc 2 Pitch", "Pitch", "OSC 2", linear, {} },
        { "osc2pos", "Osc 2 Position", "Position", "OSC 2", linear, { { "osc2position", KD::Add, 1.0f } } },
        { "osc2warp", "Osc 2 Warp", "Warp", "OSC 2", linear, { { "osc2warpAmt", KD::Add, 1.0f } } },
        { "osc2era", "Osc 2 Era", "Era", "OSC 2", linear, { { "osc2era", KD::Add, 1.0f } } },
        { "osc2level", "Osc 2 Level", "Level", "OSC 2", multiplicative, { { "osc2level", KD::Decibels, 1.0f } } },
        { "osc2detune", "Osc 2 Unison Detune", "Detune", "OSC 2", linear, { { "osc2detune", KD::Add, 100.0f } } },
        { "osc3pitch", "Osc 3 Pitch", "Pitch", "OSC 3", linear, {} },
        { "osc3pos", "Osc 3 Position", "Position", "OSC 3", linear, { { "osc3position", KD::Add, 1.0f } } },
        { "osc3warp", "Osc 3 Warp", "Warp", "OSC 3", linear, { { "osc3warpAmt", KD::Add, 1.0f } } },
        { "osc3era", "Osc 3 Era", "Era", "OSC 3", linear, { { "osc3era", KD::Add, 1.0f } } },
        { "osc3level", "Osc 3 Level", "Level", "OSC 3", multiplicative, { { "osc3level", KD::Decibels, 1.0f } } },
        { "osc3detune", "Osc 3 Unison Detune", "Detune", "OSC 3", linear, { { "osc3detune", KD::Add, 100.0f } } },
        { "noiselevel", "Noise Level", "Level", "NOISE", multiplicative, { { "noiseLevel", KD::Decibels, 1.0f } } },
        { "noisecolour", "Noise Colour", "Colour", "NOISE", linear, { { "noiseColour", KD::Add, 1.0f } } },
    };

    // Asserting the size first stops the loop from indexing past either array.
    const auto destinations = orvane::matrixDestinations();
    ASSERT_EQ (destinations.size(), std::size (expected));
    for (std::size_t i = 0; i < destinations.size(); ++i)
    {
        const auto& d = destinations[i];
        const auto& row = expected[i];
        EXPECT_EQ (d.id, row.id) << i;
        EXPECT_EQ (d.name, row.name) << row.id;
        EXPECT_EQ (d.shortName, row.shortName) << row.id;
        EXPECT_EQ (d.section, row.section) << row.id;
        EXPECT_EQ (d.group, 0) << row.id;
        EXPECT_EQ (d.kind, kindOf (row.kind)) << row.id;
        ASSERT_EQ (d.knobs.size(), row.knobs.size()) << row.id;
        // An initializer_list has no index operator, so k walks the destination's knobs in step
        // with the row's list.
        std::size_t k = 0;
        for (const auto& knob : row.knobs)
        {
            EXPECT_EQ (d.knobs[k].knobParamId, knob.id) << row.id;
            EXPECT_EQ (d.knobs[k].display, knob.display) << row.id;
            EXPECT_EQ (d.knobs[k].amount, knob.amount) << row.id;
            ++k;
        }
    }
}

// Pins the combined order: 23 sources ending with slide, and 93 destinations. The first 22
// destinations and the first 3 sources form the product's own part (productDestinations,
// productSources).
TEST_F (InstrumentMatrix, CombinedOrder)
{
    const char* sourceIds[] { "osc1", "osc2", "osc3", "noise", "ext", "env1", "env2", "env3", "env4", "fol1", "fol2", "fol3",
                              "joyx", "joyy", "vel", "wheel", "at", "key", "macro1", "macro2", "macro3", "macro4", "slide" };
    ASSERT_EQ (layout->sourceCount(), 23);
    for (int s = 0; s < 23; ++s)
        EXPECT_EQ (layout->sources[static_cast<std::size_t> (s)].id, sourceIds[s]) << s;
    for (int s = 0; s < 3; ++s)
    {
        const auto& osc = layout->sources[static_cast<std::size_t> (s)];
        EXPECT_EQ (osc.name, "Osc " + juce::String (s + 1));
        EXPECT_EQ (osc.kind, kindOf (SourceKind::Oscillator));
        EXPECT_TRUE (osc.bipolar);
    }
    EXPECT_EQ (layout->sources[22].name, "Slide (CC 74)");

    ASSERT_EQ (layout->destinationCount(), 93);
    EXPECT_EQ (layout->productSources, 3);
    EXPECT_EQ (layout->productDestinations, 22);

    struct Spot
    {
        int index;
        const char* id;
    };
    const Spot spots[] {
        { 0, "pitch" }, { 8, "osc2pitch" }, { 13, "osc2detune" }, { 21, "noisecolour" }, { 22, "f1cutoff" },
        { 33, "level" }, { 34, "pan" }, { 35, "env1delay" }, { 37, "env1hold" }, { 42, "env1level" },
        { 43, "env2delay" }, { 66, "env4level" }, { 67, "fol1attack" }, { 72, "fol3release" }, { 73, "glide" },
        { 74, "morph" }, { 75, "htdepth" }, { 92, "rvshimmer" },
    };
    for (const auto& spot : spots)
        EXPECT_EQ (layout->destinations[static_cast<std::size_t> (spot.index)].id, spot.id);
    EXPECT_EQ (layout->destinations[37].shortName, "Hold/On");

    // Counts destinations per kind. The assert keeps each kind inside 0..2 before it indexes the
    // array, and 9 + 31 + 53 = 93 covers every column.
    int kinds[3] {};
    for (const auto& d : layout->destinations)
    {
        ASSERT_TRUE (d.kind >= 0 && d.kind <= 2) << d.id;
        ++kinds[d.kind];
    }
    EXPECT_EQ (kinds[kindOf (DestinationKind::Multiplicative)], 9);
    EXPECT_EQ (kinds[kindOf (DestinationKind::Time)], 31);
    EXPECT_EQ (kinds[kindOf (DestinationKind::Linear)], 53);
}

// Stored matrices name their cells by these identifiers: every one of them,
// in the combined order, exactly as written.
TEST_F (InstrumentMatrix, EveryDestinationIdentifierInOrder)
{
    const char* expected[] {
        "pitch", "era",
        "osc1pitch", "osc1pos", "osc1warp", "osc1era", "osc1level", "osc1detune",
        "osc2pitch", "osc2pos", "osc2warp", "osc2era", "osc2level", "osc2detune",
        "osc3pitch", "osc3pos", "osc3warp", "osc3era", "osc3level", "osc3detune",
        "noiselevel", "noisecolour",
        "f1cutoff", "f1res", "f1drive", "f1morph", "f2cutoff", "f2res", "f2drive", "f2morph",
        "fbalance", "fera", "extfilter", "level", "pan",
        "env1delay", "env1attack", "env1hold", "env1decay", "env1sustain", "env1release", "env1off", "env1level",
        "env2delay", "env2attack", "env2hold", "env2decay", "env2sustain", "env2release", "env2off", "env2level",
        "env3delay", "env3attack", "env3hold", "env3decay", "env3sustain", "env3release", "env3off", "env3level",
        "env4delay", "env4attack", "env4hold", "env4decay", "env4sustain", "env4release", "env4off", "env4level",
        "fol1attack", "fol1release", "fol2attack", "fol2release", "fol3attack", "fol3release",
        "glide", "morph",
        "htdepth", "htrate", "trdepth", "trrate", "chamount", "chmix",
        "fldepth", "flrate", "flfeedback", "flmix",
        "dlfeedback", "dlmix", "dltransform", "dlprism",
        "rvsize", "rvdecay", "rvmix", "rvshimmer",
    };

    // Asserting the count first guards the indexed loop below.
    ASSERT_EQ (layout->destinationCount(), static_cast<int> (std::size (expected)));
    for (std::size_t d = 0; d < std::size (expected); ++d)
        EXPECT_EQ (layout->destinations[d].id, expected[d]) << d;
}

TEST_F (InstrumentMatrix, Pages)
{
    EXPECT_EQ (layout->pageNames, juce::StringArray ({ "OSCILLATORS", "FILTERS & AMP", "MODULATORS", "FX & PERFORM" }));

    // The pages split the 93 columns without gaps: 0+22 = 22, 22+13 = 35, 35+38 = 73, and 73+20 =
    // 93. iota fills each page with consecutive indices, for example 22..34 for the second page.
    const int first[] { 0, 22, 35, 73 }, count[] { 22, 13, 38, 20 };
    for (std::size_t page = 0; page < 4; ++page)
    {
        std::vector<std::int32_t> expected (static_cast<std::size_t> (count[page]));
        std::iota (expected.begin(), expected.end(), first[page]);
        EXPECT_EQ (layout->pageColumns[page], expected) << page;
    }
}

// Checks every cell's blank reason. A per-voice source is blank on the effects columns 75..92 (18
// of them) and on the follower timings 67..72 (6 of them); every other cell has an empty reason.
TEST_F (InstrumentMatrix, BlankCells)
{
    // Per-voice sources: oscillators, noise, envelopes, velocity, aftertouch,
    // keytrack, slide.
    const std::set<int> perVoice { 0, 1, 2, 3, 5, 6, 7, 8, 14, 16, 17, 22 };

    int effects = 0, followers = 0, usable = 0;
    for (int s = 0; s < 23; ++s)
        for (int d = 0; d < 93; ++d)
        {
            const auto reason = layout->blankReasonOf (s, d);
            const bool voice = perVoice.count (s) > 0;
            // The effects test comes first, so columns 73 (glide) and 74 (morph), which sit
            // between the two ranges, stay usable.
            const auto& expected = voice && d >= 75 ? effectsText
                                 : voice && d >= 67 && d <= 72 ? followerText
                                                               : juce::String();
            EXPECT_EQ (reason, expected) << layout->sources[static_cast<std::size_t> (s)].id << " -> "
                                         << layout->destinations[static_cast<std::size_t> (d)].id;
            // Each comparison adds 1 or 0, counting cells by reason.
            effects += reason == effectsText;
            followers += reason == followerText;
            usable += reason.isEmpty();
        }

    // With 12 per-voice sources this gives 216 effects cells and 72 follower cells, 288 in all.
    // That leaves 23 × 93 − 288 = 2139 − 288 = 1851 usable cells.
    EXPECT_EQ (effects, 12 * 18);
    EXPECT_EQ (followers, 12 * 6);
    EXPECT_EQ (effects + followers, 288);
    EXPECT_EQ (usable, 1851);

    EXPECT_EQ (effectsText, "the effects are shared by all notes: only Ext In, the followers, the joystick, "
                            "the mod wheel and the macros can reach them");
    EXPECT_EQ (followerText, "a follower is shared by all notes: only Ext In, the followers, the joystick, "
                             "the mod wheel and the macros can set its timing");

    struct Case
    {
        int s, d;
        const juce::String& reason;
    };
    // Case keeps a reference to its reason, so this empty string is declared before the array that
    // refers to it.
    const juce::String none;
    const Case cases[] {
        { 0, 75, effectsText },     // osc1 -> htdepth
        { 4, 75, none },            // ext -> htdepth
        { 5, 67, followerText },    // env1 -> fol1attack
        { 22, 92, effectsText },    // slide is per voice
        { 15, 92, none },           // the mod wheel is global
        { 14, 73, none },           // glide is per voice
        { 14, 74, none },           // so is the morph
    };
    for (const auto& c : cases)
        EXPECT_EQ (layout->blankReasonOf (c.s, c.d), c.reason) << c.s << " -> " << c.d;
}

// Only column 33 (level) starts at 1 for env1 (row 5) and velocity (row 14); every other cell
// defaults to 0.
TEST_F (InstrumentMatrix, DefaultCells)
{
    for (int s = 0; s < 23; ++s)
        for (int d = 0; d < 93; ++d)
        {
            const bool pinned = d == 33 && (s == 5 || s == 14);   // env1 and vel -> level
            EXPECT_EQ (layout->defaultOf (s, d), pinned ? 1.0f : 0.0f) << s << " -> " << d;
        }
}

// Every ring is drawn on a knob the instrument has.
TEST_F (InstrumentMatrix, KnobsNameHostParameters)
{
    // Walks every ring and checks that its parameter id resolves in the instrument's tree.
    int knobs = 0;
    for (const auto& d : layout->destinations)
        for (const auto& knob : d.knobs)
        {
            EXPECT_NE (tree.getParameter (knob.knobParamId), nullptr) << d.id << " on " << knob.knobParamId;
            ++knobs;
        }
    // One per destination but the four pitches, plus the chorus amount's,
    // delay transform's and reverb decay's further knobs.
    EXPECT_EQ (knobs, 93 - 4 + 1 + 2 + 2);
}

// Destinations 35..42 are envelope 1's stages in order: delay, attack, hold, decay, sustain,
// release, off, level. Each case sets a mode and checks which of these eight columns row 0 reports
// as dimmed. The dimming version is pinned to exact values before and after the mode changes.
TEST_F (InstrumentMatrix, DimmingFollowsTheEnvelopeModes)
{
    // Envelope 1 starts as the amplitude ADSR, the others as trapezoids.
    EXPECT_EQ (layout->currentDimmingVersion(), 1389);

    struct Case
    {
        int mode;
        std::initializer_list<int> dimmed;   // stages of envelope 1
    };
    const Case cases[] {
        { 2, { 35, 37, 41 } },   // ADSR: delay, hold, off
        { 5, { 35, 39, 40 } },   // Trapezoid: delay, sustain, release
        { 0, { 35, 37, 39, 40, 41 } },
    };
    for (const auto& c : cases)
    {
        setMode (1, c.mode);
        for (int d = 35; d <= 42; ++d)
            EXPECT_EQ (layout->isDimmed (0, d), std::find (c.dimmed.begin(), c.dimmed.end(), d) != c.dimmed.end())
                << "mode " << c.mode << " " << layout->destinations[static_cast<std::size_t> (d)].id;
    }
    // This puts envelope 1 back to ADSR, so the version checked next differs from the start only
    // by envelope 4's change.
    setMode (1, 2);

    setMode (4, 0);   // env4 becomes "AD"
    EXPECT_EQ (layout->currentDimmingVersion(), 1384);
    // Envelope 4's level sits at 66, so its delay is at 66 − 7 = 59 and its release is at 59 + 5 =
    // 64.
    EXPECT_TRUE (layout->isDimmed (0, 66 - 7 + 5));   // env4release
    // The amp level (33) and the first follower's attack (67) are not envelope stages and stay
    // undimmed.
    EXPECT_FALSE (layout->isDimmed (0, 33));
    EXPECT_FALSE (layout->isDimmed (0, 67));
}

// The route list consults the callbacks from the audio thread when it is
// rebuilt: answering, blank texts included, touches no heap.
TEST_F (InstrumentMatrix, CallbacksDoNotAllocate)
{
    // This skips the test on builds where allocations cannot be counted.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    int blanks = 0, dimmed = 0;
    float defaults = 0.0f;
    std::int64_t versions = 0;

    // The counter counts from its construction, so every callback call in the loops and the
    // version read fall inside the count.
    testing_helpers::AllocationCounter counter;
    for (int s = 0; s < 23; ++s)
        for (int d = 0; d < 93; ++d)
        {
            blanks += layout->blankReasonOf (s, d).isNotEmpty();
            dimmed += layout->isDimmed (s, d);
            defaults += layout->defaultOf (s, d);
        }
    versions += layout->currentDimmingVersion();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);

    EXPECT_EQ (blanks, 288);
    // Dimming here depends only on the column: each of the 23 rows sees the same 3 + 9 = 12 dimmed
    // columns, giving 276 dimmed cells.
    EXPECT_EQ (dimmed, 23 * (3 + 3 * 3));   // ADSR dims three stages, each trapezoid three
    // The sum matches the two cells pinned to 1 in DefaultCells.
    EXPECT_EQ (defaults, 2.0f);
    // With no mode changed, the version is the fixture's starting value.
    EXPECT_EQ (versions, 1389);
}
