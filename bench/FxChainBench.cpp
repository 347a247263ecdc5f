// The effects chain at its default settings, per 512-sample block at 48 kHz:
// the chain's own work (priming, events, modulation records, pieces, the
// look-ahead delays) plus whatever the default effects do. The reported time
// is the mean block; the counters give the worst block ("worst_us") and the
// 99.9th percentile ("p999_us").
#include "brim/fx/Chain.h"
#include "brim/params/Builder.h"
#include "BlockTimer.h"
#include "EffectKnobs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerRun = 5000;

enum Load
{
    steady,           // nothing changes
    allEvents,        // all 82 values change every block
    modulated,        // every effect's modulation changes every sample
    live              // live mode: no look-ahead
};

void chain (benchmark::State& state)
{
    const auto load = static_cast<Load> (state.range (0));

    bench::EffectKnobs knobs;
    for (auto* on : { knobs.record.htOn, knobs.record.trOn, knobs.record.chOn, knobs.record.flOn, knobs.record.dlOn, knobs.record.rvOn })
        on->store (1.0f);

    brim::fx::Chain chain;
    chain.prepare (fs, blockSize);
    chain.setLive (load == live);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, dist (rng));

    std::vector<brim::fx::Modulation> records (blockSize);
    for (int i = 0; i < blockSize; ++i)
        for (auto& v : records[static_cast<std::size_t> (i)].values)
            v = 0.001f * static_cast<float> (i);

    std::vector<double> beats (blockSize);
    brim::fx::Context context;
    context.beats = beats.data();
    context.playing = true;

    int block = 0;
    bench::timeBlocks (state, [&]
    {
        for (int i = 0; i < blockSize; ++i)
            beats[static_cast<std::size_t> (i)] = (block * blockSize + i) / 24000.0;
        context.position = static_cast<std::int64_t> (block) * blockSize;
        if (load == allEvents)
            for (auto& v : knobs.values)
                v = v.load() + (block % 2 == 0 ? 0.001f : -0.001f);

        chain.prime (knobs.record);
        chain.recordModulation (load == modulated ? records.data() : nullptr, blockSize);
        chain.process (buffer, blockSize, context, nullptr);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    });
}
}

BENCHMARK (chain)->ArgName ("load")->Arg (steady)->Arg (allEvents)->Arg (modulated)->Arg (live)
    ->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
