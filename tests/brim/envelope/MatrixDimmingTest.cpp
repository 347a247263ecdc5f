/*
 * Checks that the matrix layout dims the destination columns of envelope stages that an envelope's
 * current mode does not use, reading each envelope's mode live from the processor's parameter
 * tree. The fixture builds four "envNmode" choice parameters and a family layout, then attaches
 * dimming to that layout and tree. Each test stores raw mode values and queries isDimmed or
 * currentDimmingVersion. The tests cover the per-mode table of used stages, that no column outside
 * the stage block dims, how out-of-range and NaN modes are handled, and that the version number
 * tells all 6^4 mode combinations apart.
 */
#include "brim/envelope/EnvelopeParameters.h"
#include "brim/envelope/MatrixDimming.h"
#include "brim/params/Builder.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

using namespace brim;

namespace
{
// The tests store these enumerator values directly as raw mode values, so AD is 0 and Trapezoid is
// 5, and the table below depends on that order.
enum Mode { AD, ASR, ADSR, AHDSR, DADSR, Trapezoid };

// The four mode choices alone, on a layout with one destination of the
// instrument's own in front of the family's, so stage k of envelope n is
// column 1 + 13 + 8 n + k.
struct MatrixDimmingTest : ::testing::Test
{
    MatrixDimmingTest()
        : processor (modeParameters()),
          layout (matrix::family::makeLayout ({}, { { "tone", "Tone", "Tone", "VOICE", 0, 0, {} } }, "VOICE"))
    {
        // This runs in the body because both members must exist first: processor is declared
        // before layout, so its tree is built before dimming reads it.
        envelope::attachMatrixDimming (layout, processor.tree);
    }

    static std::vector<std::unique_ptr<juce::RangedAudioParameter>> modeParameters()
    {
        params::Builder builder;
        for (int n = 1; n <= 4; ++n)
            builder.addChoice ("env" + juce::String (n) + "mode", "Mode", envelope::modeNames(), 2);
        return std::move (builder.params);
    }

    void setMode (int envelope, float value)
    {
        // Writes the atomic raw value directly rather than going through the parameter's
        // normalised setter, so values that no choice holds, such as 7 or NaN, reach the dimming
        // unchanged.
        processor.tree.getRawParameterValue ("env" + juce::String (envelope + 1) + "mode")->store (value);
    }

    // For example, envelope 2 (zero-based), stage 3 (decay) gives 1 + 13 + 16 + 3 = 33.
    static int stageColumn (int envelope, int stage) { return 1 + 13 + 8 * envelope + stage; }

    testing_helpers::TestProcessor processor;
    matrix::Layout layout;
};
}

TEST_F (MatrixDimmingTest, StagesTheModeDoesNotUseAreDimmed)
{
    // Per stage, the modes that use it.
    struct Row
    {
        const char* stage;
        std::initializer_list<Mode> usedIn;
    };
    // Rows follow stage order within an envelope's eight columns, so row k is column stageColumn
    // (n, k).
    const Row stages[] {
        { "delay", { DADSR } },
        { "attack", { AD, ASR, ADSR, AHDSR, DADSR, Trapezoid } },
        { "hold", { AHDSR, Trapezoid } },
        { "decay", { AD, ADSR, AHDSR, DADSR, Trapezoid } },
        { "sustain", { ADSR, AHDSR, DADSR } },
        { "release", { ASR, ADSR, AHDSR, DADSR } },
        { "off", { Trapezoid } },
        { "level", { AD, ASR, ADSR, AHDSR, DADSR, Trapezoid } },
    };

    for (int n = 0; n < 4; ++n)
        for (int mode = AD; mode <= Trapezoid; ++mode)
        {
            // The other envelopes sit in the mode that dims most, so a leak
            // from a neighbour would show.
            for (int other = 0; other < 4; ++other)
                setMode (other, other == n ? static_cast<float> (mode) : static_cast<float> (AD));

            for (int stage = 0; stage < 8; ++stage)
            {
                const auto& used = stages[stage].usedIn;
                // A stage should be dimmed exactly when the current mode is missing from its list;
                // for example, hold under ADSR is dimmed and hold under AHDSR is not.
                const bool expectDimmed = std::find (used.begin(), used.end(), mode) == used.end();
                const int d = stageColumn (n, stage);
                // Guards the column arithmetic: if the layout order shifted, the dimming checks
                // below would silently test some other destination.
                ASSERT_EQ (layout.destinations[static_cast<std::size_t> (d)].id,
                           "env" + juce::String (n + 1) + stages[stage].stage);
                EXPECT_EQ (layout.isDimmed (0, d), expectDimmed) << "env" << n + 1 << " " << stages[stage].stage << " mode " << mode;
                // Source 17 is arbitrary; any row must give the same answer as row 0.
                EXPECT_EQ (layout.isDimmed (17, d), expectDimmed) << "the source does not matter";
            }
        }
}

TEST_F (MatrixDimmingTest, OnlyEnvelopeStagesAreEverDimmed)
{
    // AD dims the most stages, so any non-stage column that dims at all would show up here.
    for (int n = 0; n < 4; ++n)
        setMode (n, AD);

    for (int d = 0; d < layout.destinationCount(); ++d)
    {
        // The stage block runs from column 14 (envelope 1, delay) to column 45 (envelope 4,
        // level).
        const bool stage = d >= stageColumn (0, 0) && d <= stageColumn (3, 7);
        EXPECT_TRUE (stage || ! layout.isDimmed (3, d)) << layout.destinations[static_cast<std::size_t> (d)].id;
    }

    // Indices outside the layout must answer false rather than read past the destinations.
    EXPECT_FALSE (layout.isDimmed (0, -1));
    EXPECT_FALSE (layout.isDimmed (0, 10000));
}

// Mode values no choice holds: dimming clamps them to the six modes, the
// version takes them as they are, and NaN reads as "AD" in both.
TEST_F (MatrixDimmingTest, OutOfRangeModes)
{
    struct Case
    {
        float value;
        Mode dimsAs;
        int inVersion;
    };
    const Case cases[] {
        { 7.0f, Trapezoid, 7 },
        { 5.9f, Trapezoid, 5 },
        { 1.9f, ASR, 1 },
        { -0.5f, AD, 0 },
        { -3.0f, AD, -3 },
        { 1.0e30f, Trapezoid, 1000000 },
        { std::numeric_limits<float>::quiet_NaN(), AD, 0 },
    };

    for (const auto& c : cases)
    {
        for (int n = 0; n < 4; ++n)
            setMode (n, c.dimsAs);
        // Baseline: envelope 3's dimming with its mode set to exactly dimsAs, recorded before the
        // odd value is stored, so the comparison does not restate the stage table.
        bool expected[8];
        for (int stage = 0; stage < 8; ++stage)
            expected[stage] = layout.isDimmed (0, stageColumn (2, stage));

        setMode (2, c.value);
        for (int stage = 0; stage < 8; ++stage)
            EXPECT_EQ (layout.isDimmed (0, stageColumn (2, stage)), expected[stage]) << c.value << " stage " << stage;

        // The neighbours get distinct known modes so that envelope 3's digit can be read out of
        // the packed version.
        setMode (0, 1.0f);
        setMode (1, 2.0f);
        setMode (3, 4.0f);
        // The version packs the four modes in steps of 8 (env1 × 512 + env2 × 64 + env3 × 8 +
        // env4). With inVersion 7 it is 512 + 128 + 56 + 4 = 700; with -3 it is 620. The version
        // keeps the truncated value rather than the clamped one, up to the 1000000 the table
        // expects for 1e30.
        EXPECT_EQ (layout.currentDimmingVersion(), 1 * 512 + 2 * 64 + c.inVersion * 8 + 4) << c.value;
    }
}

TEST_F (MatrixDimmingTest, VersionTellsEveryCombinationApart)
{
    std::set<std::int64_t> seen;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 6; ++c)
                for (int d = 0; d < 6; ++d)
                {
                    setMode (0, static_cast<float> (a));
                    setMode (1, static_cast<float> (b));
                    setMode (2, static_cast<float> (c));
                    setMode (3, static_cast<float> (d));
                    seen.insert (layout.currentDimmingVersion());
                }
    // 1296 combinations must give 1296 distinct versions, so a change to any envelope's mode
    // changes the version.
    EXPECT_EQ (seen.size(), 6u * 6u * 6u * 6u);
}
