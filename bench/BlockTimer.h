#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench
{
// Times every block of a benchmark loop: the benchmark's own time is the mean
// block; the counters give the worst block ("worst_us") and the 99.9th
// percentile ("p999_us"), which leaves out the rare pre-emptions of a shared
// machine that the worst block also catches. Given a block's real-time
// budget, also the mean, 99.9th percentile and worst block as shares of it
// ("cpu_pct", "p999_pct", "worst_pct").
template <typename Block>
void timeBlocks (benchmark::State& state, Block&& block, std::size_t expectedBlocks = 5000, double budgetMicroseconds = 0.0)
{
    std::vector<double> took;
    took.reserve (expectedBlocks);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        block();
        took.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }

    if (took.empty())
        return;
    std::sort (took.begin(), took.end());
    state.counters["worst_us"] = took.back();
    state.counters["p999_us"] = took[took.size() * 999 / 1000];
    if (budgetMicroseconds > 0.0)
    {
        double sum = 0.0;
        for (const double t : took)
            sum += t;
        state.counters["cpu_pct"] = 100.0 * sum / static_cast<double> (took.size()) / budgetMicroseconds;
        state.counters["p999_pct"] = 100.0 * took[took.size() * 999 / 1000] / budgetMicroseconds;
        state.counters["worst_pct"] = 100.0 * took.back() / budgetMicroseconds;
    }
}
}
