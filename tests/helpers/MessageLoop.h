#pragma once

#include <functional>

namespace testing_helpers
{
// Runs the JUCE message loop on the calling (message) thread for about the
// given time, so timers and posted messages get delivered. The build leaves
// modal loops off, which hides MessageManager::runDispatchLoopUntil; this is
// the same loop.
void runMessageLoopFor (int milliseconds);

// Runs the message loop until the condition holds or the time is up, and
// says whether it held: what a timer shows arrives late on a busy machine.
// What the tests wait for takes a tick or two of a timer, at most 0.1 s on a
// quiet machine; what never comes never does.
bool runMessageLoopUntil (const std::function<bool()>& condition, int maxMilliseconds = 5000);
}
