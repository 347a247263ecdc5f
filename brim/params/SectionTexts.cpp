/*
 * Formats the plain values of the oscillator, voice, filter and follower parameters as display
 * text with units. Each formatter picks its decimals and unit by the value's size, and
 * ReadoutReader learns to read these texts back.
 */
#include "brim/params/SectionTexts.h"

#include "brim/params/ValueTexts.h"

#include <cmath>

namespace brim::params
{
juce::String coarseText (float x, int)
{
    const auto n = std::nearbyint (static_cast<double> (x));
    // A value rounding to -0.0 fails n > 0 and gets no sign; integerText then prints it as "0".
    return (n > 0.0 ? "+" : "") + integerText (n) + " st";
}

juce::String fineText (float x, int)
{
    return (x > 0.05f ? "+" : "") + fixedText (static_cast<double> (x), 1) + " ct";
}

juce::String levelText (float x, int)
{
    if (x <= -60.0f)
        return "Off";
    return fixedText (static_cast<double> (x), 1) + " dB";
}

juce::String lowRateText (float x, int)
{
    return fixedText (static_cast<double> (x), x < 1.0f ? 2 : 1) + " Hz";
}

juce::String eraText (float x, int)
{
    if (x <= 0.0f)
        return "Modern";
    return integerText (static_cast<double> (x * 100.0f)) + "%";
}

juce::String vibratoRateText (float x, int)
{
    return fixedText (static_cast<double> (x), 2) + " Hz";
}

juce::String wholeCentsText (float x, int)
{
    return integerText (static_cast<double> (x)) + " ct";
}

juce::String cutoffText (float x, int)
{
    // The threshold is tested before rounding: 999.6 reads "1000 Hz".
    if (x < 1000.0f)
        return integerText (static_cast<double> (x)) + " Hz";
    return fixedText (static_cast<double> (x / 1000.0f), 2) + " kHz";
}

juce::String followerTimeText (float x, int)
{
    if (x < 0.01f)
        return fixedText (static_cast<double> (x * 1000.0f), 1) + " ms";
    // From 10 ms up to 1 s, whole milliseconds are shown; 0.25 reads "250 ms".
    if (x < 1.0f)
        return integerText (static_cast<double> (x * 1000.0f)) + " ms";
    return fixedText (static_cast<double> (x), 2) + " s";
}
}
