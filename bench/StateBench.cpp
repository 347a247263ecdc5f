// Saving and restoring the plug-in state with a user table of 256 frames in
// every oscillator slot, pins in both sets and a full joystick recording: the
// host's save and project load, and the standalone application's start-up;
// and the audio blocks a playing instrument renders while such a state is
// restored on the message thread.
#include "orvane/FactoryPresets.h"
#include "orvane/MatrixLayout.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/PluginState.h"
#include "orvane/PresetConfig.h"
#include "tests/helpers/TestProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// A processor that only owns the instrument's parameter tree.
struct Host : testing_helpers::TestProcessor
{
    Host() : TestProcessor (OrvaneProcessor::createParameterLayout(), "OrvaneQN5") {}
};

// The parts a state holds. The tables' clock runs 4 s a reading, so that
// every replaced table can be freed between iterations.
struct Instrument
{
    Host host;
    juce::AudioProcessorValueTreeState& tree = host.tree;
    brim::MidiLearn midiLearn { host, "Orvane QN-5", tree };
    juce::uint32 now = 0;
    brim::wavetable::LoadedTables tables { tree, orvane::loadedTablesConfig(), [this] { return now += 4000; } };
    std::unique_ptr<brim::matrix::Layout> layout = orvane::makeMatrixLayout();
    brim::matrix::PinState pins { *layout };
    brim::JoystickRecorder recorder;
    brim::fx::Chain chain;
    brim::presets::Manager manager { tree, orvane::makePresetConfig ({ tree, pins, recorder, chain, tables }), orvane::factoryPresets() };
    std::atomic<std::uint32_t> seed { 12345 }, seedGeneration { 1 }, voiceSeed { 12345 };
    std::atomic<float> uiScale { 1.0f };
    int matrixPage = 0, lowerTab = 1, oscPage = 0;
    bool matrixEditB = false, perform = false;
    orvane::StateTargets targets { tree, pins, recorder, chain, tables, midiLearn, manager, seed, seedGeneration, &voiceSeed,
                                   uiScale, matrixPage, matrixEditB, lowerTab, oscPage, perform };

    // Everything in use: three full user tables, pins, a full recording.
    void fill()
    {
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
        for (int slot = 0; slot < 3; ++slot)
        {
            brim::wavetable::WavetableFrames frames;
            frames.name = "bench " + juce::String (slot);
            frames.frames = 256;
            for (int i = 0; i < 256 * brim::wavetable::WavetableFrames::frameLength; ++i)
                frames.samples.push_back (static_cast<std::int16_t> (std::lround (dist (rng) * 32767.0f)));
            tables.set (slot, frames, true);
            auto* table = tree.getParameter ("osc" + juce::String (slot + 1) + "table");
            table->setValueNotifyingHost (table->convertTo0to1 (32.0f));
        }

        for (int i = 0; i < 200; ++i)
            pins.setCell (i % 2 == 0 ? brim::matrix::PinState::Set::A : brim::matrix::PinState::Set::B,
                          i % pins.sourceCount(), (i * 7) % pins.destinationCount(), dist (rng));

        const juce::SpinLock::ScopedLockType hold (recorder.lock);
        for (int i = 0; i < brim::JoystickRecorder::maxPoints; ++i)
            recorder.points[static_cast<std::size_t> (i)] = { 0.005f * static_cast<float> (i), dist (rng), dist (rng) };
        recorder.count = brim::JoystickRecorder::maxPoints;
        recorder.length = 60.0;
    }
};

void saveState (benchmark::State& state)
{
    Instrument instrument;
    instrument.fill();
    juce::MemoryBlock blob;
    for (auto _ : state)
    {
        orvane::saveState (instrument.targets, blob);
        benchmark::DoNotOptimize (blob.getData());
    }
    state.counters["blob_MB"] = static_cast<double> (blob.getSize()) / 1.0e6;
}

void restoreState (benchmark::State& state)
{
    Instrument source;
    source.fill();
    juce::MemoryBlock blob;
    orvane::saveState (source.targets, blob);

    Instrument instrument;
    for (auto _ : state)
    {
        orvane::restoreState (instrument.targets, blob.getData(), static_cast<int> (blob.getSize()));
        state.PauseTiming();
        instrument.tables.timerCallback();   // frees the tables the restore replaced
        state.ResumeTiming();
    }
}

// 16 notes held at 48 kHz in 512-sample blocks, rendered back to back on a
// thread of their own, in the sound of the state, while the benchmark
// restores that state again and again (argument 1) or only waits as long
// (argument 0, the same blocks without restores, for comparison). The
// counters give the mean, 99.9th percentile and worst block against the
// block's real-time budget.
void renderDuringRestore (benchmark::State& state)
{
    const bool restoring = state.range (0) != 0;
    constexpr double fs = 48000.0;
    constexpr int blockSize = 512;

    Instrument source;
    source.fill();
    juce::MemoryBlock blob;
    orvane::saveState (source.targets, blob);

    OrvaneProcessor processor;
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    processor.setRateAndBufferSizeDetails (fs, blockSize);
    processor.prepareToPlay (fs, blockSize);

    std::atomic<bool> running { true };
    std::vector<double> took;
    took.reserve (1 << 20);
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer notes;
        for (int n = 0; n < 16; ++n)
            notes.addEvent (juce::MidiMessage::noteOn (1, 40 + 3 * n, 0.7f), n);
        juce::MidiBuffer none;
        bool first = true;
        while (running.load() && took.size() < took.capacity())
        {
            buffer.clear();
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, first ? notes : none);
            took.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
            first = false;
        }
    });

    for (auto _ : state)
    {
        if (restoring)
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        else
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }

    running = false;
    audio.join();

    std::sort (took.begin(), took.end());
    double sum = 0.0;
    for (auto t : took)
        sum += t;
    state.counters["blocks"] = static_cast<double> (took.size());
    state.counters["mean_block_us"] = took.empty() ? 0.0 : sum / static_cast<double> (took.size());
    state.counters["p999_us"] = took.empty() ? 0.0 : took[took.size() * 999 / 1000];
    state.counters["worst_us"] = took.empty() ? 0.0 : took.back();
    state.counters["budget_us"] = 1.0e6 * blockSize / fs;
}
}

BENCHMARK (saveState)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreState)->Unit (benchmark::kMillisecond);
BENCHMARK (renderDuringRestore)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (4);
