/*
 * Implements the 512-bit unsigned arithmetic and the double conversions the clock forms positions
 * from. Each BigU operation works limb by limb, least significant first, and uses 128-bit
 * intermediates so one limb's overflow carries into the next; a carry past the top limb is
 * dropped. roundedOnce divides a BigU by a 64-bit divisor once, tracks any lost bits as a sticky
 * flag, and rounds to a double exactly once. exactValueOf and tempoUnitsOf turn doubles into exact
 * integers, so tempo arithmetic starts with no rounding error.
 */
#include "brim/host/ClockArithmetic.h"

#include <cmath>
#include <limits>

namespace brim::logicgrid
{
void BigU::shiftLeft (int n) noexcept
{
    if (n <= 0)
        return;

    // A shift by the whole width or more leaves zero.
    if (n >= bitCount)
    {
        limbs.fill (0);
        return;
    }

    const int limbShift = n / 64, bitShift = n % 64;

    // Works from the top limb down so each source limb is read before it is overwritten; a
    // bitShift of 0 is kept apart because shifting a 64-bit value by 64 is undefined.
    for (int i = limbCount - 1; i >= 0; --i)
    {
        const int source = i - limbShift;
        std::uint64_t v = 0;

        if (source >= 0)
        {
            v = limbs[(std::size_t) source] << bitShift;
            if (bitShift != 0 && source >= 1)
                v |= limbs[(std::size_t) (source - 1)] >> (64 - bitShift);
        }

        limbs[(std::size_t) i] = v;
    }
}

bool BigU::shiftRight (int n) noexcept
{
    if (n <= 0)
        return false;

    if (n >= bitCount)
    {
        const bool lost = ! isZero();
        limbs.fill (0);
        return lost;
    }

    const int limbShift = n / 64, bitShift = n % 64;
    bool lost = false;

    // Before moving anything, notes whether any set bit falls off; roundedOnce uses this as part
    // of its sticky bit.
    for (int i = 0; i < limbShift; ++i)
        lost = lost || limbs[(std::size_t) i] != 0;

    if (bitShift != 0)
        lost = lost || (limbs[(std::size_t) limbShift] & ((std::uint64_t (1) << bitShift) - 1)) != 0;

    // Works upward, because every source limb lies at or above the limb being written.
    for (int i = 0; i < limbCount; ++i)
    {
        const int source = i + limbShift;
        std::uint64_t v = 0;

        if (source < limbCount)
        {
            v = limbs[(std::size_t) source] >> bitShift;
            if (bitShift != 0 && source + 1 < limbCount)
                v |= limbs[(std::size_t) (source + 1)] << (64 - bitShift);
        }

        limbs[(std::size_t) i] = v;
    }

    return lost;
}

void BigU::add (const BigU& other) noexcept
{
    std::uint64_t carry = 0;

    for (std::size_t i = 0; i < (std::size_t) limbCount; ++i)
    {
        // The 128-bit sum holds both limbs plus the carry, and its high half is the carry into the
        // next limb.
        const UInt128 sum = (UInt128) limbs[i] + other.limbs[i] + carry;
        limbs[i] = (std::uint64_t) sum;
        carry = (std::uint64_t) (sum >> 64);
    }
}

void BigU::subtract (const BigU& other) noexcept
{
    std::uint64_t borrow = 0;

    for (std::size_t i = 0; i < (std::size_t) limbCount; ++i)
    {
        const std::uint64_t a = limbs[i], b = other.limbs[i];
        const std::uint64_t d = a - b - borrow;
        // A borrow goes out when b exceeds a, or when they are equal and a borrow came in: a = b =
        // 5 with borrow 1 gives d = 2^64 − 1 and borrow 1.
        borrow = (a < b || (a == b && borrow != 0)) ? 1 : 0;
        limbs[i] = d;
    }
}

void BigU::multiply (std::uint64_t factor) noexcept
{
    std::uint64_t carry = 0;

    for (std::size_t i = 0; i < (std::size_t) limbCount; ++i)
    {
        // The product fits in 128 bits, since (2^64 − 1)^2 + (2^64 − 1) < 2^128.
        const UInt128 product = (UInt128) limbs[i] * factor + carry;
        limbs[i] = (std::uint64_t) product;
        carry = (std::uint64_t) (product >> 64);
    }
}

std::uint64_t BigU::divide (std::uint64_t divisor) noexcept
{
    if (divisor == 0)
        return 0;

    std::uint64_t remainder = 0;

    // Long division from the top limb; the remainder stays below the divisor, so each quotient
    // limb fits in 64 bits.
    for (int i = limbCount - 1; i >= 0; --i)
    {
        auto& limb = limbs[(std::size_t) i];

        if (remainder == 0 && limb < divisor)
        {
            // Leading limbs below the divisor give a zero quotient limb: this
            // keeps the common two-limb case to two hardware divisions.
            remainder = limb;
            limb = 0;
            continue;
        }

        const UInt128 current = ((UInt128) remainder << 64) | limb;
        limb = (std::uint64_t) (current / divisor);
        remainder = (std::uint64_t) (current % divisor);
    }

    return remainder;
}

int BigU::compare (const BigU& other) const noexcept
{
    for (int i = limbCount - 1; i >= 0; --i)
    {
        const auto a = limbs[(std::size_t) i], b = other.limbs[(std::size_t) i];
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

double roundedOnce (BigU x, std::uint64_t d, int e, bool negative) noexcept
{
    if (x.isZero() || d == 0)
        return 0.0;

    // Widen x until the quotient carries at least 56 significant bits: 53 kept,
    // two guard bits and at least one more for the sticky bit.
    const int divisorBits = 64 - __builtin_clzll (d);
    // With d at 20 bits and x at 40, widen is 36: x grows to 76 bits and the quotient has at least
    // 56.
    const int widen = 56 + divisorBits - x.bitLength();

    if (widen > 0)
    {
        x.shiftLeft (widen);
        e -= widen;
    }

    // A non-zero remainder means the true quotient has bits below the last one kept.
    bool sticky = x.divide (d) != 0;

    // Trims the quotient to 55 bits, 53 kept plus two guard bits; any bit shifted out joins the
    // sticky flag.
    const int narrow = x.bitLength() - 55;
    sticky = x.shiftRight (narrow) || sticky;
    e += narrow;

    const std::uint64_t quotient = x.limbs[0];
    const std::uint64_t guard = quotient & 3u;
    std::uint64_t kept = quotient >> 2;

    // Guard 3 is above one half and rounds up, and guard 2 is at least one half; an exact half (no
    // sticky) rounds up only when kept is odd. For example, kept 5 with guard 2 and no sticky
    // becomes 6.
    if (guard == 3u || (guard == 2u && (sticky || (kept & 1u) != 0)))
        ++kept;

    // The exponent gets back the two guard bits that were dropped.
    const double magnitude = std::ldexp ((double) kept, e + 2);
    return negative ? -magnitude : magnitude;
}

ExactValue exactValueOf (double x) noexcept
{
    if (x == 0.0 || ! std::isfinite (x))
        return {};

    int exponent = 0;
    const double fraction = std::frexp (x, &exponent);
    // frexp gives a fraction in [0.5, 1), so scaling by 2^53 gives an exact integer.
    auto mantissa = (std::int64_t) std::ldexp (fraction, 53);
    exponent -= 53;

    // Removing trailing zeros makes the mantissa odd: 120.0 becomes 15 × 2^3.
    const int trailingZeros = __builtin_ctzll ((std::uint64_t) (mantissa < 0 ? -mantissa : mantissa));
    mantissa /= (std::int64_t (1) << trailingZeros);
    exponent += trailingZeros;

    return { mantissa, exponent };
}

std::uint64_t tempoUnitsOf (double bpm) noexcept
{
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();

    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return 0;

    const auto value = exactValueOf (bpm);
    const auto mantissa = (UInt128) value.mantissa;

    if (value.exponent >= 0)
    {
        // A whole number of BPM: no half to round.
        if (value.exponent >= 64)
            return largest;

        const UInt128 units = mantissa * 10000u;
        // Checks that the shift keeps the result within 64 bits. For example, 120 BPM is 15 × 2^3,
        // which gives 150000 << 3 = 1200000.
        if (units > ((UInt128) largest >> value.exponent))
            return largest;

        return (std::uint64_t) (units << value.exponent);
    }

    const int k = -value.exponent;

    // Below 2^-100 × 2^53 BPM the value × 10000 is far under one half.
    if (k > 100)
        return 0;

    // floor ((m × 10000 + 2^k / 2) / 2^k) = (m × 20000 + 2^k) >> (k + 1)
    const UInt128 units = (mantissa * 20000u + ((UInt128) 1 << k)) >> (k + 1);
    // For 0.5 BPM, m = 1 and k = 1: (20000 + 2) >> 2 = 5000. Because k is at most 100, the sum
    // fits in 128 bits.
    return units > largest ? largest : (std::uint64_t) units;
}

Int128 ceilDivide (Int128 numerator, Int128 divisor) noexcept
{
    auto quotient = numerator / divisor;
    // Division truncates toward zero, which is already the ceiling when the quotient is negative;
    // for example 7 / 2 gives 3 and is raised to 4, while −7 / 2 stays −3.
    if (numerator % divisor != 0 && numerator > 0)
        ++quotient;
    return quotient;
}
}
