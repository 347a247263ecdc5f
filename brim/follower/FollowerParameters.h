#pragma once

namespace brim::params { class Builder; }

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace brim::follower
{
const juce::StringArray& busNames();       // "Input", "Sidechain", "Both"
const juce::StringArray& channelNames();   // "Stereo", "Left", "Right", "Sum", "Difference"
const juce::StringArray& filterNames();    // "Off", "Low-pass", "High-pass", "Band-pass"

// Appends seven parameters per follower, follower by follower.
void addParameters (params::Builder& builder, int count);

// One follower's value pointers into the parameter tree.
struct Parameters
{
    std::atomic<float>* bus = nullptr;
    std::atomic<float>* channels = nullptr;
    std::atomic<float>* filter = nullptr;
    std::atomic<float>* freq = nullptr;
    std::atomic<float>* gain = nullptr;
    std::atomic<float>* attack = nullptr;
    std::atomic<float>* release = nullptr;

    // Binds follower index + 1 ("fol1freq" for index 0).
    void attach (juce::AudioProcessorValueTreeState& tree, int index);
};
}
