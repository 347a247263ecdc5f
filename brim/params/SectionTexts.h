#pragma once

#include <juce_core/juce_core.h>

namespace brim::params
{
// Value texts of the oscillator, voice, filter and follower sections. Like the
// shared formatters, each takes the plain value and ignores the maximum length.

// 12 -> "+12 st", 0 -> "0 st", -7 -> "-7 st"
juce::String coarseText (float x, int maximumLength);

// 25 -> "+25.0 ct"; no sign at or below 0.05 ct, so 0.04 reads "0.0 ct"
juce::String fineText (float x, int maximumLength);

// -60 and below -> "Off", else "-6.0 dB"
juce::String levelText (float x, int maximumLength);

// 0.5 -> "0.50 Hz", 1 -> "1.0 Hz"
juce::String lowRateText (float x, int maximumLength);

// 0 and below -> "Modern", 0.25 -> "25%"
juce::String eraText (float x, int maximumLength);

// 5.5 -> "5.50 Hz"
juce::String vibratoRateText (float x, int maximumLength);

// 25.5 -> "26 ct"
juce::String wholeCentsText (float x, int maximumLength);

// Below 1000 whole hertz ("632 Hz"), else kilohertz with two decimals.
juce::String cutoffText (float x, int maximumLength);

// Below 10 ms a tenth of a millisecond ("0.1 ms"), below 1 s whole
// milliseconds, else seconds with two decimals.
juce::String followerTimeText (float x, int maximumLength);
}
