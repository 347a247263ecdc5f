#pragma once

#include <functional>

namespace brim::wavetable::detail
{
// Runs task (i) for every i from 0 to count - 1, spread over the machine's
// cores, and returns when all of them are done: the calling thread takes a
// share and no thread outlives the call. Tasks are taken in index order, so
// put the longest first. When a task throws, the tasks not yet started are
// skipped and the first exception is rethrown here once every thread has
// stopped. Where no thread (or no more) can be started, for want of threads or
// of memory, the caller runs what the started ones do not.
void parallelFor (int count, const std::function<void (int)>& task);
}
