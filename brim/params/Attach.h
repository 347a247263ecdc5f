#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace brim::params
{
// The tree's plain-value atomic of a parameter, or null when the tree has no
// such parameter. Engine parts read through these pointers without testing
// them, so a missing identifier is caught here, where the records are filled.
std::atomic<float>* bindValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id);

// Binds the parameters of one instance of a repeated section: prefix, the
// digit '1' + index, then the key ("env" + '3' + "attack"). Serves indexes 0 to 8.
struct SectionBinder
{
    juce::AudioProcessorValueTreeState& tree;
    juce::String prefix;
    int index;

    std::atomic<float>* operator() (const char* key) const;
};
}
