#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace brim::params
{
// The float parameter type of the instrument. It hands the host back exactly
// the normalised value the host set (no re-quantisation, not even a clamp),
// and keeps beside it the plain value the range derives from it (mapped, then
// snapped), which any thread may read without a lock.
//
// It reports the largest int as its step count, so hosts treat it as
// continuous whatever its interval.
class ExactFloat : public juce::RangedAudioParameter
{
public:
    using TextFunction = std::function<juce::String (float plainValue, int maximumLength)>;
    using ParseFunction = std::function<float (const juce::String& text)>;

    // Without a text function the value shows with 7 decimals; without a
    // parse function typed text is read as its leading number.
    ExactFloat (const juce::ParameterID& parameterID,
                const juce::String& parameterName,
                juce::NormalisableRange<float> normalisableRange,
                float defaultPlainValue,
                const juce::AudioParameterFloatAttributes& attributes = {});

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    const juce::NormalisableRange<float> range;
    std::atomic<float> normalised { 0.0f };   // as last set; never clamped or snapped (a NaN is refused)
    std::atomic<float> plain;                 // derived from normalised
    const float defaultValue;                 // plain units
    const TextFunction text;
    const ParseFunction parse;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExactFloat)
};

// Stores a saved plain value into the parameter tree's plain-value atomic for
// id when the parameter's range snaps it to exactly the same bits (so -0.0 and
// 0.0 differ and NaN never passes); otherwise stores the value derived from
// the parameter's normalised value. Returns true when the saved value was
// stored; false (storing nothing) for an identifier the tree lacks. The
// parameter's own atomics are left alone.
bool restoreExactValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value);
}
