#include "brim/params/ValueTexts.h"

#include <cmath>
#include <charconv>

namespace brim::params
{
namespace
{
// Rounded to the nearest integer with halves to even; adding 0.0 turns -0
// into 0 so that -0.4 reads "0", not "-0".
double nearestInteger (double x)
{
    return std::nearbyint (x) + 0.0;
}
}

juce::String fixedText (double x, int decimals)
{
    // std::to_chars rounds exactly as printf does in the C locale, and never
    // follows the process locale, which the window system may switch while a
    // host thread is formatting ("0,50 Hz").
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::fixed, juce::jlimit (0, 17, decimals));
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, static_cast<std::size_t> (result.ptr - buffer));
}

juce::String integerText (double x)
{
    return fixedText (nearestInteger (x), 0);
}

juce::String percentText (float x, int)
{
    return integerText (static_cast<double> (x * 100.0f)) + "%";
}

juce::String bipolarPercentText (float x, int)
{
    const auto n = nearestInteger (static_cast<double> (x * 100.0f));
    return (n > 0.0 ? "+" : "") + fixedText (n, 0) + "%";
}

juce::String decibelsText (float x, int)
{
    return fixedText (static_cast<double> (x), 1) + " dB";
}

juce::String panText (float x, int)
{
    const auto n = nearestInteger (static_cast<double> (std::abs (x) * 100.0f));
    if (n == 0.0)
        return "C";
    return (x < 0.0f ? "L" : "R") + fixedText (n, 0);
}

juce::String secondsText (float x, int)
{
    if (x < 1.0f)
        return integerText (static_cast<double> (x * 1000.0f)) + " ms";
    return fixedText (static_cast<double> (x), 2) + " s";
}

juce::String twoDecimals (float x, int)
{
    return fixedText (static_cast<double> (x), 2);
}
}
