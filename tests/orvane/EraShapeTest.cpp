/*
 * Checks EraShape::fromEra against tabled era values, against the exact ends of its ramps and
 * against the quantise grid. Each field rises from 0 to 1 over its own stretch of the era, and
 * phaseStep grows from 1 to 64. Eras below 0, and NaN, give the era-0 shape; eras above 1 give the
 * era-1 shape.
 */
#include "orvane/EraShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvane::EraShape;

TEST (EraShape, RampsAcrossTheEra)
{
    struct Row
    {
        float era;
        float frameSteps, cubicToLinear, dropSample, mipBias, bitReduction;
        double phaseStep;
    };

    // The rows pin each ramp's slope. bitReduction is 1/9 at 0.60 and 2/9 at 0.65, so it runs from
    // 0.55 to 1. phaseStep is 2^2.25 and 2^3 at those eras, so its exponent climbs 15 per unit of
    // era and reaches 6, that is 64, at 0.85.
    const Row rows[] = {
        { 0.0f, 0, 0, 0, 0, 0, 1.0 },
        { 0.05f, 0, 0, 0, 0, 0, 1.0 },
        { 0.175f, 0.5f, 0.5f, 0, 0, 0, 1.0 },
        { 0.25f, 0.8f, 1, 0, 0, 0, 1.0 },
        { 0.30f, 1, 1, 0.25f, 0, 0, 1.0 },
        { 0.45f, 1, 1, 1, 0.5f, 0, 1.0 },
        { 0.60f, 1, 1, 1, 1, 0.1111111f, std::exp2 (2.25) },
        { 0.65f, 1, 1, 1, 1, 0.2222222f, std::exp2 (3.0) },
        { 0.85f, 1, 1, 1, 1, 0.6666667f, 64.0 },
        { 1.0f, 1, 1, 1, 1, 1, 64.0 },
        { 1.5f, 1, 1, 1, 1, 1, 64.0 },
        { -1.0f, 0, 0, 0, 0, 0, 1.0 },
        { std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0, 1.0 },
    };

    for (const auto& row : rows)
    {
        const auto shape = EraShape::fromEra (row.era);
        SCOPED_TRACE (row.era);
        EXPECT_NEAR (shape.frameSteps, row.frameSteps, 1.0e-5f);
        EXPECT_NEAR (shape.cubicToLinear, row.cubicToLinear, 1.0e-5f);
        EXPECT_NEAR (shape.dropSample, row.dropSample, 1.0e-5f);
        EXPECT_NEAR (shape.mipBias, row.mipBias, 1.0e-5f);
        EXPECT_NEAR (shape.bitReduction, row.bitReduction, 1.0e-5f);
        EXPECT_NEAR (shape.phaseStep, row.phaseStep, 1.0e-4);
    }
}

// The ramps reach their ends exactly at the float era values the knob can
// hold, so era 0.45 is fully drop-sample, 0.6 fully biased, 0.85 a full
// 64-sample step.
TEST (EraShape, RampEndsAreExact)
{
    EXPECT_EQ (EraShape::fromEra (0.30f).frameSteps, 1.0f);
    EXPECT_EQ (EraShape::fromEra (0.25f).cubicToLinear, 1.0f);
    EXPECT_EQ (EraShape::fromEra (0.45f).dropSample, 1.0f);
    EXPECT_EQ (EraShape::fromEra (0.60f).mipBias, 1.0f);
    EXPECT_EQ (EraShape::fromEra (0.30f).mipBias, 0.0f);
    EXPECT_EQ (EraShape::fromEra (0.85f).phaseStep, 64.0);
    EXPECT_EQ (EraShape::fromEra (1.0f).bitReduction, 1.0f);
}

TEST (EraShape, QuantiseSteps)
{
    // No reduction below era 0.55; 2^-5 steps at era 1, halves away from zero.
    EXPECT_EQ (EraShape::fromEra (0.5f).quantise (0.123456f), 0.123456f);

    const auto full = EraShape::fromEra (1.0f);
    EXPECT_EQ (full.quantiseSteps, 32.0f);
    // 0.1 * 32 = 3.2 rounds to 3; 1.5 rounds to 2, and -1.5 rounds to -2.
    EXPECT_EQ (full.quantise (0.1f), 3.0f / 32.0f);
    EXPECT_EQ (full.quantise (1.5f / 32.0f), 2.0f / 32.0f);
    EXPECT_EQ (full.quantise (-1.5f / 32.0f), -2.0f / 32.0f);

    // Era 0.55 + half the ramp: 2^10 steps.
    const auto half = EraShape::fromEra (0.775f);
    // The tolerance of 0.5 allows for float rounding along the ramp.
    EXPECT_NEAR (half.quantiseSteps, 1024.0f, 0.5f);
}
