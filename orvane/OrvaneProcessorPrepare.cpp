// Preparation for playback: sizes every buffer the audio thread uses, sets
// every rate-dependent constant and returns every running state to its start.
// Run again on the audio thread after reset(), it must neither allocate nor
// talk to the host from there: storage is only grown when it is short, and
// otherwise zeroed in place.
#include "orvane/OrvaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
constexpr double lowestRate = 8000.0;
constexpr double highestRate = 768000.0;

// Resizes a buffer only when it is short of channels or samples, then clears
// it, so a preparation at the same size never reallocates.
void sizeAndClear (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, false, true);
    buffer.clear();
}
}

double OrvaneProcessor::usableRate (double sampleRate) noexcept
{
    if (std::isfinite (sampleRate) && sampleRate > 0.0)
        return std::clamp (sampleRate, lowestRate, highestRate);

    if (! badRateNoted)
    {
        badRateNoted = true;
        std::cerr << "Brimworth: sample rate " << sampleRate << " is unusable; keeping " << transportRate << " Hz" << std::endl;
    }
    return transportRate;
}

void OrvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepare (sampleRate, maximumExpectedSamplesPerBlock, false);
}

void OrvaneProcessor::reset()
{
    rePrepare.store (true, std::memory_order_release);
}

void OrvaneProcessor::prepare (double sampleRate, int maximumBlockSize, bool onAudioThread)
{
    const double fs = usableRate (sampleRate);
    const int b = std::max (1, maximumBlockSize);
    const auto blockLength = static_cast<std::size_t> (b);
    const auto sources = static_cast<std::size_t> (matrixLayout->sourceCount());

    hostAutomation.samplesProcessed = 0;

    for (auto& voice : voices)
        voice->prepare (fs, b);

    routeList.prepare (*matrixLayout);

    for (auto& runner : freeRunners)
    {
        runner.setSampleRate (fs);
        runner.envelope.stage = brim::ModEnvelope::Stage::idle;
        runner.placed = false;
    }

    for (auto& follower : followers)
        follower.prepare (fs);

    transportRate = fs;
    midiClock.forget();
    clock.prepare (fs);

    const auto positions = std::max (blockLength, std::size_t { 8192 });
    beatPositions.assign (positions, 0.0);
    samplePositions.assign (positions, 0);

    fxChain.prepare (fs, b);
    fxModulation.assign (blockLength, brim::fx::Modulation {});

    outputStage.prepare (fs, live->load() > 0.5f, fxChain);
    if (onAudioThread)
        triggerAsyncUpdate();
    else
        setLatencySamples (outputStage.getLatency());

    voiceAllocator.prepare (b);
    channelState.reset();
    keyboardState.reset();

    sizeAndClear (voiceMix, 2, b);
    sizeAndClear (globalSignals, globalSignalChannels, b);
    sizeAndClear (followerInputs, 2 * static_cast<int> (followers.size()), b);
    blockMidi.ensureSize (blockMidiBytes);
    keyboardMidi.ensureSize (1024);
    keyboardNotes.ensureSize (2 * keyboardNoteBytes);
    carriedMidi.ensureSize (carriedMidiBytes);
    carriedSpare.ensureSize (carriedMidiBytes);
    carriedMidi.clear();

    globalRouter.prepare (*matrixLayout);
    globalSourceValues.assign (sources, 0.0f);

    macroSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * fs)));
    smoothedControls[0] = joyX->load();
    smoothedControls[1] = joyY->load();
    for (std::size_t m = 0; m < macroValues.size(); ++m)
        macroValues[m] = macros[m]->load();
}

