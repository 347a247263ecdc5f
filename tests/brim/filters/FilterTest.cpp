/*
 * Tests for the multi-mode Filter. Each filter is prepared at four times a nominal sample rate,
 * configured through one seven-input `set`, and then either probed directly through its public
 * members or measured by `gainAt`. `gainAt` pushes a quiet sine through a by-value copy, so
 * repeated measurements of one configured filter each start from the same state. The tests cover
 * each type's frequency response, the era mode's decimation, snapping and quantisation, clamping
 * of cutoff and rate, skipping of coefficient recomputation, clearing of state, bounded output,
 * exact tangent coefficients, SIMD lanes matching the scalar path, and allocation-free processing.
 */
#include "brim/filters/Filter.h"

#include "helpers/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace brim::filters;

namespace
{
// Full-circle constant in radians, used for the phase of every test sine.
constexpr double twoPi = 6.283185307179586476925286766559;
// Nominal host rate. `filterWith` prepares at four times this, so by default the filter runs at
// 192 kHz.
constexpr double sampleRate = 48000.0;

// Fields follow the order of `set`'s arguments after the type, so brace-initialisers may stop
// early and leave the rest at their defaults.
struct Settings
{
    Type type = Type::ladderLP;
    float cutoff = 1000.0f, resonance = 0.0f, morph = 0.0f, drive = 0.0f, age = 0.0f, era = 0.0f;
};

// Prepares at four times `rate`, the same factor the host would use, then passes the type as its
// int value. The filter is returned by value.
Filter filterWith (const Settings& s, double rate = sampleRate)
{
    Filter f;
    f.prepare (4.0 * rate);
    f.set (static_cast<int> (s.type), s.cutoff, s.resonance, s.morph, s.drive, s.age, s.era);
    return f;
}

// Steady-state gain in dB of a quiet sine through the filter, at its own rate.
double gainAt (Filter f, double frequency, double settleSeconds = 0.3)
{
    // The result is a ratio of output to input energy, so the amplitude cancels for a linear
    // response.
    const double amplitude = 0.01;
    // Both counts are in samples of the filter's own rate. At 192 kHz, 0.3 s gives 57600 settling
    // samples and 0.25 s gives 48000 measured ones.
    const auto settle = static_cast<int> (settleSeconds * f.rate);
    const auto measure = static_cast<int> (0.25 * f.rate);
    double in = 0.0, out = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const auto x = static_cast<float> (amplitude * std::sin (twoPi * frequency * n / f.rate));
        const float y = f.process (x);
        // Only samples after settling are summed, so the transient from a zeroed state is left
        // out.
        if (n >= settle)
        {
            in += static_cast<double> (x) * x;
            out += static_cast<double> (y) * y;
        }
    }
    // Power ratio in dB. If the output RMS is half the input RMS, out/in is 0.25, which gives
    // about -6.02 dB.
    return 10.0 * std::log10 (out / in);
}
}

TEST (Filter, LadderSlopeFollowsMorph)
{
    struct Case
    {
        float morph;
        // The three ranges bracket roughly 24, 12 and 6 dB per octave as the morph goes 0, 0.5, 1.
        double lowestSlope, highestSlope;   // dB per octave, two to three octaves above cutoff
    };
    const Case cases[] { { 0.0f, 20.0, 25.0 }, { 0.5f, 10.0, 13.0 }, { 1.0f, 4.5, 6.5 } };

    for (auto c : cases)
    {
        const auto f = filterWith ({ Type::ladderLP, 1000.0f, 0.0f, c.morph });
        // At 100 Hz, a decade below the 1 kHz cutoff, the passband must be within 0.5 dB of unity.
        EXPECT_NEAR (gainAt (f, 100.0), 0.0, 0.5) << c.morph;
        // 4 kHz and 8 kHz lie two and three octaves above the cutoff, so their difference is the
        // drop over one octave.
        const double slope = gainAt (f, 4000.0) - gainAt (f, 8000.0);
        EXPECT_GE (slope, c.lowestSlope) << c.morph;
        EXPECT_LE (slope, c.highestSlope) << c.morph;
    }

    // Resonance lifts the cutoff.
    const auto resonant = filterWith ({ Type::ladderLP, 1000.0f, 0.8f, 0.0f });
    EXPECT_GT (gainAt (resonant, 1000.0), gainAt (resonant, 300.0) + 6.0);
}

TEST (Filter, StateVariableMorphsLowBandHighNotch)
{
    // At 100 Hz, 1 kHz (the cutoff) and 10 kHz: 'p' passes (within 1.5 dB),
    // 'c' is cut (below -12 dB), 'n' is the notch (below -30 dB), '-' is not
    // looked at.
    struct Case
    {
        float morph;
        const char* name;
        const char* expected;
    };
    // The morph values are spaced by thirds. Each `expected` string has one character per entry of
    // `points`.
    const Case cases[] { { 0.0f, "LP", "p-c" }, { 1.0f / 3.0f, "BP", "cpc" }, { 2.0f / 3.0f, "HP", "c-p" }, { 1.0f, "notch", "pnp" } };
    const double points[] { 100.0, 1000.0, 10000.0 };

    for (auto c : cases)
    {
        const auto f = filterWith ({ Type::stateVariable, 1000.0f, 0.5f, c.morph });
        for (int i = 0; i < 3; ++i)
        {
            const double gain = gainAt (f, points[i]);
            // Each character selects the threshold described above. '-' falls through to `default`
            // and is not checked.
            switch (c.expected[i])
            {
                case 'p': EXPECT_GT (gain, -1.5) << c.name << " at " << points[i]; break;
                case 'c': EXPECT_LT (gain, -12.0) << c.name << " at " << points[i]; break;
                case 'n': EXPECT_LT (gain, -30.0) << c.name << " at " << points[i]; break;
                default: break;
            }
        }
    }
}

TEST (Filter, CombPeaksAtMultiplesOfTheCutoff)
{
    // Positive feedback puts the peaks at multiples of the cutoff; negative
    // feedback at odd multiples of half of it.
    struct Case
    {
        float morph;
        std::vector<double> peaks, troughs;
    };
    // With the cutoff at 500 Hz, morph 0 peaks at 500, 1000, 1500, 2000 Hz. Morph 1 swaps peaks
    // and troughs.
    const Case cases[] { { 0.0f, { 500.0, 1000.0, 1500.0, 2000.0 }, { 250.0, 750.0, 1250.0, 1750.0 } },
                         { 1.0f, { 250.0, 750.0, 1250.0, 1750.0 }, { 500.0, 1000.0, 1500.0, 2000.0 } } };

    for (auto& c : cases)
    {
        const auto f = filterWith ({ Type::comb, 500.0f, 0.7f, c.morph });
        for (std::size_t i = 0; i < c.peaks.size(); ++i)
        {
            // A 0.5 s settle instead of the 0.3 s default gives the recirculating delay longer to
            // reach its steady level.
            const double peak = gainAt (f, c.peaks[i], 0.5);
            // The peak must beat the trough paired with it by 10 dB, and the points 100 Hz either
            // side by 3 dB, so it is a local maximum.
            EXPECT_GT (peak, gainAt (f, c.troughs[i], 0.5) + 10.0) << c.morph << " at " << c.peaks[i];
            EXPECT_GT (peak, gainAt (f, c.peaks[i] - 100.0, 0.5) + 3.0) << c.morph << " at " << c.peaks[i];
            EXPECT_GT (peak, gainAt (f, c.peaks[i] + 100.0, 0.5) + 3.0) << c.morph << " at " << c.peaks[i];
        }
    }
}

TEST (Filter, FormantVowelsSitAtTheirFrequencies)
{
    // Each formant is a peak at its frequency, as loud as its gain.
    struct Case
    {
        float morph, cutoff;
        double formants[3], gains[3];
    };
    const Case cases[] {
        { 0.0f, 1000.0f, { 730.0, 1090.0, 2440.0 }, { 1.0, 0.5, 0.25 } },      // A
        { 0.5f, 1000.0f, { 270.0, 2290.0, 3010.0 }, { 1.0, 0.25, 0.2 } },      // I
        { 0.625f, 1000.0f, { 420.0, 1565.0, 2710.0 }, { 1.0, 0.35, 0.15 } },   // halfway between I and O
        { 1.0f, 1000.0f, { 300.0, 870.0, 2240.0 }, { 1.0, 0.3, 0.08 } },       // U
        { 0.5f, 2000.0f, { 540.0, 4580.0, 6020.0 }, { 1.0, 0.25, 0.2 } },      // I, an octave up
    };

    for (auto& c : cases)
    {
        const auto f = filterWith ({ Type::formant, c.cutoff, 1.0f, c.morph });
        for (int j = 0; j < 3; ++j)
        {
            const double formant = c.formants[j];
            const double at = gainAt (f, formant);
            // The expected level is the linear gain in dB: 0.5 gives -6.02 dB and 0.25 gives
            // -12.04 dB, each within 1 dB.
            EXPECT_NEAR (at, 20.0 * std::log10 (c.gains[j]), 1.0) << c.morph << " " << formant;
            // Points 12% below and above the formant must sit at least 3 dB lower, so it is a
            // peak.
            EXPECT_GT (at, gainAt (f, formant * 0.88) + 3.0) << c.morph << " " << formant;
            EXPECT_GT (at, gainAt (f, formant * 1.12) + 3.0) << c.morph << " " << formant;
        }
    }
}

TEST (Filter, EraTurnsItIntoAnEarlyDigitalFilter)
{
    struct Case
    {
        float era;
        double sampleRate;
        int decimation;
        float gritStep, wrap, snappedCutoff, ladderK, stateVariableK;
    };
    // Used only for the era 0.55 case. log2(1500) ≈ 10.551 times sqrt(96) ≈ 9.798 gives about
    // 103.37, which rounds to 103. That is 10.512 octaves, about 1460 Hz.
    const auto stepsAtHalf = std::sqrt (96.0);
    const auto snappedAtHalf = static_cast<float> (std::exp2 (std::round (std::log2 (1500.0) * stepsAtHalf) / stepsAtHalf));
    // The decimations imply the held rate: 192000/24 = 8000, 384000/48 = 8000 and 176400/22 ≈
    // 8018. At era 1 the ladder's k goes from 4 to 5.6 and the state-variable k from 0.03 to
    // -0.03.
    const Case cases[] {
        { 0.0f, 48000.0, 1, 0.0f, 0.0f, 1500.0f, 4.0f, 0.03f },
        { 0.55f, 48000.0, 3, std::exp2 (-21.4f), 0.0f, snappedAtHalf, 4.0f, 0.03f },
        { 1.0f, 48000.0, 24, 1.0f / 128.0f, 1.0f, 2048.0f, 5.6f, -0.03f },
        { 1.0f, 44100.0, 22, 1.0f / 128.0f, 1.0f, 2048.0f, 5.6f, -0.03f },
        { 1.0f, 96000.0, 48, 1.0f / 128.0f, 1.0f, 2048.0f, 5.6f, -0.03f },
    };

    for (auto& c : cases)
    {
        const auto ladder = filterWith ({ Type::ladderLP, 1500.0f, 1.0f, 0.0f, 0.0f, 0.0f, c.era }, c.sampleRate);
        const auto sv = filterWith ({ Type::stateVariable, 1500.0f, 1.0f, 0.0f, 0.0f, 0.0f, c.era }, c.sampleRate);
        EXPECT_EQ (ladder.decimation, c.decimation) << c.era << " " << c.sampleRate;
        // A zero step is compared exactly. Any other step is compared as a ratio, because
        // exp2(-21.4) is too small for an absolute tolerance.
        if (c.gritStep == 0.0f)
        {
            EXPECT_EQ (ladder.gritStep, 0.0f) << c.era;
        }
        else
        {
            EXPECT_NEAR (ladder.gritStep / c.gritStep, 1.0f, 1e-5f) << c.era;
        }
        EXPECT_FLOAT_EQ (ladder.wrap, c.wrap) << c.era;
        // The tolerance of 0.01 Hz allows for the float rounding of the snapped value.
        EXPECT_NEAR (ladder.lastCutoff, c.snappedCutoff, 1e-2f) << c.era;
        EXPECT_NEAR (ladder.ladder.k, c.ladderK, 1e-5f) << c.era;
        EXPECT_NEAR (sv.stateVariable.k, c.stateVariableK, 1e-5f) << c.era;
    }

    // Whole octaves: every cutoff lands on a power of two.
    for (float cutoff : { 20.0f, 33.0f, 700.0f, 1500.0f, 2800.0f })
    {
        const auto f = filterWith ({ Type::ladderLP, cutoff, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f });
        // At era 1, log2 of the cutoff rounds to a whole number: 20 → 16, 33 → 32, 700 → 512, 1500
        // → 2048, 2800 → 2048.
        EXPECT_FLOAT_EQ (f.lastCutoff, std::exp2 (std::round (std::log2 (cutoff)))) << cutoff;
    }
}

TEST (Filter, EraHoldsAndQuantisesTheOutput)
{
    for (auto type : { Type::ladderLP, Type::stateVariable, Type::comb, Type::formant })
    {
        // All four types at era 1, with drive and age also nonzero, must give a held, quantised
        // output.
        auto f = filterWith ({ type, 2000.0f, 0.5f, 0.3f, 0.5f, 0.5f, 1.0f });
        ASSERT_EQ (f.decimation, 24);
        float previous = 0.0f;
        for (int n = 0; n < 24 * 200; ++n)
        {
            const float y = f.process (0.5f * static_cast<float> (std::sin (twoPi * 300.0 * n / f.rate)));
            // With decimation 24, the output may change only on every 24th sample and must repeat
            // the last value in between.
            if (n % 24 != 0)
            {
                ASSERT_EQ (y, previous) << "sample " << n;
            }
            if (std::abs (y) <= 1.0f)   // the limit comes after the quantiser
            {
                // Within the limit's range, every output must be a whole multiple of 1/128.
                ASSERT_EQ (y * 128.0f, std::round (y * 128.0f)) << y;
            }
            previous = y;
        }
    }
}

TEST (Filter, CutoffAndDelayEdges)
{
    // The top cutoff is reachable at 48 kHz: the filter runs at 192 kHz.
    EXPECT_FLOAT_EQ (filterWith ({ Type::ladderLP, 20000.0f }).lastCutoff, 20000.0f);
    // Cutoffs are clamped to 20 Hz–20 kHz: 1e9 gives 20000 and -5 gives 20.
    EXPECT_FLOAT_EQ (filterWith ({ Type::ladderLP, 1e9f }).lastCutoff, 20000.0f);
    EXPECT_FLOAT_EQ (filterWith ({ Type::ladderLP, -5.0f }).lastCutoff, 20.0f);

    // The lowest comb fits its line: 192000 / 20 = 9600 samples in 16384.
    const auto comb = filterWith ({ Type::comb, 20.0f });
    // The buffer is the next power of two at or above the delay, and `mask` is size minus one for
    // wrap-around indexing. At 96 kHz the filter rate is 384 kHz, which needs 19200 samples and so
    // 32768.
    EXPECT_EQ (comb.comb.buffer.size(), 16384u);
    EXPECT_EQ (comb.comb.mask, 16383);
    EXPECT_FLOAT_EQ (comb.comb.delay, 9600.0f);
    EXPECT_EQ (filterWith ({ Type::comb, 20.0f }, 96000.0).comb.buffer.size(), 32768u);

    // A nonsense rate is clamped, not trusted.
    for (double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e12 })
    {
        Filter f;
        f.prepare (rate);
        EXPECT_GE (f.rate, 32000.0) << rate;
        EXPECT_LE (f.rate, 3072000.0) << rate;
        // Type 3 is the comb at its longest delay and era 1. One impulse followed by silence must
        // stay finite throughout.
        f.set (3, 20.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        for (int n = 0; n < 1000; ++n)
            ASSERT_TRUE (std::isfinite (f.process (n == 0 ? 1.0f : 0.0f))) << rate;
    }
}

TEST (Filter, SetRecomputesCoefficientsOnlyWhenTheyChange)
{
    auto f = filterWith ({ Type::ladderLP, 1000.0f, 0.5f, 0.2f, 0.3f, 0.1f, 0.0f });
    // At era 0 a resonance of 0.5 gives k = 2, and 0.25 at era 1 later gives 1.4. This matches the
    // 4 → 5.6 ratio of the era test.
    EXPECT_NEAR (f.ladder.k, 2.0f, 1e-6f);

    // A value no computation would give marks whether one ran.
    const float marker = 123.0f;
    // Overwrites k so that any later recomputation shows up as a changed value.
    const auto marked = [&] { f.ladder.k = marker; };

    marked();
    // `version` moves on any change of inputs, so repeated inputs must leave it unchanged.
    const auto version = f.version;
    f.set (1, 1000.0f, 0.5f, 0.2f, 0.3f, 0.1f, 0.0f);
    EXPECT_EQ (f.version, version) << "repeated inputs";
    EXPECT_EQ (f.ladder.k, marker);

    // Drive and age change the shaping, not the coefficients.
    f.set (1, 1000.0f, 0.5f, 0.2f, 0.6f, 0.4f, 0.0f);
    EXPECT_GT (f.version, version);
    // Drive 0.6 gives gain 8·0.36 + 0.25 = 3.13. Age 0.4 gives bias 0.12.
    EXPECT_FLOAT_EQ (f.drive.gain, 8.0f * 0.36f + 0.25f);
    EXPECT_FLOAT_EQ (f.drive.bias, 0.12f);
    EXPECT_EQ (f.ladder.k, marker);

    // Cutoffs that clamp or snap to the same value.
    f.set (1, 25000.0f, 0.5f, 0.2f, 0.6f, 0.4f, 0.0f);
    marked();
    f.set (1, 30000.0f, 0.5f, 0.2f, 0.6f, 0.4f, 0.0f);
    EXPECT_EQ (f.ladder.k, marker);
    // Switching era to 1 recomputes before the mark. Then 1500 and 1600 Hz both snap to 2048 Hz,
    // so the second call leaves the marker in place.
    f.set (1, 1500.0f, 0.5f, 0.2f, 0.6f, 0.4f, 1.0f);
    marked();
    f.set (1, 1600.0f, 0.5f, 0.2f, 0.6f, 0.4f, 1.0f);
    EXPECT_EQ (f.ladder.k, marker);

    // A new resonance does recompute.
    f.set (1, 1600.0f, 0.25f, 0.2f, 0.6f, 0.4f, 1.0f);
    EXPECT_NEAR (f.ladder.k, 1.4f, 1e-6f);
}

TEST (Filter, TypeChangeAndResetClearTheStates)
{
    for (auto from : { Type::ladderLP, Type::stateVariable, Type::comb, Type::formant })
    {
        for (auto to : { Type::off, Type::ladderLP, Type::stateVariable, Type::comb, Type::formant })
        {
            if (to == from)
                continue;

            // A square wave of period 100 samples at ±0.8 fills the states, and `held` being
            // nonzero confirms the output carries state.
            auto f = filterWith ({ from, 300.0f, 0.9f, 0.1f });
            for (int n = 0; n < 5000; ++n)
                f.process (n % 100 < 50 ? 0.8f : -0.8f);
            ASSERT_NE (f.held, 0.0f);

            // Switching to another type, including off, and back must drop every state, so silence
            // gives exact zeros for 20000 samples.
            f.set (static_cast<int> (to), 300.0f, 0.9f, 0.1f, 0.0f, 0.0f, 0.0f);
            f.set (static_cast<int> (from), 300.0f, 0.9f, 0.1f, 0.0f, 0.0f, 0.0f);
            for (int n = 0; n < 20000; ++n)
                ASSERT_EQ (f.process (0.0f), 0.0f) << int (from) << " via " << int (to) << " sample " << n;
        }

        // A new note: the states go, the settings stay.
        auto f = filterWith ({ from, 300.0f, 0.9f, 0.1f });
        // The delay and g1 are recorded so that `reset` can be shown to keep the coefficients
        // while clearing the states.
        const float delay = f.comb.delay, g1 = f.ladder.g1;
        for (int n = 0; n < 5000; ++n)
            f.process (n % 100 < 50 ? 0.8f : -0.8f);
        f.reset();
        EXPECT_EQ (f.comb.delay, delay);
        EXPECT_EQ (f.ladder.g1, g1);
        for (int n = 0; n < 20000; ++n)
            ASSERT_EQ (f.process (0.0f), 0.0f) << int (from) << " after reset, sample " << n;
    }
}

TEST (Filter, OffPassesTheSignalUntouched)
{
    // Equality is exact, even for values far outside ±1 such as -40, so off applies no gain and no
    // limit.
    auto f = filterWith ({ Type::off });
    for (float x : { 0.0f, 0.3f, -1.7f, 3.5f, -40.0f })
        EXPECT_EQ (f.process (x), x);

    // Even at era 1: no hold, no grit, no limit.
    f.set (0, 1000.0f, 1.0f, 0.0f, 1.5f, 1.0f, 1.0f);
    for (float x : { 0.3f, 3.5f, 0.1234567f })
        EXPECT_EQ (f.process (x), x);
}

// Loud input, full drive, full resonance, past stability: whatever the
// settings, every output sample is finite and within the limit's bound.
TEST (Filter, OutputStaysBoundedAtExtremes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Drive 1.5 goes past the top of the unit range. The last entry sets every control to NaN.
    const Settings extremes[] { { Type::ladderLP, 20000.0f, 1.0f, 0.0f, 1.5f, 1.0f, 1.0f },
                                { Type::ladderLP, 5000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.8f },
                                { Type::stateVariable, 20000.0f, 1.0f, 0.5f, 1.5f, 1.0f, 1.0f },
                                { Type::stateVariable, 300.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.75f },
                                { Type::comb, 20.0f, 1.0f, 0.0f, 1.5f, 1.0f, 1.0f },
                                { Type::comb, 20000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f },
                                { Type::formant, 20000.0f, 1.0f, 0.7f, 1.5f, 1.0f, 1.0f },
                                { Type::formant, 20.0f, 1.0f, 0.2f, 0.0f, 0.0f, 0.0f },
                                { Type::ladderLP, nan, nan, nan, nan, nan, nan } };

    for (auto& s : extremes)
    {
        auto f = filterWith (s);
        for (int n = 0; n < 192000; ++n)
        {
            // A sine at ten times full scale with a spike of 50 at sample 1000. The loop runs
            // 192000 samples, one second at the default filter rate.
            const float x = 10.0f * static_cast<float> (std::sin (twoPi * 97.0 * n / f.rate)) + (n == 1000 ? 50.0f : 0.0f);
            const float y = f.process (x);
            ASSERT_TRUE (std::isfinite (y)) << static_cast<int> (s.type) << " sample " << n;
            // The limit must hold every output within ±2.
            ASSERT_LE (std::abs (y), 2.0f) << static_cast<int> (s.type) << " sample " << n;
        }
    }

    // A NaN control value counts as 0: the lowest cutoff, no resonance.
    const auto f = filterWith ({ Type::stateVariable, nan, nan, nan, nan, nan, nan });
    EXPECT_FLOAT_EQ (f.lastCutoff, 20.0f);
    EXPECT_EQ (f.lastResonance, 0.0f);
    // A NaN era likewise counts as 0, so there is no decimation.
    EXPECT_EQ (f.decimation, 1);
}

// A filter prepared again at another sample rate must not keep the old rate's
// coefficients because the next settings repeat the last ones.
TEST (Filter, PrepareAtANewRateRecomputesOnTheNextSet)
{
    // Era 1 at 48 kHz holds the filter at 192000/24 = 8000 Hz.
    auto f = filterWith ({ Type::stateVariable, 1000.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f });
    ASSERT_EQ (f.decimation, 24);
    const float g = f.stateVariable.g;

    // At 96 kHz the decimation of 48 keeps the held rate at 8000 Hz. The recomputed coefficient
    // then matches the first exactly.
    f.prepare (4.0 * 96000.0);
    f.set (2, 1000.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ (f.decimation, 48);
    EXPECT_FLOAT_EQ (f.lastRate, 8000.0f);
    EXPECT_EQ (f.stateVariable.g, g);   // the same 8 kHz filter rate

    // Setting era 0 first means the set after the new prepare repeats its inputs. It must still
    // recompute, giving g = tan(π·1000/176400).
    f.set (2, 1000.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    f.prepare (4.0 * 44100.0);
    f.set (2, 1000.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (f.lastRate, 176400.0f);
    EXPECT_NEAR (f.stateVariable.g, std::tan (3.14159265 * 1000.0 / 176400.0), 1e-7);
}

// The coefficients follow the tangent of the cutoff over the whole range, at
// every filter rate, up to the top of a filter rate held far down (where the
// tangent runs steep): each equals the double-precision tangent rounded once.
// Ladders computed two at a time, as the bank does, equal those `set` gives.
TEST (Filter, CoefficientsFollowTheTangentAcrossTheRange)
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    struct Case
    {
        double sampleRate;
        float era;
        std::vector<float> cutoffs;
        double filterRate;
    };
    std::vector<float> sweep;
    // Steps of 7% from 20 Hz. 20 kHz is appended because the multiplication does not land on it
    // exactly.
    for (double c = 20.0; c <= 20000.0; c *= 1.07)
        sweep.push_back (static_cast<float> (c));
    sweep.push_back (20000.0f);
    const Case cases[] {
        { 8000.0, 0.0f, sweep, 32000.0 },         // the lowest rate: the top cutoffs stop at 0.49 of it
        { 22050.0, 0.0f, sweep, 88200.0 },
        { 44100.0, 0.0f, sweep, 176400.0 },
        { 48000.0, 0.0f, sweep, 192000.0 },
        { 192000.0, 0.0f, sweep, 768000.0 },
        { 768000.0, 0.0f, sweep, 3072000.0 },     // the highest rate: the lowest cutoffs a sliver of it
        { 22050.0, 1.0f, { 32.0f, 2048.0f, 20000.0f }, 88200.0 / 11.0 },   // a held rate that is no whole number
        { 48000.0, 1.0f, { 1024.0f, 2048.0f, 20000.0f }, 8000.0 },    // whole octaves; 2048 and the top above a quarter of the rate
        { 96000.0, 1.0f, { 512.0f, 4096.0f }, 8000.0 },
    };

    for (const auto& c : cases)
    {
        for (float cutoff : c.cutoffs)
        {
            const auto ladder = filterWith ({ Type::ladderLP, cutoff, 0.7f, 0.3f, 0.0f, 0.0f, c.era }, c.sampleRate);
            const auto sv = filterWith ({ Type::stateVariable, cutoff, 0.7f, 0.3f, 0.0f, 0.0f, c.era }, c.sampleRate);
            ASSERT_EQ (ladder.lastRate, static_cast<float> (c.filterRate));

            // The expected cutoff is clamped and then capped at 0.49 of the filter rate. For
            // example, at 32 kHz anything above 15680 Hz is capped, and at era 1 with 48 kHz the
            // top of 20 kHz is capped at 3920 Hz.
            const double d = std::min (static_cast<double> (std::clamp (cutoff, 20.0f, 20000.0f)), 0.49 * c.filterRate);
            const double bigG = std::tan (pi * d / c.filterRate);
            // The float coefficient must equal the double tangent rounded once, with no tolerance.
            EXPECT_EQ (sv.stateVariable.g, static_cast<float> (bigG)) << cutoff << " Hz at " << c.sampleRate;
            // g1 is G/(1+G), so for example G = 1 gives 0.5.
            EXPECT_EQ (ladder.ladder.g1, static_cast<float> (bigG / (1.0 + bigG))) << cutoff << " Hz at " << c.sampleRate;

            // Two at a time, beside another ladder, as the bank computes them.
            Filter pair[2];
            for (auto& f : pair)
                f.prepare (4.0 * c.sampleRate);
            ASSERT_TRUE (pair[0].setInputs (1, cutoff, 0.7f, 0.3f, 0.0f, 0.0f, c.era));
            // The neighbour uses a different cutoff, resonance and morph, so a shared computation
            // that mixed up lanes would show.
            ASSERT_TRUE (pair[1].setInputs (1, 20000.0f - cutoff * 0.5f, 1.0f, 0.9f, 0.0f, 0.0f, 0.0f));
            Filter* const both[] { &pair[0], &pair[1] };
            // Computes the coefficients of both filters in one call, from an array of pointers and
            // a count.
            Filter::computeLadderCoefficients (both, 2);
            const auto& l = ladder.ladder;
            const auto& p = pair[0].ladder;
            // All ten ladder fields must match the ones `set` produced bit for bit.
            for (auto [a, b] : { std::pair { l.g1, p.g1 }, { l.g2, p.g2 }, { l.g3, p.g3 }, { l.g4, p.g4 }, { l.k, p.k },
                                 { l.k16, p.k16 }, { l.norm, p.norm }, { l.w1, p.w1 }, { l.w2, p.w2 }, { l.w4, p.w4 } })
                ASSERT_EQ (a, b) << cutoff << " Hz at " << c.sampleRate;
        }
    }
}

// What the voices will do: four voices' ladders in the lanes of one register
// give each voice's own output bit for bit.
TEST (Filter, LadderRunsInFourLanesWithTheSameArithmetic)
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    const Settings voices[] { { Type::ladderLP, 200.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                              { Type::ladderLP, 1500.0f, 0.7f, 0.3f, 0.8f, 0.4f },
                              { Type::ladderLP, 9000.0f, 1.0f, 0.8f, 1.5f, 1.0f },
                              { Type::ladderLP, 20000.0f, 0.3f, 1.0f, 0.2f, 0.0f, 0.05f } };

    Filter filters[4];
    // One lane-wide ladder and drive whose lanes receive the four scalar filters' coefficients.
    Ladder<Lanes> ladder;
    Drive<Lanes> drive;
    for (std::size_t j = 0; j < 4; ++j)
    {
        auto& f = filters[j];
        f = filterWith (voices[j]);
        // The lane path below applies no hold, grit or wrap, so every voice must have era effects
        // off. The fourth voice's era of 0.05 still gives decimation 1.
        ASSERT_EQ (f.decimation, 1);
        ASSERT_EQ (f.wrap, 0.0f);
        ASSERT_EQ (f.gritStep, 0.0f);
        const auto& l = f.ladder;
        for (auto [lane, value] : { std::pair { &ladder.g1, l.g1 }, { &ladder.g2, l.g2 }, { &ladder.g3, l.g3 },
                                    { &ladder.g4, l.g4 }, { &ladder.k, l.k }, { &ladder.k16, l.k16 },
                                    { &ladder.norm, l.norm }, { &ladder.w1, l.w1 }, { &ladder.w2, l.w2 },
                                    { &ladder.w4, l.w4 }, { &drive.gain, f.drive.gain }, { &drive.invGain, f.drive.invGain },
                                    { &drive.bias, f.drive.bias }, { &drive.biasOut, f.drive.biasOut } })
            lane->set (j, value);
    }

    for (int n = 0; n < 20000; ++n)
    {
        Lanes x;
        float scalar[4];
        for (std::size_t j = 0; j < 4; ++j)
        {
            // Each lane gets its own amplitude, (j+1)·0.7, and frequency, 110·(j+1) Hz. 192000 is
            // the filter rate for 48 kHz.
            x.set (j, static_cast<float> ((j + 1) * 0.7 * std::sin (twoPi * (110.0 * (j + 1)) * n / 192000.0)));
            scalar[j] = filters[j].process (x.get (j));
        }
        // The vector path: the ladder step with shaping as its callback, then the limit. Each lane
        // must equal its scalar `process` exactly.
        const Lanes y = limit (ladder.tick (x, [&] (Lanes u) { return shape (u, drive); }));
        for (std::size_t j = 0; j < 4; ++j)
            ASSERT_EQ (y.get (j), scalar[j]) << "voice " << j << " sample " << n;
    }
}

TEST (Filter, SetAndProcessAllocateNothing)
{
    // Skips the test where the build cannot count allocations.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    std::vector<Filter> filters (5);
    for (auto& f : filters)
        f.prepare (4.0 * sampleRate);

    // Counting begins after `prepare`, so buffers sized there are not counted.
    testing_helpers::AllocationCounter counter;
    float sum = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // t ramps from 0 to just under 1 across 40 blocks of 512 steps, sweeping the cutoff
            // from 50 Hz to about 15 kHz.
            const float t = static_cast<float> (block * 512 + i) / 20480.0f;
            for (std::size_t j = 0; j < filters.size(); ++j)
            {
                auto& f = filters[j];
                // Each filter moves to the next type every 8 blocks and starts offset by its
                // index, so all five types run, off included.
                const int type = static_cast<int> ((j + static_cast<std::size_t> (block / 8)) % 5);
                // Era alternates between t and 0 from block to block, so the decimation keeps
                // changing.
                f.set (type, 50.0f + 15000.0f * t, t, 1.0f - t, 1.5f * t, t, block % 2 == 0 ? t : 0.0f);
                for (int k = 0; k < 4; ++k)
                    sum += f.process (std::sin (0.01f * static_cast<float> (i * 4 + k)));
            }
        }
        // One filter per block is reset, taking each in turn.
        filters[static_cast<std::size_t> (block) % filters.size()].reset();
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    // Summing the outputs keeps them in use and confirms none became NaN or infinite.
    EXPECT_TRUE (std::isfinite (sum));
}
