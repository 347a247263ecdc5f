// Matrix costs at 48 kHz and 512 samples: one block of router evaluations
// (one router, and the global router plus 16 voices), with 2 routes (a fresh
// instrument), 30 and 200; and the route-list rebuild the audio thread runs
// when the pins changed.
#include "brim/matrix/PinState.h"
#include "brim/matrix/RouteList.h"
#include "brim/matrix/Router.h"
#include "orvane/MatrixLayout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr int blockLength = 512;
constexpr double sampleRate = 48000.0;

// The fresh instrument's two level routes plus routes - 2 more on distinct
// cells that may hold a pin, picked by a fixed seed, with different depths in
// A and B.
void pinRoutes (brim::matrix::PinState& pins, int routes)
{
    using Set = brim::matrix::PinState::Set;
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> source (0, pins.sourceCount() - 1), destination (0, pins.destinationCount() - 1);
    std::uniform_real_distribution<float> depth (-1.0f, 1.0f);

    for (int placed = 2; placed < routes;)
    {
        const int s = source (rng), d = destination (rng);
        if (pins.isBlank (s, d) || pins.cell (Set::A, s, d) != 0.0f)
            continue;
        pins.setCell (Set::A, s, d, depth (rng));
        pins.setCell (Set::B, s, d, depth (rng));
        ++placed;
    }
}

struct Matrix
{
    explicit Matrix (int routes)
    {
        pinRoutes (pins, routes);
        list.prepare (*layout);
        brim::matrix::updateRouteList (list, pins);

        std::mt19937 rng (11);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        sources.resize (static_cast<std::size_t> (blockLength * pins.sourceCount()));
        for (auto& v : sources)
            v = value (rng);
    }

    std::unique_ptr<brim::matrix::Layout> layout = orvane::makeMatrixLayout();
    brim::matrix::PinState pins { *layout };
    brim::matrix::RouteList list;
    std::vector<float> sources;   // one block of per-sample source vectors
};

// range(0) routes, range(1) routers (1, or 17: the global router and 16
// sounding voices); the first router tracks its range, as the shown voice does.
void evaluateBlock (benchmark::State& state)
{
    const auto routes = static_cast<int> (state.range (0));
    const auto routerCount = static_cast<std::size_t> (state.range (1));
    Matrix matrix (routes);
    if (matrix.list.count != routes)
    {
        state.SkipWithError ("wrong route count");
        return;
    }

    std::vector<brim::matrix::Router> routers (routerCount);
    for (auto& r : routers)
        r.prepare (*matrix.layout);
    routers[0].tracking = true;

    const int stride = matrix.pins.sourceCount();
    float sink = 0.0f;
    double worst = 0.0, total = 0.0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        for (auto& router : routers)
        {
            for (int i = 0; i < blockLength; ++i)
                router.evaluate (matrix.list, matrix.sources.data() + i * stride, 0.37f);
            sink += router.outputs[33];
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
        worst = std::max (worst, seconds);
        total += seconds;
        ++blocks;
        routers[0].resetTracking();
    }

    benchmark::DoNotOptimize (sink);
    const double mean = total / static_cast<double> (std::max<std::int64_t> (blocks, 1));
    state.counters["mean_us"] = 1.0e6 * mean;
    state.counters["worst_us"] = 1.0e6 * worst;
    state.counters["budget_%"] = 100.0 * mean / (blockLength / sampleRate);
}

// One rebuild of the list after a pin change (range(0) routes).
void rebuildRouteList (benchmark::State& state)
{
    Matrix matrix (static_cast<int> (state.range (0)));
    double worst = 0.0, total = 0.0;
    std::int64_t calls = 0;

    for (auto _ : state)
    {
        matrix.pins.version.fetch_add (1);
        const auto begin = std::chrono::steady_clock::now();
        brim::matrix::updateRouteList (matrix.list, matrix.pins);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
        worst = std::max (worst, seconds);
        total += seconds;
        ++calls;
        benchmark::DoNotOptimize (matrix.list.count);
    }

    state.counters["mean_us"] = 1.0e6 * total / static_cast<double> (std::max<std::int64_t> (calls, 1));
    state.counters["worst_us"] = 1.0e6 * worst;
}
}

BENCHMARK (evaluateBlock)->ArgsProduct ({ { 2, 30, 200 }, { 1, 17 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (rebuildRouteList)->Arg (2)->Arg (30)->Arg (200)->Unit (benchmark::kMicrosecond);
