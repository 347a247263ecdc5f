#include "brim/wavetable/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
