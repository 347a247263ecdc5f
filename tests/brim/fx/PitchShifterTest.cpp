#include "brim/fx/PitchShifter.h"

#include "brim/fx/FractionalRead.h"
#include "helpers/AllocationCounter.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using brim::fx::PitchShifter;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;

// The three ways the effects prepare a shifter.
struct Setting
{
    const char* owner;
    double window, fade;
};
constexpr Setting chorus { "chorus", 0.03, 0.015 };
constexpr Setting delayUnit { "delay", 0.05, 0.01 };
constexpr Setting shimmer { "reverb", 0.08, 0.02 };

PitchShifter prepared (const Setting& s)
{
    PitchShifter shifter;
    shifter.prepare (fs, s.window, s.fade);
    return shifter;
}

std::vector<float> whiteNoise (int count, unsigned seed = 11)
{
    return testing_helpers::whiteNoise (count, seed);
}

std::vector<float> sine (int count, double period)
{
    std::vector<float> x (static_cast<std::size_t> (count));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float> (std::sin (2.0 * pi * static_cast<double> (n) / period));
    return x;
}

// The cubic read of a plain history whose newest sample is history[newest].
float historyAt (const std::vector<float>& history, std::size_t newest, double d)
{
    const auto i = static_cast<std::size_t> (d);
    const auto at = [&] (std::size_t delay) { return delay <= newest ? history[newest - delay] : 0.0f; };
    return brim::fx::catmullRom (at (std::max<std::size_t> (i, 1) - 1), at (i), at (i + 1), at (i + 2),
                                 static_cast<float> (d - static_cast<double> (i)));
}
}

TEST (PitchShifter, SettingsAt48kHz)
{
    struct Case { Setting setting; double window; int fade, search, match, ring; double delay; };
    const Case cases[] = {
        { chorus, 1440.0, 720, 576, 288, 2048, 722.0 },
        { delayUnit, 2400.0, 480, 600, 288, 4096, 1202.0 },
        { shimmer, 3840.0, 960, 600, 288, 8192, 1922.0 },
    };

    for (const auto& c : cases)
    {
        const auto shifter = prepared (c.setting);
        EXPECT_EQ (shifter.getWindow(), c.window) << c.setting.owner;
        EXPECT_EQ (shifter.getFadeLength(), c.fade) << c.setting.owner;
        EXPECT_EQ (shifter.getSearchRange(), c.search) << c.setting.owner;
        EXPECT_EQ (shifter.getMatchLength(), c.match) << c.setting.owner;
        EXPECT_EQ (shifter.getRingLength(), c.ring) << c.setting.owner;
        EXPECT_EQ (shifter.getDelay(), c.delay) << c.setting.owner;
        EXPECT_FALSE (shifter.isCrossfading());
    }
}

TEST (PitchShifter, RatioOneIsAConstantDelay)
{
    struct Case { Setting setting; std::size_t delay; };
    const Case cases[] = { { chorus, 722 }, { delayUnit, 1202 }, { shimmer, 1922 } };
    const auto x = whiteNoise (20000);

    for (const auto& c : cases)
    {
        auto shifter = prepared (c.setting);
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const float expected = n >= c.delay ? x[n - c.delay] : 0.0f;
            ASSERT_EQ (shifter.process (x[n], 1.0f), expected) << c.setting.owner << ", sample " << n;
            ASSERT_FALSE (shifter.isCrossfading());
        }
        EXPECT_EQ (shifter.getDelay(), static_cast<double> (c.delay));
    }
}

TEST (PitchShifter, SpliceStartsWhenTheHeadWouldRunOutWithinOneFade)
{
    // In silence every candidate scores 0, so the start position wins: about
    // W + 2 behind for an upward shift, 2 for a downward one.
    struct Case { Setting setting; float ratio; int trigger; double headBefore, headAfter; };
    const Case cases[] = {
        { chorus, 2.0f, 0, 721.0, 1442.0 },          // 721 - 720 < 2 at once
        { delayUnit, 0.5f, 1920, 2162.5, 2.0 },      // 2162.5 + 240 > 2402
        { shimmer, 1.5f, 2880, 481.5, 3842.0 },      // 481.5 - 480 < 2
    };

    for (const auto& c : cases)
    {
        auto shifter = prepared (c.setting);
        for (int n = 0; n < c.trigger; ++n)
        {
            shifter.process (0.0f, c.ratio);
            ASSERT_FALSE (shifter.isCrossfading()) << c.setting.owner << ", sample " << n;
        }

        shifter.process (0.0f, c.ratio);
        EXPECT_TRUE (shifter.isCrossfading()) << c.setting.owner;
        EXPECT_EQ (shifter.getOldDelay(), c.headBefore) << c.setting.owner;
        EXPECT_EQ (shifter.getDelay(), c.headAfter) << c.setting.owner;
    }
}

TEST (PitchShifter, TheTriggeringSampleIsTheFirstOfTheCrossfade)
{
    // Chorus setting at ratio 1.25: the head falls a quarter sample per sample
    // and splices when delay - 180 < 2, on sample 2160.
    auto shifter = prepared (chorus);
    const float ratio = 1.25f;
    const double step = 1.0 - ratio;
    const int fade = shifter.getFadeLength();
    const auto x = whiteNoise (2160 + fade + 10);

    std::vector<float> out;
    int trigger = -1;
    double before = 0.0, after = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const bool wasFading = shifter.isCrossfading();
        const double head = shifter.getDelay();
        out.push_back (shifter.process (x[n], ratio));
        if (trigger < 0 && ! wasFading && shifter.isCrossfading())
        {
            trigger = static_cast<int> (n);
            before = head + step;
            after = shifter.getDelay();
        }
    }

    ASSERT_EQ (trigger, 2160);
    EXPECT_EQ (shifter.getOldDelay(), before + (fade - 1) * step);
    EXPECT_GT (after, 800.0);

    // Sample trigger + k mixes the outgoing head with weight 1 - u(k) and the
    // new one with u(k) = 0.5 - 0.5 cos(pi k / fade); from trigger + fade on
    // only the new head plays.
    for (int k = 0; k <= fade + 5; ++k)
    {
        const auto n = static_cast<std::size_t> (trigger + k);
        const double u = k < fade ? 0.5 - 0.5 * std::cos (pi * k / fade) : 1.0;
        const double expected = (1.0 - u) * historyAt (x, n, before + k * step) + u * historyAt (x, n, after + k * step);
        ASSERT_NEAR (out[n], expected, 2.0e-6) << "sample " << k << " of the crossfade";
    }
    EXPECT_EQ (out[static_cast<std::size_t> (trigger)], historyAt (x, static_cast<std::size_t> (trigger), before));
    EXPECT_FALSE (shifter.isCrossfading());
}

TEST (PitchShifter, SplicesKeepAShiftedToneWholeAtItsNewPitch)
{
    // A 480 Hz tone (period 100 samples). Every splice lands in phase, so the
    // level holds through the crossfades and only the pitch moves.
    struct Case { Setting setting; float ratio; };
    const Case cases[] = { { chorus, 2.0f }, { delayUnit, 0.5f }, { shimmer, 1.5f }, { chorus, 0.75f } };
    const auto x = sine (48000, 100.0);

    for (const auto& c : cases)
    {
        auto shifter = prepared (c.setting);
        std::vector<float> out;
        for (auto v : x)
            out.push_back (shifter.process (v, c.ratio));

        // Level over windows of 1200 samples, a whole number of periods of
        // every output pitch here.
        constexpr std::size_t from = 6000, length = 1200;
        double quietest = 1.0, loudest = 0.0;
        for (std::size_t w = from; w + length <= out.size(); w += length / 4)
        {
            double sum = 0.0;
            for (std::size_t n = w; n < w + length; ++n)
                sum += static_cast<double> (out[n]) * out[n];
            const double level = std::sqrt (sum / length);
            quietest = std::min (quietest, level);
            loudest = std::max (loudest, level);
        }
        EXPECT_GT (quietest, 0.69) << c.setting.owner << " at ratio " << c.ratio;
        EXPECT_LT (loudest, 0.72) << c.setting.owner << " at ratio " << c.ratio;

        int rising = 0;
        for (std::size_t n = from + 1; n < out.size(); ++n)
            rising += out[n - 1] < 0.0f && out[n] >= 0.0f ? 1 : 0;
        const double hz = rising * fs / static_cast<double> (out.size() - from);
        EXPECT_NEAR (hz, 480.0 * c.ratio, 480.0 * c.ratio * 0.01) << c.setting.owner << " at ratio " << c.ratio;
    }
}

TEST (PitchShifter, SpliceFindsTheMatchToAQuarterSample)
{
    // A tone of period 40 samples fills the history unshifted; then at ratio
    // 1.5 the chorus head splices from delay 361.5, half-way between whole
    // samples. Only the quarter-sample refinement can land in phase with it.
    auto shifter = prepared (chorus);
    const auto x = sine (4000, 40.0);
    for (std::size_t n = 0; n < x.size() && ! shifter.isCrossfading(); ++n)
        shifter.process (x[n], n < 3000 ? 1.0f : 1.5f);

    ASSERT_TRUE (shifter.isCrossfading());
    EXPECT_EQ (shifter.getOldDelay(), 361.5);
    const double jump = shifter.getDelay() - shifter.getOldDelay();
    const double offPhase = std::remainder (jump, 40.0);
    EXPECT_LE (std::abs (offPhase), 0.125) << "jump " << jump;
    EXPECT_GE (shifter.getDelay(), 1442.0 - 576.0 - 0.75);
    EXPECT_LE (shifter.getDelay(), 1442.75);
}

TEST (PitchShifter, BadRatiosAndSettingsStaySafe)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto x = whiteNoise (12000);

    // A ratio that is no number plays as 1.
    for (float ratio : { nan, inf, -inf })
    {
        auto shifter = prepared (delayUnit);
        auto unshifted = prepared (delayUnit);
        for (auto v : x)
            ASSERT_EQ (shifter.process (v, ratio), unshifted.process (v, 1.0f)) << "ratio " << ratio;
    }

    // Extreme ratios splice all the time but never read outside the history:
    // a Catmull-Rom read overshoots its samples by at most a quarter.
    for (float ratio : { 1.0e30f, 50.0f, -5.0f, 0.0f, -1.0e30f })
    {
        auto shifter = prepared (chorus);
        for (auto v : x)
        {
            const float y = shifter.process (v, ratio);
            ASSERT_TRUE (std::abs (y) <= 1.25f) << "ratio " << ratio;
        }
    }

    PitchShifter tiny;
    tiny.prepare (std::nan (""), 0.0, -1.0);
    EXPECT_EQ (tiny.getWindow(), 64.0);
    EXPECT_EQ (tiny.getFadeLength(), 16);
    for (auto v : x)
        ASSERT_TRUE (std::abs (tiny.process (v, 2.0f)) <= 1.25f);
}

TEST (PitchShifter, ProcessingDoesNotAllocate)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    auto shifter = prepared (shimmer);
    const auto x = whiteNoise (30000);

    testing_helpers::AllocationCounter counter;
    int splices = 0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const bool wasFading = shifter.isCrossfading();
        const float ratio = n < 10000 ? 2.0f : (n < 20000 ? 0.5f : 1.2f);
        shifter.process (x[n], ratio);
        splices += ! wasFading && shifter.isCrossfading() ? 1 : 0;
    }
    shifter.reset();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_GE (splices, 5);
}
