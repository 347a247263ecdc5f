#include "brim/fx/Flanger.h"

#include "brim/fx/SoftLimit.h"
#include "helpers/AllocationCounter.h"
#include "helpers/EffectKnobs.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using brim::fx::Flanger;
using brim::fx::Modulation;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr int lookAhead = 120;   // L at 48 kHz

// A slow ramp: a cubic read of it at any delay of 1 or more gives back the
// delay exactly, so the wet path's delay can be read off the output.
constexpr double rampStep = 1.0e-5;
std::vector<float> ramp (int count)
{
    std::vector<float> x (static_cast<std::size_t> (count));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float> (rampStep * static_cast<double> (n));
    return x;
}

// A prepared flanger at 48 kHz with its knobs (switched on, full mix, no
// feedback, full depth, 1 Hz free-running); runs a stereo signal through in
// pieces of 128 samples.
struct FlangerRig
{
    FlangerRig()
    {
        brim::fx::Setup setup;
        setup.sampleRate = fs;
        setup.maxBlock = 512;
        setup.flangerLookAhead = lookAhead;
        setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * fs));
        setup.c50 = 1.0 - std::exp (-1.0 / (0.05 * fs));
        flanger.prepare (setup);
        context.sampleRate = fs;

        knobs.record.flOn->store (1.0f);
        knobs.record.flMix->store (1.0f);
        knobs.record.flDepth->store (1.0f);
        knobs.record.flRate->store (1.0f);
    }

    void run (std::vector<float>& left, std::vector<float>& right)
    {
        for (std::size_t start = 0; start < left.size(); start += 128)
        {
            const int length = static_cast<int> (std::min<std::size_t> (128, left.size() - start));
            auto c = context;
            c.position += static_cast<std::int64_t> (start);
            if (c.beats != nullptr)
                c.beats += start;
            if (notes != nullptr)
                c.notesNewest = notes + start;
            flanger.process ({ left.data() + start, right.data() + start, length, knobs.record, modulation, c });
        }
    }

    Flanger flanger;
    testing_helpers::EffectKnobs knobs;
    Modulation modulation;
    brim::fx::Context context;
    const float* notes = nullptr;
};

// The delay behind the input at which the wet part of a ramp's output was
// read: output n = dry + wet, with the dry path the ramp delayed by dry.
double wetDelay (const std::vector<float>& out, std::size_t n, int dry)
{
    const double wet = static_cast<double> (out[n]) - rampStep * static_cast<double> (n - static_cast<std::size_t> (dry));
    return static_cast<double> (n) - wet / rampStep;
}
}

TEST (FxFlanger, SwitchedOffIsTheDryPathOnceTheMixHasFaded)
{
    for (bool live : { false, true })
    {
        FlangerRig rig;
        rig.flanger.setLive (live);
        EXPECT_EQ (rig.flanger.getLookAhead(), live ? 0 : lookAhead);
        rig.knobs.record.flFeedback->store (0.8f);

        auto left = testing_helpers::whiteNoise (60000, 1, 0.5f), right = testing_helpers::whiteNoise (60000, 2, 0.5f);
        const auto inLeft = left, inRight = right;

        // On for 0.1 s, then off: the mix fades out, never to return.
        std::vector<float> l (left.begin(), left.begin() + 4800), r (right.begin(), right.begin() + 4800);
        rig.run (l, r);
        rig.knobs.record.flOn->store (0.0f);
        std::vector<float> l2 (left.begin() + 4800, left.end()), r2 (right.begin() + 4800, right.end());
        rig.run (l2, r2);
        EXPECT_EQ (rig.flanger.getMix(), 0.0);

        // The last 0.1 s is the input delayed by L, or the input itself live.
        const int dry = live ? 0 : lookAhead;
        for (std::size_t n = l2.size() - 4800; n < l2.size(); ++n)
        {
            ASSERT_EQ (l2[n], inLeft[n + 4800 - static_cast<std::size_t> (dry)]) << "live " << live << ", sample " << n;
            ASSERT_EQ (r2[n], inRight[n + 4800 - static_cast<std::size_t> (dry)]) << "live " << live << ", sample " << n;
        }
    }
}

TEST (FxFlanger, ThroughZeroInLiveModeIsClassic)
{
    std::vector<float> outputs[2][2];
    for (int mode : { Flanger::classic, Flanger::throughZero })
    {
        FlangerRig rig;
        rig.flanger.setLive (true);
        rig.knobs.record.flMode->store (static_cast<float> (mode));
        rig.knobs.record.flFeedback->store (-0.7f);
        rig.knobs.record.flDepth->store (0.6f);
        rig.knobs.record.flRate->store (2.5f);
        rig.knobs.record.flKeyTrack->store (0.5f);
        rig.context.newestNote = 330.0f;
        rig.modulation[Modulation::flMix] = -0.2f;

        auto left = testing_helpers::whiteNoise (24000, 3), right = testing_helpers::whiteNoise (24000, 4);
        rig.run (left, right);
        outputs[mode][0] = left;
        outputs[mode][1] = right;
    }

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (outputs[0][c].data(), outputs[1][c].data(), outputs[0][c].size() * sizeof (float)), 0) << c;
}

TEST (FxFlanger, ThroughZeroSweepsTheWetPathAroundTheDryOne)
{
    // Depth 1, 1 Hz from phase 0, the right channel a quarter cycle later: the
    // wet path runs L (1 + sin) samples behind the input, at least 1, so from
    // 1 through L to 2L.
    FlangerRig rig;
    rig.knobs.record.flMode->store (static_cast<float> (Flanger::throughZero));

    auto left = ramp (48000), right = ramp (48000);
    rig.run (left, right);

    double lowest = 1.0e9, highest = 0.0;
    for (std::size_t n = 2 * lookAhead + 4; n < left.size(); ++n)
    {
        const double phase = static_cast<double> (n + 1) / fs;
        for (int c = 0; c < 2; ++c)
        {
            const double s = std::sin (2.0 * pi * (phase + (c == 0 ? 0.0 : 0.25)));
            const double expected = std::max (lookAhead * s + lookAhead - 1.0, 0.0) + 1.0;
            const double measured = wetDelay (c == 0 ? left : right, n, lookAhead);
            ASSERT_NEAR (measured, expected, 0.1) << "channel " << c << ", sample " << n;
            if (c == 0)
            {
                lowest = std::min (lowest, measured);
                highest = std::max (highest, measured);
            }
        }
    }
    EXPECT_NEAR (lowest, 1.0, 0.01);
    EXPECT_NEAR (highest, 2.0 * lookAhead, 0.01);
    EXPECT_NEAR (wetDelay (left, 24000, lookAhead), lookAhead, 0.05);   // half a cycle in: through the dry path
}

TEST (FxFlanger, SyncedSweepReadsTheTimelineDelayedByTheEffectsInFrontOnly)
{
    // 120 bpm, one sweep per quarter note; 37 samples of look-ahead in front.
    // The flanger's own L does not delay its timeline.
    FlangerRig rig;
    rig.knobs.record.flMode->store (static_cast<float> (Flanger::throughZero));
    rig.knobs.record.flSync->store (1.0f);
    rig.knobs.record.flDivision->store (8.0f);
    std::vector<double> beats (48000);
    for (std::size_t n = 0; n < beats.size(); ++n)
        beats[n] = static_cast<double> (n) / 24000.0;
    rig.context.beats = beats.data();
    rig.context.bpm = 120.0;
    rig.context.playing = true;
    rig.context.latency = 37;

    auto left = ramp (48000), right = ramp (48000);
    rig.run (left, right);

    for (std::size_t n = 2 * lookAhead + 4; n < left.size(); ++n)
    {
        const double phase = (static_cast<double> (n) - 37.0) / 24000.0;
        const double expected = std::max (lookAhead * std::sin (2.0 * pi * phase) + lookAhead - 1.0, 0.0) + 1.0;
        ASSERT_NEAR (wetDelay (left, n, lookAhead), expected, 0.1) << n;
    }
}

TEST (FxFlanger, ClassicSweepsAShortDelayOrOneToTwoPeriodsOfTheNote)
{
    struct Case
    {
        float keyTrack;
        bool noteData;    // the note per sample rather than the context's newest note
        double depth;
    };
    const Case cases[] = {
        { 0.0f, false, 1.0 },
        { 0.0f, false, 0.5 },
        { 1.0f, false, 1.0 },
        { 1.0f, true, 1.0 },
        { 0.5f, true, 0.25 },
    };

    for (auto& c : cases)
    {
        FlangerRig rig;
        rig.knobs.record.flKeyTrack->store (c.keyTrack);
        rig.knobs.record.flDepth->store (static_cast<float> (c.depth));

        // 480 Hz: a period of 100 samples.
        std::vector<float> notes (48000, 480.0f);
        if (c.noteData)
            rig.notes = notes.data();
        else
            rig.context.newestNote = 480.0f;

        auto left = ramp (48000), right = ramp (48000);
        rig.run (left, right);

        for (std::size_t n = 1000; n < left.size(); n += 7)
        {
            const double m = 0.5 + 0.5 * std::sin (2.0 * pi * static_cast<double> (n + 1) / fs);
            double d = fs * 0.0001 + m * fs * c.depth * 0.006;
            d += c.keyTrack * (100.0 * (1.0 + c.depth * m) - d);
            ASSERT_NEAR (wetDelay (left, n, lookAhead) - lookAhead, d, 0.02)
                << "key track " << c.keyTrack << ", depth " << c.depth << ", sample " << n;
        }
    }
}

TEST (FxFlanger, KeyTrackingWithoutANoteIsPlainClassic)
{
    std::vector<float> outputs[2];
    for (float keyTrack : { 0.0f, 1.0f })
    {
        FlangerRig rig;
        rig.knobs.record.flKeyTrack->store (keyTrack);
        rig.knobs.record.flFeedback->store (0.5f);
        auto left = testing_helpers::whiteNoise (9600, 5), right = testing_helpers::whiteNoise (9600, 6);
        rig.run (left, right);
        outputs[keyTrack > 0.0f ? 1 : 0] = left;
    }
    EXPECT_EQ (outputs[0], outputs[1]);
}

TEST (FxFlanger, FeedbackIsSoftLimited)
{
    struct Case { float in, out; };
    const Case cases[] = { { 4.0f, 2.0f }, { 2.0f, 1.7777778f }, { 1.5f, 1.4658120f }, { -4.0f, -2.0f }, { 0.9f, 0.9f } };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ (brim::fx::softLimit (c.in), c.out) << c.in;

    // A steady 1 with the feedback at its greatest (0.95, however far the
    // knob and the modulation push it): unlimited, the loop would settle at
    // 1 / (1 - 0.95) = 20; limited, at the w with w = softLimit (1 + 0.95 w).
    float w = 0.0f;
    for (int k = 0; k < 1000; ++k)
        w = brim::fx::softLimit (1.0f + 0.95f * w);

    FlangerRig rig;
    rig.flanger.setLive (true);
    rig.knobs.record.flDepth->store (0.0f);
    rig.knobs.record.flFeedback->store (0.9f);
    rig.modulation[Modulation::flFeedback] = 0.5f;
    std::vector<float> left (48000, 1.0f), right (48000, 1.0f);
    rig.run (left, right);

    EXPECT_LE (*std::max_element (left.begin(), left.end()), 3.0f);
    EXPECT_NEAR (left.back(), 1.0f + w, 1.0e-4f);
    EXPECT_NEAR (right.back(), 1.0f + w, 1.0e-4f);
}

TEST (FxFlanger, BarberpoleTapsGlideEndlesslyUpOrDown)
{
    for (int mode : { Flanger::barberpoleUp, Flanger::barberpoleDown })
    {
        // A steady level: the three windows sum to 1.
        {
            FlangerRig rig;
            rig.knobs.record.flMode->store (static_cast<float> (mode));
            std::vector<float> left (9600, 0.5f), right (9600, 0.5f);
            rig.run (left, right);
            for (std::size_t n = 1000; n < left.size(); ++n)
                ASSERT_NEAR (left[n], 1.0f, 1.0e-5f) << mode << ", sample " << n;
        }

        // A sine: every tap's delay shrinks ("Up") or grows ("Down") all the
        // time, so the wet copy sounds above or below the input.
        FlangerRig rig;
        rig.knobs.record.flMode->store (static_cast<float> (mode));
        rig.knobs.record.flRate->store (4.0f);
        auto left = std::vector<float> (48000), right = std::vector<float> (48000);
        for (std::size_t n = 0; n < left.size(); ++n)
            left[n] = right[n] = 0.25f * static_cast<float> (std::sin (2.0 * pi * 1000.0 * static_cast<double> (n) / fs));
        const auto dry = left;
        rig.run (left, right);

        int crossings = 0;
        for (std::size_t n = 4800 + 1; n < left.size(); ++n)
        {
            const float before = left[n - 1] - dry[n - 1 - lookAhead];
            const float now = left[n] - dry[n - lookAhead];
            crossings += (before < 0.0f) != (now < 0.0f) ? 1 : 0;
        }
        const double hertz = crossings / 2.0 / (43199.0 / fs);
        if (mode == Flanger::barberpoleUp)
            EXPECT_GT (hertz, 1005.0);
        else
            EXPECT_LT (hertz, 995.0);
    }
}

TEST (FxFlanger, LiveModeDropsTheLookAheadAndClearsTheLines)
{
    FlangerRig rig;
    rig.knobs.record.flFeedback->store (0.9f);
    auto left = testing_helpers::whiteNoise (4800, 7), right = testing_helpers::whiteNoise (4800, 8);
    rig.run (left, right);
    EXPECT_EQ (rig.flanger.getLookAhead(), lookAhead);

    rig.flanger.setLive (true);
    EXPECT_EQ (rig.flanger.getLookAhead(), 0);
    std::vector<float> silenceLeft (4800, 0.0f), silenceRight (4800, 0.0f);
    rig.run (silenceLeft, silenceRight);
    for (std::size_t n = 0; n < silenceLeft.size(); ++n)
        ASSERT_TRUE (silenceLeft[n] == 0.0f && silenceRight[n] == 0.0f) << n;

    // And back: the dry path starts from silence too.
    auto more = testing_helpers::whiteNoise (4800, 9);
    rig.run (left, right);
    rig.flanger.setLive (false);
    rig.knobs.record.flOn->store (0.0f);
    rig.knobs.record.flMix->store (0.0f);
    rig.run (more, silenceRight);
    for (int n = 0; n < lookAhead; ++n)
        ASSERT_EQ (more[static_cast<std::size_t> (n)], 0.0f) << n;
}

TEST (FxFlanger, NothingAllocatesWhileRunning)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    FlangerRig rig;
    const auto sourceLeft = testing_helpers::whiteNoise (512, 10), sourceRight = testing_helpers::whiteNoise (512, 11);
    std::vector<float> left (512), right (512), notes (512, 220.0f);
    std::vector<double> beats (512);
    for (std::size_t n = 0; n < beats.size(); ++n)
        beats[n] = 3.0 + static_cast<double> (n) * 0.001;

    testing_helpers::AllocationCounter counter;
    for (int block = 0; block < 64; ++block)
    {
        rig.knobs.record.flMode->store (static_cast<float> (block % 4));
        rig.knobs.record.flSync->store (static_cast<float> ((block / 4) % 2));
        rig.knobs.record.flKeyTrack->store (static_cast<float> (block % 3) * 0.5f);
        rig.knobs.record.flFeedback->store (block % 2 == 0 ? 0.95f : -0.95f);
        rig.knobs.record.flOn->store (static_cast<float> ((block / 8) % 2));
        rig.notes = block % 5 == 0 ? nullptr : notes.data();
        rig.context.beats = block % 3 == 0 ? nullptr : beats.data();
        rig.context.playing = block % 6 > 2;
        if (block % 16 == 15)
            rig.flanger.setLive (! rig.flanger.isLive());
        if (block % 10 == 0)
            rig.flanger.requestRelock();

        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        rig.run (left, right);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);

    for (std::size_t n = 0; n < left.size(); ++n)
        ASSERT_TRUE (std::isfinite (left[n]) && std::isfinite (right[n])) << n;
}

// A sample that is not a number passes through the dry path once, but must
// not circle in the feedback loop for good (0 x NaN is NaN, so even without
// feedback it would): in every mode, and when it arrived while the flanger
// was off, the flanger sounds again right after it.
TEST (FxFlanger, ABadInputSampleDoesNotStayInTheLoop)
{
    for (const bool onWhenItArrives : { true, false })
        for (const float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
        {
            SCOPED_TRACE (juce::String (onWhenItArrives ? "on" : "off") + " mode " + juce::String (mode));
            FlangerRig rig;
            rig.knobs.record.flMode->store (mode);
            rig.knobs.record.flFeedback->store (0.5f);
            rig.knobs.record.flOn->store (onWhenItArrives ? 1.0f : 0.0f);

            auto left = testing_helpers::whiteNoise (4096, 3, 0.5f), right = left;
            left[4090] = std::numeric_limits<float>::quiet_NaN();   // still in reach of the taps
            rig.run (left, right);

            rig.knobs.record.flOn->store (1.0f);
            const auto source = testing_helpers::whiteNoise (24000, 4, 0.5f);
            left = source;
            right = source;
            rig.run (left, right);

            // The bad sample itself leaves through the dry path first.
            double wet = 0.0;
            for (std::size_t n = lookAhead + 8; n < left.size(); ++n)
            {
                ASSERT_TRUE (std::isfinite (left[n]) && std::isfinite (right[n])) << n;
                if (n >= 12000)
                    wet += std::abs (static_cast<double> (left[n]) - source[n - lookAhead]);
            }
            EXPECT_GT (wet / 12000.0, 0.01);
        }
}
