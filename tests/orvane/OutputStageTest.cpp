#include "orvane/OutputStage.h"

#include "brim/fx/Chain.h"
#include "helpers/AllocationCounter.h"
#include "helpers/MessageLoop.h"
#include "helpers/Signals.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

using orvane::OutputStage;

namespace
{
constexpr float T = OutputStage::ceiling;

struct Stereo
{
    std::vector<float> left, right;
};

// What the processor does with the stage, block by block: the live-switch
// step, the sub-blocks, the fade and the meters. Each block's output before
// the fade is kept too, so a test can see the fade's gains.
struct Rig
{
    explicit Rig (bool liveMode, double fs = 48000.0, int block = 512)
        : blockSize (block), live (liveMode), mix (2, block)
    {
        // Sized through setSize, which reserves a little more than the sizing
        // constructor does, so that later smaller sizes reuse the allocation.
        output.setSize (4, block);
        beforeFade.setSize (4, block);
        chain.prepare (fs, block);
        stage.prepare (fs, live, chain);
    }

    // Runs one host block of the given samples in sub-blocks of at most
    // subBlock samples; returns whether a latency report was asked for.
    bool block (const float* left, const float* right, int n, int subBlock = 0, int outputs = 2, int bufferChannels = 2)
    {
        if (subBlock <= 0)
            subBlock = blockSize;
        const bool report = stage.startBlock (live, chain);

        output.setSize (bufferChannels, n, false, false, true);
        for (int ch = 0; ch < bufferChannels; ++ch)
            output.clear (ch, 0, n);   // input channels would hold something; make it visible
        for (int ch = 2; ch < bufferChannels; ++ch)
            for (int i = 0; i < n; ++i)
                output.setSample (ch, i, 0.25f);

        for (int s = 0; s < n;)
        {
            const int c = std::min ({ n - s, subBlock, blockSize });
            mix.copyFrom (0, 0, left + s, c);
            mix.copyFrom (1, 0, right + s, c);
            stage.process (mix, c, limiter, output, s, outputs);
            s += c;
        }

        beforeFade.makeCopyOf (output, true);   // sized at construction: the copy must not allocate
        stage.endBlock (output, n, outputs, limiterGain, peakLeft, peakRight);
        return report;
    }

    // A whole signal in blocks of the rig's size; returns both outputs.
    Stereo run (const std::vector<float>& left, const std::vector<float>& right, int subBlock = 0)
    {
        Stereo out;
        const int total = static_cast<int> (left.size());
        for (int s = 0; s < total; s += blockSize)
        {
            const int n = std::min (blockSize, total - s);
            block (left.data() + s, right.data() + s, n, subBlock);
            out.left.insert (out.left.end(), output.getReadPointer (0), output.getReadPointer (0) + n);
            out.right.insert (out.right.end(), output.getReadPointer (1), output.getReadPointer (1) + n);
        }
        return out;
    }

    int blockSize;
    bool live = false, limiter = true;
    brim::fx::Chain chain;
    OutputStage stage;
    juce::AudioBuffer<float> mix, output, beforeFade;
    std::atomic<float> limiterGain { 1.0f }, peakLeft { 0.0f }, peakRight { 0.0f };
};

// The 5 Hz blocker written out on its own.
std::vector<float> dcBlocked (const std::vector<float>& x, double fs)
{
    const double c = std::exp (-2.0 * 3.14159265358979323846 * 5.0 / fs);
    double x1 = 0.0, y1 = 0.0;
    std::vector<float> y (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double v = (x[i] - x1) + c * y1;
        if (std::abs (v) < 1.0e-20)
            v = 0.0;
        x1 = x[i];
        y1 = v;
        y[i] = static_cast<float> (v);
    }
    return y;
}

std::vector<float> sine (int count, double hz, double fs, float amplitude)
{
    std::vector<float> x (static_cast<std::size_t> (count));
    for (int i = 0; i < count; ++i)
        x[static_cast<std::size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * hz * i / fs));
    return x;
}

// One sample x after silence leaves the DC blocker as x itself, so a stage's
// answer to it is the limiter's.
float oneSample (OutputStage& stage, brim::fx::Chain& chain, float x, bool limiter)
{
    juce::AudioBuffer<float> mix (2, 1), out (2, 1);
    mix.setSample (0, 0, x);
    mix.setSample (1, 0, 0.0f);
    stage.startBlock (stage.isLive(), chain);
    stage.process (mix, 1, limiter, out, 0, 2);
    return out.getSample (0, 0);
}
}

TEST (OutputStage, PreparationSizesEverythingForTheRate)
{
    struct Case
    {
        double fs;
        int window, fade;
    };
    const Case cases[] = {
        { 48000.0, 48, 480 },
        { 44100.0, 44, 441 },
        { 192000.0, 192, 1920 },
        { 22050.0, 22, 221 },     // 220.5 rounds away from zero
        { 2500.0, 3, 25 },        // 2.5 too
        { 300.0, 1, 3 },          // never less than one sample
        { 0.0, 48, 480 },         // unusable rates count as 48 kHz
        { -44100.0, 48, 480 },
        { std::numeric_limits<double>::quiet_NaN(), 48, 480 },
    };

    for (const auto& c : cases)
        for (const bool live : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.fs << " Hz, live " << live);
            brim::fx::Chain chain;
            chain.prepare (c.fs, 512);
            OutputStage stage;
            stage.prepare (c.fs, live, chain);

            EXPECT_EQ (stage.getWindow(), c.window);
            EXPECT_EQ (stage.getFadeLength(), c.fade);
            EXPECT_EQ (stage.isLive(), live);
            const int lookAheads = chain.getSplitterSize() + chain.getFlangerLookAhead() + c.window;
            EXPECT_EQ (stage.getSwitchLatency(), lookAheads);
            EXPECT_EQ (stage.getLatency(), live ? 0 : lookAheads);
            EXPECT_EQ (chain.isHarmonicTremoloLive(), live);
            EXPECT_EQ (chain.isFlangerLive(), live);
        }

    brim::fx::Chain chain;
    chain.prepare (48000.0, 512);
    OutputStage stage;
    stage.prepare (48000.0, false, chain);
    EXPECT_NEAR (stage.getReleaseCoefficient(), 2.0831163e-4, 1e-11);
    EXPECT_EQ (stage.getLatency(), 256 + 120 + 48);
    EXPECT_EQ (stage.getKnee(), 0.9225714f);
}

// Until prepared the stage holds its 48 kHz values in live mode, and limits
// with the same knee as after preparation.
TEST (OutputStage, BeforePreparationItLimitsAsPrepared)
{
    OutputStage fresh;
    EXPECT_EQ (fresh.getWindow(), 48);
    EXPECT_EQ (fresh.getFadeLength(), 480);
    EXPECT_TRUE (fresh.isLive());
    EXPECT_EQ (fresh.getKnee(), 0.9225714f);

    brim::fx::Chain chain;
    chain.prepare (48000.0, 512);
    for (const float x : { 0.72f, 0.8f, 0.9f, 0.95f, 1.5f })
    {
        OutputStage unprepared, prepared;
        prepared.prepare (48000.0, true, chain);
        EXPECT_EQ (oneSample (unprepared, chain, x, true), oneSample (prepared, chain, x, true)) << x;
    }
}

TEST (OutputStage, LiveSoftKnee)
{
    struct Case
    {
        float in, out, tolerance;
    };
    const Case cases[] = {
        { 0.9f, 0.9f, 0.0f },          // below the knee: untouched
        { 0.9225714f, 0.9225714f, 0.0f },
        { 1.0f, 0.95041f, 1e-5f },
        { -1.0f, -0.95041f, 1e-5f },
        { 2.0f, 0.96436f, 1e-5f },
        { 1.0e6f, T, 1e-6f },
        { -1.0e30f, -T, 1e-6f },
    };

    brim::fx::Chain chain;
    chain.prepare (48000.0, 512);
    for (const auto& c : cases)
    {
        OutputStage stage;
        stage.prepare (48000.0, true, chain);
        const float y = oneSample (stage, chain, c.in, true);
        EXPECT_NEAR (y, c.out, c.tolerance) << c.in;
        EXPECT_LE (std::abs (y), T) << "never beyond the ceiling: " << c.in;
    }

    // "limiter" off in live mode: nothing is touched.
    OutputStage stage;
    stage.prepare (48000.0, true, chain);
    EXPECT_EQ (oneSample (stage, chain, 2.0f, false), 2.0f);
}

TEST (OutputStage, LookAheadWithoutLimiterIsTheBlockedInputDelayedByTheWindow)
{
    for (const double fs : { 48000.0, 192000.0 })
        for (const int subBlock : { 512, 37 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, sub-blocks of " << subBlock);
            Rig rig (false, fs);
            rig.limiter = false;
            const int w = rig.stage.getWindow();
            EXPECT_EQ (w, static_cast<int> (fs / 1000.0));

            const auto left = testing_helpers::whiteNoise (5000, 1, 3.0f), right = testing_helpers::whiteNoise (5000, 2, 3.0f);
            const auto out = rig.run (left, right, subBlock);
            const auto wantLeft = dcBlocked (left, fs), wantRight = dcBlocked (right, fs);

            for (int i = 0; i < w; ++i)
                ASSERT_TRUE (out.left[static_cast<std::size_t> (i)] == 0.0f && out.right[static_cast<std::size_t> (i)] == 0.0f) << i;
            for (std::size_t i = static_cast<std::size_t> (w); i < left.size(); ++i)
            {
                ASSERT_EQ (out.left[i], wantLeft[i - static_cast<std::size_t> (w)]) << i;
                ASSERT_EQ (out.right[i], wantRight[i - static_cast<std::size_t> (w)]) << i;
            }
            EXPECT_EQ (rig.limiterGain.load(), 1.0f);
        }
}

// The brick wall written out plainly, searching the whole window every
// sample, over one channel pair of blocked input.
Stereo plainBrickWall (std::vector<float> left, std::vector<float> right, int w)
{
    std::vector<float> targets (static_cast<std::size_t> (w + 1), 1.0f), minima (static_cast<std::size_t> (w), 1.0f);
    std::vector<float> lineLeft (static_cast<std::size_t> (w), 0.0f), lineRight (static_cast<std::size_t> (w), 0.0f);
    const float release = static_cast<float> (1.0 - std::exp (-1.0 / (48000.0 * 0.1)));
    std::size_t t = 0, k = 0;
    int below = 0;
    double sum = w;
    float reduction = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
        targets[t] = peak > T ? T / peak : 1.0f;
        const float m = std::min (1.0f, *std::min_element (targets.begin(), targets.end()));
        const float old = minima[k];
        below += (m < 1.0f) - (old < 1.0f);
        minima[k] = m;
        double smooth = 1.0;
        if (below == 0)
            sum = w;
        else
        {
            sum += static_cast<double> (m) - old;
            smooth = std::min (sum / w, 1.0);
        }
        const auto wanted = static_cast<float> (1.0 - smooth);
        if (wanted > reduction)
            reduction = wanted;
        else
            reduction += (wanted - reduction) * release;
        if (reduction < 1.0e-5f && wanted <= 0.0f)
            reduction = 0.0f;
        const float g = 1.0f - reduction;
        const float outLeft = lineLeft[k], outRight = lineRight[k];
        lineLeft[k] = left[i];
        lineRight[k] = right[i];
        left[i] = reduction > 0.0f ? std::clamp (outLeft * g, -T, T) : outLeft;
        right[i] = reduction > 0.0f ? std::clamp (outRight * g, -T, T) : outRight;
        t = (t + 1) % static_cast<std::size_t> (w + 1);
        k = (k + 1) % static_cast<std::size_t> (w);
    }
    return { left, right };
}

// Loud and quiet stretches, rising and falling peaks: the stage's brick wall
// gives what the plain one gives.
TEST (OutputStage, BrickWallMatchesThePlainAlgorithm)
{
    std::vector<float> left, right;
    const auto noise = testing_helpers::whiteNoise (48000, 12), other = testing_helpers::whiteNoise (48000, 13);
    for (std::size_t i = 0; i < noise.size(); ++i)
    {
        // Bursts up to 6, silences, swells and decays, changing every 3000 samples.
        const auto phase = static_cast<double> (i % 3000) / 3000.0;
        const double envelope = std::array<double, 4> { 6.0 * phase, 6.0 * (1.0 - phase), 0.3, 2.0 }[(i / 3000) % 4];
        left.push_back (static_cast<float> (envelope * noise[i]));
        right.push_back (static_cast<float> (0.5 * envelope * other[i]));
    }

    Rig rig (false);
    const auto out = rig.run (left, right, 77);
    const auto want = plainBrickWall (dcBlocked (left, 48000.0), dcBlocked (right, 48000.0), 48);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (out.left[i], want.left[i], 1e-6f) << i;
        ASSERT_NEAR (out.right[i], want.right[i], 1e-6f) << i;
    }
}

// A single full-scale spike on the left over a quiet tone on the right: the
// right channel shows the gain, which starts falling exactly W samples before
// the spike leaves, and the spike leaves at the ceiling.
TEST (OutputStage, LookAheadLimiterRampsDownBeforeASpike)
{
    constexpr int spikeAt = 1000;
    auto left = std::vector<float> (4096, 0.0f);
    left[spikeAt] = 1.0f;
    const auto right = sine (4096, 440.0, 48000.0, 0.5f);

    Rig limited (false), open (false);
    open.limiter = false;
    const auto out = limited.run (left, right);
    const auto ref = open.run (left, right);

    EXPECT_EQ (out.left[spikeAt + 48], 0.96605f);
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_LE (std::abs (out.left[i]), T) << i;

    for (std::size_t i = 0; i < spikeAt; ++i)
        ASSERT_EQ (out.right[i], ref.right[i]) << i;
    EXPECT_LT (std::abs (out.right[spikeAt]), std::abs (ref.right[spikeAt]));
    EXPECT_NEAR (out.right[spikeAt + 48] / ref.right[spikeAt + 48], T, 1e-6);
    EXPECT_NEAR (limited.limiterGain.load(), T, 1e-6f);   // the block's lowest gain
}

TEST (OutputStage, LookAheadLimiterHoldsTheCeilingOnLoudNoise)
{
    for (const double fs : { 44100.0, 192000.0 })
    {
        Rig rig (false, fs);
        const auto left = testing_helpers::whiteNoise (20000, 3, 8.0f), right = testing_helpers::whiteNoise (20000, 4, 2.0f);
        const auto out = rig.run (left, right, 100);
        float loudest = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i)
            loudest = std::max ({ loudest, std::abs (out.left[i]), std::abs (out.right[i]) });
        EXPECT_LE (loudest, T) << fs;
        EXPECT_GT (loudest, 0.9f) << fs;
    }
}

// Both directions at 48 kHz with 512-sample blocks: 480 samples of fade out,
// the rest of that block silent, then (leaving live mode) the 424 samples the
// look-aheads need, then 480 samples of fade in. The host learns the new
// latency only once the message loop has run.
TEST (OutputStage, LiveSwitchFadesOutWaitsAndFadesIn)
{
    struct Host : testing_helpers::TestProcessor, juce::AsyncUpdater
    {
        Host() : testing_helpers::TestProcessor (std::vector<std::unique_ptr<juce::RangedAudioParameter>> {}) {}
        void handleAsyncUpdate() override { setLatencySamples (stage->getLatency()); }
        OutputStage* stage = nullptr;
    };

    struct Case
    {
        bool from;
        int silence;   // after the fade-out block
        int latencyAfter;
    };
    for (const auto& c : { Case { true, 424, 424 }, Case { false, 0, 0 } })
    {
        SCOPED_TRACE (c.from ? "leaving live mode" : "entering live mode");
        Rig rig (c.from);
        rig.limiter = false;
        Host host;
        host.stage = &rig.stage;
        host.setLatencySamples (rig.stage.getLatency());
        const int latencyBefore = rig.stage.getLatency();

        const auto left = testing_helpers::whiteNoise (512 * 8, 5, 0.5f), right = testing_helpers::whiteNoise (512 * 8, 6, 0.5f);

        // The gain every sample should get, from the switch on.
        std::vector<float> gains;
        for (int i = 0; i < 480; ++i)
            gains.push_back (static_cast<float> (479 - i) / 480.0f);
        gains.insert (gains.end(), 32 + static_cast<std::size_t> (c.silence), 0.0f);
        for (int i = 1; i <= 480; ++i)
            gains.push_back (static_cast<float> (i) / 480.0f);

        rig.block (left.data(), right.data(), 512);
        EXPECT_EQ (rig.stage.getSwitchState(), 0);

        rig.live = ! c.from;
        std::size_t t = 0;
        for (int b = 1; b < 8; ++b)
        {
            const bool report = rig.block (left.data() + 512 * b, right.data() + 512 * b, 512);
            EXPECT_EQ (report, b == 2) << b;
            if (report)
            {
                host.triggerAsyncUpdate();
                EXPECT_EQ (host.getLatencySamples(), latencyBefore);
                testing_helpers::runMessageLoopFor (20);
                EXPECT_EQ (host.getLatencySamples(), c.latencyAfter);
            }

            for (int i = 0; i < 512; ++i, ++t)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float gain = t < gains.size() ? gains[t] : 1.0f;
                    ASSERT_EQ (rig.output.getSample (ch, i), rig.beforeFade.getSample (ch, i) * gain) << "block " << b << " sample " << i;
                }
        }
        EXPECT_EQ (rig.stage.getSwitchState(), 0);
        EXPECT_EQ (rig.stage.isLive(), ! c.from);
        EXPECT_EQ (rig.stage.getLatency(), c.latencyAfter);
    }
}

// A change of "live" during a switch waits until the switch is done.
TEST (OutputStage, ARequestDuringASwitchIsTakenAfterIt)
{
    Rig rig (true);
    const std::vector<float> quiet (512, 0.0f);
    std::vector<int> states;
    for (const bool live : { false, true, true, true, true, true })
    {
        rig.live = live;
        rig.block (quiet.data(), quiet.data(), 512);
        states.push_back (rig.stage.getSwitchState());
    }
    // Off: faded out. On, while leaving live mode: ignored; the look-aheads
    // fill and the fade in starts, then ends. Only then does the waiting
    // request fade out, and back in live mode the fade in needs no wait.
    EXPECT_EQ (states, (std::vector<int> { 2, 4, 0, 2, 0, 0 }));
    EXPECT_TRUE (rig.stage.isLive());
}

// The 5 Hz blocker takes a constant away: below 1e-9 within a second and,
// later, exactly 0.
TEST (OutputStage, ConstantInputDecaysToNothing)
{
    for (const bool live : { false, true })
        for (const bool limiter : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "live " << live << ", limiter " << limiter);
            Rig rig (live);
            rig.limiter = limiter;
            const std::vector<float> ones (48000 * 2, 1.0f);
            const auto out = rig.run (ones, ones);
            const std::size_t w = live ? 0 : 48;
            EXPECT_GT (out.left[w], 0.9f);
            EXPECT_LT (std::abs (out.left[48000 + w]), 1e-9f);
            EXPECT_EQ (out.left.back(), 0.0f);
            EXPECT_EQ (out.right.back(), 0.0f);
        }
}

// A sample that is not a number counts as silence: the output is exactly what
// it would have been with 0 there, in both modes, and nothing stays stuck.
TEST (OutputStage, ANonFiniteSampleCountsAsSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    constexpr std::size_t at = 700;

    for (const bool live : { false, true })
        for (const float b : bad)
            for (const int channel : { 0, 1 })
            {
                SCOPED_TRACE (testing::Message() << "live " << live << ", sample " << b << ", channel " << channel);
                const auto left = testing_helpers::whiteNoise (4096, 7, 1.2f), right = testing_helpers::whiteNoise (4096, 8, 1.2f);
                auto badLeft = left, badRight = right, zeroLeft = left, zeroRight = right;
                (channel == 0 ? badLeft : badRight)[at] = b;
                (channel == 0 ? zeroLeft : zeroRight)[at] = 0.0f;

                Rig hit (live), clean (live);
                const auto out = hit.run (badLeft, badRight, 100);
                const auto want = clean.run (zeroLeft, zeroRight, 100);
                for (std::size_t i = 0; i < out.left.size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
                    ASSERT_EQ (out.left[i], want.left[i]) << i;
                    ASSERT_EQ (out.right[i], want.right[i]) << i;
                }
            }
}

// Full-scale floats of alternating sign make the blocker's difference larger
// than a float: the limiters still get finite samples.
TEST (OutputStage, ExtremeSamplesStayFinite)
{
    for (const bool live : { false, true })
    {
        Rig rig (live);
        std::vector<float> x (2048);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = i % 2 == 0 ? FLT_MAX : -FLT_MAX;
        const auto out = rig.run (x, x);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::abs (out.left[i]) <= T) << i;
    }
}

// Stereo as it is, mono as the average, extra channels cleared, and the
// peak meters of what the host gets.
TEST (OutputStage, CopyOutAndPeaks)
{
    struct Case
    {
        int outputs, bufferChannels;
    };
    for (const auto& c : { Case { 2, 2 }, Case { 2, 4 }, Case { 1, 1 }, Case { 1, 2 }, Case { 2, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.outputs << " outputs, " << c.bufferChannels << " buffer channels");
        Rig rig (true);
        rig.limiter = false;
        const auto left = sine (300, 1000.0, 48000.0, 0.8f), right = sine (300, 500.0, 48000.0, 0.3f);
        rig.block (left.data(), right.data(), 300, 64, c.outputs, c.bufferChannels);

        const auto l = dcBlocked (left, 48000.0), r = dcBlocked (right, 48000.0);
        const int k = std::min (c.outputs, c.bufferChannels);
        float peak0 = 0.0f, peak1 = 0.0f;
        for (int i = 0; i < 300; ++i)
        {
            const auto n = static_cast<std::size_t> (i);
            if (k >= 2)
            {
                ASSERT_EQ (rig.output.getSample (0, i), l[n]) << i;
                ASSERT_EQ (rig.output.getSample (1, i), r[n]) << i;
            }
            else
            {
                ASSERT_EQ (rig.output.getSample (0, i), 0.5f * l[n] + 0.5f * r[n]) << i;
            }
            for (int ch = c.outputs; ch < c.bufferChannels; ++ch)
                ASSERT_EQ (rig.output.getSample (ch, i), 0.0f) << ch;
            peak0 = std::max (peak0, std::abs (rig.output.getSample (0, i)));
            if (k >= 2)
                peak1 = std::max (peak1, std::abs (rig.output.getSample (1, i)));
        }
        EXPECT_EQ (rig.peakLeft.load(), peak0);
        EXPECT_EQ (rig.peakRight.load(), c.outputs == 1 ? peak0 : peak1);
    }

    // An empty block still publishes: peaks of 0.
    Rig rig (true);
    const auto loud = sine (512, 1000.0, 48000.0, 0.8f);
    rig.block (loud.data(), loud.data(), 512);
    EXPECT_GT (rig.peakLeft.load(), 0.5f);
    rig.block (loud.data(), loud.data(), 0);
    EXPECT_EQ (rig.peakLeft.load(), 0.0f);
    EXPECT_EQ (rig.peakRight.load(), 0.0f);
}

// The meter holds the lowest gain until the editor takes it, and only then
// shows a gain that has recovered.
TEST (OutputStage, LimiterMeterHoldsTheLowestGainUntilTaken)
{
    const auto loud = std::vector<float> { 2.0f };
    const std::vector<float> quiet (512, 0.0f);

    Rig knee (true);
    knee.block (loud.data(), quiet.data(), 1);
    const float kneeGain = knee.limiterGain.load();
    EXPECT_NEAR (kneeGain, 0.96436f / 2.0f, 1e-5f);
    knee.block (quiet.data(), quiet.data(), 512);
    EXPECT_EQ (knee.limiterGain.load(), kneeGain);
    EXPECT_EQ (knee.limiterGain.exchange (1.0f), kneeGain);
    knee.block (quiet.data(), quiet.data(), 512);
    EXPECT_EQ (knee.limiterGain.load(), 1.0f);

    // The brick wall reaches its lowest gain as the peak leaves, a block later.
    Rig wall (false);
    wall.block (loud.data(), quiet.data(), 1);
    EXPECT_GT (wall.limiterGain.load(), 0.9f);
    wall.block (quiet.data(), quiet.data(), 512);
    EXPECT_NEAR (wall.limiterGain.load(), T / 2.0f, 1e-6f);
    for (int b = 0; b < 200; ++b)   // two seconds: the release is long over
        wall.block (quiet.data(), quiet.data(), 512);
    EXPECT_NEAR (wall.limiterGain.exchange (1.0f), T / 2.0f, 1e-6f);
    wall.block (quiet.data(), quiet.data(), 512);
    EXPECT_EQ (wall.limiterGain.load(), 1.0f);
}

// Taking the live mode again clears the brick wall (what it held and the
// gain it was applying) and puts the chain's live flags in force.
TEST (OutputStage, TakingLiveModeClearsTheBrickWallAndSetsTheChain)
{
    Rig rig (false);
    const auto loud = testing_helpers::whiteNoise (512, 9, 4.0f);
    rig.block (loud.data(), loud.data(), 512);

    rig.chain.harmonicTremolo.lastLiveMode = 2;
    rig.stage.takeLiveMode (rig.chain);
    EXPECT_EQ (rig.chain.harmonicTremolo.lastLiveMode, -1);
    EXPECT_FALSE (rig.chain.isHarmonicTremoloLive());
    EXPECT_FALSE (rig.chain.isFlangerLive());
    EXPECT_EQ (rig.chain.getLookAhead(), 256 + 120);

    // Silence for W samples, then the blocked input at full gain. (The DC
    // blocker keeps its state: it adds no latency to clear.)
    const auto soft = sine (512, 300.0, 48000.0, 0.1f);
    rig.block (soft.data(), soft.data(), 512);
    auto both = loud;
    both.insert (both.end(), soft.begin(), soft.end());
    const auto want = dcBlocked (both, 48000.0);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (rig.output.getSample (0, i), i < 48 ? 0.0f : want[static_cast<std::size_t> (512 + i - 48)]) << i;
}

TEST (OutputStage, NothingAllocatesAfterPreparation)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    for (const double fs : { 48000.0, 192000.0 })
    {
        Rig rig (false, fs);
        const auto left = testing_helpers::whiteNoise (512, 10, 2.0f), right = testing_helpers::whiteNoise (512, 11, 2.0f);
        std::vector<float> withBad = left;
        withBad[100] = std::numeric_limits<float>::quiet_NaN();

        testing_helpers::AllocationCounter counter;
        for (int b = 0; b < 400; ++b)
        {
            rig.live = (b / 40) % 2 == 1;
            rig.limiter = (b / 7) % 2 == 0;
            rig.block (b % 5 == 0 ? withBad.data() : left.data(), right.data(), b % 9 == 0 ? 0 : 512, b % 3 == 0 ? 512 : 61,
                       b % 4 == 0 ? 1 : 2, b % 4 == 0 ? 1 : 4);
            if (b % 50 == 0)
                rig.stage.takeLiveMode (rig.chain);
        }
        EXPECT_EQ (counter.allocations(), 0u) << fs;
        EXPECT_EQ (counter.frees(), 0u) << fs;
    }
}

// The message thread reads the latency while the audio thread switches: it
// reads only the value published whole when live mode is taken, never the
// chain's or the stage's working state, so it only ever sees one of the two
// whole values.
TEST (OutputStage, LatencyReadsWhileSwitchingAreWhole)
{
    {
        Rig rig (false);
        rig.chain.setLive (true);   // the audio thread half way through a switch
        EXPECT_EQ (rig.stage.getLatency(), 424);
        rig.stage.takeLiveMode (rig.chain);
        EXPECT_EQ (rig.stage.getLatency(), 424) << "the stage's own mode is still off";
    }

    Rig rig (false, 48000.0, 64);
    const std::vector<float> quiet (64, 0.0f);
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        for (int b = 0; b < 20000; ++b)
        {
            rig.live = (b / 40) % 2 == 1;
            rig.block (quiet.data(), quiet.data(), 64);
        }
        done = true;
    });

    std::set<int> seen;
    while (! done)
        seen.insert (rig.stage.getLatency());
    audio.join();

    for (const int latency : seen)
        EXPECT_TRUE (latency == 0 || latency == 424) << latency;
}
