// The whole voice engine per 512-sample block at 48 kHz: OrvaneVoice::renderVoices
// over 16 sounding voices (sources, matrix, envelopes, oscillators, noise,
// filter controls, the filter bank at 4x, gains, summing).
//   heavy:   3 oscillators x 8 unison copies, two "Ladder LP" filters in
//            series, 30 routes;
//   default: the instrument's defaults (one oscillator, one filter, the two
//            default routes).
// Both patches are also taken apart: the same voices' oscillators, filter
// bank, routers and envelopes run alone for one block each, so their shares
// of the whole can be read off; the rest is the glue.
// Reports the mean block as the benchmark time, the worst block as
// "worst_us" and the 99.9th percentile as "p999_us" (a block lasts
// 10667 us of real time).
#include "BlockTimer.h"
#include "brim/matrix/PinState.h"
#include "brim/matrix/RouteList.h"
#include "orvane/MatrixLayout.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/OrvaneVoice.h"
#include "tests/helpers/TestProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int voiceCount = 16;

// A silent processor that owns the instrument's parameter tree.
struct TreeOwner : testing_helpers::TestProcessor
{
    TreeOwner() : TestProcessor (OrvaneProcessor::createParameterLayout(), "BENCH") {}
};

enum Patch
{
    heavy = 0,
    defaults = 1
};

// Everything the voices read, and 16 voices playing a spread of notes.
struct Engine
{
    explicit Engine (Patch patch)
    {
        if (patch == heavy)
        {
            for (int n = 1; n <= 3; ++n)
            {
                const auto osc = "osc" + juce::String (n);
                set (osc + "level", -6.0f);
                set (osc + "unison", 7.0f);
                set (osc + "table", static_cast<float> (n * 5));
                set (osc + "position", 0.3f * static_cast<float> (n));
            }
            set ("f1type", 1.0f);
            set ("f2type", 1.0f);
            set ("f1cutoff", 1200.0f);
            set ("f2cutoff", 4000.0f);
            set ("f1res", 0.5f);
            addRoutes (30);
        }

        parameters.attach (owner.tree);
        filterParameters.attach (owner.tree);
        routes.prepare (*layout);
        brim::matrix::updateRouteList (routes, pins);

        globals.clear();
        for (int i = 0; i < blockSize; ++i)
        {
            globals.setSample (OrvaneVoice::evenGain, i, 1.0f);
            globals.setSample (OrvaneVoice::oddGain, i, 1.0f);
        }
        for (auto& runner : freeRunners)
            runner.setSampleRate (sampleRate);

        shared.parameters = &parameters;
        shared.filterParameters = &filterParameters;
        shared.layout = layout.get();
        shared.routes = &routes;
        shared.controllers = &controllers;
        shared.freeRunners = freeRunners;
        shared.globalSources = &globals;
        shared.tempo = &tempo;
        shared.envToLevel = &routes.envToLevel;
        shared.oscSources = &routes.oscSources;
        shared.seed.store (12345);

        for (int v = 0; v < voiceCount; ++v)
        {
            voices.push_back (std::make_unique<OrvaneVoice> (shared));
            auto& voice = *voices.back();
            voice.index = v;
            voice.prepare (sampleRate, blockSize);
            brim::VoiceStart s;
            s.note = 40 + 2 * v;
            s.velocity = 0.8f;
            voice.start (s);
            list.push_back (&voice);
        }

        // Past the attack, into the sustain.
        for (int b = 0; b < 20; ++b)
            renderBlock();
    }

    void set (const juce::String& id, float value) { owner.tree.getRawParameterValue (id)->store (value); }

    // The two default routes plus routes - 2 more on cells that may hold a
    // pin, picked by a fixed seed, with different depths in A and B.
    void addRoutes (int count)
    {
        using Set = brim::matrix::PinState::Set;
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> source (0, pins.sourceCount() - 1), destination (0, pins.destinationCount() - 1);
        std::uniform_real_distribution<float> depth (-0.3f, 0.3f);
        for (int placed = 2; placed < count;)
        {
            const int s = source (rng), d = destination (rng);
            if (pins.isBlank (s, d) || pins.cell (Set::A, s, d) != 0.0f || d == layout->findDestination ("level"))
                continue;
            pins.setCell (Set::A, s, d, depth (rng));
            pins.setCell (Set::B, s, d, depth (rng));
            ++placed;
        }
    }

    void renderBlock()
    {
        out.clear();
        OrvaneVoice::renderVoices (list, out, 0, blockSize);
    }

    TreeOwner owner;
    std::unique_ptr<brim::matrix::Layout> layout = orvane::makeMatrixLayout();
    brim::matrix::PinState pins { *layout };
    brim::matrix::RouteList routes;
    OrvaneParameters parameters;
    brim::filters::Parameters filterParameters;
    brim::ControllerState controllers;
    brim::envelope::FreeRunner freeRunners[4];
    juce::AudioBuffer<float> globals { OrvaneVoice::globalChannelCount, blockSize };
    juce::AudioBuffer<float> out { 2, blockSize };
    double tempo = 120.0;
    OrvaneVoice::Shared shared;
    std::vector<std::unique_ptr<OrvaneVoice>> voices;
    std::vector<OrvaneVoice*> list;
};

void reportLoad (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void voiceEngineBlock (benchmark::State& state)
{
    Engine engine (static_cast<Patch> (state.range (0)));
    bench::timeBlocks (state, [&] { engine.renderBlock(); });
    benchmark::DoNotOptimize (engine.out.getSample (0, blockSize - 1));
    reportLoad (state);
}

// A patch's parts, each alone over the same 16 voices for one block.
enum Part
{
    oscillators = 0,
    filterBank = 1,
    routers = 2,
    envelopes = 3
};

void voiceEnginePart (benchmark::State& state)
{
    Engine engine (static_cast<Patch> (state.range (1)));
    const auto part = static_cast<Part> (state.range (0));
    const float morph = engine.parameters.morph->load();

    // Only the oscillators the engine runs: those heard (nothing is a source here).
    bool sounding[OrvaneVoice::oscillatorCount];
    for (int n = 0; n < OrvaneVoice::oscillatorCount; ++n)
        sounding[n] = engine.parameters.oscillators[n].level->load() > -60.0f;
    float sink = 0.0f;

    const auto block = [&]
    {
        switch (part)
        {
            case oscillators:
                for (auto* voice : engine.list)
                    for (int n = 0; n < OrvaneVoice::oscillatorCount; ++n)
                        for (int i = 0; i < blockSize && sounding[n]; ++i)
                            sink += voice->oscillators[n].nextSample (voice->oscillatorSettings[n]);
                break;

            case filterBank:
                // As the engine does: two groups of four side by side.
                for (int first = 0; first < voiceCount; first += 2 * brim::filters::Bank::maxVoices)
                {
                    constexpr int pair = 2 * brim::filters::Bank::maxVoices;
                    brim::filters::Bank* banks[pair];
                    float* signals[pair];
                    const brim::filters::Controls* controls[pair];
                    const int count = std::min (pair, voiceCount - first);
                    for (int j = 0; j < count; ++j)
                    {
                        auto* voice = engine.list[static_cast<std::size_t> (first + j)];
                        for (int i = 0; i < blockSize; ++i)
                            voice->filterBuffer[static_cast<std::size_t> (i)] = voice->leftGain[static_cast<std::size_t> (i)] * 0.01f * static_cast<float> ((i * 37) % 64 - 32);
                        banks[j] = &voice->filters;
                        signals[j] = voice->filterBuffer.data();
                        controls[j] = &voice->controls;
                    }
                    brim::filters::Bank::processGroups (banks, signals, count, blockSize, controls);
                    sink += signals[0][blockSize - 1];
                }
                break;

            case routers:
                for (auto* voice : engine.list)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        voice->router.evaluate (engine.routes, voice->sources.data(), morph);
                        sink += voice->router.outputs[0];
                    }
                break;

            case envelopes:
                for (auto* voice : engine.list)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        if (i % OrvaneVoice::settingsPeriod == 0)
                            voice->updateEnvelopeSettings();
                        for (auto& envelope : voice->envelopes)
                            sink += envelope.next();
                    }
                break;
        }
    };

    bench::timeBlocks (state, block);
    benchmark::DoNotOptimize (sink);
    reportLoad (state);
}
}

BENCHMARK (voiceEngineBlock)->ArgNames ({ "patch" })->DenseRange (heavy, defaults)->Unit (benchmark::kMicrosecond);
BENCHMARK (voiceEnginePart)
    ->ArgNames ({ "part", "patch" })
    ->ArgsProduct ({ { oscillators, filterBank, routers, envelopes }, { heavy, defaults } })
    ->Unit (benchmark::kMicrosecond);
