/*
 * Checks softLimit on fixed pairs and for continuity and strict rise: magnitudes up to 1 pass
 * unchanged, larger ones bend toward ±2, and infinity gives 2.
 */
#include "brim/fx/SoftLimit.h"

#include <gtest/gtest.h>

#include <limits>

using brim::fx::softLimit;

TEST (FxSoftLimit, BendsAboveOneTowardTwo)
{
    struct Case { float in, out; };
    const Case cases[] = {
        { 0.0f, 0.0f }, { 0.5f, 0.5f }, { -1.0f, -1.0f }, { 1.0f, 1.0f },
        { 2.0f, 1.0f + 28.0f / 36.0f },           // g = 1
        { -2.0f, -(1.0f + 28.0f / 36.0f) },
        { 4.0f, 2.0f },                           // g = 3: 1 + 3 x 36 / 108
        { -100.0f, -2.0f },                       // g stops at 3
        { std::numeric_limits<float>::infinity(), 2.0f },
    };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ (softLimit (c.in), c.out) << c.in;

    // Continuous at the knee, rising until it flattens out at 4.
    EXPECT_NEAR (softLimit (1.0001f), 1.0001f, 1.0e-6f);
    // Stops at 3.5 because the curve is flat at 2 from 4 on, where a strict rise would fail.
    for (float x = 1.0f; x < 3.5f; x += 0.01f)
        EXPECT_LT (softLimit (x), softLimit (x + 0.01f)) << x;
}
