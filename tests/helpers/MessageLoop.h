#pragma once

namespace testing_helpers
{
// Runs the JUCE message loop on the calling (message) thread for about the
// given time, so timers and posted messages get delivered. The build leaves
// modal loops off, which hides MessageManager::runDispatchLoopUntil; this is
// the same loop.
void runMessageLoopFor (int milliseconds);
}
