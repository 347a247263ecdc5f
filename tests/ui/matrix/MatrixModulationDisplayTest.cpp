/*
 * Tests MatrixModulationDisplay, which finds LabelledKnobs under a root component, pairs each
 * knob's parameter with the layout destinations that show it, and on each timer tick turns the
 * readout's slots into ring positions on each knob's tracker. The fixture builds four float
 * parameters, a three-destination layout, a ModulationDisplay readout over that layout, and one
 * knob per id, all inside a group under root. One of those ids, "missing", has no parameter. Tests
 * call connect first, write a destination's slot with set, and advance with tick, which also
 * checks that each callback asks the readout for fresh ranges exactly once.
 */
#include "ui/matrix/MatrixModulationDisplay.h"

#include "helpers/AllocationCounter.h"
#include "helpers/TestProcessor.h"
#include "ui/LabelledKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using brim::matrix::KnobDisplay;
using Entry = ui::MatrixModulationDisplay::Connected;

// Casts a raw number to KnobDisplay so cases can name display kinds by value.
KnobDisplay kind (int k)
{
    return static_cast<KnobDisplay> (k);
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> knobParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> p;
    // Each parameter's id doubles as its name; the current values 1000, 0.2 and 0 are what the
    // conversion cases start from.
    const auto add = [&p] (const char* id, juce::NormalisableRange<float> range, float value)
    { p.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, range, value)); };
    // Range 20..20000 with skew 0.25; expected positions go through convertTo0to1, so the skew is
    // part of every cut comparison.
    add ("cut", { 20.0f, 20000.0f, 0.0f, 0.25f }, 1000.0f);
    add ("amp", { 0.0f, 1.0f }, 0.2f);
    add ("gain", { -60.0f, 12.0f }, 0.0f);
    add ("other", { 0.0f, 1.0f }, 0.5f);
    return p;
}

brim::matrix::Destination destination (const char* id, std::vector<brim::matrix::KnobShown> knobs)
{
    brim::matrix::Destination d;
    d.id = id;
    d.name = id;
    d.shortName = id;
    d.knobs = std::move (knobs);
    return d;
}

brim::matrix::Layout knobLayout()
{
    brim::matrix::Layout layout;
    layout.sources.push_back ({ "src", "Source", 0, false });
    // d1 gives cut a kind-0 display and d2 names "missing", which no parameter has; the first test
    // shows that neither becomes a connection.
    layout.destinations = {
        destination ("d0", { { "cut", KnobDisplay::Octaves, 5.0f } }),
        destination ("d1", { { "amp", KnobDisplay::Add, 2.0f }, { "cut", kind (0), 1.0f } }),
        destination ("d2", { { "gain", KnobDisplay::Decibels, 1.0f }, { "cut", KnobDisplay::Add, 1.0f }, { "missing", KnobDisplay::Add, 1.0f } }),
    };
    return layout;
}

struct MatrixRings : ::testing::Test
{
    MatrixRings()
    {
        for (const auto* id : { "cut", "amp", "gain", "other", "missing" })
        {
            knobs.push_back (std::make_unique<ui::LabelledKnob> (processor.tree, id, id, ""));
            group.addAndMakeVisible (*knobs.back());
        }
        root.addAndMakeVisible (group);
    }

    ui::LabelledKnob& knob (int i) { return *knobs[(size_t) i]; }
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.tree.getParameter (id); }
    // Maps a plain value to the parameter's 0..1 position, the scale valueFor answers in.
    float position (const char* id, float plain) { return parameter (id).convertTo0to1 (plain); }

    // Writes destination d's readout slot: the reading, its min and max, whether the destination
    // is routed (active) and whether it was written in the latest block (fresh).
    void set (int d, bool active, bool fresh, float value, float min, float max)
    {
        auto& slot = readout.slots[(size_t) d];
        slot.value = value;
        slot.min = min;
        slot.max = max;
        slot.active = active;
        slot.fresh = fresh;
    }

    // One tick, checking that it asks the engine for fresh ranges once.
    void tick()
    {
        const auto before = readout.resetRequests.load();
        display.timerCallback();
        EXPECT_EQ (readout.resetRequests.load(), before + 1);
    }

    testing_helpers::TestProcessor processor { knobParameters() };
    brim::matrix::Layout layout = knobLayout();
    brim::matrix::ModulationDisplay readout { layout };
    ui::MatrixModulationDisplay display { readout };
    juce::Component root, group;
    std::vector<std::unique_ptr<ui::LabelledKnob>> knobs;
};

TEST_F (MatrixRings, ConnectsEveryKnobSomeDestinationShowsInOrder)
{
    display.connect (root, processor.tree);

    const struct
    {
        int knob, destination;
        KnobDisplay display;
        float amount;
    } expected[] = {
        { 0, 0, KnobDisplay::Octaves, 5.0f },
        { 0, 2, KnobDisplay::Add, 1.0f },
        { 1, 1, KnobDisplay::Add, 2.0f },
        { 2, 2, KnobDisplay::Decibels, 1.0f },
    };
    // Order runs by knob, then by destination: cut on d0 and d2, amp on d1, gain on d2. d1's
    // kind-0 cut, d2's "missing", and the knobs for other and missing yield no entries.
    ASSERT_EQ (display.connected.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = display.connected[i];
        const auto& x = expected[i];
        SCOPED_TRACE (i);
        EXPECT_EQ (e.knob, &knob (x.knob).knob);
        EXPECT_EQ (e.knobId, knob (x.knob).paramId);
        EXPECT_EQ (e.parameter, processor.tree.getParameter (knob (x.knob).paramId));
        EXPECT_EQ (e.destination, x.destination);
        EXPECT_EQ (e.display, x.display);
        EXPECT_EQ (e.amount, x.amount);
        // shown stays false until a tick puts a ring on the knob.
        EXPECT_FALSE (e.shown);
    }
}

TEST_F (MatrixRings, ConvertsOutputsToKnobPositions)
{
    // Worked from the current values. Kind 2 at amount 5 gives 1000 × 2^(5 × 0.2) = 2000 Hz and
    // clamps at 20000. Kind 3 scales, 1000 × 0.5 = 500. Kind 4 at 0.5 gives 20·log10(0.5), about
    // −6.02 dB, and sends 0 or less to the range start −60. Kind 1 at amount 2 adds: 0.2 + 2 × 0.5
    // = 1.2, clamped to 1, and 0.2 − 0.1 = 0.1. Kind 0 leaves 0.2.
    const struct
    {
        const char* id;
        int display;
        float amount, x, plain;
    } cases[] = {
        { "cut", 2, 5.0f, 0.2f, 2000.0f },       // one octave up
        { "cut", 2, 5.0f, 1.0e6f, 20000.0f },    // clamped at the end of travel
        { "cut", 3, 1.0f, 1.0f, 1000.0f },       // a factor of 1 leaves it
        { "cut", 3, 1.0f, 0.5f, 500.0f },
        { "gain", 4, 1.0f, 0.0f, -60.0f },       // silence: the start of the range
        { "gain", 4, 1.0f, 0.5f, 20.0f * std::log10 (0.5f) },
        { "gain", 4, 1.0f, -1.0f, -60.0f },
        { "amp", 1, 2.0f, 0.5f, 1.0f },          // 0.2 + 1 clamps to 1
        { "amp", 1, 2.0f, -0.05f, 0.1f },
        { "amp", 5, 1.0f, 0.5f, 0.3f },
        { "amp", 0, 1.0f, 0.5f, 0.2f },          // no conversion
        { "amp", 3, 1.0f, std::numeric_limits<float>::infinity(), 1.0f },
    };
    for (const auto& c : cases)
    {
        // Entry fields in order: knob (not needed by valueFor), parameter, destination, knob id,
        // display kind, amount, shown.
        Entry e { nullptr, &parameter (c.id), 0, c.id, kind (c.display), c.amount, false };
        EXPECT_NEAR (display.valueFor (e, c.x), position (c.id, c.plain), 1.0e-5f) << c.id << " kind " << c.display << " x " << c.x;
    }
}

TEST_F (MatrixRings, ZeroTimesInfinityStaysOnTheScale)
{
    // Octaves from a value of 0 by an infinite output is 0 × infinity in plain arithmetic, which
    // is NaN; the test requires a finite 0 instead.
    parameter ("amp").setValueNotifyingHost (0.0f);
    Entry e { nullptr, &parameter ("amp"), 0, "amp", KnobDisplay::Octaves, 1.0f, false };
    const auto v = display.valueFor (e, std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isfinite (v));
    EXPECT_FLOAT_EQ (v, 0.0f);
}

TEST_F (MatrixRings, TicksFollowTheReadout)
{
    display.connect (root, processor.tree);
    // connected[2] is amp on d1 in the order checked above, so slot 1 drives this ring.
    auto& tracker = knob (1).knob.tracker; // "amp" on d1, amount 2
    auto& entry = display.connected[2];
    Entry probe = entry;
    // Expected positions go through valueFor on a copy of the entry, so these checks cover what
    // reaches the tracker and not the conversion itself.
    const auto at = [&] (float x) { return display.valueFor (probe, x); };

    // Fresh and active: a reading, min and max in order whatever the sign.
    set (1, true, true, 0.1f, 0.2f, -0.05f);
    // min 0.2 and max -0.05 arrive swapped, yet the tracker's min and max come out ordered.
    tick();
    EXPECT_TRUE (tracker.hasValue);
    EXPECT_FLOAT_EQ (tracker.value, at (0.1f));
    EXPECT_FLOAT_EQ (tracker.min, at (-0.05f));
    EXPECT_FLOAT_EQ (tracker.max, at (0.2f));
    EXPECT_TRUE (entry.shown);

    // The same version keeps the history; a new version starts it afresh.
    set (1, true, true, 0.15f, 0.1f, 0.15f);
    tick();
    // Same version, so the second reading joins the history and the count is 2.
    EXPECT_EQ (tracker.count, 2);
    readout.version.fetch_add (1);
    tick();
    // After the version bump the history restarts, so min comes from the new slot's 0.1 and not
    // from the earlier -0.05.
    EXPECT_EQ (tracker.count, 1);
    EXPECT_FLOAT_EQ (tracker.min, at (0.1f));

    // A page out of sight keeps its ring as it was.
    group.setVisible (false);
    set (1, true, true, 0.3f, 0.3f, 0.3f);
    tick();
    // With the group hidden the 0.3 reading is ignored and the tracker keeps 0.15.
    EXPECT_FLOAT_EQ (tracker.value, at (0.15f));
    EXPECT_TRUE (entry.shown);
    group.setVisible (true);
    tick();
    EXPECT_FLOAT_EQ (tracker.value, at (0.3f));

    // Not written in the latest block: the ring goes.
    set (1, true, false, 0.3f, 0.3f, 0.3f);
    // Active but not fresh clears the ring.
    tick();
    EXPECT_FALSE (tracker.hasValue);
    EXPECT_FALSE (entry.shown);

    // Back, then the last route removed: gone, even on a hidden page.
    set (1, true, true, 0.3f, 0.3f, 0.3f);
    tick();
    EXPECT_TRUE (tracker.hasValue);
    group.setVisible (false);
    set (1, false, true, 0.3f, 0.3f, 0.3f);
    // Inactive clears the ring even while hidden, and the next tick keeps it cleared.
    tick();
    EXPECT_FALSE (tracker.hasValue);
    EXPECT_FALSE (entry.shown);
    tick();
    EXPECT_FALSE (entry.shown);
}

TEST_F (MatrixRings, UnusableReadoutsShowNoRing)
{
    display.connect (root, processor.tree);
    auto& tracker = knob (1).knob.tracker;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Each row is value, min and max with one NaN or infinity among them.
    const float bad[][3] = { { nan, 0.0f, 0.0f }, { 0.0f, nan, 0.1f }, { 0.0f, 0.0f, inf }, { -inf, 0.0f, 0.0f } };

    for (const auto& b : bad)
    {
        // A good reading first, so each bad one is seen clearing a ring that was there.
        set (1, true, true, 0.1f, 0.1f, 0.1f);
        tick();
        ASSERT_TRUE (tracker.hasValue);
        set (1, true, true, b[0], b[1], b[2]);
        tick();
        EXPECT_FALSE (tracker.hasValue);
        // Clearing must not leave NaN behind in value.
        EXPECT_FALSE (std::isnan (tracker.value));
    }
}

TEST_F (MatrixRings, AKnobNoDestinationShowsNeverGetsARing)
{
    display.connect (root, processor.tree);
    // Every slot active and fresh with finite values; only knobs linked to some destination should
    // light up.
    for (int d = 0; d < (int) readout.slots.size(); ++d)
        set (d, true, true, 0.5f, 0.0f, 1.0f);
    tick();
    EXPECT_TRUE (knob (0).knob.tracker.hasValue);
    // Knob 3 is other, which no destination names; knob 4 is missing, which has no parameter.
    EXPECT_FALSE (knob (3).knob.tracker.hasValue);
    EXPECT_FALSE (knob (4).knob.tracker.hasValue);
}

TEST_F (MatrixRings, TicksAllocateNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    display.connect (root, processor.tree);
    // One tick before the counter starts, so only later ticks are counted.
    display.timerCallback();

    testing_helpers::AllocationCounter counter;
    for (int i = 0; i < 40; ++i)
    {
        const auto x = 0.01f * (float) i;
        // Inactive on every 7th tick, stale on every 5th, a version bump every 9th and hidden
        // every 11th, with min -x and max 2x; no tick through any of these paths may allocate.
        for (int d = 0; d < 3; ++d)
            set (d, i % 7 != 6, i % 5 != 4, x, -x, x * 2.0f);
        if (i % 9 == 0)
            readout.version.fetch_add (1);
        group.setVisible (i % 11 != 10);
        display.timerCallback();
    }
    EXPECT_EQ (counter.allocations(), 0u);
}
}
