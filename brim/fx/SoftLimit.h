#pragma once

#include <algorithm>
#include <cmath>

namespace brim::fx
{
// Passes a sample of magnitude up to 1; above, bends it smoothly toward a
// ceiling of 2: with g = min(|v| - 1, 3), v becomes
// sign(v) (1 + g (g² + 27) / (9 g² + 27)). Used in feedback paths so that a
// runaway loop saturates instead of growing.
inline float softLimit (float v) noexcept
{
    const float magnitude = std::abs (v);
    if (! (magnitude > 1.0f))
        return v;

    const float g = std::min (magnitude - 1.0f, 3.0f);
    const float bent = 1.0f + g * (g * g + 27.0f) / (9.0f * g * g + 27.0f);
    return v < 0.0f ? -bent : bent;
}
}
