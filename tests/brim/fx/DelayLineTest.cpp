#include "brim/fx/DelayLine.h"

#include "helpers/AllocationCounter.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using brim::fx::DelayLine;

namespace
{
std::vector<float> whiteNoise (int count, unsigned seed = 7)
{
    return testing_helpers::whiteNoise (count, seed);
}
}

TEST (DelayLine, LengthIsTheNextPowerOfTwo)
{
    struct Case { int asked; int length; };
    const Case cases[] = {
        { 0, 8 },                                // never shorter than a cubic read needs
        { 5, 8 },
        { 8, 8 },
        { 9, 16 },
        { static_cast<int> (0.3 * 48000) + 12, 16384 },   // a band line at 48 kHz
        { static_cast<int> (0.35 * 96000) + 4, 65536 },   // a reverb line at 96 kHz
    };

    for (const auto& c : cases)
    {
        DelayLine line;
        line.prepare (c.asked);
        EXPECT_EQ (line.getLength(), c.length) << "asked " << c.asked;
        EXPECT_EQ (line.getMask(), c.length - 1);
        EXPECT_EQ (line.read (0.0), 0.0f) << "a prepared line is silent";
    }
}

TEST (DelayLine, WholeDelaysReturnTheStoredSamplesExactly)
{
    DelayLine line;
    line.prepare (64);
    const auto x = whiteNoise (1000);
    for (auto v : x)
        line.write (v);

    // Delay 0 is the newest sample, and the ring has wrapped many times.
    for (int d = 0; d <= line.getMask() - 4; ++d)
        ASSERT_EQ (line.read (d), x[x.size() - 1 - static_cast<std::size_t> (d)]) << "delay " << d;
}

TEST (DelayLine, CubicReadFollowsARampAndUsesTheNewestSampleBelowOneSample)
{
    DelayLine line;
    line.prepare (64);

    // The cubic reproduces a straight line exactly wherever it has both outer
    // neighbours.
    for (int n = 0; n < 40; ++n)
        line.write (static_cast<float> (n));
    for (double d : { 1.0, 1.25, 7.5, 10.3, 30.9 })
        EXPECT_NEAR (line.read (d), 39.0 - d, 1.0e-5) << "delay " << d;

    // Between the newest two samples there is no newer one: the newest sample
    // stands in for it. Delays 0, 1, 2 hold 1, 3, -1, so the cubic runs through
    // 1, 1, 3, -1 at t = 0.5: ((-4 x 0.5 + 5) x 0.5 + 1) x 0.5 + 1 = 2.25.
    line.write (-1.0f);
    line.write (3.0f);
    line.write (1.0f);
    EXPECT_FLOAT_EQ (line.read (0.5), 2.25f);
}

TEST (DelayLine, DelaysOutsideTheRingAreClamped)
{
    DelayLine line;
    line.prepare (32);
    const auto x = whiteNoise (100);
    for (auto v : x)
        line.write (v);

    const double top = line.getMask() - 4;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { double delay; double readAs; };
    const Case cases[] = { { -3.0, 0.0 }, { -inf, 0.0 }, { nan, 0.0 }, { top + 0.5, top }, { 1.0e12, top }, { inf, top } };
    for (const auto& c : cases)
        EXPECT_EQ (line.read (c.delay), line.read (c.readAs)) << "delay " << c.delay;
}

TEST (DelayLine, ClearSilencesAndAnUnpreparedLineIsUsable)
{
    DelayLine unprepared;
    unprepared.write (0.5f);
    EXPECT_EQ (unprepared.read (0.0), 0.5f);
    EXPECT_EQ (unprepared.getLength(), 8);

    DelayLine line;
    line.prepare (16);
    for (auto v : whiteNoise (50))
        line.write (v);
    line.clear();
    for (int d = 0; d <= line.getMask() - 4; ++d)
        EXPECT_EQ (line.read (d + 0.5), 0.0f);
}

TEST (DelayLine, WritingAndReadingDoNotAllocate)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    DelayLine line;
    line.prepare (static_cast<int> (0.3 * 48000) + 12);
    const auto x = whiteNoise (4096);

    testing_helpers::AllocationCounter counter;
    float sum = 0.0f;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        line.write (x[n]);
        sum += line.read (static_cast<double> (n % 3000) * 1.37);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}
