#include "brim/wavetable/BuiltinTables.h"
#include "orvane/WavetableOscillator.h"
#include "OscillatorReference.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using orvane::EraShape;
using orvane::OscillatorSettings;
using orvane::TableReader;
using orvane::WavetableOscillator;

namespace
{
constexpr double fs = 48000.0;
constexpr double twoPi = 6.283185307179586;

// One frame holding a sine at every level: nothing in it can alias, so any
// energy off the harmonics comes from the warps' jumps.
brim::wavetable::Wavetable sineTable()
{
    brim::wavetable::Wavetable table ("sine", 1);
    for (int l = 0; l < brim::wavetable::Wavetable::levels; ++l)
    {
        float* row = table.level (0, l);
        for (int i = 0; i <= 2048; ++i)
            row[i] = static_cast<float> (std::sin (twoPi * i / 2048.0));
    }
    return table;
}

struct WarpTest : ::testing::Test
{
    WarpTest()
    {
        osc.prepare (fs);
        osc.reset();
        settings.table = &noise;
        settings.frequency = 440.0;
    }

    brim::wavetable::Wavetable noise = testing_helpers::noiseTable (3);
    brim::wavetable::Wavetable sine = sineTable();
    WavetableOscillator osc;
    OscillatorSettings settings;
};

// Energy below 20 kHz away from the harmonics of a fundamental (aliases),
// from a Blackman-Harris windowed spectrum of 32768 samples at 48 kHz: bins
// within 12 Hz of a harmonic do not count.
double aliasEnergy (const std::vector<float>& x, double fundamental)
{
    constexpr int order = 15, size = 1 << order;
    std::vector<float> data (2 * size, 0.0f);
    for (int n = 0; n < size; ++n)
    {
        const double w = twoPi * n / size;
        const double window = 0.35875 - 0.48829 * std::cos (w) + 0.14128 * std::cos (2 * w) - 0.01168 * std::cos (3 * w);
        data[static_cast<std::size_t> (n)] = static_cast<float> (window * x[static_cast<std::size_t> (n)]);
    }
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    double energy = 0.0;
    for (int bin = 1; bin < size / 2; ++bin)
    {
        const double f = bin * fs / size;
        const double nearest = fundamental * std::round (f / fundamental);
        if (f < 20000.0 && std::abs (f - nearest) > 12.0)
            energy += static_cast<double> (data[static_cast<std::size_t> (bin)]) * data[static_cast<std::size_t> (bin)];
    }
    return energy;
}
}

// Bend and Mirror at amount 0 play exactly the plain read (and Sync at 0 is
// a speed of 1): no bend, no fold, no correction, at any pitch.
TEST_F (WarpTest, AmountZeroIsThePlainRead)
{
    for (int warp : { OscillatorSettings::bend, OscillatorSettings::mirror, OscillatorSettings::sync })
        for (double frequency : { 80.0, 1234.0, 9000.0 })
        {
            SCOPED_TRACE (testing::Message() << "warp " << warp << " at " << frequency);
            WavetableOscillator::Core plain, warped;
            plain.start();
            warped.start();

            auto plainSettings = settings;
            plainSettings.frequency = frequency;
            plainSettings.position = 0.37f;
            auto warpSettings = plainSettings;
            warpSettings.warp = warp;
            warpSettings.warpAmount = 0.0f;

            for (int n = 0; n < 600; ++n)
            {
                ASSERT_EQ (warped.next (warpSettings, osc.reader), plain.next (plainSettings, osc.reader)) << n;
                ASSERT_EQ (warped.carry[0], 0.0f);
            }
        }
}

// Each copy reads at its own bent phase and at the level of its own bent
// speed (Mirror: the plain and the folded read at the levels of the top copy
// and twice it). Between jumps, with no correction owed, a sample is the
// literal sum of the copies' reads.
TEST_F (WarpTest, CopiesWarpOnTheirOwn)
{
    struct Row
    {
        int warp;
        float amount;
        float era;
        bool twice;
    };

    const Row rows[] = {
        { OscillatorSettings::sync, 0.37f, 0.0f, false },
        { OscillatorSettings::sync, -0.9f, 0.0f, true },
        { OscillatorSettings::bend, -0.45f, 0.0f, false },
        { OscillatorSettings::bend, 0.9f, 0.2f, true },
        { OscillatorSettings::bend, 0.0f, 0.0f, false },
        { OscillatorSettings::sync, 0.6f, 0.5f, false },
        { OscillatorSettings::mirror, 0.55f, 0.0f, false },
        { OscillatorSettings::mirror, -1.0f, 0.25f, true },
    };

    constexpr int copies = 3;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "warp " << row.warp << " amount " << row.amount << " era " << row.era);
        settings.warp = row.warp;
        settings.warpAmount = row.amount;
        settings.era = row.era;
        settings.unison = copies;
        settings.detuneCents = 30.0f;
        settings.position = 0.4f;
        settings.frequency = 700.0;

        const auto& reader = row.twice ? osc.reader2x : osc.reader;
        const auto era = EraShape::fromEra (row.era);
        const double share = std::abs (row.amount);
        double fc[copies];
        for (int i = 0; i < copies; ++i)
            fc[i] = 700.0 * std::exp2 ((i - 1) * 30.0 / 1200.0);

        auto literal = [&] (double x, TableReader::Level l)
        {
            return static_cast<double> (testing_helpers::referenceRead (noise, x, l.level, l.blend, 0.4f, era));
        };

        WavetableOscillator::Core core;
        core.start();
        int compared = 0;
        for (int n = 0; n < 400; ++n)
        {
            bool clean = true;
            double want = 0.0;
            for (int i = 0; i < copies; ++i)
            {
                const double x = core.phase[i];
                clean = clean && core.carry[i] == 0.0f && x + fc[i] / reader.rate < 1.0
                        && ! (x < 0.5 && x + fc[i] / reader.rate >= 0.5);
                if (row.warp == OscillatorSettings::sync)
                {
                    const double k = 1.0 + 15.0 * share;
                    want += literal (k * x, reader.levelFor (k * fc[i], era.mipBias));
                }
                else if (row.warp == OscillatorSettings::bend)
                {
                    if (share == 0.0)
                    {
                        want += literal (x, reader.levelFor (fc[i], era.mipBias));
                        continue;
                    }
                    const double p = std::exp2 (3.0 * share);
                    const double b = row.amount > 0.0f ? x : 1.0 - x;
                    const double e = std::pow (b, p);
                    want += literal (row.amount > 0.0f ? e : 1.0 - e,
                                     reader.levelFor (p * (b > 0.0 ? e / b : 0.0) * fc[i], era.mipBias));
                }
                else
                {
                    const double a = literal (x, reader.levelFor (fc[2], era.mipBias));
                    const double b = literal (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x, reader.levelFor (2.0 * fc[2], era.mipBias));
                    want += a + share * (b - a);
                }
            }

            const float got = core.next (settings, reader);
            if (clean)
            {
                ASSERT_NEAR (got, era.quantise (static_cast<float> (want / std::sqrt (3.0))), 3.0e-5f) << n;
                ++compared;
            }
        }
        EXPECT_GT (compared, 200);
    }
}

// Sync at full amount runs the table 16 times a cycle: a drawn cycle of the
// sine has 16 upward zero crossings, and the played note's strongest
// harmonic is the 16th.
TEST_F (WarpTest, SyncAtOneRunsSixteenCycles)
{
    settings.table = &sine;
    settings.warp = OscillatorSettings::sync;
    settings.warpAmount = -1.0f;        // the sign does not matter

    float points[512];
    osc.drawCycle (settings, 100.0, points, 512);
    int crossings = 0;
    for (int i = 0; i < 512; ++i)
        crossings += points[i] <= 0.0f && points[(i + 1) % 512] > 0.0f ? 1 : 0;
    EXPECT_EQ (crossings, 16);

    // 100 Hz at 48 kHz: 4800 samples hold 10 cycles, harmonic h on bin 10 h.
    settings.frequency = 100.0;
    std::vector<double> x (4800);
    for (int n = 0; n < 2000; ++n)
        osc.nextSample (settings);
    for (auto& v : x)
        v = osc.nextSample (settings);

    int strongest = 0;
    double most = 0.0;
    for (int h = 1; h <= 40; ++h)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t k = 0; k < x.size(); ++k)
        {
            const double a = twoPi * 10.0 * h * static_cast<double> (k) / 4800.0;
            re += x[k] * std::cos (a);
            im += x[k] * std::sin (a);
        }
        if (re * re + im * im > most)
        {
            most = re * re + im * im;
            strongest = h;
        }
    }
    EXPECT_EQ (strongest, 16);
}

// The correction spreads each jump over two samples: the aliases below
// 20 kHz fall well below the plain warped read's, as the note plays (2x core
// and decimator) and on the plain core alone. The uncorrected reference is
// the literal read at the bent phase, sample by sample, through a decimator of
// its own at 2x. Mirror corrects only the turn at its half cycle, not the one
// at the cycle's start, so it gains less.
TEST_F (WarpTest, CorrectionLowersAliasing)
{
    struct Row
    {
        int warp;
        float amount;
        bool twice;
        double atLeastDb;
    };

    const Row rows[] = {
        { OscillatorSettings::sync, 0.5f, true, 20.0 },
        { OscillatorSettings::sync, 0.5f, false, 10.0 },
        { OscillatorSettings::sync, -0.7f, true, 20.0 },
        { OscillatorSettings::bend, 0.8f, true, 20.0 },
        { OscillatorSettings::bend, -0.5f, false, 10.0 },
        { OscillatorSettings::mirror, 1.0f, true, 2.0 },
        { OscillatorSettings::mirror, 0.6f, false, 2.0 },
    };

    constexpr double frequency = 1234.0;
    constexpr int length = 32768;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "warp " << row.warp << " amount " << row.amount << (row.twice ? " at 2x" : ""));
        settings.table = &sine;
        settings.warp = row.warp;
        settings.warpAmount = row.amount;
        settings.frequency = frequency;

        const auto& reader = row.twice ? osc.reader2x : osc.reader;
        const int perSample = row.twice ? 2 : 1;
        const auto era = EraShape::fromEra (0.0f);
        const double share = std::abs (row.amount);
        const double k = 1.0 + 15.0 * share;
        const double p = std::exp2 (3.0 * share);

        auto literal = [&] (double x)
        {
            if (row.warp == OscillatorSettings::sync)
            {
                const auto level = reader.levelFor (k * frequency, 0.0f);
                return static_cast<double> (testing_helpers::referenceRead (sine, k * x, level.level, level.blend, 0.0f, era));
            }
            if (row.warp == OscillatorSettings::bend)
            {
                const double b = row.amount > 0.0f ? x : 1.0 - x;
                const double e = std::pow (b, p);
                const auto level = reader.levelFor (p * (b > 0.0 ? e / b : 0.0) * frequency, 0.0f);
                return static_cast<double> (testing_helpers::referenceRead (sine, row.amount > 0.0f ? e : 1.0 - e,
                                                                            level.level, level.blend, 0.0f, era));
            }
            const auto main = reader.levelFor (frequency, 0.0f);
            const auto folded = reader.levelFor (2.0 * frequency, 0.0f);
            const double a = testing_helpers::referenceRead (sine, x, main.level, main.blend, 0.0f, era);
            const double b = testing_helpers::referenceRead (sine, x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x,
                                                             folded.level, folded.blend, 0.0f, era);
            return a + share * (b - a);
        };

        WavetableOscillator played, plainDecimator;
        played.prepare (fs);
        played.reset();
        plainDecimator.prepare (fs);
        plainDecimator.reset();
        WavetableOscillator::Core core;
        core.start();

        // The first 2400 samples let the decimators settle.
        std::vector<float> corrected, plain;
        double x = 0.0;
        const double dt = frequency / (perSample * fs);
        for (int n = 0; n < length + 2400; ++n)
        {
            float reads[2];
            for (int j = 0; j < perSample; ++j)
            {
                reads[j] = static_cast<float> (literal (x));
                x += dt;
                x -= std::floor (x);
            }
            const float uncorrected = row.twice ? plainDecimator.decimate (reads[0], reads[1]) : reads[0];
            const float out = row.twice ? played.nextSample (settings) : core.next (settings, osc.reader);
            if (n >= 2400)
            {
                plain.push_back (uncorrected);
                corrected.push_back (out);
            }
        }
        EXPECT_EQ (played.mix, row.twice ? 1.0f : 0.0f);

        const double without = aliasEnergy (plain, frequency);
        const double with = aliasEnergy (corrected, frequency);
        EXPECT_GT (10.0 * std::log10 (without / with), row.atLeastDb) << without << " " << with;
    }
}

// A full mip bias lets aliasing through on purpose: no correction is made.
TEST_F (WarpTest, NoCorrectionAtFullMipBias)
{
    settings.warp = OscillatorSettings::sync;
    settings.warpAmount = 0.5f;
    settings.era = 0.6f;
    settings.frequency = 3000.0;
    for (int n = 0; n < 200; ++n)
    {
        osc.core.next (settings, osc.reader);
        ASSERT_EQ (osc.core.carry[0], 0.0f);
    }
}

// A copy that moves a cycle or more per sample (a pitch pushed past the
// rate) makes no single jump, so no correction is made; with it the owed
// slopes, scaled by the step, played bursts many times full scale.
TEST_F (WarpTest, NoCorrectionAtACyclePerSample)
{
    const auto& basic = brim::wavetable::getWavetables()[0];
    settings.table = &basic;
    for (int warp : { OscillatorSettings::sync, OscillatorSettings::bend, OscillatorSettings::mirror })
        for (double frequency : { 48000.0, 100000.0, 400000.0 })
        {
            SCOPED_TRACE (testing::Message() << "warp " << warp << " at " << frequency);
            settings.warp = warp;
            settings.warpAmount = 1.0f;
            settings.frequency = frequency;
            WavetableOscillator::Core core;
            core.start();
            for (int n = 0; n < 500; ++n)
            {
                ASSERT_LT (std::abs (core.next (settings, osc.reader)), 1.5f);
                ASSERT_EQ (core.carry[0], 0.0f);
            }
        }
}

// The first sample after a start picks its core without a crossfade: the 2x
// core for any warp at a clean era, the plain one otherwise.
TEST_F (WarpTest, FirstSamplePicksTheCore)
{
    struct Row
    {
        int warp;
        float era;
        float mix;
    };

    const Row rows[] = {
        { OscillatorSettings::off, 0.0f, 0.0f },
        { OscillatorSettings::sync, 0.0f, 1.0f },
        { OscillatorSettings::bend, 0.3f, 1.0f },
        { OscillatorSettings::mirror, 0.31f, 0.0f },
        { OscillatorSettings::fm, 0.2f, 1.0f },
        { OscillatorSettings::sync, std::numeric_limits<float>::quiet_NaN(), 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.warp);
        osc.reset();
        settings.warp = row.warp;
        settings.warpAmount = 0.5f;
        settings.era = row.era;
        osc.nextSample (settings);
        EXPECT_EQ (osc.mix, row.mix);
        EXPECT_EQ (osc.target, row.mix);
    }
}

// Era 0.3 keeps the 2x core; 0.31 crossfades to the plain core over 5 ms
// (240 samples at 48 kHz), the plain core continuing from the 2x core's
// phases, both running in step while they overlap. Back at 0.3 the 2x core
// takes over again.
TEST_F (WarpTest, EraCrossfadesBetweenTheCores)
{
    settings.warp = OscillatorSettings::sync;
    settings.warpAmount = 0.4f;
    settings.unison = 3;
    settings.detuneCents = 12.0f;
    settings.era = 0.3f;

    settings.table = &sine;
    double plainPhases[WavetableOscillator::maxUnison];
    std::memcpy (plainPhases, osc.core.phase, sizeof (plainPhases));
    for (int n = 0; n < 500; ++n)
    {
        osc.nextSample (settings);
        ASSERT_EQ (osc.mix, 1.0f);
    }
    EXPECT_EQ (std::memcmp (plainPhases, osc.core.phase, sizeof (plainPhases)), 0) << "the plain core stays still";

    float previous = osc.output;
    float steadyStep = 0.0f;
    for (int n = 0; n < 500; ++n)
    {
        osc.nextSample (settings);
        steadyStep = std::max (steadyStep, std::abs (osc.output - previous));
        previous = osc.output;
    }

    float largestStep = 0.0f;
    settings.era = 0.31f;
    for (int n = 1; n <= 240; ++n)
    {
        double handed[WavetableOscillator::maxUnison];
        std::memcpy (handed, osc.core2x.phase, sizeof (handed));
        osc.nextSample (settings);
        if (n == 1)
        {
            // The plain core's first sample started where the 2x core stood.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR (osc.core.phase[i], std::fmod (handed[i] + 440.0 * std::exp2 ((i - 1) * 12.0 / 1200.0) / fs, 1.0), 1.0e-12);
        }
        for (int i = 0; i < 3 && osc.mix > 0.0f; ++i)
            ASSERT_NEAR (osc.core.phase[i], osc.core2x.phase[i], 1.0e-9) << n;
        ASSERT_NEAR (osc.mix, 1.0f - static_cast<float> (n) / 240.0f, 1.0e-5f) << n;
        largestStep = std::max (largestStep, std::abs (osc.output - previous));
        previous = osc.output;
    }
    EXPECT_EQ (osc.mix, 0.0f);

    // After the fade the 2x core stops.
    double stopped[WavetableOscillator::maxUnison];
    std::memcpy (stopped, osc.core2x.phase, sizeof (stopped));
    osc.nextSample (settings);
    EXPECT_EQ (std::memcmp (stopped, osc.core2x.phase, sizeof (stopped)), 0);
    largestStep = std::max (largestStep, std::abs (osc.output - previous));
    previous = osc.output;

    // No click: the output moves per sample no more than either core's
    // steady note does, plus the fade's own share of their difference.
    for (int n = 0; n < 500; ++n)
    {
        osc.nextSample (settings);
        steadyStep = std::max (steadyStep, std::abs (osc.output - previous));
        previous = osc.output;
    }
    EXPECT_LT (largestStep, steadyStep + 0.02f);

    // And back: the 2x core continues from the plain one, its decimator
    // cleared.
    osc.decimatorState[0] = 5.0f;
    osc.delayedBranch = 5.0f;
    settings.era = 0.3f;
    std::memcpy (plainPhases, osc.core.phase, sizeof (plainPhases));
    osc.nextSample (settings);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (osc.core2x.phase[i], osc.core.phase[i], 1.0e-9);
    EXPECT_NEAR (osc.mix, 1.0f / 240.0f, 1.0e-7f);
    EXPECT_LT (std::abs (osc.delayedBranch), 5.0f);
    for (int n = 2; n <= 240; ++n)
        osc.nextSample (settings);
    EXPECT_EQ (osc.mix, 1.0f);
}

// The decimator's all-pass coefficients are the half-band design of width
// 0.075 and -60 dB: direct path first, the delayed path after its delay.
TEST (WavetableOscillatorDecimator, Design)
{
    const auto& design = WavetableOscillator::decimatorDesign();
    ASSERT_EQ (design.count, 4);
    ASSERT_EQ (design.directCount(), 2);
    const float expected[] = { 0.0956944f, 0.595637f, 0.326969f, 0.859627f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (design.coefficients[i], expected[i], 1.0e-6f);
}

// A tone at 0.8 fs of the 2x rate (above the 1x Nyquist) is attenuated by
// at least 55 dB; a tone well inside the band passes at unity gain.
TEST (WavetableOscillatorDecimator, StopsAndPasses)
{
    struct Row
    {
        double frequency;   // Hz, at fs = 48 kHz, fed at 96 kHz
        double lowDb, highDb;
    };

    const Row rows[] = {
        { 0.8 * fs, -400.0, -55.0 },
        { 0.6 * fs, -400.0, -55.0 },
        { 1000.0, -0.05, 0.05 },
        { 15000.0, -0.1, 0.1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.frequency);
        WavetableOscillator osc;
        osc.prepare (fs);
        osc.reset();

        double in = 0.0, out = 0.0;
        for (int n = 0; n < 20000; ++n)
        {
            const double w = twoPi * row.frequency / (2.0 * fs);
            const auto a = static_cast<float> (std::sin (w * (2 * n)));
            const auto b = static_cast<float> (std::sin (w * (2 * n + 1)));
            const float y = osc.decimate (a, b);
            if (n >= 4000)
            {
                in += 0.5 * (static_cast<double> (a) * a + static_cast<double> (b) * b);
                out += static_cast<double> (y) * y;
            }
        }
        const double db = 10.0 * std::log10 (out / in);
        EXPECT_GT (db, row.lowDb);
        EXPECT_LT (db, row.highDb);
    }
}

// The drawn cycle bends as playback does: one copy, no correction, the
// level of the given frequency (Mirror's folded read at twice it).
TEST_F (WarpTest, DrawCycleWarps)
{
    settings.position = 0.5f;
    const auto era = EraShape::fromEra (0.0f);
    const auto main = osc.reader.levelFor (300.0, 0.0f);
    const auto twice = osc.reader.levelFor (600.0, 0.0f);
    auto literal = [&] (double x, TableReader::Level l)
    {
        return testing_helpers::referenceRead (noise, x, l.level, l.blend, 0.5f, era);
    };

    struct Row
    {
        int warp;
        float amount;
    };

    const Row rows[] = { { OscillatorSettings::sync, 0.3f }, { OscillatorSettings::bend, -0.6f },
                         { OscillatorSettings::mirror, 0.7f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.warp);
        settings.warp = row.warp;
        settings.warpAmount = row.amount;
        float points[600];
        std::fill (std::begin (points), std::end (points), 99.0f);
        osc.drawCycle (settings, 300.0, points, 512);

        for (int i = 0; i < 512; ++i)
        {
            const double x = i / 512.0;
            double want = 0.0;
            if (row.warp == OscillatorSettings::sync)
            {
                const double k = 1.0 + 15.0 * 0.3f;
                const auto l = osc.reader.levelFor (k * 300.0, 0.0f);
                want = literal (k * x - std::floor (k * x), l);
            }
            else if (row.warp == OscillatorSettings::bend)
            {
                const double p = std::exp2 (3.0 * 0.6f);
                const double b = 1.0 - x;
                const double e = std::pow (b, p);
                want = literal (1.0 - e, osc.reader.levelFor (p * (b > 0.0 ? e / b : 0.0) * 300.0, 0.0f));
            }
            else
            {
                const double a = literal (x, main);
                const double b = literal (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x, twice);
                want = a + 0.7f * (b - a);
            }
            ASSERT_NEAR (points[i], want, 3.0e-5) << i;
        }
        EXPECT_EQ (points[512], 99.0f);
    }
}

// Warps with garbage settings stay finite with their phases in range.
TEST_F (WarpTest, BadSettingsStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        int warp;
        float amount;
        double frequency;
        int unison;
    };

    const Row rows[] = {
        { OscillatorSettings::sync, nan, 440.0, 1 },
        { OscillatorSettings::bend, 7.0f, 440.0, 3 },
        { OscillatorSettings::bend, -1.0f, -300.0, 2 },
        { OscillatorSettings::mirror, 1.0f, 30000.0, 8 },
        { OscillatorSettings::sync, 1.0f, 1.0e12, 4 },
        { OscillatorSettings::bend, 1.0f, std::numeric_limits<double>::infinity(), 1 },
        { OscillatorSettings::mirror, -1.0f, 0.0, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.warp << " " << row.frequency);
        osc.reset();
        settings.warp = row.warp;
        settings.warpAmount = row.amount;
        settings.frequency = row.frequency;
        settings.unison = row.unison;
        settings.detuneCents = 50.0f;
        for (int n = 0; n < 300; ++n)
        {
            settings.era = n < 150 ? 0.0f : 0.5f;
            ASSERT_TRUE (std::isfinite (osc.nextSample (settings))) << n;
            for (const auto* core : { &osc.core, &osc.core2x })
                for (double phase : core->phase)
                    ASSERT_TRUE (phase >= 0.0 && phase < 1.0);
        }
    }
}

// Without a table every warp plays silence, at either rate.
TEST_F (WarpTest, NoTableIsSilent)
{
    settings.table = nullptr;
    settings.unison = 4;
    settings.detuneCents = 20.0f;
    for (int warp : { OscillatorSettings::sync, OscillatorSettings::bend, OscillatorSettings::mirror })
        for (float era : { 0.0f, 0.5f })
        {
            osc.reset();
            settings.warp = warp;
            settings.warpAmount = 0.8f;
            settings.era = era;
            for (int n = 0; n < 200; ++n)
                ASSERT_EQ (osc.nextSample (settings), 0.0f);
        }
}

// The warps at 2x, their corrections and both crossfades touch no heap.
TEST_F (WarpTest, NoAllocation)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    float points[512];
    testing_helpers::AllocationCounter counter;
    for (int warp : { OscillatorSettings::sync, OscillatorSettings::bend, OscillatorSettings::mirror })
    {
        osc.reset();
        settings.warp = warp;
        settings.warpAmount = 0.7f;
        settings.unison = 8;
        settings.detuneCents = 40.0f;
        settings.frequency = 2500.0;
        for (int n = 0; n < 1200; ++n)
        {
            settings.era = (n / 300) % 2 == 0 ? 0.0f : 0.5f;
            osc.nextSample (settings);
        }
        osc.drawCycle (settings, 100.0, points, 512);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

namespace
{
// The step of one core as a slow, literal reading of the warps and their
// jump correction: every read through the literal table read, the correction's
// jump and slopes measured afresh at each wrap, carries kept per copy.
struct LiteralCore
{
    double phase[WavetableOscillator::maxUnison] {};
    float carry[WavetableOscillator::maxUnison] {};

    explicit LiteralCore (const WavetableOscillator::Core& from)
    {
        std::copy (std::begin (from.phase), std::end (from.phase), std::begin (phase));
        std::copy (std::begin (from.carry), std::end (from.carry), std::begin (carry));
    }

    LiteralCore (const LiteralCore&) = default;
    LiteralCore& operator= (const LiteralCore&) = default;

    float next (const OscillatorSettings& s, const TableReader& reader)
    {
        const auto& table = *s.table;
        const double rate = reader.rate;
        const float amt = std::clamp (s.warpAmount, -1.0f, 1.0f);
        const auto era = EraShape::fromEra (s.era);
        const double f0 = s.frequency * std::exp2 (table.pitchOffset / 12.0);
        const double top = s.unison >= 2 ? f0 * std::exp2 (s.detuneCents / 1200.0) : f0;
        const auto mainLevel = reader.levelFor (top, era.mipBias);
        const auto mirrorLevel = reader.levelFor (2.0 * top, era.mipBias);
        const int n = std::clamp (s.unison, 1, 8);
        const bool noCorrection = 1.0f - era.mipBias <= 0.0f || amt == 0.0f;
        const double share = std::abs (amt);

        auto literal = [&] (double x, TableReader::Level l)
        {
            return static_cast<double> (testing_helpers::referenceRead (table, x, l.level, l.blend, s.position, era));
        };

        auto warpRead = [&] (double x, bool mirrored, double fc)
        {
            if (s.warp == OscillatorSettings::sync)
            {
                const double k = 1.0 + 15.0 * share;
                return literal (k * x - std::floor (k * x), reader.levelFor (k * fc, era.mipBias));
            }
            if (s.warp == OscillatorSettings::bend)
            {
                if (! (share > FLT_MIN))
                    return literal (x, reader.levelFor (fc, era.mipBias));
                const double p = std::exp2 (3.0 * share);
                const double b = amt > 0.0f ? x : 1.0 - x;
                const double e = std::pow (b, p);
                return literal (amt > 0.0f ? e : 1.0 - e, reader.levelFor (p * (b > 0.0 ? e / b : 0.0) * fc, era.mipBias));
            }
            if (mirrored)
                return literal (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x, mirrorLevel);
            return literal (x, mainLevel);
        };

        const double s1 = 1.0 - era.mipBias;
        const double span = 0.0001;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double fc = s.unison >= 2 ? f0 * std::exp2 ((2.0 * i / (n - 1) - 1.0) * s.detuneCents / 1200.0) : f0;
            const double x = phase[i];
            double v = s.warp == OscillatorSettings::mirror
                           ? warpRead (x, false, fc) + share * (warpRead (x, true, fc) - warpRead (x, false, fc))
                           : warpRead (x, false, fc);
            const double dt = fc / rate;
            v += carry[i];
            carry[i] = 0.0f;

            if (dt > 0.0 && ! noCorrection)
            {
                double jump = 0.0, slopes = 0.0, tau = -1.0;
                const bool wraps = s.warp == OscillatorSettings::sync || s.warp == OscillatorSettings::bend;
                if (wraps && x + dt >= 1.0)
                {
                    auto w = [&] (double y) { return warpRead (y, false, fc); };
                    jump = s1 * (w (0.0) - w (1.0 - span));
                    slopes = dt * s1 * ((w (span) - w (0.0)) / span - (w (1.0 - span) - w (1.0 - 2.0 * span)) / span);
                    tau = (1.0 - x) / dt;
                }
                else if (s.warp == OscillatorSettings::mirror && x < 0.5 && x + dt >= 0.5)
                {
                    auto m = [&] (double y) { return warpRead (y, true, fc); };
                    jump = s1 * share * (m (0.5) - m (0.5 - span));
                    slopes = dt * s1 * share * ((m (0.5 + span) - m (0.5)) / span - (m (0.5 - span) - m (0.5 - 2.0 * span)) / span);
                    tau = (0.5 - x) / dt;
                }
                if (tau >= 0.0)
                {
                    v += jump * (1.0 - tau) * (1.0 - tau) / 2.0 + slopes * std::pow (1.0 - tau, 3.0) / 6.0;
                    carry[i] = static_cast<float> (-jump * tau * tau / 2.0 + slopes * tau * tau * tau / 6.0);
                }
            }

            phase[i] = x + dt - std::floor (x + dt);
            sum += v;
        }

        auto out = static_cast<float> (s.unison > 1 ? sum / std::sqrt (static_cast<double> (n)) : sum);
        return era.quantise (out);
    }
};
}

// Every sample of a warped note, the jumps and their carries included, is the
// literal step's: three detuned copies wrapping at their own times, at both
// rates, across the eras that still correct, under a vibrato.
TEST_F (WarpTest, CorrectedStepMatchesTheLiteralStep)
{
    struct Row
    {
        int warp;
        float amount;
        float era;
        bool twice;
        double frequency;
    };

    const Row rows[] = {
        { OscillatorSettings::sync, 0.5f, 0.0f, true, 1234.0 },
        { OscillatorSettings::sync, -0.8f, 0.4f, false, 523.0 },
        { OscillatorSettings::bend, 0.7f, 0.0f, true, 2100.0 },
        { OscillatorSettings::bend, -0.35f, 0.2f, false, 880.0 },
        { OscillatorSettings::mirror, 0.9f, 0.0f, true, 1500.0 },
        { OscillatorSettings::mirror, -0.6f, 0.5f, false, 700.0 },
    };

    const auto& basic = brim::wavetable::getWavetables()[0];
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "warp " << row.warp << " amount " << row.amount << " era " << row.era);
        settings.table = &basic;
        settings.warp = row.warp;
        settings.warpAmount = row.amount;
        settings.era = row.era;
        settings.unison = 3;
        settings.detuneCents = 25.0f;
        settings.position = 0.3f;
        settings.frequency = row.frequency;

        const auto& reader = row.twice ? osc.reader2x : osc.reader;
        WavetableOscillator::Core core;
        core.start();
        LiteralCore literal (core);

        int corrected = 0;
        for (int n = 0; n < 1500; ++n)
        {
            // A vibrato: the levels follow a moving pitch.
            settings.frequency = row.frequency * (1.0 + 0.04 * std::sin (0.01 * n));
            const float want = literal.next (settings, reader);
            const float got = core.next (settings, reader);
            ASSERT_NEAR (got, want, 1.0e-5f) << n;
            for (int i = 0; i < 3; ++i)
            {
                ASSERT_NEAR (core.carry[i], literal.carry[i], 1.0e-5f) << n;
                ASSERT_NEAR (core.phase[i], literal.phase[i], 1.0e-9) << n;
                corrected += literal.carry[i] != 0.0f ? 1 : 0;
            }
        }
        EXPECT_GT (corrected, 10);
    }
}

// The whole step, literally: the two cores handing their phases and carries
// to each other when a warp or the era moves the oscillator between 1x and
// 2x, the 2x core's pairs through the decimator's all-pass sections (cleared
// when the 2x core starts from silence), the 5 ms fade between them. Every output sample matches, through fades that turn
// back halfway.
TEST_F (WarpTest, SwitchingCoresMatchesTheLiteralStep)
{
    settings.table = &noise;
    settings.warp = OscillatorSettings::sync;
    settings.warpAmount = 0.6f;
    settings.unison = 2;
    settings.detuneCents = 18.0f;
    settings.position = 0.2f;
    settings.frequency = 987.0;

    const float direct[] = { 0.0956944f, 0.595637f };
    const float delayed[] = { 0.326969f, 0.859627f };
    float state[4] {};
    float delayedBranch = 0.0f;
    auto decimate = [&] (float a, float b)
    {
        for (int i = 0; i < 2; ++i)
        {
            const float w = state[i] + direct[i] * a;
            state[i] = a - direct[i] * w;
            a = w;
        }
        for (int i = 0; i < 2; ++i)
        {
            const float w = state[2 + i] + delayed[i] * b;
            state[2 + i] = b - delayed[i] * w;
            b = w;
        }
        const float y = 0.5f * (a + delayedBranch);
        delayedBranch = b;
        return y;
    };

    LiteralCore plain (osc.core), twice (osc.core2x);
    float mix = 0.0f, target = 0.0f;
    bool ready = false;
    const float step = static_cast<float> (1.0 / (0.005 * fs));

    for (int n = 0; n < 4000; ++n)
    {
        // 2x, then 1x by the era, back to 2x halfway through that fade, then
        // 1x by turning the warp off, and 2x again; at last the era flips
        // every 7 samples, so some hand-overs carry a pending correction.
        settings.era = (n >= 300 && n < 420) || n >= 1500 ? 0.31f : 0.3f;
        settings.warp = n >= 900 && n < 1200 ? OscillatorSettings::off : OscillatorSettings::sync;
        if (n >= 1500)
            settings.era = n < 1800 ? 0.31f : 0.0f;
        if (n >= 2400)
            settings.era = (n / 7) % 2 == 0 ? 0.3f : 0.31f;

        const bool use2x = settings.warp != OscillatorSettings::off && settings.era <= 0.3f;
        if (ready && use2x != (target > 0.5f))
        {

            if (use2x)
            {
                // A decimator still fading out keeps its state.
                twice = plain;
                if (! (mix > 0.0f))
                {
                    std::fill (std::begin (state), std::end (state), 0.0f);
                    delayedBranch = 0.0f;
                }
            }
            else
            {
                plain = twice;
            }
        }
        if (! ready)
        {
            mix = use2x ? 1.0f : 0.0f;
            ready = true;
        }
        target = use2x ? 1.0f : 0.0f;
        mix = mix < target ? std::min (mix + step, target) : std::max (mix - step, target);

        float want = 0.0f;
        if (mix < 1.0f)
            want = (1.0f - mix) * plain.next (settings, osc.reader);
        if (mix > 0.0f)
        {
            const float a = twice.next (settings, osc.reader2x);
            const float b = twice.next (settings, osc.reader2x);
            want += mix * decimate (a, b);
        }

        const float got = osc.nextSample (settings);
        ASSERT_NEAR (got, want, 2.0e-5f) << n;
        ASSERT_NEAR (osc.mix, mix, 1.0e-4f) << n;
    }
}

// Every warp mode draws one full cycle of 512 finite points and writes
// nothing past it (nor past a smaller count).
TEST_F (WarpTest, DrawCycleWritesOneCycleInEveryMode)
{
    for (int warp = OscillatorSettings::off; warp <= OscillatorSettings::fm; ++warp)
        for (int count : { 512, 37 })
        {
            SCOPED_TRACE (testing::Message() << "warp " << warp << " count " << count);
            settings.warp = warp;
            settings.warpAmount = 0.8f;
            settings.era = 0.65f;
            constexpr float guard = 12345.0f;
            std::vector<float> points (600, guard);
            osc.drawCycle (settings, 220.0, points.data(), count);
            for (std::size_t i = 0; i < points.size(); ++i)
            {
                if (i < static_cast<std::size_t> (count))
                    ASSERT_TRUE (std::isfinite (points[i]) && points[i] != guard) << i;
                else
                    ASSERT_EQ (points[i], guard) << i;
            }
        }
}

// A fade toward the plain core that turns back before it ends (the era
// swept back and forth across 0.3) keeps the decimator that is still
// sounding: clearing it then would drop the 2x core's output for a sample,
// a click as loud as the fade's share.
TEST_F (WarpTest, FadeTurningBackMakesNoClick)
{
    const auto& basic = brim::wavetable::getWavetables()[0];
    settings.table = &basic;
    settings.warp = OscillatorSettings::sync;
    settings.warpAmount = 0.3f;
    settings.frequency = 220.0;

    for (int turnAfter : { 1, 60, 120, 180, 239 })
    {
        SCOPED_TRACE (turnAfter);
        osc.reset();
        float previous = 0.0f, steady = 0.0f, around = 0.0f;
        for (int n = 0; n < 2000; ++n)
        {
            settings.era = n >= 1000 && n < 1000 + turnAfter ? 0.31f : 0.3f;
            const float out = osc.nextSample (settings);
            const float moved = std::abs (out - previous);
            previous = out;
            if (n > 100 && n < 1000)
                steady = std::max (steady, moved);
            else if (n >= 1000)
                around = std::max (around, moved);
        }
        EXPECT_LT (around, steady + 0.02f);
    }
}
