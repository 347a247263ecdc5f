// The output stage per 512-sample block: DC blockers, limiter, copy out, fade
// and meters, at 48 kHz (W = 48) and 192 kHz (W = 192). The brick wall scans
// its W + 1 gain targets every sample, so its cost grows with the rate.
// The brick wall keeps its window minimum up to date and searches the whole
// window only when the minimum leaves it: "falling" feeds a peak that shrinks
// every sample above the ceiling, which makes it search every sample (its
// worst case); the noise of the other loads makes it search rarely.
// The reported time is the mean block; "worst_us" and "p999_us" the worst
// block and the 99.9th percentile; "rt_share" the CPU time as a share of the
// audio's duration.
#include "orvane/OutputStage.h"

#include "brim/fx/Chain.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>

namespace
{
constexpr int blockSize = 512;

enum Mode
{
    lookAheadLimiting,   // live off, "limiter" on, over loud noise
    lookAheadOpen,       // live off, "limiter" off
    liveKnee,            // live on, "limiter" on
    lookAheadFalling     // live off, "limiter" on, a peak shrinking every sample
};

void outputStage (benchmark::State& state)
{
    const auto fs = static_cast<double> (state.range (0));
    const auto mode = static_cast<Mode> (state.range (1));

    brim::fx::Chain chain;
    chain.prepare (fs, blockSize);
    orvane::OutputStage stage;
    stage.prepare (fs, mode == liveKnee, chain);

    // Several blocks of noise that often goes over the ceiling.
    constexpr int sourceBlocks = 16;
    juce::AudioBuffer<float> source (2, blockSize * sourceBlocks), mix (2, blockSize), output (2, blockSize);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.3f, 1.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
        {
            // Alternating signs pass the DC blocker almost whole.
            const float falling = (i % 2 == 0 ? 1.0f : -1.0f) * (8.0f - 6.0f * static_cast<float> (i % blockSize) / blockSize);
            source.setSample (ch, i, mode == lookAheadFalling ? falling : dist (rng));
        }

    std::atomic<float> gain { 1.0f }, peakLeft { 0.0f }, peakRight { 0.0f };
    const bool live = mode == liveKnee, limiter = mode != lookAheadOpen;
    int block = 0;

    bench::timeBlocks (state, [&]
    {
        const int from = (block % sourceBlocks) * blockSize;
        mix.copyFrom (0, 0, source, 0, from, blockSize);
        mix.copyFrom (1, 0, source, 1, from, blockSize);
        stage.startBlock (live, chain);
        stage.process (mix, blockSize, limiter, output, 0, 2);
        stage.endBlock (output, blockSize, 2, gain, peakLeft, peakRight);
        gain.store (1.0f);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        ++block;
    });

    state.counters["rt_share"] = benchmark::Counter (blockSize / fs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}

BENCHMARK (outputStage)
    ->ArgNames ({ "fs", "mode" })
    ->ArgsProduct ({ { 48000, 192000 }, { lookAheadLimiting, lookAheadOpen, liveKnee, lookAheadFalling } });
