#pragma once

#include <algorithm>

namespace brim::fx
{
// The four-point Catmull-Rom cubic between p1 (t = 0) and p2 (t = 1), with p0
// and p3 the outer neighbours. At t = 0 it returns p1 exactly, so a read at a
// whole delay gives back the stored sample bit for bit.
inline float catmullRom (float p0, float p1, float p2, float p3, float t) noexcept
{
    return (((0.5f * (p3 - p0) + 1.5f * (p1 - p2)) * t
             + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t
            + 0.5f * (p2 - p0)) * t
           + p1;
}

// The cubic for n reads side by side, each given by its four samples and its
// fraction in arrays of n: one loop without branches, which the compiler runs
// four reads at a time. Each result is catmullRom's, bit for bit.
template <int n>
inline void catmullRoms (const float* __restrict p0, const float* __restrict p1, const float* __restrict p2,
                         const float* __restrict p3, const float* __restrict t, float* __restrict out) noexcept
{
    for (int k = 0; k < n; ++k)
        out[k] = (((0.5f * (p3[k] - p0[k]) + 1.5f * (p1[k] - p2[k])) * t[k]
                   + (p0[k] - 2.5f * p1[k] + 2.0f * p2[k] - 0.5f * p3[k])) * t[k]
                  + 0.5f * (p2[k] - p0[k])) * t[k]
                 + p1[k];
}

// The same cubic as four weights on p0..p3, for readers that apply one read
// position to several rows of samples (the weights are computed once and
// shared). Each weight is a polynomial in t, evaluated tap by tap in a loop of
// four that the compiler vectorises. At t = 0 the weights are exactly
// 0, 1, 0, 0.
inline void catmullRomWeights (float t, float (&weights)[4]) noexcept
{
    constexpr float a3[4] = { -0.5f, 1.5f, -1.5f, 0.5f };
    constexpr float a2[4] = { 1.0f, -2.5f, 2.0f, -0.5f };
    constexpr float a1[4] = { -0.5f, 0.0f, 0.5f, 0.0f };
    constexpr float a0[4] = { 0.0f, 1.0f, 0.0f, 0.0f };

    for (int k = 0; k < 4; ++k)
        weights[k] = ((a3[k] * t + a2[k]) * t + a1[k]) * t + a0[k];
}

// Reads a power-of-two ring at a fractional delay behind its newest sample
// (delay 0 is the newest). The cubic runs through the samples of delays
// i - 1, i, i + 1 and i + 2 (i the whole part); below a delay of 1 there is no
// newer sample, so the newest stands in for it.
//
// The delay is clamped to 0 .. mask - 4 (a NaN reads the newest sample), so no
// delay can reach outside the ring or into the slots about to be written.
//
// readTaps gives the four samples and the fraction such a read interpolates,
// for readers that run the cubic of several rings at once (catmullRoms).
inline void readTaps (const float* ring, int mask, int newest, double delay,
                      float& p0, float& p1, float& p2, float& p3, float& t) noexcept
{
    const double top = static_cast<double> (mask - 4);

    if (! (delay > 0.0))
        delay = 0.0;
    if (delay > top)
        delay = top;

    const int i = static_cast<int> (delay);
    t = static_cast<float> (delay - static_cast<double> (i));

    p0 = ring[(newest - std::max (i, 1) + 1) & mask];
    p1 = ring[(newest - i) & mask];
    p2 = ring[(newest - i - 1) & mask];
    p3 = ring[(newest - i - 2) & mask];
}

inline float readFractional (const float* ring, int mask, int newest, double delay) noexcept
{
    float p0, p1, p2, p3, t;
    readTaps (ring, mask, newest, delay, p0, p1, p2, p3, t);
    return catmullRom (p0, p1, p2, p3, t);
}
}
