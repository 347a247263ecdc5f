// One voice filter of each type at 4 x 48 kHz, per 512-sample block: 512 calls
// of set (one per plain-rate sample) and 2048 of process. "steady" repeats the
// settings, so set returns early; "swept" moves the cutoff every sample, so
// every set recomputes the coefficients (the worst a modulated cutoff costs);
// "era" runs at era 1 (sample-and-hold at 8 kHz, grit, wrap-around).
// Reports the mean block as the benchmark time, the worst block as "worst_us"
// and, since the worst of many thousand blocks on a shared machine mostly
// measures the scheduler, the 99.9th percentile as "p999_us".
#include "brim/filters/Filter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

enum Mode
{
    steady = 0,
    swept = 1,
    era = 2
};

void filterBlock (benchmark::State& state)
{
    const auto type = static_cast<int> (state.range (0));
    const auto mode = static_cast<int> (state.range (1));

    brim::filters::Filter filter;
    filter.prepare (4.0 * sampleRate);

    std::vector<float> input (4 * blockSize), cutoffs (blockSize);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * std::sin (0.013f * static_cast<float> (i)) + 0.25f * std::sin (0.171f * static_cast<float> (i));

    const float eraValue = mode == era ? 1.0f : 0.0f;
    std::vector<double> blocks;
    blocks.reserve (1 << 20);
    float sink = 0.0f;
    int block = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            cutoffs[static_cast<std::size_t> (i)] = mode == swept ? 200.0f + 0.5f * static_cast<float> ((block * blockSize + i) % 16384) : 1200.0f;

        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < blockSize; ++i)
        {
            filter.set (type, cutoffs[static_cast<std::size_t> (i)], 0.6f, 0.3f, 0.4f, 0.2f, eraValue);
            for (int k = 0; k < 4; ++k)
                sink += filter.process (input[static_cast<std::size_t> (4 * i + k)]);
        }
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        if (blocks.size() < blocks.capacity())
            blocks.push_back (took.count());
        ++block;
    }

    benchmark::DoNotOptimize (sink);
    if (! blocks.empty())
    {
        std::sort (blocks.begin(), blocks.end());
        state.counters["worst_us"] = blocks.back();
        state.counters["p999_us"] = blocks[blocks.size() * 999 / 1000];
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
}

BENCHMARK (filterBlock)
    ->ArgNames ({ "type", "mode" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { steady, swept, era } })
    ->Unit (benchmark::kMicrosecond);
