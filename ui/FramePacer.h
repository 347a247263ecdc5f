#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
// Paces an animation that a timer drives to what painting keeps up with.
// The timer ticks at the animation's period as before; a tick takes a frame
// only once the last frame has been painted, and when that frame took longer
// than a period to reach the screen (the message thread is behind), not
// before as long again has passed since its paint, a second at most. Where
// painting keeps up, every tick takes a frame, as before; where it does not,
// frames are skipped and the message thread is left at least as long as the
// paint lagged to wait for, and answer, everything else.
//
// Only time on the screen counts as lag. A tick that finds the animation off
// the screen (hidden, or its window minimised) gives up the frame waiting
// for its paint: that paint would come only once the animation is back, and
// its lag would be the whole time away. Shown again, the animation takes a
// frame at its next tick.
//
// The animation also asks the window system whether its window is
// minimised (a round trip to the X server) at most every `askWindowEvery`
// ms, not at every tick: each round trip reads the window's waiting events
// into Xlib's queue, where JUCE's loop does not look (see WindowEventPump).
// A paint while the window was last found minimised says it is back (a
// restored window is repainted whole): the next tick asks again at once.
//
// A frame stands for however many periods have passed since the last one,
// so that fades and falls move with time rather than with frames.
//
// An animation at rest takes its frame, finds nothing that would draw
// differently and says so (`nothingToDraw`): no paint is awaited, and the
// next tick takes a frame again, so a change is drawn at the tick after it.
class FramePacer
{
public:
    explicit FramePacer (double periodMilliseconds);

    // Takes a frame now if one is due and `animation` is on the screen
    // (visible in a window on the desktop, as JUCE's components know, and
    // the window not minimised, which only the window system knows): how
    // many periods it stands for, at least 1. 0 while none is due, and then
    // nothing is taken.
    int take (const juce::Component& animation);

    // The animation has painted: the frame waiting for it is on screen. A
    // paint with no frame waiting (an uncovered window, a resize) changes
    // nothing.
    void painted() { painted (clock()); }

    // The frame just taken had nothing new to draw and asked for no paint.
    void nothingToDraw() { waitingForPaint = false; }

    // A frame the animation takes outside its ticks, because it must draw
    // now (its owner changed what it shows, or it is back on the screen):
    // how many periods it stands for, at least 1. The next tick counts its
    // periods from this one.
    int takeNow() { return takeNow (clock()); }

    // Whether the animation fell behind since its last frame: a tick found
    // it off the screen, or no frame was taken for `longestWaitForPaint`
    // (the message thread stalled). What it shows may have moved on.
    bool fellBehind() const { return fellBehind (clock()); }
    bool fellBehind (double now) const;

    // The same at a given time, for an animation that is `visible` (it and
    // its parents, in a window) or not, in a window that `windowIsMinimised`
    // tells about when it is asked.
    int take (double now, bool visible, const std::function<bool()>& windowIsMinimised);
    void painted (double now);
    int takeNow (double now);

    // Milliseconds on a steady clock; tests set a clock of their own.
    std::function<double()> clock;

    // A frame whose paint has not come after this long (its component is
    // covered, or the repaint was dropped) no longer holds the next one back;
    // a paint that comes later still (the message thread stalled) holds it
    // back for this long, as one that took this long.
    static constexpr double longestWaitForPaint = 1000.0;

    // The most periods one frame stands for: three seconds at 33 ms, by
    // which every fade is over.
    static constexpr int mostFrames = 90;

    static constexpr double askWindowEvery = 250.0;

    // How many periods a frame at `now` stands for after one at `then`: at
    // least 1, at most `mostFrames`.
    int periodsSince (double then, double now) const;

private:
    int take (double now);

    double period;
    double takenAt = 0.0, paintedAt = 0.0, lag = 0.0, windowAskedAt = 0.0;
    bool anyTaken = false, waitingForPaint = false, windowAsked = false, minimised = false, away = false;
};
} // namespace ui
