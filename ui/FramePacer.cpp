#include "ui/FramePacer.h"

#include <chrono>
#include <cmath>

namespace ui
{
FramePacer::FramePacer (double periodMilliseconds)
    : clock ([] { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count(); }),
      period (periodMilliseconds)
{
}

int FramePacer::take (double now)
{
    int frames = 1;

    if (anyTaken)
    {
        if (waitingForPaint && now - takenAt < longestWaitForPaint)
            return 0;

        // Painting fell behind: the thread gets as long again to itself.
        const double lag = paintedAt - takenAt;
        if (! waitingForPaint && lag > period && now < paintedAt + lag)
            return 0;

        // A clock that went back, or no period, makes one frame.
        const double periods = period > 0.0 ? (now - takenAt) / period : 1.0;
        frames = periods >= static_cast<double> (mostFrames) ? mostFrames : periods > 1.5 ? static_cast<int> (std::lround (periods)) : 1;
    }

    takenAt = now;
    anyTaken = true;
    waitingForPaint = true;
    return frames;
}

int FramePacer::take (const juce::Component& animation)
{
    for (auto* c = &animation; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return 0;

    auto* peer = animation.getPeer();
    if (peer == nullptr)
        return 0;

    const auto now = clock();
    if (! windowAsked || ! (now - windowAskedAt < askWindowEvery))
    {
        minimised = peer->isMinimised();
        windowAsked = true;
        windowAskedAt = now;
    }
    return minimised ? 0 : take (now);
}

void FramePacer::painted (double now)
{
    if (! waitingForPaint)
        return;

    paintedAt = now;
    waitingForPaint = false;
}
} // namespace ui
