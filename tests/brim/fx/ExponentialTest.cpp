#include "brim/fx/Exponential.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// Floats apart, counted along the number line (both of one sign here).
std::int64_t ulpsApart (float a, float b)
{
    return std::llabs (static_cast<std::int64_t> (std::bit_cast<std::int32_t> (a)) - std::bit_cast<std::int32_t> (b));
}

std::vector<float> run (const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (std::size_t i = 0; i + 4 <= x.size(); i += 4)
        brim::fx::exponentials<4> (x.data() + i, y.data() + i);
    return y;
}
}

// Within 1 ulp of the correctly rounded e^x over the whole normal range: a
// sweep over every 613th float from -87 to 88 (about 260,000 arguments), against
// e^x in double precision rounded once.
TEST (FxExponential, WithinOneUlpOfTheCorrectlyRoundedValue)
{
    std::vector<float> x;
    for (auto bits = std::bit_cast<std::uint32_t> (-87.0f); bits > 0x80000000u; bits -= 613)
        x.push_back (std::bit_cast<float> (bits));
    for (std::uint32_t bits = 0; std::bit_cast<float> (bits) <= 88.0f; bits += 613)
        x.push_back (std::bit_cast<float> (bits));
    while (x.size() % 4 != 0)
        x.push_back (0.0f);

    const auto y = run (x);
    std::int64_t worst = 0;
    float worstAt = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const auto exact = static_cast<float> (std::exp (static_cast<double> (x[i])));
        const auto apart = ulpsApart (y[i], exact);
        if (apart > worst)
        {
            worst = apart;
            worstAt = x[i];
        }
    }
    EXPECT_LE (worst, 1) << "at " << worstAt;
}

// The ends and the exact points: e^0 is 1, beyond the range the ends hold,
// below it the result is 0.
TEST (FxExponential, EdgesOfTheRange)
{
    const std::vector<float> x { 0.0f, -0.0f, 1.0f, -1.0f, 88.0f, 100.0f, 1.0e30f, -87.0f, -87.5f, -1.0e30f, -104.0f, 0.5f };
    const auto y = run (x);
    EXPECT_EQ (y[0], 1.0f);
    EXPECT_EQ (y[1], 1.0f);
    EXPECT_LE (ulpsApart (y[2], static_cast<float> (std::exp (1.0))), 1);
    EXPECT_LE (ulpsApart (y[3], static_cast<float> (std::exp (-1.0))), 1);
    EXPECT_LE (ulpsApart (y[4], static_cast<float> (std::exp (88.0))), 1);
    EXPECT_EQ (y[5], y[4]);
    EXPECT_EQ (y[6], y[4]);
    EXPECT_LE (ulpsApart (y[7], static_cast<float> (std::exp (-87.0))), 1);
    EXPECT_EQ (y[8], 0.0f);
    EXPECT_EQ (y[9], 0.0f);
    EXPECT_EQ (y[10], 0.0f);
    EXPECT_LE (ulpsApart (y[11], static_cast<float> (std::exp (0.5))), 1);
}
