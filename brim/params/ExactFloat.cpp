/*
 * A ranged parameter that keeps its normalised value and the plain value derived from it in two
 * atomics. Engine readers of `plain` therefore get the value the range produced. Text and parse
 * functions fall back to defaults when the attributes give none. restoreExactValue writes a plain
 * value straight into the tree's atomic when the range maps it to itself bit for bit; otherwise it
 * resets the atomic from the parameter.
 */
#include "brim/params/ExactFloat.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brim::params
{
namespace
{
ExactFloat::TextFunction textOrDefault (ExactFloat::TextFunction text)
{
    if (text != nullptr)
        return text;

    return [] (float v, int maximumLength)
    {
        // Up to seven decimal places, cut to the maximum length when one is given.
        const juce::String asText (v, 7);
        return maximumLength > 0 ? asText.substring (0, maximumLength) : asText;
    };
}

ExactFloat::ParseFunction parseOrDefault (ExactFloat::ParseFunction parse)
{
    if (parse != nullptr)
        return parse;

    // Text that is not a number reads as zero.
    return [] (const juce::String& text) { return text.getFloatValue(); };
}
}

ExactFloat::ExactFloat (const juce::ParameterID& parameterID,
                        const juce::String& parameterName,
                        juce::NormalisableRange<float> normalisableRange,
                        float defaultPlainValue,
                        const juce::AudioParameterFloatAttributes& attributes)
    : juce::RangedAudioParameter (parameterID, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()),
      range (std::move (normalisableRange)),
      plain (defaultPlainValue),
      defaultValue (defaultPlainValue),
      text (textOrDefault (attributes.getStringFromValueFunction())),
      parse (parseOrDefault (attributes.getValueFromStringFunction()))
{
    // The normalised value starts at the default's place in the range, matching `plain`.
    normalised.store (convertTo0to1 (defaultValue));
}

float ExactFloat::getValue() const
{
    return normalised.load();
}

void ExactFloat::setValue (float newValue)
{
    // A NaN from a host would reach the engine as a NaN plain value (the
    // clamp lets it through) and silence or blow up the sound; the parameter
    // keeps its value instead.
    if (std::isnan (newValue))
        return;

    normalised.store (newValue);
    // The plain value is derived through the range from the normalised value just stored.
    plain.store (convertFrom0to1 (newValue));
}

float ExactFloat::getDefaultValue() const
{
    return convertTo0to1 (defaultValue);
}

int ExactFloat::getNumSteps() const
{
    return std::numeric_limits<int>::max();
}

juce::String ExactFloat::getText (float normalisedValue, int maximumLength) const
{
    return text (convertFrom0to1 (normalisedValue), maximumLength);
}

float ExactFloat::getValueForText (const juce::String& typed) const
{
    return convertTo0to1 (parse (typed));
}

bool restoreExactValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    auto* atomic = state.getRawParameterValue (id);
    auto* parameter = state.getParameter (id);
    if (atomic == nullptr || parameter == nullptr)
        return false;

    const auto& r = parameter->getNormalisableRange();
    // Only a value the range snaps to itself is taken as exact: 0.1f on a 0.01 decimal range
    // passes, and 0.1003 does not.
    if (r.start <= value && value <= r.end
        && std::bit_cast<std::uint32_t> (r.snapToLegalValue (value)) == std::bit_cast<std::uint32_t> (value))
    {
        atomic->store (value, std::memory_order_release);
        return true;
    }

    // Otherwise the atomic is set back from the parameter's own normalised value, so the two agree
    // again, and false is returned.
    atomic->store (parameter->convertFrom0to1 (parameter->getValue()), std::memory_order_release);
    return false;
}
}
