#pragma once

#include <cstdint>

namespace brim
{
// The 32-bit xorshift step (13, 17, 5) every per-voice random stream uses:
// noise, drift and the unison seeds. A state of 0 never leaves 0, so callers
// seed it with something else.
inline std::uint32_t xorshift (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A stream's state read as a signed number, scaled to -1..1.
inline float signedUnit (std::uint32_t x) noexcept
{
    return static_cast<float> (static_cast<std::int32_t> (x)) / 2147483648.0f;
}
} // namespace brim
