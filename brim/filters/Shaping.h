#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace brim::filters
{
// The few primitives the shaping functions need, for a plain float and for a
// register of four voices (juce::dsp::SIMDRegister<float>, whose static min,
// max and bitwise and are used). The float versions order their comparisons as the
// SSE instructions do (a NaN in the first argument yields the second), so a
// voice computed alone and the same voice computed in a lane agree, and a
// clamp turns a NaN into its low bound instead of passing it on.
namespace lanes
{
template <typename T>
inline T min (T a, T b) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
        return a < b ? a : b;
    else
        return T::min (a, b);
}

template <typename T>
inline T max (T a, T b) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
        return a > b ? a : b;
    else
        return T::max (a, b);
}

template <typename T>
inline T abs (T a) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
        return std::abs (a);
    else
        return a & static_cast<typename T::MaskType> (0x7fffffffu);   // clears the sign bit, as fabs does
}

// The register type has no division of its own; the compiler's vector type
// of the same width divides all lanes in one instruction, each lane exactly as
// a plain float division would.
template <typename T>
inline T divide (T a, T b) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
    {
        return a / b;
    }
    else
    {
        using Element = typename T::ElementType;
        typedef Element Native __attribute__ ((vector_size (sizeof (T))));
        static_assert (sizeof (Native) == sizeof (T));

        Native x, y;
        std::memcpy (&x, &a, sizeof (T));
        std::memcpy (&y, &b, sizeof (T));
        x = x / y;

        T result;
        std::memcpy (&result, &x, sizeof (T));
        return result;
    }
}

template <typename T>
inline T clamp (T v, T low, T high) noexcept
{
    return min (max (v, low), high);
}
}

// The saturator of every filter stage: a cubic that reaches +-1 with zero
// slope at +-1.5, applied to its input clamped to that range.
template <typename T>
inline T sat (T u) noexcept
{
    u = lanes::clamp (u, T (-1.5f), T (1.5f));
    return u - u * u * u * (4.0f / 27.0f);
}

// Wraps any value into -1..1 like an overflowing fixed-point number.
inline float fold (float u) noexcept
{
    return u - 2.0f * std::floor ((u + 1.0f) * 0.5f);
}

// The drive of a filter's saturating stages: the input gain, its inverse, the
// worn-parts offset added before the saturator and the saturator's output at
// that offset, removed again after it so silence stays silence.
template <typename T>
struct Drive
{
    T gain { 0.25f };
    T invGain { 4.0f };
    T bias { 0.0f };
    T biasOut { 0.0f };
};

// The saturating input of a filter stage without wrap-around.
template <typename T>
inline T shape (T u, const Drive<T>& drive) noexcept
{
    const T s = sat (drive.gain * (u + drive.bias));
    return (s - drive.biasOut) * drive.invGain;
}

// The same with a share of wrap-around: the saturated value is moved towards
// the folded one, as an early digital filter overflowing its words would.
inline float shape (float u, const Drive<float>& drive, float wrap) noexcept
{
    const float d = drive.gain * (u + drive.bias);
    float s = sat (d);
    if (wrap > 0.0f)
        s = s + wrap * (fold (d) - s);
    return (s - drive.biasOut) * drive.invGain;
}

// The soft limit after every filter: unchanged up to 1 in magnitude, then a
// curve that reaches 2 with zero slope at 4 and stays there.
//   |y| > 1: sign (y) (1 + g (27 + g^2) / (27 + 9 g^2)), g = min (|y| - 1, 3)
// Written without a branch: below 1 the curve's value is 1, so clamping y to
// +-curve leaves it alone, and above 1 the curve lies below |y|.
template <typename T>
inline T limit (T y) noexcept
{
    const T g = lanes::clamp (lanes::abs (y) - 1.0f, T (0.0f), T (3.0f));
    const T g2 = g * g;
    const T curve = T (1.0f) + lanes::divide (g * (g2 + 27.0f), g2 * 9.0f + 27.0f);
    return lanes::clamp (y, T (0.0f) - curve, curve);
}
}
