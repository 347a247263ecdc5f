#include "brim/wavetable/ParallelFor.h"

#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using brim::wavetable::detail::parallelFor;

TEST (ParallelFor, RunsEveryIndexOnceAndReturnsWhenAllAreDone)
{
    for (int count : { 0, 1, 3, 39, 256 })
    {
        std::vector<std::atomic<int>> runs (static_cast<std::size_t> (count));
        parallelFor (count, [&] (int i)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (i % 3 == 0 ? 200 : 0));
            ++runs[static_cast<std::size_t> (i)];
        });
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (runs[static_cast<std::size_t> (i)].load(), 1) << count << " tasks, index " << i;
    }
}

// A failing task stops the rest from starting and reaches the caller; nothing
// runs on after the call has returned.
TEST (ParallelFor, AFailureReachesTheCallerAfterEveryThreadHasStopped)
{
    std::atomic<int> started { 0 }, running { 0 };
    EXPECT_THROW (parallelFor (1000, [&] (int i)
                  {
                      ++started;
                      ++running;
                      std::this_thread::sleep_for (std::chrono::microseconds (100));
                      --running;
                      if (i == 5)
                          throw std::runtime_error ("task 5");
                  }),
                  std::runtime_error);

    EXPECT_EQ (running.load(), 0);
    const int afterReturn = started.load();
    EXPECT_LT (afterReturn, 1000);
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (started.load(), afterReturn);
}

// When memory runs out as the threads are made, those already started finish
// and the caller runs the rest: every index once, nothing thrown, no thread
// left behind. Each case lets a number of allocations through first: none
// (not even the list of threads), the list only (no thread at all), the list
// and one thread, the list and three.
TEST (ParallelFor, ThreadsThatCannotBeMadeLeaveTheRestToTheCaller)
{
    if (! testing_helpers::FailingNew::works())
        GTEST_SKIP() << "allocations cannot be made to fail in this build";

    constexpr int count = 64;
    for (std::size_t succeeding : { 0u, 1u, 2u, 4u })
    {
        std::vector<std::atomic<int>> runs (count);
        const std::function<void (int)> task = [&runs] (int i) { ++runs[static_cast<std::size_t> (i)]; };
        bool threw = false;
        {
            const testing_helpers::FailingNew failing (succeeding);
            try
            {
                parallelFor (count, task);
            }
            catch (...)
            {
                threw = true;
            }
        }
        EXPECT_FALSE (threw) << succeeding << " allocations let through";
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (runs[static_cast<std::size_t> (i)].load(), 1) << succeeding << " allocations let through, index " << i;
    }
}
