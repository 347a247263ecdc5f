// The harmonic tremolo (LFO step and effect) and the tremolo: cost of one
// 512-sample stereo block at 48 kHz, each as one piece. The reported time is
// the mean block; the counters give the worst block ("worst_us") and the
// 99.9th percentile ("p999_us").
#include "brim/fx/HarmonicTremolo.h"
#include "brim/fx/Tremolo.h"
#include "BlockTimer.h"
#include "EffectKnobs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Each timed iteration is one 512-sample block at 48 kHz, so a block has 10667 us of real time to
// run in.
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
// Fixed by Iterations at registration, so every configuration times the same 5000 blocks, about 53
// s of audio.
constexpr int blocksPerRun = 5000;

brim::fx::Setup setupFor()
{
    brim::fx::Setup setup;
    setup.sampleRate = fs;
    setup.maxBlock = blockSize;
    setup.splitterSize = 256;
    // One-pole coefficient for a 0.02 s time constant: at 48 kHz that is 960 samples, giving 1 -
    // exp(-1/960), about 0.00104.
    setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * fs));
    return setup;
}

// A fixed seed makes each call with the same seed return the same block of values in [-1, 1).
std::vector<float> noise (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (blockSize);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Arguments: mode (-1 off, 0 "Odd / Even", 1 "Crossover", 2 "Scan"), live,
// key tracking with a gliding note.
void harmonicTremolo (benchmark::State& state)
{
    const auto mode = static_cast<int> (state.range (0));
    const bool live = state.range (1) != 0;
    const bool track = state.range (2) != 0;

    bench::EffectKnobs knobs;
    auto& r = knobs.record;
    r.htOn->store (mode >= 0 ? 1.0f : 0.0f);
    // Mode -1 only switches the effect off; the stored mode is clamped to 0 so it stays a valid
    // choice.
    r.htMode->store (static_cast<float> (std::max (mode, 0)));
    r.htRate->store (4.0f);
    r.htDepth->store (0.7f);
    r.htSplit->store (800.0f);
    r.htKeyTrack->store (track ? 1.0f : 0.0f);
    r.htHarmonic->store (3.0f);
    r.htStereo->store (1.0f);

    brim::fx::HarmonicTremolo ht;
    ht.prepare (setupFor());
    ht.setLive (live);

    std::vector<brim::fx::Modulation> records (1024);
    std::vector<float> even (blockSize), odd (blockSize), notes (blockSize);
    const auto inLeft = noise (1), inRight = noise (2);
    std::vector<float> left (blockSize), right (blockSize);
    brim::fx::Context context;
    const brim::fx::Modulation none;
    std::int64_t clock = 0;

    bench::timeBlocks (state, [&]
    {
        // Fresh input each block, so the effect never runs on its own earlier output and every
        // block costs alike.
        std::copy (inLeft.begin(), inLeft.end(), left.begin());
        std::copy (inRight.begin(), inRight.end(), right.begin());
        // Over each 48000 samples the exponent climbs from 0 to 7/12, so the note glides from 220
        // Hz to about 329.6 Hz, then jumps back.
        for (int i = 0; i < blockSize; ++i)   // a glide of a fifth every second
            notes[static_cast<std::size_t> (i)] = 220.0f * std::exp2 (static_cast<float> ((clock + i) % 48000) / 48000.0f * 7.0f / 12.0f);

        // The LFO is stepped before the effect runs; the effect then gets a copy of the context
        // carrying this block's clock and notes.
        ht.stepLfo (r, blockSize, context, { records.data(), 1023, clock }, even.data(), odd.data());
        brim::fx::Context c = context;
        c.clock = clock;
        c.notesNewest = notes.data();
        ht.process ({ left.data(), right.data(), blockSize, r, none, c });
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (even.data());
        // Advancing the clock carries the glide and the LFO step on across blocks instead of
        // repeating the first one.
        clock += blockSize;
    });
}

// Arguments: shape (0 "Trapezoid", 1 "Steps"), stereo index.
void tremolo (benchmark::State& state)
{
    bench::EffectKnobs knobs;
    auto& r = knobs.record;
    r.trOn->store (1.0f);
    r.trRate->store (5.0f);
    r.trShape->store (static_cast<float> (state.range (0)));
    // Four equal shares of 0.25 add up to 1.
    for (auto* share : { r.trAttack, r.trHold, r.trDecay, r.trRest })
        share->store (0.25f);
    for (std::size_t k = 0; k < r.trStep.size(); ++k)
        r.trStep[k]->store (static_cast<float> (k % 3) * 0.5f);
    r.trDepth->store (0.7f);
    r.trSmooth->store (2.0f);
    r.trStereo->store (static_cast<float> (state.range (1)));

    brim::fx::Tremolo tr;
    tr.prepare (setupFor());

    const auto inLeft = noise (1), inRight = noise (2);
    std::vector<float> left (blockSize), right (blockSize);
    brim::fx::Context context;
    const brim::fx::Modulation none;

    bench::timeBlocks (state, [&]
    {
        std::copy (inLeft.begin(), inLeft.end(), left.begin());
        std::copy (inRight.begin(), inRight.end(), right.begin());
        tr.process ({ left.data(), right.data(), blockSize, r, none, context });
        benchmark::DoNotOptimize (left.data());
    });
}
}

// The (-1, 0, 0) run, with the effect off, gives the baseline cost.
BENCHMARK (harmonicTremolo)->ArgNames ({ "mode", "live", "track" })
    ->Args ({ -1, 0, 0 })->Args ({ 0, 0, 0 })->Args ({ 1, 0, 0 })->Args ({ 1, 0, 1 })->Args ({ 2, 0, 0 })
    ->Args ({ 1, 1, 0 })->Args ({ 1, 1, 1 })->Args ({ 2, 1, 0 })
    ->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);

BENCHMARK (tremolo)->ArgNames ({ "shape", "stereo" })->Args ({ 0, 0 })->Args ({ 1, 5 })
    ->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
