// The voices' filter stage at its heaviest: 16 voices, each with two "Ladder
// LP" filters in series at 4 x 48 kHz, filtered as four groups of four, per
// 512-sample block (the half-band oversampling, the per-sample drift and
// settings, both filters and the soft limit included; filling the controls
// is the voice's work and is not timed).
//   steady: fixed settings, no drift (set returns early every sample);
//   drift:  the default drift of 0.15 (cutoffs move every 16 samples);
//   swept:  both cutoffs move every sample (every set recomputes);
//   lanes:  swept at era 0.4, where each ladder computes one sample in two
//           and holds it;
//   early:  swept at era 0.8, where each ladder also quantises its output
//           and wraps its stages' inputs around.
// Reports the mean block as the benchmark time, the worst block as "worst_us"
// and, since the worst of many thousand blocks on a shared machine mostly
// measures the scheduler, the 99.9th percentile as "p999_us".
#include "brim/filters/Bank.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int voiceCount = 16;

enum Mode
{
    steady = 0,
    drift = 1,
    swept = 2,
    lanes = 3,
    early = 4
};

struct Voice
{
    brim::filters::Bank bank;
    brim::filters::Controls controls;
    std::vector<float> signal = std::vector<float> (blockSize);
};

void filterBankBlock (benchmark::State& state)
{
    using namespace brim::filters;
    const auto mode = static_cast<int> (state.range (0));

    std::vector<std::unique_ptr<Voice>> voices;
    for (int v = 0; v < voiceCount; ++v)
    {
        auto voice = std::make_unique<Voice>();
        voice->bank.prepare (sampleRate, blockSize);
        voice->bank.start (0x9E3779B9u * static_cast<std::uint32_t> (v + 1));
        voice->controls.prepare (blockSize);
        auto& c = voice->controls;
        c.type[0] = c.type[1] = static_cast<int> (Type::ladderLP);
        c.parallel = false;
        c.age = 0.2f;
        c.drift = mode == steady ? 0.0f : 0.15f;
        std::fill (c.resonance[0].begin(), c.resonance[0].end(), 0.6f);
        std::fill (c.resonance[1].begin(), c.resonance[1].end(), 0.3f);
        std::fill (c.drive[0].begin(), c.drive[0].end(), 0.5f);
        std::fill (c.drive[1].begin(), c.drive[1].end(), 0.2f);
        std::fill (c.morph[0].begin(), c.morph[0].end(), 0.1f);
        std::fill (c.morph[1].begin(), c.morph[1].end(), 0.4f);
        std::fill (c.balance.begin(), c.balance.end(), 1.0f);
        std::fill (c.era.begin(), c.era.end(), mode == lanes ? 0.4f : (mode == early ? 0.8f : 0.0f));
        voices.push_back (std::move (voice));
    }

    std::vector<double> blocks;
    blocks.reserve (1 << 20);
    float sink = 0.0f;
    long position = 0;

    for (auto _ : state)
    {
        for (int v = 0; v < voiceCount; ++v)
        {
            auto& voice = *voices[static_cast<std::size_t> (v)];
            const float pitch = 0.004f * static_cast<float> (v + 1);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto at = static_cast<std::size_t> (i);
                const auto n = static_cast<float> ((position + i) % 48000);
                voice.signal[at] = 0.8f * std::sin (pitch * n) + 0.3f * std::sin (3.1f * pitch * n);
                const float sweep = mode == swept || mode == lanes || mode == early ? 1.0f + 0.5f * std::sin (0.0007f * n + static_cast<float> (v)) : 1.0f;
                voice.controls.cutoff[0][at] = 800.0f * sweep;
                voice.controls.cutoff[1][at] = 3000.0f * sweep;
            }
        }

        const auto start = std::chrono::steady_clock::now();
        for (int g = 0; g < voiceCount; g += 4)
        {
            Bank* banks[4];
            float* signals[4];
            const Controls* controls[4];
            for (int j = 0; j < 4; ++j)
            {
                auto& voice = *voices[static_cast<std::size_t> (g + j)];
                banks[j] = &voice.bank;
                signals[j] = voice.signal.data();
                controls[j] = &voice.controls;
            }
            Bank::processGroup (banks, signals, 4, blockSize, controls);
        }
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        if (blocks.size() < blocks.capacity())
            blocks.push_back (took.count());

        for (const auto& voice : voices)
            sink += voice->signal[blockSize - 1];
        position += blockSize;
    }

    benchmark::DoNotOptimize (sink);
    if (! blocks.empty())
    {
        double total = 0.0;
        for (double b : blocks)
            total += b;
        std::sort (blocks.begin(), blocks.end());
        state.counters["mean_us"] = total / static_cast<double> (blocks.size());
        state.counters["worst_us"] = blocks.back();
        state.counters["p999_us"] = blocks[blocks.size() * 999 / 1000];
        state.counters["load_pct"] = 100.0 * (total / static_cast<double> (blocks.size())) / (1.0e6 * blockSize / sampleRate);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
}

BENCHMARK (filterBankBlock)
    ->ArgNames ({ "mode" })
    ->DenseRange (steady, early)
    ->Unit (benchmark::kMicrosecond);
