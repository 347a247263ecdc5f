// The effects at work, per 512-sample block at 48 kHz: the whole chain with
// all six effects switched on (live mode off) at their default settings, and
// the delay and the reverb on their own, the reverb also in its heavier
// states. The reported time is the mean block; the counters give the worst
// block ("worst_us") and the 99.9th percentile ("p999_us").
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

// A steady stereo signal: noise, refilled every block so that no effect
// feeds on its own output.
struct Signal
{
    Signal()
    {
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (auto* channel : { &left, &right })
            for (auto& v : *channel)
                v = dist (rng);
    }

    void fill (juce::AudioBuffer<float>& buffer) const
    {
        buffer.copyFrom (0, 0, left.data(), blockSize);
        buffer.copyFrom (1, 0, right.data(), blockSize);
    }

    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
};

enum ChainLoad
{
    steady,      // nothing changes
    modulated    // every effect's modulation changes every sample: one-sample pieces
};

void chainAllOn (benchmark::State& state)
{
    const auto load = static_cast<ChainLoad> (state.range (0));

    bench::EffectKnobs knobs;
    for (auto* on : { knobs.record.htOn, knobs.record.trOn, knobs.record.chOn, knobs.record.flOn, knobs.record.dlOn, knobs.record.rvOn })
        on->store (1.0f);

    brim::fx::Chain chain;
    chain.prepare (fs, blockSize);
    chain.setLive (false);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const Signal signal;

    std::vector<brim::fx::Modulation> records (blockSize);
    for (int i = 0; i < blockSize; ++i)
        for (auto& v : records[static_cast<std::size_t> (i)].values)
            v = 0.0001f * static_cast<float> (i % 64);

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
        signal.fill (buffer);

        chain.prime (knobs.record);
        chain.recordModulation (load == modulated ? records.data() : nullptr, blockSize);
        chain.process (buffer, blockSize, context, nullptr);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    });
}

// The same, over 100 blocks: short enough to count instructions under
// callgrind (--toggle-collect='brim::fx::Chain::process*').
void chainAllOnForCounts (benchmark::State& state)
{
    chainAllOn (state);
}

brim::fx::Setup setupAt48k()
{
    brim::fx::Setup setup;
    setup.sampleRate = fs;
    setup.maxBlock = blockSize;
    setup.splitterSize = 256;
    setup.flangerLookAhead = 120;
    setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * fs));
    setup.c50 = 1.0 - std::exp (-1.0 / (0.05 * fs));
    return setup;
}

// One effect on its own, over whole blocks.
template <typename Effect, typename Configure, typename EveryBlock>
void effectAlone (benchmark::State& state, Configure&& configure, EveryBlock&& everyBlock)
{
    bench::EffectKnobs knobs;
    configure (knobs.record);

    Effect effect;
    effect.prepare (setupAt48k());

    juce::AudioBuffer<float> buffer (2, blockSize);
    const Signal signal;
    brim::fx::Modulation modulation;
    brim::fx::Context context;
    context.playing = true;

    int block = 0;
    bench::timeBlocks (state, [&]
    {
        everyBlock (knobs.record, context, block);
        signal.fill (buffer);
        const brim::fx::Piece piece { buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize,
                                      knobs.record, modulation, context };
        effect.process (piece);
        context.position += blockSize;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    });
}

void delayAlone (benchmark::State& state)
{
    const auto transform = static_cast<float> (state.range (0));
    effectAlone<brim::fx::Delay> (state, [&] (brim::fx::Parameters& p)
    {
        p.dlOn->store (1.0f);
        p.dlTransform->store (transform);
        p.dlPrism->store (0.5f);
    }, [] (brim::fx::Parameters&, brim::fx::Context&, int) {});
}

enum ReverbLoad
{
    reverbDefaults,   // the default settings
    reverbGlide,      // the size moves every 200 ms: lengths glide, gains follow per sample
    reverbEverything, // bloom, shimmer and eight resonators tuned to held notes
    reverbShimmer,    // the default settings with the shimmer at 0.35, an octave up
    reverbShimmerFull // the default settings with the shimmer at its fullest (0.7), an octave up
};

void reverbAlone (benchmark::State& state)
{
    const auto load = static_cast<ReverbLoad> (state.range (0));
    effectAlone<brim::fx::Reverb> (state, [&] (brim::fx::Parameters& p)
    {
        p.rvOn->store (1.0f);
        if (load == reverbEverything)
        {
            p.rvBloom->store (0.6f);
            p.rvShimmer->store (0.4f);
            p.rvTune->store (1.0f);
        }
        if (load == reverbShimmer)
            p.rvShimmer->store (0.35f);
        if (load == reverbShimmerFull)
            p.rvShimmer->store (0.7f);
    }, [&] (brim::fx::Parameters& p, brim::fx::Context& context, int block)
    {
        if (load == reverbGlide && block % 19 == 0)
            p.rvSize->store ((block / 19) % 2 == 0 ? 0.2f : 0.9f);
        if (load == reverbEverything && block == 0)
        {
            context.heldCount = 8;
            for (int k = 0; k < 8; ++k)
                context.held[static_cast<std::size_t> (k)] = 110.0f * static_cast<float> (k + 1);
        }
    });
}
}

BENCHMARK (chainAllOn)->ArgName ("load")->Arg (steady)->Arg (modulated)
    ->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
BENCHMARK (chainAllOnForCounts)->ArgName ("load")->Arg (steady)->Arg (modulated)
    ->Iterations (100)->Unit (benchmark::kMicrosecond);
BENCHMARK (delayAlone)->ArgName ("transform")->DenseRange (0, 4)
    ->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
BENCHMARK (reverbAlone)->ArgName ("load")->Arg (reverbDefaults)->Arg (reverbGlide)->Arg (reverbEverything)->Arg (reverbShimmer)->Arg (reverbShimmerFull)
    ->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
