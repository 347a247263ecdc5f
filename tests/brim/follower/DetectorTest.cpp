/*
 * Exercises the follower's Detector through prepare, process and the static coefficients call,
 * checking the samples it writes and the peak and value atomics it publishes. Local helpers build
 * sines and constants at 48 kHz, pack a Settings, feed one channel through process in fixed-length
 * blocks, and find interpolated level crossings in the output. Every test prepares each detector
 * before processing it. The cases cover coefficient values, the mapping of -60 to 0 dB onto 0 to
 * 1, rise and fall times, the four filter modes and their frequency clamp, block-length
 * independence, channel handling, non-finite input, re-preparation and allocation-free processing.
 */
#include "brim/follower/Detector.h"

#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using brim::follower::Detector;
using brim::follower::Settings;

namespace
{
constexpr double fs = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

// Sample i is amplitude · sin(2π f i / fs), computed in double and then narrowed to float; at 1000
// Hz one cycle spans 48 samples.
std::vector<float> sine (double frequency, double amplitude, int length)
{
    std::vector<float> x (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<float> (amplitude * std::sin (twoPi * frequency * i / fs));
    return x;
}

std::vector<float> constant (float v, int length)
{
    return std::vector<float> (static_cast<std::size_t> (length), v);
}

// The defaults (filter 0, 1000 Hz, 0 dB, 5 ms attack, 150 ms release) are the row
// CoefficientsAt48k labels as the defaults.
Settings settings (int filter = 0, float freq = 1000.0f, float gainDb = 0.0f,
                   float attack = 0.005f, float release = 0.15f)
{
    Settings s;
    s.filter = filter;
    s.freq = freq;
    s.gainDb = gainDb;
    s.attack = attack;
    s.release = release;
    return s;
}

// Runs one mono signal through the detector in blocks of the given length.
std::vector<float> run (Detector& detector, const std::vector<float>& input,
                        const Settings& s, int blockLength = 512)
{
    std::vector<float> out (input.size());
    const int total = static_cast<int> (input.size());
    for (int start = 0; start < total; start += blockLength)
    {
        // The last block may be short: 1000 samples in blocks of 512 go through as 512 and then
        // 488.
        const int n = std::min (blockLength, total - start);
        // process takes an array of channel pointers; a single pointer to the block start with a
        // count of 1 makes it mono.
        const float* channel = input.data() + start;
        detector.process (&channel, 1, out.data() + start, n, s);
    }
    return out;
}

// First sample index at which the output reaches a level (rising) or drops
// below it (falling), as a fractional index by linear interpolation.
double crossing (const std::vector<float>& out, std::size_t from, double level, bool rising)
{
    // Starting at index 1 or later keeps out[i - 1] valid, and from lets the fall be measured
    // without finding the rise first.
    for (std::size_t i = std::max<std::size_t> (from, 1); i < out.size(); ++i)
    {
        const double a = out[i - 1], b = out[i];
        // Linear interpolation between the two samples: a = 0.05 and b = 0.15 at i = 10 with level
        // 0.1 give 9.5.
        if (rising ? (a < level && b >= level) : (a > level && b <= level))
            return static_cast<double> (i - 1) + (level - a) / (b - a);
    }
    // -1 means no crossing, which turns any time computed from it into nonsense, so the timing
    // bounds catch it.
    return -1.0;
}
}

TEST (FollowerDetector, CoefficientsAt48k)
{
    // up and down are the per-sample one-pole factors for a rising and a falling output, and decay
    // is the peak detector's per-sample fall.
    struct Case { float attack, release; double up, down, decay; };
    // up and down are exp(-2.2 / samples) because a one-pole takes ln 9 ≈ 2.2 time constants to go
    // from 10 % to 90 %; 5 ms is 240 samples, giving 0.990875. decay is exp(-1 / samples) over 40
    // % of the release, kept between 1 ms and 20 ms: 25 ms gives 480 samples, 150 ms and 5 s give
    // 960, and 1 ms gives 48.
    const Case cases[] = {
        { 0.005f, 0.15f, 0.990875, 0.999694, std::exp (-1.0 / 960.0) },     // defaults: peak falls in 20 ms
        { 0.0f, 0.0f, std::exp (-2.2 / 4.8), std::exp (-2.2 / 4.8), std::exp (-1.0 / 48.0) },  // 0 acts as 0.1 ms
        { -1.0f, 0.001f, std::exp (-2.2 / 4.8), std::exp (-2.2 / 48.0), std::exp (-1.0 / 48.0) }, // 1 ms floor of the fall
        { 0.5f, 0.025f, std::exp (-2.2 / 24000.0), std::exp (-2.2 / 1200.0), std::exp (-1.0 / 480.0) }, // 40 % of release
        { 0.1f, 5.0f, std::exp (-2.2 / 4800.0), std::exp (-2.2 / 240000.0), std::exp (-1.0 / 960.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "attack " << c.attack << " release " << c.release);
        const auto k = Detector::coefficients (settings (0, 1000.0f, 0.0f, c.attack, c.release), fs);
        EXPECT_NEAR (k.up, c.up, 5.0e-7);
        EXPECT_NEAR (k.down, c.down, 5.0e-7);
        EXPECT_NEAR (k.decay, c.decay, 1.0e-9);
    }

    // The process uses them: a full-scale step from rest moves the output by
    // 1 - up on its first sample, and the peak detector's first fall is decay.
    Detector d;
    d.prepare (fs);
    const auto s = settings();
    const auto k = Detector::coefficients (s, fs);
    const auto out = run (d, constant (1.0f, 4), s);
    // The target is already 1 on the first sample, so from rest the one-pole yields 1 - up and
    // then 1 - up².
    EXPECT_NEAR (out[0], 1.0 - k.up, 1.0e-7);
    EXPECT_NEAR (out[1], 1.0 - k.up * k.up, 1.0e-7);
}

TEST (FollowerDetector, SteadyLevelsMapMinus60To0DecibelsOnto0To1)
{
    struct Case { float input; float gainDb; double expected; };
    // Expected values follow (20·log10|x| + gainDb + 60) / 60 clamped to [0, 1]; 0.1 at 0 dB is
    // -20 dB, giving 40 / 60, and 1.0 at -30 dB gives 30 / 60.
    const Case cases[] = {
        { 0.1f, 0.0f, 2.0 / 3.0 },      // -20 dB
        { 1.0f, -30.0f, 0.5 },
        { 0.1f, 20.0f, 1.0 },
        { 4.0f, 0.0f, 1.0 },            // above 0 dB clamps to 1
        { -0.5f, 0.0f, (20.0 * std::log10 (0.5) + 60.0) / 60.0 },  // magnitude
        { 0.0005f, 0.0f, 0.0 },         // below -60 dB
        { 0.5f, -100.0f, 0.0 },         // -100 dB mutes
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "input " << c.input << " gain " << c.gainDb);
        Detector d;
        d.prepare (fs);
        // One second of constant input is long enough for the output to settle.
        const auto out = run (d, constant (c.input, 48000), settings (0, 1000.0f, c.gainDb));
        EXPECT_NEAR (out.back(), c.expected, 1.0e-6);
        EXPECT_FLOAT_EQ (d.value.load(), out.back());
        // peak meters the input magnitude before the gain is applied, while value holds the last
        // output sample.
        EXPECT_FLOAT_EQ (d.peak.load(), std::abs (c.input));   // before the gain
    }
}

TEST (FollowerDetector, AttackAndReleaseAreTenToNinetyPercentTimes)
{
    // Rise: a full-scale step takes the attack time from 10 % to 90 %.
    for (float attack : { 0.001f, 0.005f, 0.05f, 0.4f })
    {
        Detector d;
        d.prepare (fs);
        const auto out = run (d, constant (1.0f, 48000), settings (0, 1000.0f, 0.0f, attack));
        // The crossing difference in samples divided by fs gives seconds; the tolerance is 1 %
        // plus one sample.
        const double t = (crossing (out, 0, 0.9, true) - crossing (out, 0, 0.1, true)) / fs;
        EXPECT_NEAR (t, attack, 0.01 * attack + 1.0 / fs) << "attack " << attack;
    }

    // Fall: once the input stops, the peak detector's decibels fall in a
    // straight line within at most 140 ms and the output follows with the release time.
    for (float release : { 0.5f, 2.0f, 5.0f })
    {
        Detector d;
        d.prepare (fs);
        const auto s = settings (0, 1000.0f, 0.0f, 0.005f, release);
        auto input = constant (1.0f, 48000);
        // One second at full scale, then silence for three release times.
        input.resize (static_cast<std::size_t> (48000 * (1 + 3 * release)), 0.0f);
        const auto out = run (d, input, s);
        // The fall must start from a settled output of 1 so the 90 % and 10 % crossings are taken
        // from a known level.
        ASSERT_NEAR (out[47999], 1.0, 1.0e-4);
        const double t = (crossing (out, 48000, 0.1, false) - crossing (out, 48000, 0.9, false)) / fs;
        EXPECT_GT (t, release * 0.97) << "release " << release;
        // The upper bound adds 70 ms to the 3 % margin, leaving room for the peak detector's own
        // fall before the output follows.
        EXPECT_LT (t, release * 1.03 + 0.07) << "release " << release;
        EXPECT_LT (out.back(), 0.01f);
    }
}

TEST (FollowerDetector, NewSettingsTakeEffectAtTheNextCall)
{
    Detector d;
    d.prepare (fs);
    const auto dc = constant (1.0f, 4800);

    // 0.1 s of DC with a 0.4 s attack stays below half.
    auto out = run (d, dc, settings (0, 1000.0f, 0.0f, 0.4f));     // slow rise: still low after 0.1 s
    EXPECT_LT (out.back(), 0.5f);
    // A 1 ms attack then reaches 0.99 within 5 ms, so the new time applies in this very call,
    // continuing from the held level instead of restarting.
    out = run (d, constant (1.0f, 240), settings (0, 1000.0f, 0.0f, 0.001f));
    EXPECT_GT (out.back(), 0.99f);

    run (d, constant (1.0f, 48000), settings (0, 1000.0f, -30.0f, 0.001f, 0.005f));
    EXPECT_NEAR (d.value.load(), 0.5f, 1.0e-5f);

    // A 100 Hz sine passes the 1000 Hz low-pass at full peak, is cut below 1.2 % by the 1000 Hz
    // high-pass, and passes again once that high-pass moves to 20 Hz.
    const auto low = sine (100.0, 0.5, 48000);
    run (d, low, settings (1, 1000.0f));
    EXPECT_NEAR (d.peak.load(), 0.5f, 0.01f);
    run (d, low, settings (2, 1000.0f));
    EXPECT_LT (d.peak.load(), 0.5f * 0.012f);
    run (d, low, settings (2, 20.0f));
    EXPECT_NEAR (d.peak.load(), 0.5f, 0.01f);
}

TEST (FollowerDetector, GainAtOrBelowMinus100DecibelsOnlyFalls)
{
    // -100 dB, anything lower and minus infinity must all take the same falling-only path.
    for (float gainDb : { -100.0f, -140.0f, -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (gainDb);
        Detector d;
        d.prepare (fs);
        const auto loud = sine (440.0, 0.8, 24000);
        run (d, loud, settings());
        // 0.8 is about -1.9 dB, giving roughly 0.97, so the fall that follows starts well above
        // 0.9.
        ASSERT_GT (d.value.load(), 0.9f);

        const auto out = run (d, sine (440.0, 0.8, 96000), settings (0, 1000.0f, gainDb));
        // Each sample is at most the one before it, even while a loud sine keeps playing.
        for (std::size_t i = 1; i < out.size(); ++i)
            ASSERT_LE (out[i], out[i - 1]) << "sample " << i;
        EXPECT_LT (out.back(), 1.0e-4f);
        EXPECT_NEAR (d.peak.load(), 0.8f, 1.0e-3f);   // the input is still metered

        // Six more seconds must take value to exactly zero, not just to a small number.
        run (d, sine (440.0, 0.8, 6 * 48000), settings (0, 1000.0f, gainDb));
        EXPECT_EQ (d.value.load(), 0.0f);
    }
}

TEST (FollowerDetector, FiltersPassOrStopTheirBands)
{
    struct Case { int filter; float freq; double sineHz; float lowest, highest; };
    // Going by the row comments, filter 0 is off, 1 low-pass, 2 high-pass and 3 band-pass; the
    // bounds are fractions of the 0.5 amplitude, so 0.06 means a peak under 0.03.
    const Case cases[] = {
        { 3, 1000.0f, 1000.0, 0.99f, 1.01f },      // band-pass at its centre reads the sine's peak
        { 3, 1000.0f, 100.0, 0.0f, 0.06f },
        { 3, 1000.0f, 10000.0, 0.0f, 0.06f },
        { 1, 1000.0f, 100.0, 0.98f, 1.02f },       // low-pass
        { 1, 1000.0f, 10000.0, 0.0f, 0.012f },
        { 2, 1000.0f, 10000.0, 0.98f, 1.02f },     // high-pass
        { 2, 1000.0f, 100.0, 0.0f, 0.012f },
        { 0, 1000.0f, 10000.0, 0.99f, 1.0f },      // off
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "filter " << c.filter << " at " << c.freq << " Hz, sine " << c.sineHz);
        const double amplitude = 0.5;
        Detector d;
        d.prepare (fs);
        const auto input = sine (c.sineHz, amplitude, 48000);
        run (d, input, settings (c.filter, c.freq));    // let the filter settle
        // The second second is the one measured, after the filter's start-up transient.
        run (d, input, settings (c.filter, c.freq));
        EXPECT_GE (d.peak.load(), c.lowest * amplitude);
        EXPECT_LE (d.peak.load(), c.highest * amplitude);
    }
}

TEST (FollowerDetector, FilterFrequencyIsClampedTo20HzAnd045TimesTheRate)
{
    struct Case { float asked, used; };
    // The upper clamp is 0.45 × 48000 = 21600 Hz; NaN, negative values and anything under 20 Hz
    // must all act as exactly 20 Hz.
    const Case cases[] = {
        { 30000.0f, 21600.0f },
        { 1.0e9f, 21600.0f },
        { std::numeric_limits<float>::infinity(), 21600.0f },
        { 5.0f, 20.0f },
        { -100.0f, 20.0f },
        { std::numeric_limits<float>::quiet_NaN(), 20.0f },
    };

    // A 50 Hz tone plus a 17 kHz tone, so each filter mode's output changes with its frequency and
    // a wrong clamp would show up.
    std::vector<float> input = sine (50.0, 0.3, 4800);
    const auto noise = sine (17000.0, 0.4, 4800);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] += noise[i];

    for (int filter : { 1, 2, 3 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "filter " << filter << " at " << c.asked << " Hz");
            Detector asked, clamped;
            asked.prepare (fs);
            clamped.prepare (fs);
            const auto a = run (asked, input, settings (filter, c.asked));
            const auto b = run (clamped, input, settings (filter, c.used));
            // Exact equality: the asked frequency must be clamped before it reaches any
            // coefficient or state.
            EXPECT_EQ (a, b);
            EXPECT_EQ (asked.peak.load(), clamped.peak.load());
        }
}

TEST (FollowerDetector, BlockLengthDoesNotChangeTheResult)
{
    // The processor may run a follower one sample at a time (when its times
    // are modulated) or over whole sub-blocks; both must give the same signal.
    auto input = sine (1234.0, 0.7, 6000);
    // Tone then silence, so both the rise and the fall are compared.
    input.resize (12000, 0.0f);
    for (int filter : { 0, 3 })
    {
        Detector whole;
        whole.prepare (fs);
        const auto reference = run (whole, input, settings (filter), 12000);
        // 37, 64, 65 and 512 do not divide 12000, so each of these runs also ends on a short
        // block.
        for (int blockLength : { 1, 37, 64, 65, 512 })
        {
            Detector d;
            d.prepare (fs);
            EXPECT_EQ (run (d, input, settings (filter), blockLength), reference)
                << "filter " << filter << " blocks of " << blockLength;
        }
    }
}

TEST (FollowerDetector, LoudestChannelDrivesAndMissingChannelsAreSilence)
{
    const auto quiet = sine (300.0, 0.1, 4800);
    const auto loud = sine (700.0, 0.6, 4800);
    const auto silence = constant (0.0f, 4800);

    Detector four, one;
    four.prepare (fs);
    one.prepare (fs);
    std::vector<float> outFour (4800), outOne (4800);
    // The loud channel sits third; four channels must give exactly the output the loud channel
    // gives alone (channels + 2).
    const float* channels[] = { quiet.data(), quiet.data(), loud.data(), quiet.data() };
    four.process (channels, 4, outFour.data(), 4800, settings());
    one.process (channels + 2, 1, outOne.data(), 4800, settings());
    EXPECT_NEAR (four.peak.load(), 0.6f, 1.0e-3f);
    for (std::size_t i = 0; i < outOne.size(); ++i)
        ASSERT_EQ (outFour[i], outOne[i]);

    // With no channels (or no channel array) the envelope only falls, exactly
    // as it would on a silent input; the peak reads 0.
    Detector none, silent;
    none.prepare (fs);
    silent.prepare (fs);
    // Both detectors are brought to the same state before they are compared.
    run (none, loud, settings());
    run (silent, loud, settings());
    std::vector<float> outNone (4800);
    none.process (nullptr, 2, outNone.data(), 4800, settings());
    // The silent detector advances alongside none, so the later comparison continues from matching
    // states.
    EXPECT_EQ (outNone, run (silent, silence, settings()));
    EXPECT_EQ (none.peak.load(), 0.0f);
    EXPECT_EQ (none.value.load(), outNone.back());

    none.process (channels, 0, outNone.data(), 4800, settings());
    EXPECT_EQ (outNone, run (silent, silence, settings()));

    // No samples: nothing written, the value is the held output.
    const float before = none.value.load();
    // A null output with zero samples must not be written and must leave value unchanged.
    none.process (channels, 4, nullptr, 0, settings());
    EXPECT_EQ (none.value.load(), before);
    EXPECT_EQ (none.peak.load(), 0.0f);
}

TEST (FollowerDetector, NonFiniteInputCountsAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int filter : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (filter);
        auto bad = sine (500.0, 0.5, 9600);
        auto clean = bad;
        for (int i : { 10, 700, 701, 3000 })
        {
            // Even indices (10, 700, 3000) get NaN and 701 gets -inf; the clean copy holds zero at
            // those same places.
            bad[static_cast<std::size_t> (i)] = (i % 2 == 0) ? nan : -inf;
            clean[static_cast<std::size_t> (i)] = 0.0f;
        }

        Detector a, b;
        a.prepare (fs);
        b.prepare (fs);
        const auto outBad = run (a, bad, settings (filter));
        EXPECT_EQ (outBad, run (b, clean, settings (filter)));
        EXPECT_TRUE (std::isfinite (a.peak.load()));
        // A 0.5 sine is about -6 dB, near 0.9 once mapped, so a level above 0.5 shows the bad
        // samples did not collapse the envelope.
        EXPECT_GT (a.value.load(), 0.5f);
    }

    // A filter driven past the float range starts again from rest instead of
    // staying stuck. (The gain is off so that only the filter is tested: a
    // peak detector holding 1e38 takes its time to fall, as it should.)
    Detector d;
    d.prepare (fs);
    // Full-scale float DC through a 20 kHz low-pass, with the output muted so only the filter
    // state is driven.
    run (d, constant (std::numeric_limits<float>::max(), 256), settings (1, 20000.0f, -100.0f));
    const auto after = run (d, sine (1000.0, 0.25, 48000), settings (1, 20000.0f));
    EXPECT_TRUE (std::isfinite (d.peak.load()));
    EXPECT_NEAR (d.peak.load(), 0.25f, 0.03f);
    // 0.25 is about -12 dB, mapping to 48 / 60 = 0.8.
    EXPECT_NEAR (after.back(), (20.0 * std::log10 (0.25) + 60.0) / 60.0, 0.02);
}

TEST (FollowerDetector, PreparationReturnsToRest)
{
    const auto input = sine (2000.0, 0.9, 4800);
    Detector used;
    used.prepare (44100.0);
    run (used, input, settings (3, 2500.0f));
    // Re-preparing at a new rate after band-pass use must match a fresh detector exactly, so
    // prepare clears all filter and envelope state and stores the rate.
    used.prepare (fs);

    Detector fresh;
    fresh.prepare (fs);
    EXPECT_EQ (run (used, input, settings (3, 2500.0f)), run (fresh, input, settings (3, 2500.0f)));
    EXPECT_EQ (used.getSampleRate(), fs);
}

TEST (FollowerDetector, ProcessingAllocatesNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    const auto a = sine (300.0, 0.5, 2048);
    const auto b = sine (3000.0, 0.5, 2048);
    const float* channels[] = { a.data(), b.data(), a.data(), b.data() };
    std::vector<float> out (2048);

    Detector d;
    d.prepare (fs);

    // The counter starts after prepare, so only process is counted, across every filter, channel
    // counts of 0, 1 and 4, and lengths from 0 to 2048.
    testing_helpers::AllocationCounter counter;
    for (int filter = 0; filter < 4; ++filter)
        for (int count : { 0, 1, 4 })
            for (int n : { 0, 1, 63, 512, 2048 })
                d.process (channels, count, out.data(), n, settings (filter, 800.0f, 6.0f, 0.0f, 0.3f));
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}
