#pragma once

#include "brim/presets/Preset.h"

namespace brim::presets
{
// Writes a factory preset as code:
//
//     Builder ("Glass Horizon").set ("f1cutoff", 4200.0f).pin ("env2", "osc1pos", 0.9f)
//
// and converts to a Preset whose extras hold the pins as a "MATRIX" tree with
// pin sets "A" and "B", the shape the pin state reads.
class Builder
{
public:
    explicit Builder (const juce::String& name);

    // Appends a plain value.
    Builder& set (const juce::String& id, float plainValue);

    // The same depth in pin sets A and B.
    Builder& pin (const juce::String& src, const juce::String& dst, float depth);

    // Different depths in pin sets A and B.
    Builder& pinAB (const juce::String& src, const juce::String& dst, float depthA, float depthB);

    // Appends a "PIN" child {"src", "dst", "value" as a double} to a set.
    static void add (juce::ValueTree& set, const juce::String& src, const juce::String& dst, float depth);

    // A copy of the preset with its "EXTRAS" tree: "fxOrder" when an order is
    // set, and a "MATRIX" child (copies of both sets) when a pin was added.
    operator Preset() const;

    Preset preset;
    juce::ValueTree pinsA { "A" };
    juce::ValueTree pinsB { "B" };
    juce::String fxOrder;
};
}
