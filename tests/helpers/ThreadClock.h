#pragma once

#include "helpers/Sanitizers.h"

#include <ctime>

namespace testing_helpers
{
// The CPU time this thread has spent, in seconds. Unlike the wall clock it
// does not grow while a loaded machine runs other work, so a bound on it
// holds on a busy test runner.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// The thread's CPU seconds a call takes.
template <typename Fn>
double threadCpuSecondsOf (Fn&& fn)
{
    const auto start = threadCpuSeconds();
    fn();
    return threadCpuSeconds() - start;
}

// A bound on a call's CPU time, for the tests that catch work growing with
// the square of the input. Sanitizer builds run everything well over ten
// times slower, so there the bound is wider by as much; the growth those
// tests are there to catch takes hundreds of times longer still.
inline double cpuBound (double seconds)
{
    constexpr double slowdown = ORVANE_SANITIZED ? 30.0 : 1.0;
    return seconds * slowdown;
}
}
