#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace brim::params
{
// One parameter value as a saved state holds it: the exact plain value and,
// when saved, the normalised value the host saw.
struct SavedValue
{
    juce::String id;
    float value = 0.0f;    // "value", rounded from double to the nearest float; NaN when it is no number
    float host = 0.0f;     // "host" likewise; 0 when absent
    bool hasHost = false;
};

// Every child of a state tree, whatever its type, that has both an "id" and
// a "value" property, in child order.
std::vector<SavedValue> collectSavedValues (const juce::ValueTree& state);

// Puts saved values back after the tree's state was replaced, each so that
// the engine reads the very float that was saved: the host path takes the
// normalised value when it reproduces the plain value bit for bit, then the
// plain value is stored exactly. Never stops part-way; each value that
// cannot be taken as saved writes one "Brimworth: " line to standard error:
// a normalised value that disagrees (the plain value is used), or a plain
// value the parameter cannot hold (it keeps its nearest legal value). A
// normalised value that is not a finite number is taken as absent; a plain
// one is a value no parameter can hold.
void restoreSavedValues (juce::AudioProcessorValueTreeState& tree, const std::vector<SavedValue>& values);
}
