#pragma once

#include <array>
#include <cstdint>

// The exact arithmetic behind the host-following clock. Positions are formed
// from the exact values of the doubles involved, in integers wide enough that
// nothing is lost, and rounded to a double once. Everything lives on the stack:
// the clock runs on the audio thread.
namespace brim::logicgrid
{
// 128-bit integers are a compiler extension (GCC and Clang), marked as such so
// that pedantic warnings stay quiet.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// An unsigned integer of 512 bits held as eight 64-bit limbs, least
// significant first. Bits carried or shifted beyond the top are lost.
struct BigU
{
    static constexpr int limbCount = 8;
    static constexpr int bitCount = 64 * limbCount;

    std::array<std::uint64_t, limbCount> limbs {};

    static BigU of (UInt128 value) noexcept
    {
        BigU x;
        x.limbs[0] = static_cast<std::uint64_t> (value);
        x.limbs[1] = static_cast<std::uint64_t> (value >> 64);
        return x;
    }

    bool isZero() const noexcept
    {
        for (auto limb : limbs)
            if (limb != 0)
                return false;
        return true;
    }

    // The number of significant bits: 0 for zero.
    int bitLength() const noexcept
    {
        for (int i = limbCount - 1; i >= 0; --i)
            if (limbs[(std::size_t) i] != 0)
                return 64 * i + 64 - __builtin_clzll (limbs[(std::size_t) i]);
        return 0;
    }

    bool bit (int index) const noexcept
    {
        if (index < 0 || index >= bitCount)
            return false;
        return ((limbs[(std::size_t) (index / 64)] >> (index % 64)) & 1u) != 0;
    }

    // The lowest 128 bits.
    UInt128 low128() const noexcept { return (static_cast<UInt128> (limbs[1]) << 64) | limbs[0]; }

    void shiftLeft (int n) noexcept;

    // Shifts right and tells whether any bit that fell out was set.
    bool shiftRight (int n) noexcept;

    void add (const BigU& other) noexcept;

    // Subtracts a value that is not larger than this one.
    void subtract (const BigU& other) noexcept;

    void multiply (std::uint64_t factor) noexcept;

    // Divides in place by a non-zero divisor and returns the remainder.
    std::uint64_t divide (std::uint64_t divisor) noexcept;

    // -1, 0 or 1 as this value is below, equal to or above the other.
    int compare (const BigU& other) const noexcept;
};

// The double nearest to x / d × 2^e, negated when negative is set: one correct
// rounding, ties to even. 0 when x is 0; a divisor of 0 also gives 0 rather
// than a division fault.
double roundedOnce (BigU x, std::uint64_t d, int e, bool negative) noexcept;

// The exact value of a double: an odd integer mantissa (signed) times a power
// of two. Zero, infinities and NaN count as 0 (mantissa 0, exponent 0).
struct ExactValue
{
    std::int64_t mantissa = 0;
    int exponent = 0;
};

ExactValue exactValueOf (double x) noexcept;

// floor (bpm × 10000 + 1/2), computed exactly from the value of bpm (halves go
// up). 0 for tempos that are not positive or not finite; saturates at the
// largest 64-bit value.
std::uint64_t tempoUnitsOf (double bpm) noexcept;

// ceil of the exact quotient of a signed numerator by a positive divisor.
Int128 ceilDivide (Int128 numerator, Int128 divisor) noexcept;
}
