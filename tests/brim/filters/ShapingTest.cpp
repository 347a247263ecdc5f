#include "brim/filters/Shaping.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace brim::filters;

namespace
{
using Lanes = juce::dsp::SIMDRegister<float>;

struct Case
{
    float in, out;
};

Drive<float> driveOf (float drive, float age)
{
    Drive<float> d;
    d.gain = 8.0f * drive * drive + 0.25f;
    d.invGain = 1.0f / d.gain;
    d.bias = 0.3f * age;
    d.biasOut = sat (std::clamp (d.bias * d.gain, -1.5f, 1.5f));
    return d;
}

Drive<Lanes> lanesOf (const Drive<float>& d)
{
    Drive<Lanes> l;
    l.gain = Lanes::expand (d.gain);
    l.invGain = Lanes::expand (d.invGain);
    l.bias = Lanes::expand (d.bias);
    l.biasOut = Lanes::expand (d.biasOut);
    return l;
}

std::vector<float> awkwardValues()
{
    std::vector<float> v { 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 4.0f, -4.0f, 1e30f, -1e30f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min() };
    for (int i = -300; i <= 300; ++i)
        v.push_back (static_cast<float> (i) * 0.0173f);
    return v;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
}

TEST (Shaping, SaturatorReachesOneWithZeroSlopeAndClampsBeyond)
{
    const Case cases[] { { 0.0f, 0.0f }, { 0.75f, 0.6875f }, { -0.75f, -0.6875f }, { 1.5f, 1.0f }, { -1.5f, -1.0f },
                         { 3.0f, 1.0f }, { -100.0f, -1.0f } };
    for (auto c : cases)
        EXPECT_FLOAT_EQ (sat (c.in), c.out) << c.in;

    // Flat at the clamp: no kink where the cubic meets the bound.
    EXPECT_NEAR ((sat (1.5f) - sat (1.499f)) / 0.001f, 0.0f, 1e-3f);
}

TEST (Shaping, FoldWrapsLikeAnOverflowingWord)
{
    const Case cases[] { { 0.3f, 0.3f }, { -0.3f, -0.3f }, { 1.5f, -0.5f }, { -1.25f, 0.75f }, { 2.5f, 0.5f },
                         { 3.0f, -1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f }, { 7.25f, -0.75f } };
    for (auto c : cases)
        EXPECT_FLOAT_EQ (fold (c.in), c.out) << c.in;
}

TEST (Shaping, LimitIsUntouchedBelowOneAndNeverExceedsTwo)
{
    const Case cases[] { { 4.0f, 2.0f }, { 1.5f, 1.465812f }, { 2.0f, 1.777778f }, { -1.25f, -1.245465f },
                         { 0.5f, 0.5f }, { 1.0f, 1.0f }, { -1.0f, -1.0f }, { 0.0f, 0.0f }, { 100.0f, 2.0f },
                         { -1e6f, -2.0f }, { std::numeric_limits<float>::infinity(), 2.0f } };
    for (auto c : cases)
        EXPECT_NEAR (limit (c.in), c.out, 1e-6f) << c.in;

    // Below 1 the value passes bit for bit.
    for (float y = -1.0f; y <= 1.0f; y += 0.0137f)
        ASSERT_EQ (limit (y), y);

    // Rising, continuous and bounded above 1.
    float previous = 1.0f;
    for (float y = 1.0f; y < 6.0f; y += 0.001f)
    {
        const float l = limit (y);
        ASSERT_GE (l, previous - 1e-6f) << y;   // rounding may wobble by one step near the top
        ASSERT_LE (l - previous, 0.0011f) << y;
        ASSERT_LE (l, 2.0f);
        previous = l;
    }
}

TEST (Shaping, ShapeRemovesTheWornPartsOffsetAndWraps)
{
    // Silence stays silence at any age and drive.
    for (float drive : { 0.0f, 0.5f, 1.5f })
        for (float age : { 0.0f, 0.5f, 1.0f })
            EXPECT_EQ (shape (0.0f, driveOf (drive, age)), 0.0f) << drive << " " << age;

    // Undriven, a small signal passes almost unchanged.
    EXPECT_NEAR (shape (0.01f, driveOf (0.0f, 0.0f)), 0.01f, 1e-7f);

    // Age makes the curve asymmetric: even harmonics.
    const auto worn = driveOf (0.5f, 1.0f);
    EXPECT_GT (std::abs (shape (0.3f, worn) + shape (-0.3f, worn)), 1e-3f);
    const auto fresh = driveOf (0.5f, 0.0f);
    EXPECT_FLOAT_EQ (shape (0.3f, fresh), -shape (-0.3f, fresh));

    // Full wrap-around folds where the saturator would hold: gain 2.25 at drive 0.5.
    const auto d = driveOf (0.5f, 0.0f);
    EXPECT_NEAR (shape (0.6f, d, 1.0f), fold (1.35f) / 2.25f, 1e-6f);
    EXPECT_NEAR (shape (0.6f, d, 0.5f), (0.5f * (sat (1.35f) + fold (1.35f))) / 2.25f, 1e-6f);
    EXPECT_EQ (shape (0.6f, d, 0.0f), shape (0.6f, d));
}

// Four voices in the lanes of a register must compute what each computes alone,
// bit for bit, even for NaN and infinities.
TEST (Shaping, LanesAgreeWithTheScalarFunctions)
{
    const auto values = awkwardValues();
    const auto scalarDrive = driveOf (0.7f, 0.6f);
    const auto laneDrive = lanesOf (scalarDrive);

    for (std::size_t i = 0; i + 4 <= values.size(); i += 4)
    {
        const auto in = Lanes::fromRawArray (values.data() + i);
        const Lanes s = sat (in), l = limit (in), h = shape (in, laneDrive);
        for (std::size_t j = 0; j < 4; ++j)
        {
            const float x = values[i + j];
            ASSERT_TRUE (sameBits (s.get (j), sat (x))) << x;
            ASSERT_TRUE (sameBits (l.get (j), limit (x))) << x;
            ASSERT_TRUE (sameBits (h.get (j), shape (x, scalarDrive))) << x;
        }
    }

    // A NaN reaching a saturator or the limit leaves as a bounded number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (std::isnan (sat (nan)));
    EXPECT_FALSE (std::isnan (limit (nan)));
    EXPECT_LE (std::abs (limit (nan)), 2.0f);
}
