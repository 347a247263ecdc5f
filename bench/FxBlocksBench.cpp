// Effect building blocks: cost of one 512-sample block at 48 kHz. The reported
// time is the mean block; the counters give the worst block ("worst_us") and
// the 99.9th percentile ("p999_us"), which leaves out the rare pre-emptions
// of a shared machine that the worst block also catches.
#include "brim/fx/BandSplitter.h"
#include "brim/fx/DelayLine.h"
#include "brim/fx/PitchShifter.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

std::vector<float> noiseBlock()
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (blockSize);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Each benchmark runs this many blocks: about 55 seconds of audio.
constexpr int blocksPerRun = 5000;

void bandSplitter (benchmark::State& state)
{
    const std::vector<float> scan { 150.0f, 300.0f, 600.0f, 1200.0f, 2400.0f, 4800.0f, 9600.0f };
    const float split = 1000.0f;
    const int bands = static_cast<int> (state.range (0));

    brim::fx::BandSplitter splitter;
    splitter.prepare (256);
    if (bands == 8)
        splitter.setCrossovers (fs, scan);
    else
        splitter.setCrossovers (fs, std::span<const float> (&split, 1));

    const auto x = noiseBlock();
    bench::timeBlocks (state, [&]
    {
        float sum = 0.0f;
        for (auto v : x)
        {
            const auto y = splitter.split (v);
            for (int b = 0; b < bands; ++b)
                sum += y[static_cast<std::size_t> (b)];
        }
        benchmark::DoNotOptimize (sum);
    });
}

// Arguments: window and fade in milliseconds, ratio x 100.
void pitchShifter (benchmark::State& state)
{
    brim::fx::PitchShifter shifter;
    shifter.prepare (fs, static_cast<double> (state.range (0)) / 1000.0, static_cast<double> (state.range (1)) / 1000.0);
    const float ratio = static_cast<float> (state.range (2)) / 100.0f;

    const auto x = noiseBlock();
    bench::timeBlocks (state, [&]
    {
        float sum = 0.0f;
        for (auto v : x)
            sum += shifter.process (v, ratio);
        benchmark::DoNotOptimize (sum);
    });
}

// One delay unit's band line: a write and a modulated cubic read per sample.
void delayLine (benchmark::State& state)
{
    brim::fx::DelayLine line;
    line.prepare (static_cast<int> (0.3 * fs) + 12);

    const auto x = noiseBlock();
    double delay = 4000.0, step = 0.37;
    bench::timeBlocks (state, [&]
    {
        float sum = 0.0f;
        for (auto v : x)
        {
            line.write (v);
            sum += line.read (delay);
            delay += step;
            if (delay > 10000.0 || delay < 4000.0)
                step = -step;
        }
        benchmark::DoNotOptimize (sum);
    });
}
}

BENCHMARK (bandSplitter)->ArgName ("bands")->Arg (8)->Arg (2)->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
BENCHMARK (pitchShifter)->ArgNames ({ "windowMs", "fadeMs", "ratioX100" })
    ->Args ({ 30, 15, 200 })->Args ({ 50, 10, 50 })->Args ({ 80, 20, 200 })->Args ({ 50, 10, 100 })
    ->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
BENCHMARK (delayLine)->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
