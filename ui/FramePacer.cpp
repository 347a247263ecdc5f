/*
 * Paces frames through the time-based take(), which refreshes the cached minimised state at most
 * every askWindowEvery ms and then either gives up the frame while off screen or applies the
 * paint-lag gates in the private take(). painted() records when, and how late, the awaited frame
 * reached the screen, and that lag holds back later ticks. takeNow() skips every gate but still
 * moves the point that periods are counted from.
 */
#include "ui/FramePacer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ui
{
FramePacer::FramePacer (double periodMilliseconds)
    : clock ([] { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count(); }),
      period (periodMilliseconds)
{
}

int FramePacer::periodsSince (double then, double now) const
{
    // A clock that went back, or no period, makes one frame.
    const double periods = period > 0.0 ? (now - then) / period : 1.0;
    // With a 33 ms period: 40 ms gives 1.21 periods, so 1; 66 ms gives 2.0, which is over 1.5, so
    // lround gives 2; 3000 ms gives 90.9, capped at 90; a negative gap gives 1.
    return periods >= static_cast<double> (mostFrames) ? mostFrames : periods > 1.5 ? static_cast<int> (std::lround (periods)) : 1;
}

int FramePacer::take (double now)
{
    int frames = 1;

    if (anyTaken)
    {
        // A paint is still awaited and the wait is shorter than longestWaitForPaint, so the tick
        // is skipped.
        if (waitingForPaint && now - takenAt < longestWaitForPaint)
            return 0;

        // Painting fell behind: the thread gets as long again to itself.
        if (! waitingForPaint && lag > period && now < paintedAt + lag)
            return 0;

        // The very first take skips both gates and stands for one period.
        frames = periodsSince (takenAt, now);
    }

    takenAt = now;
    anyTaken = true;
    waitingForPaint = true;
    return frames;
}

int FramePacer::take (double now, bool visible, const std::function<bool()>& windowIsMinimised)
{
    // The window is asked only while visible, so the callback never runs for a hidden animation.
    if (visible && (! windowAsked || ! (now - windowAskedAt < askWindowEvery)))
    {
        minimised = windowIsMinimised();
        windowAsked = true;
        windowAskedAt = now;
    }

    away = ! visible || minimised;
    if (away)
    {
        // Dropping the awaited paint here means a return to the screen is not held back by a paint
        // that never came.
        waitingForPaint = false;
        return 0;
    }
    return take (now);
}

int FramePacer::takeNow (double now)
{
    const int frames = anyTaken ? periodsSince (takenAt, now) : 1;
    takenAt = now;
    anyTaken = true;
    away = false;
    return frames;
}

bool FramePacer::fellBehind (double now) const
{
    return away || (anyTaken && now - takenAt >= longestWaitForPaint);
}

int FramePacer::take (const juce::Component& animation)
{
    bool visible = true;
    for (auto* c = &animation; c != nullptr && visible; c = c->getParentComponent())
        visible = c->isVisible();

    auto* peer = visible ? animation.getPeer() : nullptr;
    // visible is passed as peer != nullptr, and the lambda runs only when visible is true, so peer
    // is non-null whenever it is dereferenced.
    return take (clock(), peer != nullptr, [peer] { return peer->isMinimised(); });
}

void FramePacer::painted (double now)
{
    // A paint after the window was last found minimised clears windowAsked, so the next tick asks
    // the window again.
    if (minimised)
        windowAsked = false;

    if (! waitingForPaint)
        return;

    paintedAt = now;
    // Taken at 0 and painted at 80 with a 33 ms period gives lag 80, so ticks before 160 return 0;
    // lag is capped at 1000.
    lag = std::min (now - takenAt, longestWaitForPaint);
    waitingForPaint = false;
}
} // namespace ui
