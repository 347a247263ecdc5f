#pragma once

#include "brim/envelope/EnvelopeParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The instrument's value pointers into the parameter tree, filled once when
// the processor is built and read by the voices on the audio thread.
struct OrvaneParameters
{
    struct Oscillator
    {
        std::atomic<float>* table = nullptr;
        std::atomic<float>* position = nullptr;
        std::atomic<float>* coarse = nullptr;
        std::atomic<float>* fine = nullptr;
        std::atomic<float>* level = nullptr;
        std::atomic<float>* warp = nullptr;
        std::atomic<float>* warpAmt = nullptr;
        std::atomic<float>* fmFrom = nullptr;
        std::atomic<float>* unison = nullptr;
        std::atomic<float>* detune = nullptr;
        std::atomic<float>* lo = nullptr;
        std::atomic<float>* loRate = nullptr;
        std::atomic<float>* era = nullptr;

        // Binds oscillator index + 1 ("osc3era" for index 2).
        void attach (juce::AudioProcessorValueTreeState& tree, int index);
    };

    Oscillator oscillators[3];

    std::atomic<float>* noiseLevel = nullptr;
    std::atomic<float>* noiseColour = nullptr;
    std::atomic<float>* eraOffset = nullptr;
    std::atomic<float>* level = nullptr;
    std::atomic<float>* pan = nullptr;
    std::atomic<float>* morph = nullptr;
    std::atomic<float>* unisonDetune = nullptr;
    std::atomic<float>* unisonWidth = nullptr;
    std::atomic<float>* bendRange = nullptr;
    std::atomic<float>* mpeBendRange = nullptr;
    std::atomic<float>* vibOn = nullptr;
    std::atomic<float>* vibWheel = nullptr;
    std::atomic<float>* vibRate = nullptr;
    std::atomic<float>* vibDepth = nullptr;
    std::atomic<float>* vibFade = nullptr;

    brim::envelope::Parameters envelopes[4];

    // Binds every pointer: the oscillators, the single controls and the
    // envelopes. The envelopes' precise flags are left as they are.
    void attach (juce::AudioProcessorValueTreeState& tree);
};
