#include "brim/wavetable/BuiltinTables.h"
#include "orvane/WavetableOscillator.h"
#include "OscillatorReference.h"
#include "helpers/AllocationCounter.h"

#include "brim/fx/FractionalRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using orvane::EraShape;
using orvane::OscillatorSettings;
using orvane::TableReader;
using orvane::WavetableOscillator;

namespace
{
constexpr double fs = 48000.0;

struct WavetableOscillatorTest : ::testing::Test
{
    WavetableOscillatorTest()
    {
        osc.prepare (fs);
        osc.reset();
        settings.table = &table;
        settings.frequency = 440.0;
    }

    // Frequency of copy i over the last sample, from its phase step.
    double copyFrequency (int i, const double (&before)[WavetableOscillator::maxUnison]) const
    {
        double step = osc.core.phase[i] - before[i];
        if (step < 0.0)
            step += 1.0;
        return step * fs;
    }

    brim::wavetable::Wavetable table = testing_helpers::noiseTable (3);
    WavetableOscillator osc;
    OscillatorSettings settings;
};

// The literal sum of the copies at their phases, as one sample should read.
float referenceSample (const brim::wavetable::Wavetable& table, const double* phases, int copies, double fmOffset,
                       double levelFrequency, const OscillatorSettings& s)
{
    TableReader reader;
    reader.prepare (fs);
    const auto era = EraShape::fromEra (s.era);
    const auto level = reader.levelFor (levelFrequency, era.mipBias);
    float sum = 0.0f;
    for (int i = 0; i < copies; ++i)
        sum += testing_helpers::referenceRead (table, phases[i] + fmOffset, level.level, level.blend, s.position, era);
    if (copies > 1)
        sum /= std::sqrt (static_cast<float> (copies));
    return era.quantise (sum);
}
}

TEST_F (WavetableOscillatorTest, StartPlacesTheCopiesOnTheGoldenRatio)
{
    const double expected[] = { 0.0, 0.61803398875, 0.2360679775, 0.85410196625,
                                0.472135955, 0.09016994375, 0.7082039325, 0.32623792125 };
    osc.core.phase[3] = 0.1;
    osc.core.carry[2] = 0.5f;
    osc.core.last = 1.0f;
    osc.reset();
    for (int i = 0; i < WavetableOscillator::maxUnison; ++i)
    {
        EXPECT_NEAR (osc.core.phase[i], expected[i], 1.0e-10);
        EXPECT_EQ (osc.core.carry[i], 0.0f);
    }
    EXPECT_EQ (osc.core.last, 0.0f);
    EXPECT_EQ (osc.core.beforeLast, 0.0f);
    EXPECT_EQ (osc.core.lastFmOffset, 0.0);
    EXPECT_FALSE (osc.ready);
}

// Warp Off, era 0, one copy: the plain read at the frequency's level, phase
// advancing by f / fs; the output is kept in output.
TEST_F (WavetableOscillatorTest, PlainSingleCopy)
{
    for (double frequency : { 100.0, 440.0, 3000.0, 15000.0 })
    {
        osc.reset();
        settings.frequency = frequency;
        settings.position = 0.3f;
        for (int n = 0; n < 64; ++n)
        {
            const double phase = osc.core.phase[0];
            const float got = osc.nextSample (settings);
            ASSERT_NEAR (got, referenceSample (table, &phase, 1, 0.0, frequency, settings), 2.0e-5f);
            ASSERT_EQ (osc.output, got);
            ASSERT_NEAR (osc.core.phase[0], std::fmod (phase + frequency / fs, 1.0), 1.0e-12);
        }
        EXPECT_TRUE (osc.ready);
    }
}

TEST_F (WavetableOscillatorTest, TablePitchOffsetShiftsTheFrequency)
{
    table.pitchOffset = 12;
    double before[WavetableOscillator::maxUnison];
    std::memcpy (before, osc.core.phase, sizeof (before));
    osc.nextSample (settings);
    EXPECT_NEAR (copyFrequency (0, before), 880.0, 1.0e-6);
}

// Unison 3 at 20 cents: copies at -20, 0 and +20 cents, the sum divided by
// the square root of 3, the level chosen for the highest copy.
TEST_F (WavetableOscillatorTest, UnisonSpreadsTheCopies)
{
    settings.unison = 3;
    settings.detuneCents = 20.0f;

    for (int n = 0; n < 16; ++n)
    {
        double before[WavetableOscillator::maxUnison];
        std::memcpy (before, osc.core.phase, sizeof (before));

        const float got = osc.nextSample (settings);
        EXPECT_NEAR (got, referenceSample (table, before, 3, 0.0, 440.0 * std::exp2 (20.0 / 1200.0), settings), 2.0e-5f);

        EXPECT_NEAR (copyFrequency (0, before), 434.946, 1.0e-3);
        EXPECT_NEAR (copyFrequency (1, before), 440.000, 1.0e-3);
        EXPECT_NEAR (copyFrequency (2, before), 445.113, 1.0e-3);
        for (int i = 3; i < WavetableOscillator::maxUnison; ++i)
            EXPECT_EQ (osc.core.phase[i], before[i]) << "copy " << i << " is not playing";
    }
}

// One copy ignores the detune; eight copies spread evenly.
TEST_F (WavetableOscillatorTest, UnisonCounts)
{
    struct Row
    {
        int unison;
        float detune;
        std::vector<double> frequencies;
    };

    const Row rows[] = {
        { 1, 50.0f, { 440.0 } },
        { 0, 50.0f, { 440.0 } },
        { 2, 100.0f, { 440.0 * std::exp2 (-100.0 / 1200.0), 440.0 * std::exp2 (100.0 / 1200.0) } },
        { 8, 70.0f, { 440.0 * std::exp2 (-70.0 / 1200.0), 440.0 * std::exp2 (-50.0 / 1200.0), 440.0 * std::exp2 (-30.0 / 1200.0),
                      440.0 * std::exp2 (-10.0 / 1200.0), 440.0 * std::exp2 (10.0 / 1200.0), 440.0 * std::exp2 (30.0 / 1200.0),
                      440.0 * std::exp2 (50.0 / 1200.0), 440.0 * std::exp2 (70.0 / 1200.0) } },
        { 12, 70.0f, { 440.0 * std::exp2 (-70.0 / 1200.0), 440.0 * std::exp2 (-50.0 / 1200.0), 440.0 * std::exp2 (-30.0 / 1200.0),
                       440.0 * std::exp2 (-10.0 / 1200.0), 440.0 * std::exp2 (10.0 / 1200.0), 440.0 * std::exp2 (30.0 / 1200.0),
                       440.0 * std::exp2 (50.0 / 1200.0), 440.0 * std::exp2 (70.0 / 1200.0) } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.unison);
        osc.reset();
        settings.unison = row.unison;
        settings.detuneCents = row.detune;

        double before[WavetableOscillator::maxUnison];
        std::memcpy (before, osc.core.phase, sizeof (before));
        const float got = osc.nextSample (settings);

        const int copies = static_cast<int> (row.frequencies.size());
        for (int i = 0; i < copies; ++i)
            EXPECT_NEAR (copyFrequency (i, before), row.frequencies[static_cast<std::size_t> (i)], 1.0e-6);
        for (int i = copies; i < WavetableOscillator::maxUnison; ++i)
            EXPECT_EQ (osc.core.phase[i], before[i]);

        EXPECT_NEAR (got, referenceSample (table, before, copies, 0.0, row.frequencies.back(), settings), 2.0e-5f);
    }
}

// A detune that moves every sample (a matrix route on it), over every count
// and across a change of the table's pitch offset: each copy steps by exactly
// the direct formula, frequency x 2^(offset / 12) x 2^(position x cents / 1200)
// over the rate, bit for bit.
TEST_F (WavetableOscillatorTest, ModulatedDetuneStepsEveryCopyExactly)
{
    auto shifted = testing_helpers::noiseTable (3, 21);
    shifted.pitchOffset = -5;
    settings.frequency = 311.0;

    for (int unison = 1; unison <= WavetableOscillator::maxUnison; ++unison)
    {
        SCOPED_TRACE (unison);
        osc.reset();
        settings.unison = unison;
        for (int n = 0; n < 64; ++n)
        {
            settings.table = n < 32 ? &table : &shifted;
            settings.detuneCents = n % 9 == 4 ? 0.0f : 200.0f * static_cast<float> (n % 17) / 16.0f - 13.0f;

            double before[WavetableOscillator::maxUnison];
            std::memcpy (before, osc.core.phase, sizeof (before));
            osc.nextSample (settings);

            const double base = settings.frequency * std::exp2 (static_cast<double> (settings.table->pitchOffset) / 12.0) / fs;
            for (int i = 0; i < unison; ++i)
            {
                const double cents = static_cast<double> (settings.detuneCents);
                const double ratio = unison > 1 ? std::exp2 ((2.0 * i / (unison - 1) - 1.0) * cents / 1200.0) : 1.0;
                double expected = before[i] + base * ratio;
                if (expected >= 1.0)
                    expected -= 1.0;
                ASSERT_EQ (osc.core.phase[i], expected) << "sample " << n << ", copy " << i;
            }
        }
    }
}

// Changing the count keeps every copy's phase: the frozen ones resume where
// they stopped.
TEST_F (WavetableOscillatorTest, UnisonChangeKeepsPhases)
{
    settings.unison = 8;
    settings.detuneCents = 30.0f;
    for (int n = 0; n < 10; ++n)
        osc.nextSample (settings);

    double held[WavetableOscillator::maxUnison];
    std::memcpy (held, osc.core.phase, sizeof (held));

    settings.unison = 2;
    for (int n = 0; n < 10; ++n)
        osc.nextSample (settings);
    for (int i = 2; i < WavetableOscillator::maxUnison; ++i)
        EXPECT_EQ (osc.core.phase[i], held[i]);
    EXPECT_NE (osc.core.phase[0], held[0]);
}

// Era 1: frames snap to the nearer one, reads are drop-sample at 64-sample
// phase steps from level 1, and the output sits on a 2^-5 grid.
TEST_F (WavetableOscillatorTest, FullEra)
{
    settings.era = 1.0f;
    settings.position = 0.4f;       // 0.8 of the way from frame 0 to frame 1: snaps to frame 1
    settings.frequency = 1234.5;

    for (int n = 0; n < 200; ++n)
    {
        const double phase = osc.core.phase[0];
        const float got = osc.nextSample (settings);

        const int index = 64 * static_cast<int> (phase * 2048.0 / 64.0);
        const float levelZero = table.level (1, 0)[index];
        const float levelOne = table.level (1, 1)[index];
        const float read = levelZero + 1.0f * (levelOne - levelZero);
        ASSERT_EQ (got, std::round (32.0f * read) / 32.0f) << "sample " << n;
        ASSERT_EQ (got * 32.0f, std::round (got * 32.0f));
    }
}

// Era 0.3 and below reads cleanly enough to match the literal read; above it
// every part of the era shape takes effect in playback as in the reader.
TEST_F (WavetableOscillatorTest, EraFollowsTheReader)
{
    for (float era : { 0.12f, 0.3f, 0.4f, 0.55f, 0.7f, 0.9f })
    {
        SCOPED_TRACE (era);
        osc.reset();
        settings.era = era;
        settings.position = 0.61f;
        settings.unison = 2;
        settings.detuneCents = 15.0f;
        for (int n = 0; n < 32; ++n)
        {
            double before[WavetableOscillator::maxUnison];
            std::memcpy (before, osc.core.phase, sizeof (before));
            const float got = osc.nextSample (settings);
            const float want = referenceSample (table, before, 2, 0.0, 440.0 * std::exp2 (15.0 / 1200.0), settings);
            // At most one quantisation step apart where rounding lands on a half.
            ASSERT_NEAR (got, want, 2.0e-5f + 1.0f / EraShape::fromEra (era).quantiseSteps);
        }
    }
}

// FM from another oscillator: the read phase is offset by amount x input
// cycles; the level widens by the offset's change per sample in Hz. (The
// plain core; a warp at a clean era plays the 2x core, tested below.)
TEST_F (WavetableOscillatorTest, CrossFm)
{
    settings.warp = OscillatorSettings::fm;
    settings.warpAmount = 0.7f;

    double lastOffset = 0.0;
    for (int n = 0; n < 64; ++n)
    {
        settings.fmInput = std::sin (0.37f * static_cast<float> (n));
        const double offset = static_cast<double> (0.7f) * static_cast<double> (settings.fmInput);
        const double deviation = std::abs (fs * (offset - lastOffset));
        lastOffset = offset;

        const double phase = osc.core.phase[0];
        const float got = osc.core.next (settings, osc.reader);
        ASSERT_NEAR (got, referenceSample (table, &phase, 1, offset, deviation + 440.0, settings), 2.0e-5f) << n;
        ASSERT_NEAR (osc.core.phase[0], std::fmod (phase + 440.0 / fs, 1.0), 1.0e-12) << "FM moves the read, not the phase";
    }
}

// FM on itself: the modulator is the mean of its last two outputs.
TEST_F (WavetableOscillatorTest, SelfFm)
{
    settings.warp = OscillatorSettings::fm;
    settings.warpAmount = -0.45f;
    settings.fmSelf = true;
    settings.fmInput = 100.0f;      // ignored

    float last = 0.0f, beforeLast = 0.0f;
    double lastOffset = 0.0;
    bool moved = false;
    for (int n = 0; n < 64; ++n)
    {
        const double offset = static_cast<double> (-0.45f) * 0.5 * (static_cast<double> (last) + beforeLast);
        const double deviation = std::abs (fs * (offset - lastOffset));
        lastOffset = offset;

        const double phase = osc.core.phase[0];
        const float got = osc.core.next (settings, osc.reader);
        ASSERT_NEAR (got, referenceSample (table, &phase, 1, offset, deviation + 440.0, settings), 2.0e-5f) << n;
        moved = moved || offset != 0.0;
        beforeLast = last;
        last = got;
    }
    EXPECT_TRUE (moved);
}

// Without warp FM the input is ignored.
TEST_F (WavetableOscillatorTest, FmInputIgnoredWithoutFmWarp)
{
    WavetableOscillator other = osc;
    settings.fmInput = 0.9f;
    auto plain = settings;
    plain.fmInput = 0.0f;
    for (int n = 0; n < 32; ++n)
        ASSERT_EQ (osc.nextSample (settings), other.nextSample (plain));
}

TEST_F (WavetableOscillatorTest, PositionOneReadsTheLastFrameAlone)
{
    settings.position = 1.0f;
    settings.frequency = 100.0;     // level 2 blending to 3
    const auto level = osc.reader.levelFor (100.0, 0.0f);
    for (int n = 0; n < 32; ++n)
    {
        const double phase = osc.core.phase[0];
        const float got = osc.nextSample (settings);
        const double r = phase * 2048.0;
        const int i = static_cast<int> (r);
        const float t = static_cast<float> (r - i);
        auto cubic = [&] (int l)
        {
            const float* row = table.level (2, l);
            return brim::fx::catmullRom (row[(i - 1) & 2047], row[i], row[(i + 1) & 2047], row[(i + 2) & 2047], t);
        };
        const float a = cubic (level.level), b = cubic (level.level + 1);
        ASSERT_NEAR (got, a + level.blend * (b - a), 2.0e-5f);
    }
}

// Garbage settings play something finite and keep the phases in range.
TEST_F (WavetableOscillatorTest, BadSettingsAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    OscillatorSettings bad[6];
    for (auto& s : bad)
        s = settings;
    bad[0].frequency = std::numeric_limits<double>::quiet_NaN();
    bad[1].position = nan;
    bad[1].era = nan;
    bad[2].detuneCents = inf;
    bad[2].unison = 100;
    bad[3].warp = 99;
    bad[3].warpAmount = nan;
    bad[4].warp = OscillatorSettings::fm;
    bad[4].warpAmount = 1.0f;
    bad[4].fmInput = inf;
    bad[5].table = nullptr;
    bad[5].frequency = 1.0e30;
    bad[5].unison = -3;

    for (const auto& s : bad)
    {
        osc.reset();
        for (int n = 0; n < 64; ++n)
        {
            ASSERT_TRUE (std::isfinite (osc.nextSample (s)));
            for (double phase : osc.core.phase)
                ASSERT_TRUE (phase >= 0.0 && phase <= 1.0);
        }
    }

    osc.reset();
    EXPECT_EQ (osc.nextSample (bad[5]), 0.0f);
}

// A drawn cycle is the 512 plain reads of one cycle at the level of the
// given frequency, with the era applied, and it never writes past
// min(count, 512) points.
TEST_F (WavetableOscillatorTest, DrawCycleWritesOneCycleAtMost)
{
    settings.position = 0.45f;
    settings.era = 0.7f;

    for (int count : { 512, 100, 1, 0, -5, 600, 513 })
    {
        SCOPED_TRACE (count);
        constexpr float guard = 12345.0f;
        std::vector<float> points (700, guard);
        osc.drawCycle (settings, 100.0, points.data(), count);

        const int written = std::clamp (count, 0, 512);
        for (int i = 0; i < written; ++i)
        {
            const double phase = i / 512.0;
            ASSERT_NEAR (points[static_cast<std::size_t> (i)], referenceSample (table, &phase, 1, 0.0, 100.0, settings),
                         2.0e-5f + 1.0f / EraShape::fromEra (0.7f).quantiseSteps);
        }
        for (std::size_t i = static_cast<std::size_t> (written); i < points.size(); ++i)
            ASSERT_EQ (points[i], guard) << "point " << i;
    }
}

// Unison, detune and FM do not reach the drawing: one copy, no FM.
TEST_F (WavetableOscillatorTest, DrawCycleIsOneCopyWithoutFm)
{
    auto fancy = settings;
    fancy.unison = 5;
    fancy.detuneCents = 80.0f;
    fancy.warp = OscillatorSettings::fm;
    fancy.warpAmount = 1.0f;
    fancy.fmInput = 0.5f;

    float plain[512], drawn[512];
    osc.drawCycle (settings, 250.0, plain, 512);
    osc.drawCycle (fancy, 250.0, drawn, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (drawn[i], plain[i]);
}

TEST_F (WavetableOscillatorTest, DrawCycleLeavesTheStateAlone)
{
    settings.unison = 4;
    settings.detuneCents = 25.0f;
    settings.warp = OscillatorSettings::fm;
    settings.warpAmount = 0.3f;
    settings.fmSelf = true;
    for (int n = 0; n < 37; ++n)
        osc.nextSample (settings);

    const WavetableOscillator untouched = osc;
    float points[512];
    auto other = settings;
    other.era = 0.9f;
    other.unison = 8;
    osc.drawCycle (other, 5000.0, points, 512);
    osc.drawCycle (settings, 100.0, points, 512);

    EXPECT_EQ (std::memcmp (osc.core.phase, untouched.core.phase, sizeof (osc.core.phase)), 0);
    EXPECT_EQ (osc.core.last, untouched.core.last);
    EXPECT_EQ (osc.core.beforeLast, untouched.core.beforeLast);
    EXPECT_EQ (osc.core.lastFmOffset, untouched.core.lastFmOffset);
    EXPECT_EQ (osc.output, untouched.output);

    // And it plays on exactly as an oscillator that never drew.
    WavetableOscillator twin = untouched;
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ (osc.nextSample (settings), twin.nextSample (settings));
}

// Nothing on the audio thread's path touches the heap: every mode of the
// step, and drawing.
TEST_F (WavetableOscillatorTest, NoAllocation)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    OscillatorSettings modes[4] = { settings, settings, settings, settings };
    modes[1].unison = 8;
    modes[1].detuneCents = 200.0f;
    modes[2].warp = OscillatorSettings::fm;
    modes[2].warpAmount = 1.0f;
    modes[2].fmSelf = true;
    modes[3].era = 0.8f;
    modes[3].position = 0.5f;

    float points[512];
    testing_helpers::AllocationCounter counter;
    osc.prepare (96000.0);
    for (const auto& s : modes)
    {
        osc.reset();
        for (int n = 0; n < 256; ++n)
            osc.nextSample (s);
        osc.drawCycle (s, 100.0, points, 512);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

// A built-in table played through the oscillator sounds at the played pitch
// times its pitch offset: in a 0.1 s window (10 Hz bins) nearly all energy
// sits on the harmonics of that pitch.
TEST (WavetableOscillatorBuiltIns, PlaysAtPitch)
{
    struct Row
    {
        int table;
        double played, heard;
        int unison;
    };

    const Row rows[] = {
        { 0, 1000.0, 1000.0, 1 },       // "Basic"
        { 27, 500.0, 500.0, 1 },        // "Formant Scan", 16 frames
        { 33, 2000.0, 1000.0, 1 },      // "Tonewheel 888", an octave down
        { 0, 1000.0, 1000.0, 4 },       // no detune: the copies stack on one pitch
    };

    constexpr int length = 4800;
    const auto& tables = brim::wavetable::getWavetables();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.table);
        WavetableOscillator osc;
        osc.prepare (fs);
        osc.reset();

        OscillatorSettings s;
        s.table = &tables[static_cast<std::size_t> (row.table)];
        s.frequency = row.played;
        s.position = 0.5f;
        s.unison = row.unison;

        std::vector<double> x (length);
        for (auto& v : x)
            v = osc.nextSample (s);

        double onHarmonics = 0.0, total = 0.0;
        const int harmonicStep = static_cast<int> (row.heard / 10.0);
        for (int bin = 1; bin < length / 2; ++bin)
        {
            double re = 0.0, im = 0.0;
            for (int n = 0; n < length; ++n)
            {
                const double a = 2.0 * juce::MathConstants<double>::pi * bin * n / length;
                re += x[static_cast<std::size_t> (n)] * std::cos (a);
                im += x[static_cast<std::size_t> (n)] * std::sin (a);
            }
            const double energy = re * re + im * im;
            total += energy;
            if (bin % harmonicStep == 0)
                onHarmonics += energy;
        }
        EXPECT_GT (total, 0.0);
        EXPECT_GT (onHarmonics / total, 0.999);
    }
}

// What the oscillator keeps between samples (rows, levels, the copies'
// spread, the era's shape) follows every change mid-note: each sample is the
// literal read of the settings it was given. The tables are swapped, one of
// them rebuilt where the freed one stood, as the user-table store replaces a
// table while the voice plays.
TEST_F (WavetableOscillatorTest, KeptStateFollowsEveryChange)
{
    std::optional<brim::wavetable::Wavetable> held (testing_helpers::noiseTable (3, 11));
    const auto other = testing_helpers::noiseTable (5, 12);

    struct Change
    {
        int at;
        void (*apply) (OscillatorSettings&, std::optional<brim::wavetable::Wavetable>&,
                       const brim::wavetable::Wavetable&);
    };

    const Change changes[] = {
        { 20, [] (auto& s, auto&, auto& o) { s.table = &o; } },
        { 40, [] (auto& s, auto& slot, auto&) { s.table = &*slot; } },
        { 60, [] (auto& s, auto&, auto&) { s.position = 0.9f; } },
        { 80, [] (auto& s, auto&, auto&) { s.frequency = 3000.0; } },
        { 100, [] (auto& s, auto&, auto&) { s.era = 0.2f; } },
        { 120, [] (auto& s, auto&, auto&) { s.unison = 4; s.detuneCents = 40.0f; } },
        { 140, [] (auto& s, auto&, auto&) { s.detuneCents = 90.0f; } },
        { 160, [] (auto& s, auto&, auto&) { s.unison = 2; } },
        { 180, [] (auto& s, auto& slot, auto&) { slot->pitchOffset = 7; s.table = &*slot; } },
        { 200, [] (auto& s, auto& slot, auto&)
          {
              // Freed and built again in the same place, with other samples.
              slot.reset();
              slot.emplace (testing_helpers::noiseTable (3, 13));
              s.table = &*slot;
          } },
        { 220, [] (auto& s, auto& slot, auto&)
          {
              slot.reset();
              slot.emplace (testing_helpers::noiseTable (2, 14));
              s.table = &*slot;
          } },
        { 240, [] (auto& s, auto&, auto&) { s.era = 0.0f; s.frequency = 90.0; } },
        { 260, [] (auto& s, auto&, auto&) { s.table = nullptr; } },
        { 280, [] (auto& s, auto& slot, auto&) { s.table = &*slot; s.position = 0.0f; } },
    };

    settings.table = &*held;
    settings.position = 0.25f;
    std::size_t next = 0;
    for (int n = 0; n < 300; ++n)
    {
        if (next < std::size (changes) && changes[next].at == n)
            changes[next++].apply (settings, held, other);

        double before[WavetableOscillator::maxUnison];
        std::memcpy (before, osc.core.phase, sizeof (before));
        const float got = osc.nextSample (settings);

        const int copies = std::clamp (settings.unison, 1, WavetableOscillator::maxUnison);
        if (settings.table == nullptr)
        {
            ASSERT_EQ (got, 0.0f) << n;
            continue;
        }
        const double f0 = settings.frequency * std::exp2 (settings.table->pitchOffset / 12.0);
        const double top = copies > 1 ? f0 * std::exp2 (settings.detuneCents / 1200.0) : f0;
        ASSERT_NEAR (got, referenceSample (*settings.table, before, copies, 0.0, top, settings), 2.0e-5f) << n;
        ASSERT_NEAR (osc.core.phase[copies - 1], std::fmod (before[copies - 1] + top / fs, 1.0), 1.0e-9) << n;
    }
}

// The copies' phases step two to a register: each playing copy moves by
// exactly frequency x 2^(offset / 12) x its ratio over the rate and wraps once
// (down from 1, up from below 0), bit for bit as one copy alone would; the
// copies beyond the count, odd counts' spare lane included, stay put.
TEST_F (WavetableOscillatorTest, PhasesStepExactlyEitherWay)
{
    table.pitchOffset = 3;
    for (double frequency : { 440.0, -440.0, 23990.0, -23990.0, 0.0, -0.0, 1.0e-3 })
        for (int unison : { 1, 2, 3, 5, 8 })
        {
            SCOPED_TRACE (testing::Message() << frequency << " Hz, unison " << unison);
            osc.reset();
            settings.frequency = frequency;
            settings.unison = unison;
            settings.detuneCents = 37.0f;
            for (int n = 0; n < 200; ++n)
            {
                double before[WavetableOscillator::maxUnison];
                std::memcpy (before, osc.core.phase, sizeof (before));
                osc.nextSample (settings);

                const double base = frequency * std::exp2 (3.0 / 12.0) / fs;
                for (int i = 0; i < WavetableOscillator::maxUnison; ++i)
                {
                    if (i >= unison)
                    {
                        ASSERT_EQ (std::memcmp (&osc.core.phase[i], &before[i], sizeof (double)), 0) << "copy " << i;
                        continue;
                    }
                    const double ratio = unison > 1 ? std::exp2 ((2.0 * i / (unison - 1) - 1.0) * 37.0 / 1200.0) : 1.0;
                    double expected = before[i] + base * ratio;
                    if (expected >= 1.0)
                        expected -= 1.0;
                    else if (expected < 0.0)
                        expected += 1.0;
                    ASSERT_EQ (std::memcmp (&osc.core.phase[i], &expected, sizeof (double)), 0)
                        << "sample " << n << ", copy " << i << ": " << osc.core.phase[i] << " against " << expected;
                }
            }
        }
}
