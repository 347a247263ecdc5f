// Wavetable oscillators: cost of one 512-sample block at 48 kHz. The reported
// time is the mean block; the counters give the worst block ("worst_us"), the
// 99.9th percentile ("p999_us"), the mean cost of one unison copy for one
// sample ("ns_per_copy_sample") and the mean block's share of the block's
// real-time budget ("core_pct", 512 / 48000 s).
//
// "one" is a single oscillator at unison 1 or 8. "worst" is the most the voice
// engine can ask of the plain core: 16 voices x 3 oscillators x 8 copies, 384
// table reads per output sample, every read blending two frames and two mip
// levels, each oscillator at its own pitch and position. "load" 0 holds the
// settings still; 1 moves every oscillator's pitch and position every sample
// (vibrato and a position sweep), so nothing derived from them can be kept
// from one sample to the next; 2 adds self-FM, whose phase offset and widened
// level change every sample too; FM is a warp, so at its clean era it runs
// the 2x core like the others.
//
// "warped" is the voice engine's worst case: the same 384 copies with a warp
// on at a clean era, so every oscillator runs its 2x core (two samples per
// output sample, 768 copy reads) and its decimator, pitch and position
// moving every sample. "warp" 1 is Sync at 0.5, 2 Bend at 0.6, 3 Mirror at
// 0.7; ns_per_copy_sample counts copies at the output rate.
#include "brim/wavetable/BuiltinTables.h"
#include "orvane/WavetableOscillator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerRun = 3000;

template <typename Block>
void timeBlocks (benchmark::State& state, double copiesPerSample, Block&& block)
{
    std::vector<double> took;
    took.reserve (blocksPerRun);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        block();
        took.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }

    double total = 0.0;
    for (double t : took)
        total += t;
    const double mean = total / static_cast<double> (took.size());

    std::sort (took.begin(), took.end());
    state.counters["worst_us"] = took.back();
    state.counters["p999_us"] = took[took.size() * 999 / 1000];
    state.counters["ns_per_copy_sample"] = mean * 1000.0 / (copiesPerSample * blockSize);
    state.counters["core_pct"] = 100.0 * mean / (1.0e6 * blockSize / fs);
}

// A table of many frames, so that positions between frames blend two.
const brim::wavetable::Wavetable& wideTable()
{
    const auto& tables = brim::wavetable::getWavetables();
    const auto widest = std::max_element (tables.begin(), tables.end(),
                                          [] (const auto& a, const auto& b) { return a.frames < b.frames; });
    return *widest;
}

orvane::OscillatorSettings settingsFor (int unison, int index, bool fm, int warp = 0)
{
    orvane::OscillatorSettings s;
    s.table = &wideTable();
    // Pitches a little above a level boundary's octave midpoint, so both
    // levels are read; every oscillator at its own.
    s.frequency = 330.0 * std::exp2 (static_cast<double> (index % 24) / 48.0);
    s.position = 0.13f + 0.017f * static_cast<float> (index % 40);
    s.unison = unison;
    s.detuneCents = 25.0f;
    s.warp = fm ? orvane::OscillatorSettings::fm : orvane::OscillatorSettings::off;
    s.warpAmount = fm ? 0.4f : 0.0f;
    s.fmSelf = fm;
    if (warp != 0)
    {
        const float amounts[] = { 0.0f, 0.5f, 0.6f, 0.7f };
        s.warp = warp;
        s.warpAmount = amounts[warp];
    }
    return s;
}

void one (benchmark::State& state)
{
    const int unison = static_cast<int> (state.range (0));
    orvane::WavetableOscillator osc;
    osc.prepare (fs);
    osc.reset();
    auto settings = settingsFor (unison, 5, false);

    std::vector<float> out (blockSize);
    timeBlocks (state, unison, [&]
    {
        for (int i = 0; i < blockSize; ++i)
            out[static_cast<std::size_t> (i)] = osc.nextSample (settings);
        benchmark::DoNotOptimize (out.data());
    });
}

enum Load
{
    still,
    moving,
    movingFm
};

void runWorst (benchmark::State& state, Load load, int warp)
{
    constexpr int voices = 16, perVoice = 3, unison = 8;
    const bool fm = load == movingFm;
    const bool move = load != still;

    std::vector<orvane::WavetableOscillator> oscillators (voices * perVoice);
    std::vector<orvane::OscillatorSettings> settings;
    for (std::size_t k = 0; k < oscillators.size(); ++k)
    {
        oscillators[k].prepare (fs);
        oscillators[k].reset();
        settings.push_back (settingsFor (unison, static_cast<int> (k), fm, warp));
    }
    const auto base = settings;

    // One block of pitch and position offsets, the same shape for every
    // oscillator.
    std::vector<double> vibrato (blockSize);
    std::vector<float> sweep (blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        vibrato[static_cast<std::size_t> (i)] = std::exp2 (0.01 * std::sin (0.05 * i));
        sweep[static_cast<std::size_t> (i)] = 0.0002f * static_cast<float> (i);
    }

    std::vector<float> out (blockSize);
    timeBlocks (state, voices * perVoice * unison, [&]
    {
        // Voice by voice, sample by sample, as the voices render.
        for (int v = 0; v < voices; ++v)
            for (int i = 0; i < blockSize; ++i)
            {
                float sum = 0.0f;
                for (int o = 0; o < perVoice; ++o)
                {
                    const auto k = static_cast<std::size_t> (v * perVoice + o);
                    if (move)
                    {
                        settings[k].frequency = base[k].frequency * vibrato[static_cast<std::size_t> (i)];
                        settings[k].position = base[k].position + sweep[static_cast<std::size_t> (i)];
                    }
                    sum += oscillators[k].nextSample (settings[k]);
                }
                out[static_cast<std::size_t> (i)] += sum;
            }
        benchmark::DoNotOptimize (out.data());
    });
}

void worst (benchmark::State& state)
{
    runWorst (state, static_cast<Load> (state.range (0)), 0);
}

void warped (benchmark::State& state)
{
    runWorst (state, moving, static_cast<int> (state.range (0)));
}
}

BENCHMARK (one)->ArgName ("unison")->Arg (1)->Arg (8)->Iterations (blocksPerRun)->Unit (benchmark::kMicrosecond);
BENCHMARK (worst)->ArgName ("load")->Arg (still)->Arg (moving)->Arg (movingFm)->Iterations (blocksPerRun / 10)->Unit (benchmark::kMicrosecond);
BENCHMARK (warped)->ArgName ("warp")->Arg (1)->Arg (2)->Arg (3)->Iterations (blocksPerRun / 10)->Unit (benchmark::kMicrosecond);
