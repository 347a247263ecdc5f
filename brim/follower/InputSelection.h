#pragma once

#include "brim/follower/Detector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace brim::follower
{
struct Parameters;

// One input bus as a follower sees it for one sub-block: its left and right
// channel from the sub-block's first sample. A bus with one channel has the
// same pointer on both sides; an absent or disabled bus has none.
struct Bus
{
    const float* left = nullptr;
    const float* right = nullptr;

    bool present() const noexcept { return left != nullptr; }
};

struct InputBuses
{
    Bus main;
    Bus sidechain;
};

// The buses of a callback buffer, which holds the main input's channels first
// and the side-chain's after them. mainChannels and sidechainChannels are the
// buses' channel counts, 0 for a bus that is absent or disabled.
InputBuses inputBusesOf (const juce::AudioBuffer<float>& buffer,
                         int mainChannels, int sidechainChannels, int start) noexcept;

// The channels one follower listens to: 0 to 4 pointers to the sub-block's samples.
struct Selection
{
    std::array<const float*, Detector::maxChannels> channels {};
    int count = 0;
};

// Collects a follower's channels. bus: 0 "Input", 1 "Sidechain", 2 "Both"
// (main input first); mode: 0 "Stereo" (left, then right), 1 "Left",
// 2 "Right", 3 "Sum" ((L + R) / 2), 4 "Difference" ((L - R) / 2). Sum and
// Difference are computed into mainMix or sidechainMix (numSamples floats each),
// and the selection points there. Out-of-range choices are clamped.
Selection selectInputs (int bus, int mode, const InputBuses& buses,
                        float* mainMix, float* sidechainMix, int numSamples) noexcept;

// The same, with the bus and channels choices read from a follower's parameters.
Selection selectInputs (const Parameters& parameters, const InputBuses& buses,
                        float* mainMix, float* sidechainMix, int numSamples) noexcept;

// The detector settings of a follower's current parameter values.
Settings settingsOf (const Parameters& parameters) noexcept;
}
