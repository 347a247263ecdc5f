/*
 * Drives the platform queue by hand on the message thread. Each pass dispatches one pending
 * message, or sleeps 1 ms when none waits, until a deadline passes or a condition holds.
 */
#include "helpers/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own dispatcher of the platform queue (what runDispatchLoopUntil calls).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_helpers
{
void runMessageLoopFor (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto end = juce::Time::currentTimeMillis() + milliseconds;
    while (juce::Time::currentTimeMillis() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int maxMilliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto end = juce::Time::currentTimeMillis() + maxMilliseconds;
    // The condition is tested before the clock, so a condition that already holds returns true
    // even with a zero time.
    while (! condition())
    {
        if (juce::Time::currentTimeMillis() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}
}
