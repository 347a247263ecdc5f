// The whole audio callback per 512-sample block at 48 kHz with 16 sounding
// voices and 30 matrix routes (per-voice and global sources), effects off,
// with the modulation read-out tracking on (the shown voice's router and the
// global router keep their ranges, the global router runs per sample) and
// off. The difference is the read-out's cost. The reported time is the mean
// block; "worst_us" and "p999_us" give the worst and the 99.9th percentile.
#include "orvane/OrvaneProcessor.h"

#include "BenchPatches.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

void processorBlockReadout (benchmark::State& state)
{
    const bool tracking = state.range (0) != 0;
    auto processor = std::make_unique<OrvaneProcessor>();
    auto& p = *processor;
    for (auto* id : { "htOn", "trOn", "chOn", "flOn", "dlOn", "rvOn" })
        p.parameters.getParameter (id)->setValueNotifyingHost (0.0f);
    p.setRateAndBufferSizeDetails (fs, blockSize);
    p.prepareToPlay (fs, blockSize);
    p.modulationDisplay.enabled = tracking;

    // 30 routes with the two defaults into Level.
    if (const auto error = bench::pinHeavyRoutes (p); error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    for (int k = 0; k < 16; ++k)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 3 * k, 0.8f), k);
    buffer.clear();
    p.processBlock (buffer, midi);
    if (p.routeList.count != 30 || p.voiceAllocator.aliveCount() != 16)
    {
        state.SkipWithError ("not 30 routes and 16 voices");
        return;
    }

    bench::timeBlocks (state, [&]
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        p.modulationDisplay.resetRequests.fetch_add (1);
    });
}
}

BENCHMARK (processorBlockReadout)->ArgName ("tracking")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
