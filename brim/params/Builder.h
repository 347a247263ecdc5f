#pragma once

#include "brim/params/ExactFloat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace brim::params
{
// Collects the parameters of the layout in the order they are added, which is
// the host's parameter order. Every identifier gets version hint 1.
//
// Float parameters are exact floats whose interval, when it is a whole number
// of tenths, hundredths or thousandths, snaps to the float nearest the
// decimal. Their typed text is always read by a ReadoutReader that learns from
// the parameter's own value text.
// The skew that puts centre at the middle of the host's 0..1 travel, in single
// precision throughout (as the host-facing ranges have always been computed).
float centredSkew (float start, float end, float centre);

class Builder
{
public:
    using TextFunction = ExactFloat::TextFunction;
    using ParseFunction = ExactFloat::ParseFunction;

    static constexpr int versionHint = 1;

    // The parse function is not used: typed text goes through the readout
    // parser, so no float parameter needs a parser of its own.
    void add (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
              float defaultValue, TextFunction text, ParseFunction parse = nullptr);

    void addChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex);

    void addBool (const juce::String& id, const juce::String& name, bool defaultValue);

    // A float shown in milliseconds below one second and in seconds above.
    void addSeconds (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range, float defaultValue);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
};
}
