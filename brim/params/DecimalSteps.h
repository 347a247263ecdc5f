#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace brim::params
{
// A range interval that is a whole number of tenths, hundredths or
// thousandths: interval = steps / denominator exactly (as a float).
struct DecimalStep
{
    int steps = 0;
    int denominator = 0;
};

// The decimal step an interval stands for, trying tenths, then hundredths,
// then thousandths. None for a continuous (0), whole or non-decimal interval
// (1/3, 0.0001).
std::optional<DecimalStep> decimalStepOf (float interval);

// Snaps v to the float nearest start + n x step for a whole n, formed from
// integers and rounded once, then clamps it to start..end. The framework's own
// rule adds a float interval n times over and so misses the decimal: on 0..1
// at 0.01, 0.1003 snaps here to the float nearest 0.1 (0x3DCCCCCD), there to
// the float below it.
float decimalSnap (float start, float end, float v, DecimalStep step) noexcept;

// The source range with decimal snapping: it maps exactly as the source does
// (skew, symmetric skew or mapping functions) and keeps the source's interval
// and skew fields, so that sliders step as before; only the snapping differs.
juce::NormalisableRange<float> withDecimalSteps (const juce::NormalisableRange<float>& source, DecimalStep step);
}
