// The global modulation render of one 512-sample sub-block at 48 kHz, with a
// stereo input on both buses: idle (no global route, followers over the whole
// sub-block); the followers run per sample because a route reaches their
// times; and all 18 effect values routed from the macros, so the global
// matrix runs per sample and fills every effect record. The reported time is
// the mean sub-block; "worst_us" and "p999_us" give the worst one and the
// 99.9th percentile.
#include "orvane/OrvaneProcessor.h"

#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

enum Load
{
    idle,
    followersPerSample,
    effectValuesRouted
};

const char* const effectDestinations[] {
    "htdepth", "htrate", "trdepth", "trrate", "chamount", "chmix", "fldepth", "flrate", "flfeedback",
    "flmix", "dlfeedback", "dlmix", "dltransform", "dlprism", "rvsize", "rvdecay", "rvmix", "rvshimmer",
};

void pin (OrvaneProcessor& p, const char* source, const char* destination, float depth)
{
    using Set = brim::matrix::PinState::Set;
    const int s = p.matrixLayout->findSource (source), d = p.matrixLayout->findDestination (destination);
    p.pinState.setCell (Set::A, s, d, depth);
    p.pinState.setCell (Set::B, s, d, depth);
}

void globalRender (benchmark::State& state)
{
    const auto load = static_cast<Load> (state.range (0));
    auto processor = std::make_unique<OrvaneProcessor>();
    auto& p = *processor;
    p.setRateAndBufferSizeDetails (fs, blockSize);
    p.prepareToPlay (fs, blockSize);

    if (load == followersPerSample)
    {
        pin (p, "macro1", "fol1attack", 0.5f);
        pin (p, "fol1", "fol2release", 0.25f);
    }
    if (load == effectValuesRouted)
    {
        const char* const sources[] { "macro1", "macro2", "macro3", "macro4", "ext", "fol1" };
        int k = 0;
        for (auto* destination : effectDestinations)
            pin (p, sources[k++ % 6], destination, 0.3f);
    }
    brim::matrix::updateRouteList (p.routeList, p.pinState);

    juce::AudioBuffer<float> input (4, blockSize);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, 0.5f * static_cast<float> (std::sin (0.01 * (c + 1) * i)));

    bench::timeBlocks (state, [&]
    {
        p.renderGlobals (input, 0, blockSize);
        benchmark::DoNotOptimize (p.globalSignals.getReadPointer (1));
        benchmark::ClobberMemory();
    });
}
}

BENCHMARK (globalRender)->ArgName ("load")->DenseRange (idle, effectValuesRouted)->Unit (benchmark::kMicrosecond);
