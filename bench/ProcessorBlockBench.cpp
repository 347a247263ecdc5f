// The whole audio callback per 512-sample block at 48 kHz, no notes, effects
// off: idle; a learned controller on every sample (512 sub-blocks); every
// automatable parameter ramped by the host in every block; and the block that
// carries a re-preparation asked for by reset(). The reported time is the
// mean block; the counters give the worst block ("worst_us") and the 99.9th
// percentile ("p999_us").
//
// With notes (processorNotes), live mode on and the preset's own effects:
// sixteen held notes on "Init", the same on a factory pad ("Glass Horizon"),
// and sixteen notes on "Init" under dense MIDI (a controller, bend, pressure
// or extra note every 8 samples).
//
// The measured patches (processorPatch): "Init", the heaviest plain patch and
// the same warped (see BenchPatches.h), sixteen held notes, live mode off
// (with the effects' look-aheads) and on, per 64- and 512-sample block at
// 48 kHz, one thread. Besides the mean block, the counters give the mean,
// the 99.9th percentile and the worst block as shares of the block's
// real-time budget ("cpu_pct", "p999_pct", "worst_pct").
#include "orvane/OrvaneProcessor.h"

#include "BenchPatches.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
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
enum NoteLoad
{
    initPreset,
    padPreset,
    denseMidi
};

void processorNotes (benchmark::State& state)
{
    const auto load = static_cast<NoteLoad> (state.range (0));
    auto processor = std::make_unique<OrvaneProcessor>();
    auto& p = *processor;

    const juce::String preset = load == padPreset ? "Glass Horizon" : "Init";
    for (int i = 0; i < p.presetManager.getNumPresets(); ++i)
        if (p.presetManager.getPresetName (i) == preset)
            p.presetManager.loadPreset (i);
    p.parameters.getParameter ("live")->setValueNotifyingHost (1.0f);
    p.setRateAndBufferSizeDetails (fs, blockSize);
    p.prepareToPlay (fs, blockSize);

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    for (int n = 0; n < 16; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * n, static_cast<juce::uint8> (100)), 0);
    buffer.clear();
    p.processBlock (buffer, midi);

    // Dense MIDI: one message every 8 samples; the extra notes take voices
    // from the held ones only when their own have gone.
    std::vector<juce::MidiBuffer> dense (16);
    std::mt19937 rng (7);
    auto byte = [&] (int top) { return std::uniform_int_distribution<int> (0, top) (rng); };
    for (auto& b : dense)
        for (int t = 0; t < blockSize; t += 8)
            switch (byte (5))
            {
                case 0: b.addEvent (juce::MidiMessage::controllerEvent (1, 1, byte (127)), t); break;
                case 1: b.addEvent (juce::MidiMessage::controllerEvent (1, 74, byte (127)), t); break;
                case 2: b.addEvent (juce::MidiMessage::pitchWheel (1, byte (16383)), t); break;
                case 3: b.addEvent (juce::MidiMessage::channelPressureChange (1, byte (127)), t); break;
                case 4: b.addEvent (juce::MidiMessage::noteOn (1, 100 + byte (20), static_cast<juce::uint8> (byte (126) + 1)), t); break;
                default: b.addEvent (juce::MidiMessage::noteOff (1, 100 + byte (20)), t); break;
            }

    std::size_t block = 0;
    bench::timeBlocks (state, [&]
    {
        if (load == denseMidi)
        {
            midi.data.clearQuick();
            midi.data.addArray (dense[block % dense.size()].data);   // a copy into reserved room
        }
        buffer.clear();
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    });
}
}

BENCHMARK (processorNotes)->ArgName ("load")->Arg (initPreset)->Arg (padPreset)->Arg (denseMidi)->Unit (benchmark::kMicrosecond);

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

namespace
{
// Every voice's sounding oscillators run at twice the rate.
bool oscillatorsAtTwice (const OrvaneProcessor& p)
{
    for (const auto& voice : p.voices)
        if (voice->active)
            for (const auto& oscillator : voice->oscillators)
                if (oscillator.mix < 1.0f)
                    return false;
    return true;
}

void processorPatch (benchmark::State& state)
{
    const auto patch = static_cast<bench::Patch> (state.range (0));
    const bool liveOn = state.range (1) != 0;
    const int block = static_cast<int> (state.range (2));
    state.SetLabel (bench::patchName (patch));

    auto processor = std::make_unique<OrvaneProcessor>();
    auto& p = *processor;
    auto error = bench::setPatch (p, patch);
    if (error.isEmpty())
        error = bench::setPlain (p, "live", liveOn ? 1.0f : 0.0f);
    if (error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    p.setRateAndBufferSizeDetails (fs, block);
    p.prepareToPlay (fs, block);

    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    for (int n = 0; n < 16; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * n, static_cast<juce::uint8> (100)), 0);

    // Half a second, past every attack, before the timing starts.
    for (int s = 0; s < static_cast<int> (fs / 2); s += block)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    const int routes = patch == bench::Patch::init ? 2 : 30;
    if (p.voiceAllocator.aliveCount() != 16 || p.routeList.count != routes)
    {
        state.SkipWithError ("the patch does not play 16 voices through its routes");
        return;
    }
    if (patch == bench::Patch::warped && ! oscillatorsAtTwice (p))
    {
        state.SkipWithError ("the warped oscillators do not run at twice the rate");
        return;
    }

    const double budget = 1.0e6 * block / fs;
    bench::timeBlocks (state, [&]
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }, 20000, budget);
}
}

BENCHMARK (processorPatch)
    ->ArgNames ({ "patch", "live", "block" })
    ->ArgsProduct ({ { static_cast<int> (bench::Patch::init), static_cast<int> (bench::Patch::worst), static_cast<int> (bench::Patch::warped) },
                     { 0, 1 },
                     { 64, 512 } })
    ->Unit (benchmark::kMicrosecond);
