// The whole instrument per 512-sample block at 48 kHz, live mode on: sixteen
// held notes on "Init", the same on a factory pad ("Glass Horizon"), and
// sixteen notes under dense MIDI (a controller, bend, pressure or note every
// 8 samples). The reported time is the mean block; "worst_us" and "p999_us"
// the worst block and the 99.9th percentile.
#include "orvane/OrvaneProcessor.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

enum Load
{
    initPreset,
    padPreset,
    denseMidi
};

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalised)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost (normalised);
}

void loadPreset (OrvaneProcessor& processor, const juce::String& name)
{
    auto& presets = processor.presetManager;
    for (int i = 0; i < presets.getNumPresets(); ++i)
        if (presets.getPresetName (i) == name)
            presets.loadPreset (i);
}

void processorBlock (benchmark::State& state)
{
    const auto load = static_cast<Load> (state.range (0));

    auto processor = std::make_unique<OrvaneProcessor>();
    loadPreset (*processor, load == padPreset ? "Glass Horizon" : "Init");
    setParameter (*processor, "live", 1.0f);
    processor->setRateAndBufferSizeDetails (fs, blockSize);
    processor->prepareToPlay (fs, blockSize);

    const int channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    // Sixteen notes, held for the whole run.
    buffer.clear();
    for (int n = 0; n < 16; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * n, static_cast<juce::uint8> (100)), 0);
    processor->processBlock (buffer, midi);

    // Dense MIDI: one message every 8 samples, none of which ends a held note.
    std::vector<juce::MidiBuffer> dense (8);
    std::mt19937 rng (7);
    auto byte = [&] (int top) { return std::uniform_int_distribution<int> (0, top) (rng); };
    for (auto& b : dense)
        for (int t = 0; t < blockSize; t += 8)
            switch (byte (4))
            {
                case 0: b.addEvent (juce::MidiMessage::controllerEvent (1, 1, byte (127)), t); break;
                case 1: b.addEvent (juce::MidiMessage::controllerEvent (1, 74, byte (127)), t); break;
                case 2: b.addEvent (juce::MidiMessage::pitchWheel (1, byte (16383)), t); break;
                case 3: b.addEvent (juce::MidiMessage::channelPressureChange (1, byte (127)), t); break;
                default: b.addEvent (juce::MidiMessage::noteOn (1, 100 + byte (20), static_cast<juce::uint8> (byte (126) + 1)), t); break;
            }
    for (auto& b : dense)
        b.ensureSize (8192);

    std::size_t block = 0;
    bench::timeBlocks (state, [&]
    {
        buffer.clear();
        midi.clear();
        if (load == denseMidi)
            midi.addEvents (dense[block % dense.size()], 0, blockSize, 0);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    });

    processor->releaseResources();
}
}

BENCHMARK (processorBlock)->ArgName ("load")->Arg (initPreset)->Arg (padPreset)->Arg (denseMidi)->Unit (benchmark::kMicrosecond);
