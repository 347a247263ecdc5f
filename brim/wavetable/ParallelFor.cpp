#include "brim/wavetable/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace brim::wavetable::detail
{
void parallelFor (int count, const std::function<void (int)>& task)
{
    if (count <= 0)
        return;

    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::exception_ptr firstError;
    std::mutex errorLock;

    auto work = [&]
    {
        for (int i = next++; i < count && ! failed.load (std::memory_order_relaxed); i = next++)
        {
            try
            {
                task (i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> hold (errorLock);
                if (firstError == nullptr)
                    firstError = std::current_exception();
                failed = true;
            }
        }
    };

    // A thread that cannot be made, for want of threads or of memory, ends
    // the making: those started and the caller share the rest. The room is
    // reserved first, so a failed making leaves the list as it was: every
    // thread in it has started and is joined below.
    const int helpers = std::min (count, static_cast<int> (std::thread::hardware_concurrency())) - 1;
    std::vector<std::thread> threads;
    try
    {
        threads.reserve (static_cast<std::size_t> (std::max (helpers, 0)));
        for (int t = 0; t < helpers; ++t)
            threads.emplace_back (work);
    }
    catch (const std::system_error&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }

    work();
    for (auto& thread : threads)
        thread.join();

    if (firstError != nullptr)
        std::rethrow_exception (firstError);
}
}
