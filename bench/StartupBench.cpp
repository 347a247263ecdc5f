// Start-up and load costs: computing the built-in tables, as the first
// processor of a process does, and building a table from frames, as a user
// table load or a state restore does.
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/Wavetable.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
brim::wavetable::WavetableFrames noiseFrames (int count, bool prepared)
{
    brim::wavetable::WavetableFrames frames;
    frames.name = "bench";
    frames.frames = count;
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    for (int i = 0; i < count * 2048; ++i)
    {
        const float v = dist (rng);
        if (prepared)
            frames.prepared.push_back (v);
        else
            frames.samples.push_back (static_cast<std::int16_t> (std::lround (v * 32767.0f)));
    }
    return frames;
}

void buildSixteenBitTable (benchmark::State& state)
{
    const auto frames = noiseFrames (static_cast<int> (state.range (0)), false);
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::buildWavetable (frames));
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

void buildPreparedTable (benchmark::State& state)
{
    const auto frames = noiseFrames (static_cast<int> (state.range (0)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::buildWavetable (frames));
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

// The whole first build of the 39 built-in tables. The shared list is built
// once per process, so each iteration computes a list of its own.
void buildBuiltinTables (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::detail::buildTables().data());
}

// The first call in a process, as the instrument makes it: one sample.
void firstGetWavetables (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::getWavetables().data());
}
}

BENCHMARK (buildBuiltinTables)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (firstGetWavetables)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (buildSixteenBitTable)->Arg (1)->Arg (64)->Arg (256)->Unit (benchmark::kMillisecond);
BENCHMARK (buildPreparedTable)->Arg (1)->Arg (256)->Unit (benchmark::kMillisecond);
