#include "brim/params/ValueTexts.h"

#include <cmath>
#include <cstdio>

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
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.*f", juce::jmax (decimals, 0), x);
    return juce::String (buffer);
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
