/*
 * Maps an era to EraShape's ramps, each a linear rise over its own window clamped to 0..1; the
 * phase step and quantise step count then follow their ramps exponentially, e.g. era 0.5 gives a
 * phase step of 2^0.75, about 1.68.
 */
#include "orvane/EraShape.h"

#include <cmath>

namespace orvane
{
namespace
{
// Clamps to 0..1; NaN gives 0.
float unit (float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}
}

EraShape EraShape::fromEra (float era) noexcept
{
    // NaN is the only value unequal to itself.
    const float e = era == era ? era : 0.0f;

    // The odd divisors make each ramp reach exactly 1 at its float end point.
    EraShape shape;
    shape.frameSteps = unit ((e - 0.05f) * 4.0f);
    shape.cubicToLinear = unit ((e - 0.10f) / 0.15f);
    shape.dropSample = unit ((e - 0.25f) / 0.19999999f);
    shape.mipBias = unit ((e - 0.30f) / 0.30f);
    shape.bitReduction = unit ((e - 0.55f) / 0.45f);

    const float stepRamp = unit ((e - 0.45f) / 0.40000004f);
    shape.phaseStep = stepRamp > 0.0f ? std::exp2 (6.0 * static_cast<double> (stepRamp)) : 1.0;

    if (shape.bitReduction > 0.0f)
        shape.quantiseSteps = std::exp2 (15.0f - 10.0f * shape.bitReduction);

    return shape;
}

float EraShape::roundedSteps (float x) noexcept
{
    return std::round (x);
}
}
