#include "brim/host/ClockArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace brim::logicgrid;

namespace
{
// A deliberately plain big integer (32-bit digits, schoolbook operations) to
// check the clock's arithmetic against something that shares none of its code.
struct Reference
{
    std::vector<std::uint32_t> digits; // least significant first

    static Reference of (const BigU& x)
    {
        Reference r;
        for (auto limb : x.limbs)
        {
            r.digits.push_back ((std::uint32_t) limb);
            r.digits.push_back ((std::uint32_t) (limb >> 32));
        }
        return std::move (r).trimmed();
    }

    static Reference of (std::uint64_t v)
    {
        Reference r;
        r.digits = { (std::uint32_t) v, (std::uint32_t) (v >> 32) };
        return std::move (r).trimmed();
    }

    Reference trimmed() &&
    {
        while (! digits.empty() && digits.back() == 0)
            digits.pop_back();
        return std::move (*this);
    }

    Reference times (const Reference& other) const
    {
        std::vector<std::uint64_t> wide (digits.size() + other.digits.size() + 1, 0);
        for (std::size_t i = 0; i < digits.size(); ++i)
        {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < other.digits.size(); ++j)
            {
                const std::uint64_t cur = wide[i + j] + (std::uint64_t) digits[i] * other.digits[j] + carry;
                wide[i + j] = cur & 0xffffffffu;
                carry = cur >> 32;
            }
            for (std::size_t k = i + other.digits.size(); carry != 0; ++k)
            {
                const std::uint64_t cur = wide[k] + carry;
                wide[k] = cur & 0xffffffffu;
                carry = cur >> 32;
            }
        }
        Reference r;
        for (auto w : wide)
            r.digits.push_back ((std::uint32_t) w);
        return std::move (r).trimmed();
    }

    Reference shiftedLeft (int n) const
    {
        Reference r;
        r.digits.assign ((std::size_t) (n / 32), 0);
        std::uint32_t carry = 0;
        const int bits = n % 32;
        for (auto d : digits)
        {
            r.digits.push_back (bits == 0 ? d : (d << bits) | carry);
            carry = bits == 0 ? 0 : d >> (32 - bits);
        }
        r.digits.push_back (carry);
        return std::move (r).trimmed();
    }

    int compare (const Reference& other) const
    {
        if (digits.size() != other.digits.size())
            return digits.size() < other.digits.size() ? -1 : 1;
        for (std::size_t i = digits.size(); i-- > 0;)
            if (digits[i] != other.digits[i])
                return digits[i] < other.digits[i] ? -1 : 1;
        return 0;
    }
};

// Whether y is x / d × 2^e rounded to nearest, ties to even. With y = M × 2^E
// (M a 53-bit integer), the exact quotient must lie within half a unit of y
// (a quarter below a power of two, where the units below are half as wide), and
// on the boundary M must be even.
::testing::AssertionResult isRoundedOnce (double y, const BigU& x, std::uint64_t d, int e)
{
    int binade = 0;
    const double fraction = std::frexp (std::abs (y), &binade);
    const auto m = (std::int64_t) std::ldexp (fraction, 53);
    const int exponent = binade - 53;
    const bool powerOfTwo = m == (std::int64_t (1) << 52);

    // Compare 4 x 2^e with (4M + delta) d 2^E, moving the powers of two to one
    // side.
    const auto side = [&] (std::int64_t delta)
    {
        auto quotientSide = Reference::of (x).shiftedLeft (2);
        auto boundSide = Reference::of ((std::uint64_t) (4 * m + delta)).times (Reference::of (d));
        const int k = e - exponent;
        if (k >= 0)
            quotientSide = quotientSide.shiftedLeft (k);
        else
            boundSide = boundSide.shiftedLeft (-k);
        return quotientSide.compare (boundSide);
    };

    const int low = side (powerOfTwo ? -1 : -2), high = side (2);
    const bool even = (m & 1) == 0;

    if (low < 0 || high > 0 || ((low == 0 || high == 0) && ! even))
        return ::testing::AssertionFailure() << y << " is not x / " << d << " x 2^" << e << " rounded once";
    return ::testing::AssertionSuccess();
}

BigU randomBig (std::mt19937_64& rng, int bits)
{
    BigU x;
    for (int i = 0; i < BigU::limbCount && i * 64 < bits; ++i)
        x.limbs[(std::size_t) i] = rng();
    if (bits < BigU::bitCount)
        x.shiftRight (BigU::bitCount - bits);
    return x;
}
}

TEST (ClockArithmetic, RoundedOnceSmallCases)
{
    EXPECT_EQ (roundedOnce (BigU::of (0), 3, 0, false), 0.0);
    EXPECT_EQ (roundedOnce (BigU::of (0), 3, 10, true), 0.0);
    EXPECT_EQ (roundedOnce (BigU::of (5), 0, 0, false), 0.0) << "a zero divisor must not fault";

    const double third = roundedOnce (BigU::of (1), 3, 0, false);
    EXPECT_EQ (third, 1.0 / 3.0);
    EXPECT_EQ (roundedOnce (BigU::of (1), 3, 0, true), -1.0 / 3.0);
    EXPECT_EQ (roundedOnce (BigU::of (7), 1, -3, false), 0.875);
    EXPECT_EQ (roundedOnce (BigU::of (1), 1, 1000, false), std::ldexp (1.0, 1000));

    // Ties between two doubles go to the even one.
    constexpr UInt128 twoTo53 = (UInt128) 1 << 53;
    struct Tie { UInt128 x; std::uint64_t d; double expected; };
    const Tie ties[] = {
        { twoTo53 + 1, 1, 9007199254740992.0 },          // halfway, down to even
        { twoTo53 + 3, 1, 9007199254740996.0 },          // halfway, up to even
        { (twoTo53 + 1) * 2, 2, 9007199254740992.0 },    // the same tie through a division
        { (twoTo53 + 3) * 7, 7, 9007199254740996.0 },
        { twoTo53 * 2 + 1, 2, 9007199254740992.0 },      // just above ... exactly 2^53 + 1/2: down
        { (twoTo53 + 1) * 3 + 1, 3, 9007199254740994.0 },// just above a tie: up
    };
    for (const auto& tie : ties)
        EXPECT_EQ (roundedOnce (BigU::of (tie.x), tie.d, 0, false), tie.expected);
}

TEST (ClockArithmetic, RoundedOnceMatchesReferenceOnRandomAndTieCases)
{
    std::mt19937_64 rng (7);
    std::uniform_int_distribution<int> bitsOfX (1, 400), bitsOfD (1, 64), exponents (-300, 300);

    for (int i = 0; i < 4000; ++i)
    {
        const auto x = randomBig (rng, bitsOfX (rng));
        auto d = rng() >> (64 - bitsOfD (rng));
        if (x.isZero() || d == 0)
            continue;
        const int e = exponents (rng);
        EXPECT_TRUE (isRoundedOnce (roundedOnce (x, d, e, false), x, d, e));
    }

    // Exact ties: an odd 54-bit quotient lies halfway between two doubles.
    for (int i = 0; i < 2000; ++i)
    {
        const UInt128 odd = ((UInt128) 1 << 53) | (rng() & ((std::uint64_t (1) << 53) - 1)) | 1u;
        const auto d = (rng() >> 40) | 1u;
        const int shift = (int) (rng() % 200);
        auto x = BigU::of (odd);
        x.multiply (d);
        x.shiftLeft (shift);
        EXPECT_TRUE (isRoundedOnce (roundedOnce (x, d, -shift, false), x, d, -shift));
    }

    // Where both operands are doubles, IEEE division is the reference.
    for (int i = 0; i < 2000; ++i)
    {
        const auto a = rng() >> 11, b = (rng() >> (11 + rng() % 50)) | 1u;
        EXPECT_EQ (roundedOnce (BigU::of (a), b, 0, false), (double) a / (double) b);
    }
}

TEST (ClockArithmetic, BigUShiftsKeepTrackOfLostBits)
{
    auto x = BigU::of (((UInt128) 0x8000000000000001u << 64) | 5u);
    auto y = x;
    y.shiftLeft (300);
    EXPECT_EQ (y.bitLength(), 128 + 300);
    EXPECT_FALSE (y.shiftRight (300));
    EXPECT_EQ (y.compare (x), 0);
    EXPECT_TRUE (y.shiftRight (1));    // the lowest bit was 1
    EXPECT_FALSE (y.shiftRight (1));   // then 0
    y.shiftLeft (600);
    EXPECT_TRUE (y.isZero());
}

TEST (ClockArithmetic, ExactValuesAndTempoIntegers)
{
    struct Case { double x; std::int64_t mantissa; int exponent; };
    const Case values[] = {
        { 0.0, 0, 0 }, { std::nan (""), 0, 0 }, { INFINITY, 0, 0 }, { -INFINITY, 0, 0 },
        { 1.0, 1, 0 }, { 120.0, 15, 3 }, { -0.75, -3, -2 }, { 0.1, 3602879701896397, -55 },
        { std::ldexp (1.0, -1074), 1, -1074 },
    };
    for (const auto& v : values)
    {
        const auto exact = exactValueOf (v.x);
        EXPECT_EQ (exact.mantissa, v.mantissa) << v.x;
        EXPECT_EQ (exact.exponent, v.exponent) << v.x;
    }

    struct Tempo { double bpm; std::uint64_t units; };
    const Tempo tempos[] = {
        { 120.0, 1200000 }, { 0.00005, 1 }, { 0.00004, 0 }, { 0.0, 0 }, { -5.0, 0 }, { std::nan (""), 0 },
        { 0.03125, 313 },            // exactly 312.5 units: halves go up
        { 120.00005, 1200001 },      // the double lies just above the half: up
        { 128.00005, 1280000 },      // ... just below it: down
        { 0.00015, 1 },              // ... just below 1.5 units: down
        { 999999999.99995, 10000000000000 }, { 1e30, UINT64_MAX },
    };
    for (const auto& t : tempos)
        EXPECT_EQ (tempoUnitsOf (t.bpm), t.units) << t.bpm;
}
