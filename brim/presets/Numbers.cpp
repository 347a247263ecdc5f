/*
 * Turns number text and var values into doubles or 64-bit whole numbers on top of std::from_chars,
 * which rounds exactly but takes no leading plus. The text readers trim, step over one plus
 * themselves and settle out-of-range results by sign: readNumber to infinity or zero through
 * isHuge, readWholeNumber to the int64 ends.
 */
#include "brim/presets/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace brim::presets
{
namespace
{
constexpr auto int64Low = std::numeric_limits<juce::int64>::min();
constexpr auto int64High = std::numeric_limits<juce::int64>::max();

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// Whether a decimal number text that lies outside the double range is huge
// (true) or tiny (false): the power of ten of its first significant digit,
// with the exponent's digits added as they come and held well away from any
// overflow. The range ends lie near 10^308 and 10^-324, so the sign of that
// power alone decides.
bool isHuge (const char* p, const char* end) noexcept
{
    // The sign does not change the power; the caller applies it.
    if (p != end && *p == '-')
        ++p;

    long long power = 0;
    bool seenSignificant = false;
    // Each integer digit from the first nonzero one raises the power, so "00123" counts 3, just
    // like "123".
    for (; p != end && isDigit (*p); ++p)
        if (seenSignificant || *p != '0')
        {
            seenSignificant = true;
            ++power;
        }

    // Fraction zeros before the first significant digit lower it: "0.05" gives -2 here, and later
    // digits add nothing.
    if (p != end && *p == '.')
        for (++p; p != end && isDigit (*p); ++p)
        {
            if (seenSignificant)
                continue;
            if (*p != '0')
                seenSignificant = true;
            --power;
        }

    // "123" has its first digit at 10^2, "0.05" at 10^-2.
    if (power > 0)
        --power;

    if (p != end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        long long exponent = 0;
        for (; p != end && isDigit (*p); ++p)
            exponent = std::min (exponent * 10 + (*p - '0'), 1000000000LL);
        power += negative ? -exponent : exponent;
    }

    return power > 0;
}

juce::int64 saturated (double value) noexcept
{
    if (value <= static_cast<double> (int64Low))
        return int64Low;
    if (value >= static_cast<double> (int64High))   // 2^63, beyond the top
        return int64High;
    return static_cast<juce::int64> (value);
}
}

std::optional<double> readNumber (const juce::String& text)
{
    const std::string utf8 = text.trim().toStdString();
    const char* begin = utf8.data();
    const char* const end = begin + utf8.size();

    // std::from_chars takes no plus sign, so one is stepped over here; a sign after it is refused,
    // since "+-1" would otherwise read as -1.
    if (begin != end && *begin == '+')
    {
        ++begin;
        if (begin != end && (*begin == '-' || *begin == '+'))
            return std::nullopt;
    }

    if (begin == end)
        return std::nullopt;

    double value = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, value, std::chars_format::general);
    if (stop != end)
        return std::nullopt;

    // On this error from_chars leaves value unset, so the result comes from the text: "1e400" is
    // huge, giving infinity; "-1e-400" is tiny, giving -0.
    if (error == std::errc::result_out_of_range)
    {
        const auto magnitude = isHuge (begin, end) ? std::numeric_limits<double>::infinity() : 0.0;
        return *begin == '-' ? -magnitude : magnitude;
    }

    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::optional<double> readNumber (const juce::var& value)
{
    if (value.isString())
        return readNumber (value.toString());
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return static_cast<double> (value);
    return std::nullopt;
}

std::optional<juce::int64> readWholeNumber (const juce::String& text)
{
    const std::string utf8 = text.trim().toStdString();
    const char* begin = utf8.data();
    const char* const end = begin + utf8.size();

    // Only a plus before a digit is skipped; "+-5" stays and fails both parsers.
    if (begin != end && *begin == '+' && end - begin > 1 && isDigit (begin[1]))
        ++begin;

    juce::int64 whole = 0;
    const auto [stop, error] = std::from_chars (begin, end, whole);
    if (stop == end && begin != end)
    {
        if (error == std::errc())
            return whole;
        // Plain digits too long for 64 bits, "99999999999999999999" say, are held at the end their
        // sign points to.
        if (error == std::errc::result_out_of_range)
            return *begin == '-' ? int64Low : int64High;
    }

    // Not plain digits: any number text whose value is whole.
    const auto number = readNumber (text);
    // "2.0" stops from_chars at the dot and reads here as 2; "1e30" is whole and saturates to the
    // top.
    if (! number || ! std::isfinite (*number) || std::trunc (*number) != *number)
        return std::nullopt;
    return saturated (*number);
}

std::optional<juce::int64> readWholeNumber (const juce::var& value)
{
    if (value.isString())
        return readWholeNumber (value.toString());
    // A bool reads as 0 or 1.
    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64> (value);
    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);
        if (! std::isfinite (number) || std::trunc (number) != number)
            return std::nullopt;
        return saturated (number);
    }
    return std::nullopt;
}
}
