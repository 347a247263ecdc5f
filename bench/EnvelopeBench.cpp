// Envelope costs: placing a free runner on the host timeline (which must not
// grow with the position), and one block of every voice's four envelopes at
// 48 kHz and 512 samples, settings refreshed every 16 samples as a voice does.
#include "brim/envelope/FreeRunner.h"
#include "brim/envelope/ModEnvelope.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

namespace
{
// One section's parameter values and the record pointing at them.
struct Section
{
    std::array<std::atomic<float>, 20> values {};
    brim::envelope::Parameters parameters;

    Section()
    {
        std::atomic<float>** slots[] { &parameters.mode, &parameters.delay, &parameters.attack, &parameters.hold,
                                       &parameters.decay, &parameters.sustain, &parameters.release, &parameters.off,
                                       &parameters.curve, &parameters.attackCurve, &parameters.sync, &parameters.level,
                                       &parameters.loop, &parameters.trigger, &parameters.delayDiv, &parameters.attackDiv,
                                       &parameters.holdDiv, &parameters.decayDiv, &parameters.releaseDiv, &parameters.offDiv };
        for (std::size_t i = 0; i < values.size(); ++i)
            *slots[i] = &values[i];
    }

    // mode, delay, attack, hold, decay, sustain, release, off, curve, attackCurve, sync, level, loop, trigger, 6 divisions
    void set (std::initializer_list<float> v)
    {
        std::size_t i = 0;
        for (const auto x : v)
            values[i++] = x;
    }
};

// A Free Trapezoid: short stages, or 32 bars each at 1 BPM (past 2^32
// samples per cycle at 192 kHz), with curves.
std::unique_ptr<Section> freeTrapezoid (bool longStages)
{
    auto s = std::make_unique<Section>();
    s->set ({ 5, 0, 0.01f, 0.005f, 0.02f, 0, 0, 0.004f, 0.7f, 0.4f, longStages ? 1.0f : 0.0f, 1, 1, 1,
              19, 19, 19, 19, 19, 19 });
    return s;
}

void placeFreeRunner (benchmark::State& state, bool longStages)
{
    const auto section = freeTrapezoid (longStages);
    brim::envelope::FreeRunner runner;
    runner.setSampleRate (192000.0);
    const auto position = static_cast<std::int64_t> (state.range (0));

    for (auto _ : state)
    {
        runner.placeAt (section->parameters, 1.0, position);
        benchmark::DoNotOptimize (runner.envelope.value);
    }
}

void placeShortCycle (benchmark::State& state) { placeFreeRunner (state, false); }
void placeLongCycle (benchmark::State& state) { placeFreeRunner (state, true); }

// 16 voices x 4 envelopes, in four different modes with curves, kept busy:
// voices are released and restarted along the way so every stage is visited.
void sixteenVoicesOfFourEnvelopes (benchmark::State& state)
{
    constexpr int voices = 16, blockLength = 512;
    constexpr double sampleRate = 48000.0, tempo = 120.0;

    Section sections[4];
    sections[0].set ({ 2, 0, 0.005f, 0, 0.3f, 0.6f, 0.4f, 0, 0.5f, 0 });                          // ADSR, curved
    sections[1].set ({ 3, 0, 0.02f, 0.05f, 0.2f, 0.3f, 0.25f, 0, 0, 0 });                          // AHDSR, straight
    sections[2].set ({ 5, 0, 0.01f, 0.02f, 0.05f, 0, 0.1f, 0.03f, 0.8f, -0.5f, 0, 1, 1, 0 });     // Trapezoid loop
    sections[3].set ({ 4, 0.01f, 0.1f, 0, 0.5f, 0.4f, 1.0f, 0, 0, 0.6f });                          // DADSR

    brim::ModEnvelope envelopes[voices][4];
    const float offsets[7] { 0.05f, -0.1f, 0, 0.1f, 0.02f, 0, 0 };
    for (int v = 0; v < voices; ++v)
        for (int e = 0; e < 4; ++e)
        {
            envelopes[v][e].sampleRate = sampleRate;
            envelopes[v][e].settings = sections[e].parameters.settings (tempo, offsets);
            envelopes[v][e].start();
            envelopes[v][e].skip (v * 1931);
        }

    float sink = 0.0f;
    double worst = 0.0, total = 0.0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        for (int v = 0; v < voices; ++v)
        {
            auto& voice = envelopes[v];
            for (int i = 0; i < blockLength; i += 16)
            {
                for (int e = 0; e < 4; ++e)
                    voice[e].settings = sections[e].parameters.settings (tempo, offsets);
                for (int j = 0; j < 16; ++j)
                    for (int e = 0; e < 4; ++e)
                        sink += voice[e].next();
            }
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
        worst = std::max (worst, seconds);
        total += seconds;
        ++blocks;

        // Outside the timed part: release a voice now and then, restart idle ones.
        auto& voice = envelopes[blocks % voices];
        for (auto& e : voice)
        {
            if (blocks % 7 == 0)
                e.noteOff();
            else if (e.stage == brim::ModEnvelope::Stage::idle)
                e.start();
        }
    }

    benchmark::DoNotOptimize (sink);
    state.counters["mean_us"] = 1.0e6 * total / static_cast<double> (std::max<std::int64_t> (blocks, 1));
    state.counters["worst_us"] = 1.0e6 * worst;
    state.counters["budget_%"] = 100.0 * (total / static_cast<double> (std::max<std::int64_t> (blocks, 1)))
                               / (blockLength / sampleRate);
}
}

// The two parts of that block on their own: one settings refresh with matrix
// offsets, and one sample of one envelope.
void settingsRefresh (benchmark::State& state)
{
    Section section;
    section.set ({ 2, 0, 0.005f, 0, 0.3f, 0.6f, 0.4f, 0, 0.5f, 0 });
    const float offsets[7] { 0.05f, -0.1f, 0, 0.1f, 0.02f, 0, 0 };
    for (auto _ : state)
        benchmark::DoNotOptimize (section.parameters.settings (120.0, offsets));
}

void oneSample (benchmark::State& state)
{
    Section section;
    section.set ({ 2, 0, 0.05f, 0, 0.3f, 0.6f, 0.1f, 0, static_cast<float> (state.range (0)) * 0.5f, 0 });
    brim::ModEnvelope e;
    e.settings = section.parameters.settings (120.0, nullptr);
    e.start();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (e.next());
        if (e.stage == brim::ModEnvelope::Stage::sustain)
            e.noteOff();
        else if (e.stage == brim::ModEnvelope::Stage::idle)
            e.start();
    }
}

BENCHMARK (settingsRefresh);
BENCHMARK (oneSample)->Arg (0)->Arg (1);
BENCHMARK (placeShortCycle)->Arg (0)->Arg (1'000)->Arg (1'000'000)->Arg (1'000'000'000)->Arg (1'000'000'000'000)
    ->Arg (1'000'000'000'000'000);
BENCHMARK (placeLongCycle)->Arg (0)->Arg (1'000)->Arg (1'000'000)->Arg (1'000'000'000)->Arg (1'000'000'000'000)
    ->Arg (1'000'000'000'000'000);
BENCHMARK (sixteenVoicesOfFourEnvelopes)->Unit (benchmark::kMicrosecond);
