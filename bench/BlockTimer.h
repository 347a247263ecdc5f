#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace bench
{
namespace detail
{
inline double threadMicroseconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e6 * static_cast<double> (t.tv_sec) + 1.0e-3 * static_cast<double> (t.tv_nsec);
}

// The mean, the 99.9th percentile and the worst of the blocks' times as
// shares of the budget, as counters named prefix + "mean_pct", "p999_pct", "worst_pct".
inline void reportShares (benchmark::State& state, std::vector<double> took, double budget, const std::string& prefix)
{
    std::sort (took.begin(), took.end());
    double sum = 0.0;
    for (const double t : took)
        sum += t;
    state.counters[prefix + "mean_pct"] = 100.0 * sum / static_cast<double> (took.size()) / budget;
    state.counters[prefix + "p999_pct"] = 100.0 * took[took.size() * 999 / 1000] / budget;
    state.counters[prefix + "worst_pct"] = 100.0 * took.back() / budget;
}
}

// Times every block of a benchmark loop: the benchmark's own time is the mean
// block; the counters give the worst block ("worst_us") and the 99.9th
// percentile ("p999_us"), which leaves out the rare pre-emptions of a shared
// machine that the worst block also catches.
//
// Given a block's real-time budget, also the mean, 99.9th percentile and
// worst block as shares of it, by the clock on the wall ("mean_pct",
// "p999_pct", "worst_pct") and by the thread's own CPU time ("thread_mean_pct",
// ...), which a loaded machine's pre-emptions leave out.
template <typename Block>
void timeBlocks (benchmark::State& state, Block&& block, std::size_t expectedBlocks = 5000, double budgetMicroseconds = 0.0)
{
    const bool shares = budgetMicroseconds > 0.0;
    std::vector<double> took, threadTook;
    took.reserve (expectedBlocks);
    if (shares)
        threadTook.reserve (expectedBlocks);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double threadStart = shares ? detail::threadMicroseconds() : 0.0;
        block();
        if (shares)
            threadTook.push_back (detail::threadMicroseconds() - threadStart);
        took.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }

    if (took.empty())
        return;
    if (shares)
    {
        detail::reportShares (state, took, budgetMicroseconds, "");
        detail::reportShares (state, threadTook, budgetMicroseconds, "thread_");
    }
    std::sort (took.begin(), took.end());
    state.counters["worst_us"] = took.back();
    state.counters["p999_us"] = took[took.size() * 999 / 1000];
}
}
