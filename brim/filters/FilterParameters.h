#pragma once

namespace brim::params { class Builder; }

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace brim::filters
{
// What the instrument wants as defaults for its two filters.
struct Defaults
{
    int type[2] { 1, 0 };               // index into typeNames()
    float cutoff[2] { 20000.0f, 2000.0f };
};

// "Off", "Ladder LP", "State Variable", "Comb", "Formant"
const juce::StringArray& typeNames();

// "Series", "Parallel"
const juce::StringArray& routingNames();

// Appends the 17 filter parameters: filter 1's five, filter 2's five, then the
// seven shared controls.
void addParameters (params::Builder& builder, const Defaults& defaults);

// The filters' value pointers into the parameter tree, grouped by key: both
// types first, then both cutoffs, and so on, then the shared controls.
struct Parameters
{
    std::atomic<float>* type[2] {};
    std::atomic<float>* cutoff[2] {};
    std::atomic<float>* resonance[2] {};
    std::atomic<float>* drive[2] {};
    std::atomic<float>* morph[2] {};
    std::atomic<float>* routing = nullptr;
    std::atomic<float>* balance = nullptr;
    std::atomic<float>* extIn = nullptr;
    std::atomic<float>* charDrive = nullptr;
    std::atomic<float>* charDrift = nullptr;
    std::atomic<float>* charAge = nullptr;
    std::atomic<float>* era = nullptr;

    void attach (juce::AudioProcessorValueTreeState& tree);
};
}
