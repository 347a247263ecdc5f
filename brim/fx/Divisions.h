#pragma once

#include "brim/fx/EffectParameters.h"

#include <array>
#include <cmath>

namespace brim::fx
{
// One constant table: the 17 note lengths of the division choices in
// quarter-note beats (0 to 16), then the harmonic tremolo's stereo offsets in
// cycles (17 to 19: 0, 1/4, 1/2) and the tremolo's right-channel rate ratios
// (20 to 22: 3/2, 4/3, 2).
inline constexpr int divisionCount = 17;
inline constexpr int stereoOffsetsAt = 17;
inline constexpr int rateRatiosAt = 20;

inline constexpr std::array<double, 23> divisionTable = []
{
    std::array<double, 23> table {};
    for (int i = 0; i < divisionCount; ++i)
        table[static_cast<std::size_t> (i)] = effectDivisions[static_cast<std::size_t> (i)].beats;
    table[17] = 0.0;
    table[18] = 0.25;
    table[19] = 0.5;
    table[20] = 1.5;
    table[21] = 4.0 / 3.0;
    table[22] = 2.0;
    return table;
}();

// The note length in beats of a division choice's value: truncated toward
// zero and clamped to 0 .. 16 (NaN reads as the first).
inline double divisionBeats (float value) noexcept
{
    int index = 0;
    if (value >= static_cast<float> (divisionCount - 1))
        index = divisionCount - 1;
    else if (value > 0.0f)
        index = static_cast<int> (value);
    return divisionTable[static_cast<std::size_t> (index)];
}
}
