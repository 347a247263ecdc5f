// The host-following clock on the audio thread: one position per sample, and
// the whole per-block walk at 48 kHz and 512 samples (report, runs cut at the
// loop end, a position for every sample, advance), mean and worst block.
#include "brim/host/Clock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
using brim::hostfollowing::Clock;
using brim::hostfollowing::HostBuffer;

constexpr int blockSize = 512;

HostBuffer hostAt (std::int64_t time, double position, bool hasTime)
{
    HostBuffer hb;
    hb.valid = true;
    hb.hasTime = hasTime;
    hb.time = hasTime ? time : 0;
    hb.numSamples = blockSize;
    hb.tempo = 120.0;
    hb.position = position;
    hb.looping = true;
    hb.loopStart = 4.0;
    hb.loopEnd = 12.0;
    return hb;
}

// Exact mode far into a session, or plain mode (a host without sample times).
Clock clockFarIn (bool exact)
{
    Clock clock;
    clock.prepare (48000.0);
    const std::int64_t time = 48000LL * 3600 * 5; // five hours in
    clock.buffer (hostAt (time, exact ? (double) time / 24000.0 : 10.25, exact));
    return clock;
}

void positionAtPerSample (benchmark::State& state)
{
    const auto clock = clockFarIn (state.range (0) != 0);
    std::int64_t s = clock.getSample();
    for (auto _ : state)
        benchmark::DoNotOptimize (clock.positionAt (s++));
    state.SetLabel (state.range (0) != 0 ? "exact" : "plain");
}

void blockWalk (benchmark::State& state)
{
    const bool exact = state.range (0) != 0;
    auto clock = clockFarIn (exact);
    double positions[blockSize];
    double worstNs = 0.0, totalNs = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();

        clock.buffer (hostAt (clock.getExpectedHostTime(), clock.positionAt (clock.getSample()), exact));
        for (int i = 0; i < blockSize;)
        {
            const int run = clock.samplesUntilWrap (blockSize - i);
            const auto first = clock.getSample();
            for (int j = 0; j < run; ++j)
                positions[i + j] = clock.positionAt (first + j);
            clock.advance (run);
            i += run;
        }
        benchmark::DoNotOptimize (positions);

        const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        worstNs = std::max (worstNs, ns);
        totalNs += ns;
    }

    state.counters["mean_block_us"] = totalNs / (double) state.iterations() / 1000.0;
    state.counters["worst_block_us"] = worstNs / 1000.0;
    state.SetLabel (exact ? "exact, 48 kHz, 512 samples" : "plain, 48 kHz, 512 samples");
}
}

BENCHMARK (positionAtPerSample)->Arg (1)->Arg (0);
BENCHMARK (blockWalk)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
