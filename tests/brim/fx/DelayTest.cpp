#include "brim/fx/Delay.h"

#include "helpers/AllocationCounter.h"
#include "helpers/EffectKnobs.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using brim::fx::Delay;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr int blockSize = 512;

// A delay prepared at 48 kHz, switched on, free-running at 100 ms on both
// sides with feedback 0.5 and mix 0.5; everything else neutral.
struct DelayRig
{
    DelayRig()
    {
        set (p().dlOn, 1.0f);
        set (p().dlTimeL, 100.0f);
        set (p().dlTimeR, 100.0f);
        set (p().dlFeedback, 0.5f);
        set (p().dlMix, 0.5f);
        context.sampleRate = fs;
        context.bpm = 120.0;

        brim::fx::Setup setup;
        setup.sampleRate = fs;
        setup.maxBlock = blockSize;
        setup.splitterSize = 256;
        setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * fs));
        setup.c50 = 1.0 - std::exp (-1.0 / (0.05 * fs));
        delay.prepare (setup);
    }

    brim::fx::Parameters& p() { return knobs.record; }
    static void set (std::atomic<float>* knob, float v) { knob->store (v); }

    // Runs a mono signal through both channels in blocks; returns the left
    // and right outputs.
    std::pair<std::vector<float>, std::vector<float>> run (const std::vector<float>& in)
    {
        std::vector<float> left (in), right (in);
        process (left, right);
        return { left, right };
    }

    // In place, in blocks, allocating nothing.
    void process (std::vector<float>& left, std::vector<float>& right)
    {
        for (std::size_t start = 0; start < left.size(); start += blockSize)
        {
            const int n = static_cast<int> (std::min<std::size_t> (blockSize, left.size() - start));
            const brim::fx::Piece piece { left.data() + start, right.data() + start, n, knobs.record, modulation, context };
            delay.process (piece);
            context.position += n;
        }
    }

    std::vector<float> wet (const std::vector<float>& in)
    {
        auto out = run (in).first;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] -= in[i];
        return out;
    }

    testing_helpers::EffectKnobs knobs;
    brim::fx::Modulation modulation;
    brim::fx::Context context;
    Delay delay;
};

std::vector<float> impulse (int length, float height = 1.0f)
{
    std::vector<float> x (static_cast<std::size_t> (length), 0.0f);
    x[0] = height;
    return x;
}

// The first sample after the input's own at which the signal exceeds a level.
int firstAbove (const std::vector<float>& x, float level)
{
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::abs (x[i]) > level)
            return static_cast<int> (i);
    return -1;
}

double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = std::max (from, 0); i < std::min<int> (to, static_cast<int> (x.size())); ++i)
        e += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return e;
}

// The amplitude of one frequency in a stretch of signal.
double amplitudeAt (const std::vector<float>& x, int from, int count, double hz)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / count);
        const double v = w * x[static_cast<std::size_t> (from + i)];
        re += v * std::cos (2.0 * pi * hz * i / fs);
        im += v * std::sin (2.0 * pi * hz * i / fs);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (0.5 * count);
}
}

// The loop delay is exactly the set time, with and without the pitch
// shifter in the loop: every repeat lands on its sample with its gain.
TEST (FxDelay, ImpulseRepeatsEveryLoopWithFeedbackGains)
{
    for (const int transform : { Delay::none, Delay::pitch })
    {
        SCOPED_TRACE (transform);
        DelayRig rig;
        DelayRig::set (rig.p().dlTransform, static_cast<float> (transform));
        DelayRig::set (rig.p().dlPitch, 0.0f);

        const auto in = impulse (5 * 4800 + 100);
        const auto [left, right] = rig.run (in);
        EXPECT_EQ (left[0], 1.0f);

        for (const auto* out : { &left, &right })
        {
            std::vector<float> rest (*out);
            rest[0] = 0.0f;
            for (int k = 1; k <= 5; ++k)
            {
                const auto at = static_cast<std::size_t> (4800 * k);
                EXPECT_NEAR ((*out)[at], 0.5 * std::pow (0.5, k - 1), 1e-5) << "repeat " << k;
                rest[at] = 0.0f;
            }
            float stray = 0.0f;
            for (auto v : rest)
                stray = std::max (stray, std::abs (v));
            EXPECT_LT (stray, 1e-5f);
        }
    }
}

// S = clamp(time x fs, Q + 2, 4 fs), Q = the splitter's 256 plus, with
// "Pitch", the shifter's 1202.
TEST (FxDelay, LoopDelayIsClampedToTheLoopLatencyAndFourSeconds)
{
    struct Case
    {
        const char* name;
        bool sync;
        float division;   // index
        double bpm;
        float milliseconds;
        int transform;
        int expected;
    };
    const Case cases[] {
        { "1/32 at 300 BPM", true, 0.0f, 300.0, 100.0f, Delay::none, 1200 },
        { "1 ms, plain loop", false, 0.0f, 120.0, 1.0f, Delay::none, 258 },
        { "1 ms, pitch in the loop", false, 0.0f, 120.0, 1.0f, Delay::pitch, 1460 },
        { "8 bars at 60 BPM", true, 16.0f, 60.0, 100.0f, Delay::none, 192000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayRig rig;
        DelayRig::set (rig.p().dlSync, c.sync ? 1.0f : 0.0f);
        DelayRig::set (rig.p().dlDivL, c.division);
        DelayRig::set (rig.p().dlTimeL, c.milliseconds);
        DelayRig::set (rig.p().dlTransform, static_cast<float> (c.transform));
        DelayRig::set (rig.p().dlPitch, 0.0f);
        rig.context.bpm = c.bpm;

        const auto left = rig.run (impulse (c.expected + 200)).first;
        EXPECT_DOUBLE_EQ (rig.delay.getLoopDelay (0), c.expected);
        EXPECT_EQ (firstAbove (left, 0.25f), c.expected);
    }
}

// Frozen, the loop keeps what it holds at full level and new input stays
// out, while the dry signal still passes.
TEST (FxDelay, FreezeHoldsTheLoopAndIgnoresNewInput)
{
    DelayRig rig;
    auto in = impulse (4800 + 100);
    auto wet = rig.wet (in);
    EXPECT_NEAR (wet[4800], 0.5f, 1e-5f);

    DelayRig::set (rig.p().dlFreeze, 1.0f);
    const auto noise = testing_helpers::whiteNoise (12 * 4800, 7, 0.5f);
    wet = rig.wet (noise);

    // The first few repeats pass while the feedback glides up to 1 (20 ms).
    const int offset = 4800 - 4900;   // chain time 4800 k sits at 4800 k - 4900 here
    std::vector<float> peaks;
    for (int k = 4; k <= 12; ++k)
        peaks.push_back (wet[static_cast<std::size_t> (4800 * k + offset)]);
    for (std::size_t k = 1; k < peaks.size(); ++k)
        EXPECT_NEAR (peaks[k], peaks[0], 1e-4f) << "repeat " << k;
    EXPECT_GT (peaks[0], 0.1f);

    // Between the repeats, nothing of the noise.
    float stray = 0.0f;
    for (int i = 4 * 4800 + offset + 10; i < 12 * 4800 + offset - 10; ++i)
        if (std::abs ((i - offset) % 4800) > 5 && std::abs ((i - offset) % 4800 - 4800) > 5)
            stray = std::max (stray, std::abs (wet[static_cast<std::size_t> (i)]));
    EXPECT_LT (stray, 1e-3f);
}

// Feedback at 1, from the knob alone or with more pushed on by the matrix:
// every repeat keeps the level of the one before and never grows.
TEST (FxDelay, FullFeedbackNeitherFadesNorGrows)
{
    for (const float fromMatrix : { 0.0f, 0.5f })
    {
        SCOPED_TRACE (fromMatrix);
        DelayRig rig;
        DelayRig::set (rig.p().dlFeedback, 1.0f);
        rig.modulation[brim::fx::Modulation::dlFeedback] = fromMatrix;
        const auto wet = rig.wet (impulse (30 * 4800 + 10, 0.5f));
        float previous = 0.25f;
        for (int k = 1; k <= 30; ++k)
        {
            const auto repeat = wet[static_cast<std::size_t> (4800 * k)];
            EXPECT_NEAR (repeat, 0.25f, 1e-4f) << "repeat " << k;
            EXPECT_LE (std::abs (repeat), std::abs (previous) + 1e-6f) << "repeat " << k;
            previous = repeat;
        }
    }
}

// Tilt -6 dB: the band below about 1 kHz gains 3 dB per repeat (x 1.41254)
// and the band above loses 3 dB (x 0.70795). The tilt's one-pole still
// lets kt / (2 - kt) of a Nyquist-rate signal into its low part, so there
// the gain is 0.70795 plus that share of the difference.
TEST (FxDelay, TiltScalesLowsAndHighsEveryRepeat)
{
    const double lowGain = std::pow (10.0, 6.0 / 40.0);
    const double highGain = std::pow (10.0, -6.0 / 40.0);
    EXPECT_NEAR (lowGain, 1.41254, 1e-5);
    EXPECT_NEAR (highGain, 0.70795, 1e-5);
    const double kt = 1.0 - std::exp (-2.0 * pi * 1000.0 / fs);
    const double share = kt / (2.0 - kt);

    struct Case
    {
        const char* name;
        double sign;   // +1: DC, -1: alternating at Nyquist
        double gain;
    };
    for (const auto& c : { Case { "DC", 1.0, lowGain }, Case { "Nyquist", -1.0, highGain + share * (lowGain - highGain) } })
    {
        SCOPED_TRACE (c.name);
        DelayRig rig;
        DelayRig::set (rig.p().dlTransform, static_cast<float> (Delay::tilt));
        DelayRig::set (rig.p().dlTilt, -6.0f);
        DelayRig::set (rig.p().dlFeedback, 1.0f);
        DelayRig::set (rig.p().dlMix, 1.0f);

        std::vector<float> in (5 * 4800, 0.0f);
        for (int i = 0; i < 4800; ++i)
            in[static_cast<std::size_t> (i)] = static_cast<float> (0.01 * (i % 2 == 0 ? 1.0 : c.sign));
        const auto wet = rig.wet (in);

        // Mid-repeat, away from the edges where the one-pole settles.
        for (int k = 1; k < 4; ++k)
        {
            const auto at = static_cast<std::size_t> (4800 * k + 2400);
            EXPECT_NEAR (wet[at + 4800] / wet[at], c.gain, 2e-4) << "repeat " << k;
        }
    }
}

// Positive prism delays the top band by up to 0.3 s and the lowest not at
// all; negative the other way round. An impulse has most of its energy above
// 9.6 kHz and almost none below 150 Hz.
TEST (FxDelay, PrismDelaysTheTopOrTheBottomBand)
{
    for (const float prism : { 1.0f, -1.0f })
    {
        SCOPED_TRACE (prism);
        DelayRig rig;
        DelayRig::set (rig.p().dlFeedback, 0.0f);
        DelayRig::set (rig.p().dlPrism, prism);
        const auto wet = rig.wet (impulse (4800 + 14400 + 1000));

        const double total = energy (wet, 1, static_cast<int> (wet.size()));
        const double early = energy (wet, 4800 - 300, 4800 + 300) / total;
        const double late = energy (wet, 4800 + 14400 - 300, 4800 + 14400 + 300) / total;
        if (prism > 0.0f)
        {
            EXPECT_LT (early, 0.05);
            EXPECT_GT (late, 0.4);
        }
        else
        {
            EXPECT_GT (early, 0.4);
            EXPECT_LT (late, 0.05);
        }
    }
}

// The two reverse heads' windows sum to 1: a steady input comes back
// steady, at the mix level.
TEST (FxDelay, ReverseHeadsCrossfadeToUnity)
{
    DelayRig rig;
    DelayRig::set (rig.p().dlTransform, static_cast<float> (Delay::reverse));
    DelayRig::set (rig.p().dlFeedback, 0.0f);
    const std::vector<float> in (5 * 4800, 0.1f);
    const auto wet = rig.wet (in);
    for (int i = 3 * 4800 + 300; i < 5 * 4800; i += 97)
        EXPECT_NEAR (wet[static_cast<std::size_t> (i)], 0.05f, 1e-4f) << i;
}

// "Shift" moves every partial by the set Hz: a 1 kHz tone repeats at 1.1 kHz.
TEST (FxDelay, ShiftMovesTheRepeatBySetHertz)
{
    DelayRig rig;
    DelayRig::set (rig.p().dlTransform, static_cast<float> (Delay::shift));
    DelayRig::set (rig.p().dlShift, 100.0f);
    DelayRig::set (rig.p().dlFeedback, 0.0f);
    std::vector<float> in (2 * 4800, 0.0f);
    for (int i = 0; i < 4800; ++i)
        in[static_cast<std::size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * pi * 1000.0 * i / fs));
    const auto wet = rig.wet (in);

    const double up = amplitudeAt (wet, 4800 + 600, 3600, 1100.0);
    EXPECT_NEAR (up, 0.25, 0.01);
    EXPECT_LT (amplitudeAt (wet, 4800 + 600, 3600, 1000.0), 0.01);
    EXPECT_LT (amplitudeAt (wet, 4800 + 600, 3600, 900.0), 0.01);
}

// "Pitch" at 12 semitones: each repeat an octave above the one before, about
// one loop time after it (the shifter's head wanders around its mean latency,
// which is taken off the main-line read).
TEST (FxDelay, PitchAnOctaveUpRaisesEveryRepeatAnOctave)
{
    DelayRig rig;
    DelayRig::set (rig.p().dlTransform, static_cast<float> (Delay::pitch));
    DelayRig::set (rig.p().dlPitch, 12.0f);
    DelayRig::set (rig.p().dlFeedback, 1.0f);
    DelayRig::set (rig.p().dlMix, 1.0f);
    std::vector<float> in (4 * 4800, 0.0f);
    for (int i = 0; i < 4800; ++i)
        in[static_cast<std::size_t> (i)] = static_cast<float> (0.2 * std::sin (2.0 * pi * 500.0 * i / fs));
    const auto wet = rig.wet (in);

    // Mid-repeat, away from the splices at its edges.
    for (const auto& [repeat, hertz] : { std::pair { 1, 1000.0 }, std::pair { 2, 2000.0 } })
    {
        SCOPED_TRACE (repeat);
        const int from = 4800 * repeat + 1200;
        EXPECT_NEAR (amplitudeAt (wet, from, 2400, hertz), 0.2, 0.01);
        EXPECT_LT (amplitudeAt (wet, from, 2400, hertz / 2.0), 0.02);
        EXPECT_LT (amplitudeAt (wet, from, 2400, hertz * 2.0), 0.02);
    }
}

// Switched off, the delay leaves the sound untouched and its loop waits: a
// repeat due during the pause comes once the delay is on again, as late as
// the pause was long.
TEST (FxDelay, SwitchedOffItPassesAndItsLoopWaits)
{
    DelayRig rig;
    rig.wet (impulse (2400));

    DelayRig::set (rig.p().dlOn, 0.0f);
    const auto noise = testing_helpers::whiteNoise (10000, 3);
    EXPECT_EQ (rig.run (noise).first, noise);

    DelayRig::set (rig.p().dlOn, 1.0f);
    const auto wet = rig.wet (std::vector<float> (3000, 0.0f));
    EXPECT_EQ (firstAbove (wet, 0.25f), 2400);
}

// A NaN on the input is not fed into the loop, where it would stay for good.
TEST (FxDelay, NanInputDoesNotPoisonTheLoop)
{
    DelayRig rig;
    auto in = impulse (3 * 4800);
    in[10] = std::numeric_limits<float>::quiet_NaN();
    const auto left = rig.run (in).first;
    for (std::size_t i = 11; i < left.size(); ++i)
        ASSERT_TRUE (std::isfinite (left[i])) << i;
    EXPECT_NEAR (left[4800], 0.5f, 1e-5f);
}

TEST (FxDelay, ProcessingAllocatesNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    DelayRig rig;
    auto left = testing_helpers::whiteNoise (4 * blockSize, 5);
    auto right = testing_helpers::whiteNoise (4 * blockSize, 6);
    rig.context.playing = true;

    testing_helpers::AllocationCounter counter;
    for (int transform = 0; transform <= 4; ++transform)
    {
        DelayRig::set (rig.p().dlTransform, static_cast<float> (transform));
        DelayRig::set (rig.p().dlPrism, transform % 2 == 0 ? 0.5f : -0.5f);
        rig.process (left, right);
    }
    DelayRig::set (rig.p().dlFreeze, 1.0f);
    DelayRig::set (rig.p().dlSync, 1.0f);
    rig.process (left, right);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}
