// Envelope followers: the cost of the three followers for one block of 512
// samples at 48 kHz, selection of the input channels included. Reports the
// mean block (Time) and the worst block (worst_us).
#include "brim/follower/Detector.h"
#include "brim/follower/FollowerParameters.h"
#include "brim/follower/InputSelection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockLength = 512;
constexpr int followerCount = 3;
constexpr int inputLength = 48000;   // one second of input, read block by block

struct FollowerValues
{
    std::atomic<float> bus, channels, filter, freq { 1000.0f }, gain { 6.0f }, attack { 0.005f }, release { 0.15f };
    brim::follower::Parameters parameters;

    FollowerValues (float busChoice, float channelsChoice, float filterChoice)
        : bus (busChoice), channels (channelsChoice), filter (filterChoice)
    {
        parameters = { &bus, &channels, &filter, &freq, &gain, &attack, &release };
    }
};

struct Rig
{
    juce::AudioBuffer<float> input { 4, inputLength };
    std::array<brim::follower::Detector, followerCount> followers;
    juce::AudioBuffer<float> mixes { 2 * followerCount, blockLength };
    juce::AudioBuffer<float> outputs { followerCount, blockLength };
    std::vector<std::unique_ptr<FollowerValues>> values;

    // One row per follower: bus, channels, filter choices.
    explicit Rig (std::initializer_list<std::array<float, 3>> choices)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < inputLength; ++i)
            {
                // Bursts, so the detectors rise and fall.
                const float burst = ((i / 4800) % 2 == 0) ? 1.0f : 0.01f;
                input.setSample (ch, i, burst * noise (rng));
            }

        for (auto& c : choices)
            values.push_back (std::make_unique<FollowerValues> (c[0], c[1], c[2]));
        for (auto& f : followers)
            f.prepare (sampleRate);
    }

    // Whole-block render: what the processor does when no route modulates a
    // follower's times.
    void block (int start)
    {
        const auto buses = brim::follower::inputBusesOf (input, 2, 2, start);
        for (int k = 0; k < followerCount; ++k)
        {
            const auto& p = values[static_cast<std::size_t> (k)]->parameters;
            const auto selection = brim::follower::selectInputs (p, buses, mixes.getWritePointer (2 * k),
                                                                 mixes.getWritePointer (2 * k + 1), blockLength);
            followers[static_cast<std::size_t> (k)].process (selection.channels.data(), selection.count,
                                                             outputs.getWritePointer (k), blockLength,
                                                             brim::follower::settingsOf (p));
        }
    }

    // Sample-by-sample render: what the processor does while a route
    // modulates the followers' times (one call per follower and sample).
    void blockPerSample (int start)
    {
        const auto buses = brim::follower::inputBusesOf (input, 2, 2, start);
        for (int k = 0; k < followerCount; ++k)
        {
            const auto& p = values[static_cast<std::size_t> (k)]->parameters;
            auto selection = brim::follower::selectInputs (p, buses, mixes.getWritePointer (2 * k),
                                                           mixes.getWritePointer (2 * k + 1), blockLength);
            auto settings = brim::follower::settingsOf (p);
            auto& follower = followers[static_cast<std::size_t> (k)];
            float* out = outputs.getWritePointer (k);
            std::array<const float*, brim::follower::Detector::maxChannels> at {};
            for (int i = 0; i < blockLength; ++i)
            {
                for (int c = 0; c < selection.count; ++c)
                    at[static_cast<std::size_t> (c)] = selection.channels[static_cast<std::size_t> (c)] + i;
                settings.attack = 0.005f * (1.0f + 0.001f * static_cast<float> (i));
                follower.process (at.data(), selection.count, out + i, 1, settings);
            }
        }
    }
};

template <typename Render>
void measure (benchmark::State& state, Rig& rig, Render render)
{
    using clock = std::chrono::steady_clock;
    double worst = 0.0;
    int start = 0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        render (rig, start);
        const auto t1 = clock::now();
        benchmark::DoNotOptimize (rig.outputs.getReadPointer (0));
        const double seconds = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (seconds);
        worst = std::max (worst, seconds);
        start = (start + blockLength) % (inputLength - blockLength);
    }
    state.counters["worst_us"] = worst * 1.0e6;
}

// Factory-default followers: "Both" buses, "Stereo" channels, filter off.
void followersDefault (benchmark::State& state)
{
    Rig rig { { 2, 0, 0 }, { 2, 0, 0 }, { 2, 0, 0 } };
    measure (state, rig, [] (Rig& r, int start) { r.block (start); });
}

// Four channels each through the band filter.
void followersBandPass (benchmark::State& state)
{
    Rig rig { { 2, 0, 3 }, { 2, 0, 1 }, { 2, 0, 2 } };
    measure (state, rig, [] (Rig& r, int start) { r.block (start); });
}

// Mixed selections: sum and difference are computed into the mix buffers.
void followersMixedInputs (benchmark::State& state)
{
    Rig rig { { 0, 3, 3 }, { 1, 4, 0 }, { 2, 3, 1 } };
    measure (state, rig, [] (Rig& r, int start) { r.block (start); });
}

// Times modulated: one call per sample, four filtered channels each.
void followersPerSample (benchmark::State& state)
{
    Rig rig { { 2, 0, 3 }, { 2, 0, 1 }, { 2, 0, 2 } };
    measure (state, rig, [] (Rig& r, int start) { r.blockPerSample (start); });
}
}

BENCHMARK (followersDefault)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (followersBandPass)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (followersMixedInputs)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (followersPerSample)->UseManualTime()->Unit (benchmark::kMicrosecond);
