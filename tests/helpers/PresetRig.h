#pragma once

#include "brim/fx/Chain.h"
#include "brim/matrix/PinState.h"
#include "brim/presets/JoystickRecorder.h"
#include "brim/presets/Manager.h"
#include "brim/wavetable/LoadedTables.h"
#include "orvane/FactoryPresets.h"
#include "orvane/MatrixLayout.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/PresetConfig.h"

#include "helpers/TestProcessor.h"

#include <cmath>
#include <memory>

namespace testing_helpers
{
// The engine parts a preset reaches, over the instrument's real parameter
// layout, with a preset manager that holds the instrument's configuration
// and factory presets: what the processor wires together, without audio.
struct PresetRig
{
    TestProcessor processor { OrvaneProcessor::createParameterLayout(), "OrvaneQN5" };
    juce::AudioProcessorValueTreeState& tree = processor.tree;
    std::unique_ptr<brim::matrix::Layout> layout = orvane::makeMatrixLayout();
    brim::matrix::PinState pins { *layout };
    brim::JoystickRecorder recorder;
    brim::fx::Chain chain;
    brim::wavetable::LoadedTables tables { tree, orvane::loadedTablesConfig() };
    orvane::PresetTargets targets { tree, pins, recorder, chain, tables };
    brim::presets::Manager manager { tree, orvane::makePresetConfig (targets), orvane::factoryPresets() };

    float raw (const juce::String& id) const { return tree.getRawParameterValue (id)->load(); }

    // Sets a parameter to a plain value through the host path.
    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = tree.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // A recording of n points with times 5 ms apart, stopped, free-running.
    void record (int n)
    {
        const juce::SpinLock::ScopedLockType hold (recorder.lock);
        for (int i = 0; i < n; ++i)
            recorder.points[static_cast<std::size_t> (i)] = { 0.005f * static_cast<float> (i),
                                                              std::sin (0.3f * static_cast<float> (i)),
                                                              std::cos (0.7f * static_cast<float> (i)) * 0.5f };
        recorder.count = n;
        recorder.length = static_cast<double> (0.005f * static_cast<float> (n));   // lengths are kept as floats
        recorder.beats = 2.0;
        recorder.bpm = 97.0;
        recorder.synced = true;
        recorder.playing = false;
    }
};

// count 16-bit frames; frame f holds harmonic f + 1 and the seed moves every
// sample, so two tables of different seeds never match.
inline brim::wavetable::WavetableFrames userFrames (int count, int seed, const juce::String& name)
{
    brim::wavetable::WavetableFrames frames;
    frames.name = name;
    frames.frames = count;
    constexpr int n = brim::wavetable::WavetableFrames::frameLength;
    for (int f = 0; f < count; ++f)
        for (int i = 0; i < n; ++i)
            frames.samples.push_back (static_cast<std::int16_t> (
                std::lround (20000.0 * std::sin (6.283185307179586 * (f + 1) * i / n) + 7 * ((i * seed) % 13))));
    return frames;
}
}
