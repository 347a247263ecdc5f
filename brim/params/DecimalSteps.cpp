/*
 * Finds intervals that are whole numbers of tenths, hundredths or thousandths and snaps values to
 * them by counting whole steps. A range can then be wrapped with this snap while keeping its
 * mapping unchanged.
 */
#include "brim/params/DecimalSteps.h"

#include <cmath>
#include <limits>

namespace brim::params
{
std::optional<DecimalStep> decimalStepOf (float interval)
{
    // The negated test also rejects NaN; zero, negative and whole intervals give none.
    if (! (interval > 0.0f) || interval == std::floor (interval))
        return std::nullopt;

    for (const int denominator : { 10, 100, 1000 })
    {
        // For 0.05, tenths give k = 1 and 1/10 is not 0.05; hundredths give k = 5 and 5/100 equals
        // 0.05f, so the step is {5, 100}.
        const auto k = std::round (static_cast<double> (interval) * denominator);
        if (k >= 1.0 && k <= std::numeric_limits<int>::max()
            && static_cast<float> (k / denominator) == interval)
            return DecimalStep { static_cast<int> (k), denominator };
    }

    return std::nullopt;
}

float decimalSnap (float start, float end, float v, DecimalStep step) noexcept
{
    const auto d = static_cast<double> (step.denominator);
    const auto k = static_cast<double> (step.steps);
    // n is the nearest whole step count: on 0..1 at {1, 100}, v = 0.1003 gives round(10.03) = 10,
    // so s is 10/100.
    const auto n = std::round ((static_cast<double> (v) - start) * d / k);
    const auto s = static_cast<float> ((static_cast<double> (start) * d + n * k) / d);
    return start > s ? start : (s > end ? end : s);
}

juce::NormalisableRange<float> withDecimalSteps (const juce::NormalisableRange<float>& source, DecimalStep step)
{
    juce::NormalisableRange<float> stepped (
        source.start,
        source.end,
        [source] (float, float, float proportion) { return source.convertFrom0to1 (proportion); },
        [source] (float, float, float value) { return source.convertTo0to1 (value); },
        [step] (float start, float end, float value) { return decimalSnap (start, end, value, step); });

    // The snap ignores the interval field; it is kept only so sliders step as before.
    stepped.interval = source.interval;
    stepped.skew = source.skew;
    return stepped;
}
}
