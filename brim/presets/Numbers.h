#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace brim::presets
{
// The one reader of numbers that come from outside: preset files, states,
// table files and the MIDI mappings file. The framework's own reader keeps
// an exponent in an int, so a long one wraps ("1e-33411712646", about 0,
// reads as infinity); this one is exactly rounded, so every number written
// with enough digits reads back to the same bits.

// A decimal number, the whole text (white space around it aside, a leading
// "+" allowed): "0.25", "-1.5e-3", "nan", "inf". A magnitude beyond the
// double range reads as an infinity, one below it as zero, each with its
// sign. Anything else (empty, trailing text, hexadecimal) is nothing.
std::optional<double> readNumber (const juce::String& text);

// A property or attribute: a number as it is, text as above, anything else
// (void, arrays, objects) is nothing.
std::optional<double> readNumber (const juce::var& value);

// A whole number: decimal digits with an optional sign, or any number text
// whose value is whole ("2.0", "1e3"). Values beyond the 64-bit range are
// held at its ends. Fractions, NaN, infinities and anything that is no
// number are nothing.
std::optional<juce::int64> readWholeNumber (const juce::String& text);
std::optional<juce::int64> readWholeNumber (const juce::var& value);
}
