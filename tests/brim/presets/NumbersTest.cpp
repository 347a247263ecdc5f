/*
 * Checks the preset number readers against exact expectations: readNumber takes text or a
 * juce::var and yields an optional double, and readWholeNumber yields an optional int64. Text must
 * be one decimal number, inf or nan, signed at most once and optionally padded with whitespace;
 * anything else reads as nothing. Results are compared by their bits so that signed zeros and
 * subnormals count. A seeded random round trip then shows that the text the framework writes for a
 * float, or for a double its own reader recovers, reads back unchanged.
 */
#include "brim/presets/Numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using brim::presets::readNumber;
using brim::presets::readWholeNumber;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares doubles by representation, because EXPECT_EQ on the values would let -0.0 equal 0.0 and
// so could not catch a lost sign in rows such as "-0.0" or "-1e-33411712646".
std::uint64_t bitsOf (double x) { return std::bit_cast<std::uint64_t> (x); }
}

TEST (Numbers, ReadsDecimalTextStrictly)
{
    // Each row holds the text, whether it must read at all, and the exact double expected when it
    // does; the expected value is ignored for unreadable rows.
    struct Case { const char* text; bool readable; double expected; };
    const Case cases[] {
        { "0.25", true, 0.25 },
        { "  -1.5e-3 \n", true, -1.5e-3 },
        { "+2", true, 2.0 },
        { "-0.0", true, -0.0 },
        { "1.0e-06", true, 1.0e-6 },
        { "inf", true, inf },
        { "-inf", true, -inf },
        // Exponents too long for an int: the magnitude decides, never a wrap.
        { "1e-33411712646", true, 0.0 },
        { "-1e-33411712646", true, -0.0 },
        { "1e4294967297", true, inf },
        { "-1e4294967297", true, -inf },
        { "1e-4294967297", true, 0.0 },
        { "1e400", true, inf },
        { "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
          true, 0.0 },
        { "123456789e305", true, inf },
        { "0.000001e-320", true, 0.0 },
        { "4.9e-324", true, std::numeric_limits<double>::denorm_min() },
        { "", false, 0.0 },
        { "   ", false, 0.0 },
        { "0.5abc", false, 0.0 },
        { "abc", false, 0.0 },
        { "0x10", false, 0.0 },
        { "+-1", false, 0.0 },
        { "--1", false, 0.0 },
        { "1 2", false, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto value = readNumber (juce::String (c.text));
        // ASSERT ends the test at the first row whose readability is wrong, so *value below is
        // only reached when a value exists.
        ASSERT_EQ (value.has_value(), c.readable) << c.text;
        if (c.readable)
        {
            // Bits matter most for rows like "4.9e-324", which must give denorm_min rather than
            // zero, and the long fraction, which must give +0.0 rather than a tiny subnormal.
            EXPECT_EQ (bitsOf (*value), bitsOf (c.expected)) << c.text << " read as " << *value;
        }
    }

    // NaN has no single bit pattern to compare, so it is checked apart; value_or (0.0) makes an
    // unread "nan" fail too, since 0.0 is not NaN.
    EXPECT_TRUE (std::isnan (readNumber (juce::String ("nan")).value_or (0.0)));
}

// Doubles, ints, int64s and bools convert directly, with true as 1.0; strings go through the text
// rules; a void var and an array read as nothing.
TEST (Numbers, ReadsPropertiesOfEveryKind)
{
    EXPECT_EQ (readNumber (juce::var (0.75)), 0.75);
    EXPECT_EQ (readNumber (juce::var (3)), 3.0);
    // 2^40 = 1099511627776 needs more than 32 bits, so this shows the int64 is read without
    // truncation.
    EXPECT_EQ (readNumber (juce::var (juce::int64 (1) << 40)), 1099511627776.0);
    EXPECT_EQ (readNumber (juce::var (true)), 1.0);
    EXPECT_EQ (readNumber (juce::var ("-0.5")), -0.5);
    EXPECT_FALSE (readNumber (juce::var()).has_value());
    EXPECT_FALSE (readNumber (juce::var (juce::Array<juce::var> { 1, 2 })).has_value());
}

// readWholeNumber takes only whole values: "2.0" and "1e3" count while "2.5" and 6.5 do not;
// finite values past the int64 range saturate at its ends, while infinity, NaN, a void var and
// unreadable text read as nothing.
TEST (Numbers, ReadsWholeNumbers)
{
    constexpr auto low = std::numeric_limits<juce::int64>::min();
    constexpr auto high = std::numeric_limits<juce::int64>::max();
    struct Case { juce::var value; bool readable; juce::int64 expected; };
    const Case cases[] {
        { "42", true, 42 },
        { " -7 ", true, -7 },
        { "+3", true, 3 },
        { "2.0", true, 2 },
        { "1e3", true, 1000 },
        { "9223372036854775807", true, high },
        { "99999999999999999999", true, high },
        { "-99999999999999999999", true, low },
        { "1e4294967297", false, 0 },   // infinite: no whole number
        { "2.5", false, 0 },
        { "nan", false, 0 },
        { "abc", false, 0 },
        { "12abc", false, 0 },
        { "", false, 0 },
        { 5, true, 5 },
        { juce::int64 (1) << 40, true, juce::int64 (1) << 40 },
        { 6.0, true, 6 },
        { 6.5, false, 0 },
        { 1e300, true, high },
        { std::numeric_limits<double>::quiet_NaN(), false, 0 },
        { juce::var(), false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto value = readWholeNumber (c.value);
        ASSERT_EQ (value.has_value(), c.readable) << c.value.toString();
        if (c.readable)
        {
            EXPECT_EQ (*value, c.expected) << c.value.toString();
        }
    }
}

// Whatever a state or preset writes (the framework's text of a double, as a
// property or an attribute) reads back as before: every float to the same
// bits, and every double the framework's own reader took back exactly.
TEST (Numbers, WrittenNumbersReadBackBitForBit)
{
    // A fixed seed keeps the 20,000 samples the same on every run, so a failing text can be
    // reproduced.
    std::mt19937_64 rng (67);
    std::uniform_int_distribution<std::uint64_t> anyBits;

    for (int i = 0; i < 20000; ++i)
    {
        // Any 32-bit pattern is a float; NaN and infinity patterns are skipped since they have no
        // finite text to round-trip.
        const auto f = std::bit_cast<float> (static_cast<std::uint32_t> (anyBits (rng)));
        if (std::isfinite (f))
        {
            // The float goes through a double var, so its text is the one the framework would
            // store; narrowing readNumber's double back to float must restore every bit.
            const auto text = juce::var (static_cast<double> (f)).toString();
            ASSERT_EQ (std::bit_cast<std::uint32_t> (static_cast<float> (readNumber (text).value_or (0.0))),
                       std::bit_cast<std::uint32_t> (f)) << text;
        }

        const auto d = std::bit_cast<double> (anyBits (rng));
        const auto text = juce::var (d).toString();
        // Only doubles the framework's own getDoubleValue restores exactly are held to the bit, so
        // readNumber must be no worse than that reader; it is not asked to recover text that
        // already lost precision.
        if (std::isfinite (d) && bitsOf (text.getDoubleValue()) == bitsOf (d))
        {
            ASSERT_EQ (bitsOf (readNumber (text).value_or (0.0)), bitsOf (d)) << text;
        }
    }
}
