#pragma once

#include <juce_core/juce_core.h>

namespace brim::params
{
// Value texts shared by the parameter sections. Each takes the plain value and
// the host's maximum length (which they ignore) and returns what the host and
// the editor show. Typed text is read back by ReadoutReader, never by a parser
// of each text's own.

// 0.5 -> "50%"
juce::String percentText (float x, int maximumLength);

// 0.5 -> "+50%", -0.25 -> "-25%", 0 -> "0%"
juce::String bipolarPercentText (float x, int maximumLength);

// -16.5 -> "-16.5 dB"
juce::String decibelsText (float x, int maximumLength);

// -0.5 -> "L50", 0 -> "C", 1 -> "R100"
juce::String panText (float x, int maximumLength);

// Below one second in whole milliseconds ("250 ms"), else seconds with two
// decimals ("1.50 s"); NaN takes the seconds form.
juce::String secondsText (float x, int maximumLength);

// "0.25"
juce::String twoDecimals (float x, int maximumLength);

// Building blocks for value texts.
//
// x in fixed notation with exactly the given number of decimals, a negative
// value with its "-", rounded as printf rounds the exact binary value.
juce::String fixedText (double x, int decimals);

// x rounded to the nearest integer, halves to even (the default rounding
// mode's nearbyint, not std::round), written without decimals; -0 is "0".
// juce::String (double, 0) is not fixed-point, so integers need this path.
juce::String integerText (double x);
}
