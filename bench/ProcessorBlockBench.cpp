// The whole audio callback per 512-sample block at 48 kHz, no notes, effects
// off: idle; a learned controller on every sample (512 sub-blocks); every
// automatable parameter ramped by the host in every block; and the block that
// carries a re-preparation asked for by reset(). The reported time is the
// mean block; the counters give the worst block ("worst_us") and the 99.9th
// percentile ("p999_us").
#include "orvane/OrvaneProcessor.h"

#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

enum Load
{
    idle,
    controllerEverySample,
    everyParameterAutomated,
    rePrepared
};

std::unique_ptr<OrvaneProcessor> preparedProcessor()
{
    auto processor = std::make_unique<OrvaneProcessor>();
    for (auto* id : { "htOn", "trOn", "chOn", "flOn", "dlOn", "rvOn" })
        processor->parameters.getParameter (id)->setValueNotifyingHost (0.0f);
    processor->setRateAndBufferSizeDetails (fs, blockSize);
    processor->prepareToPlay (fs, blockSize);
    return processor;
}

void processorBlock (benchmark::State& state)
{
    const auto load = static_cast<Load> (state.range (0));
    auto processor = preparedProcessor();
    auto& p = *processor;

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer controllers;
    if (load == controllerEverySample)
    {
        p.midiLearn.mappings[brim::MidiLearn::keyOf (1, 20)] = "macro1";
        p.midiLearn.mappingsChanged (false);
        for (int i = 0; i < blockSize; ++i)
            controllers.addEvent (juce::MidiMessage::controllerEvent (1, 20, i % 128), i);
    }

    std::vector<juce::AudioProcessorParameter*> automatable;
    for (auto* parameter : p.getParameters())
        if (parameter->isAutomatable())
            automatable.push_back (parameter);

    juce::MidiBuffer midi;
    midi.ensureSize (static_cast<std::size_t> (controllers.data.size()) + 64);
    int blockIndex = 0;

    bench::timeBlocks (state, [&]
    {
        if (load == everyParameterAutomated)
            for (std::size_t i = 0; i < automatable.size(); ++i)
            {
                const brim::hostautomation::TimedPoint points[] {
                    { 256, static_cast<float> ((i + static_cast<std::size_t> (blockIndex)) % 11) / 11.0f },
                    { 511, static_cast<float> ((i + static_cast<std::size_t> (blockIndex) + 5) % 11) / 11.0f } };
                p.hostParameterPoints (*automatable[i], points, 2);
            }
        if (load == rePrepared)
            p.reset();
        if (load == controllerEverySample)
        {
            midi.data.clearQuick();
            midi.data.addArray (controllers.data);   // a copy into reserved room
        }
        buffer.clear();
        p.processBlock (buffer, midi);
        ++blockIndex;
    });
}
}

BENCHMARK (processorBlock)
    ->ArgName ("load")
    ->Arg (idle)
    ->Arg (controllerEverySample)
    ->Arg (everyParameterAutomated)
    ->Arg (rePrepared)
    ->Unit (benchmark::kMicrosecond);

namespace
{
// The block's transport step alone, per 512-sample block at 48 kHz with a
// position stored for every sample: following a playing host whose sample
// time and position agree (the clock's exact mode), following a MIDI clock
// at 120 BPM, and the instrument's own count.
enum TransportSource
{
    hostExact,
    midiClock,
    ownCount
};

struct PlayingHost : juce::AudioPlayHead
{
    std::int64_t time = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeInSamples (time);
        info.setPpqPosition (static_cast<double> (time) / 24000.0);
        info.setIsPlaying (true);
        return info;
    }
};

void transportStep (benchmark::State& state)
{
    const auto source = static_cast<TransportSource> (state.range (0));
    auto processor = preparedProcessor();
    auto& p = *processor;

    PlayingHost host;
    if (source == hostExact)
        p.setPlayHead (&host);

    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    std::int64_t sample = 0;

    bench::timeBlocks (state, [&]
    {
        midi.clear();
        if (source == midiClock)
            for (auto t = (1000 - sample % 1000) % 1000; t < blockSize; t += 1000)
                midi.addEvent (juce::MidiMessage::midiClock(), static_cast<int> (t));
        host.time = sample;
        p.followTransport (midi, blockSize);
        sample += blockSize;
    });

    if (source == hostExact && ! p.clock.isExact())
        state.SkipWithError ("the clock left its exact mode");
}
}

BENCHMARK (transportStep)
    ->ArgName ("source")
    ->Arg (hostExact)
    ->Arg (midiClock)
    ->Arg (ownCount)
    ->Unit (benchmark::kMicrosecond);
