#pragma once

#include <algorithm>
#include <cmath>

// Knob and modulation values reach the effects unchecked; these keep a value
// that is not a number from turning into a state that never recovers.
namespace brim::fx
{
inline double finiteOr (double v, double fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// A clamp through which a NaN comes out as the lower bound.
inline double clampSafe (double v, double low, double high) noexcept
{
    if (! (v >= low))
        return low;
    return v > high ? high : v;
}

// A clamp through which anything not finite comes out as the fallback.
inline double clampFinite (double v, double low, double high, double fallback) noexcept
{
    return std::isfinite (v) ? std::clamp (v, low, high) : fallback;
}
}
