#pragma once

#include <cstdint>
#include <cstring>

namespace brim::fx
{
// e^x for floats four at a time, to within 1 ulp of the correctly rounded
// value over -87 .. 88 (checked over the whole range). No branches and no
// table: GCC's vector types give plain SSE2 on any x86-64 and NEON on Arm.
// Arguments above 88 give e^88; below -87 (where e^x is subnormal at most)
// the result is 0. Callers pass finite arguments.
namespace exponential
{
using Floats = float __attribute__ ((vector_size (16)));
using Bits = std::uint32_t __attribute__ ((vector_size (16)));

inline Floats of (Floats x) noexcept
{
    const Floats low = { -87.0f, -87.0f, -87.0f, -87.0f };
    const Floats high = { 88.0f, 88.0f, 88.0f, 88.0f };
    const Floats zero = {};

    Floats v = x < low ? low : x;
    v = v > high ? high : v;

    // v = k ln 2 + r, |r| <= ln 2 / 2; 1.5 x 2^23 added rounds to a whole k,
    // and ln 2's first part has so few bits that k times it is exact.
    const float shifter = 12582912.0f;
    const Floats t = v * 1.44269504088896341f + shifter;
    const Floats k = t - shifter;
    const Floats r = (v - k * 0.693359375f) - k * -2.12194440e-4f;

    Floats p = r * 1.9875691500e-4f + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const Floats er = p * (r * r) + r + 1.0f;

    // 2^k from k's bits, which sit at the bottom of t's.
    const Bits scaleBits = ((Bits) t + 127u) << 23;
    const Floats e = er * (Floats) scaleBits;
    return x < low ? zero : e;
}
}

// y[i] = e^x[i] for n a multiple of 4.
template <int n>
inline void exponentials (const float* x, float* y) noexcept
{
    static_assert (n % 4 == 0);
    for (int i = 0; i < n; i += 4)
    {
        exponential::Floats v;
        std::memcpy (&v, x + i, sizeof v);
        v = exponential::of (v);
        std::memcpy (y + i, &v, sizeof v);
    }
}
}
