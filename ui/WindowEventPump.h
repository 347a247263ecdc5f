#pragma once

#include <juce_events/juce_events.h>

namespace ui
{
// Hands on to the windows the window system's events that Xlib has already
// read but JUCE's message loop has not dispatched.
//
// JUCE dispatches X events only when the message loop polls the display
// connection and finds it readable. Any call that waits for the X server's
// answer (JUCE's own mouse-position checks for tooltips and global mouse
// listeners, its focus checks, Component::isShowing()) first reads every
// event waiting on the connection into Xlib's own queue; the connection is
// then not readable, and those events wait until new ones happen to arrive
// while the loop polls. On a message thread kept busy that is never: a
// window's close, among them, was never taken. This looks into Xlib's queue
// (no round trip) every `everyMilliseconds` and dispatches what it holds.
class WindowEventPump final : private juce::Timer
{
public:
    explicit WindowEventPump (int everyMilliseconds = 50);
    ~WindowEventPump() override;

    // Dispatches the events waiting in Xlib's queue, if any; how many there
    // were. 0 without an X display.
    static int dispatchWaitingEvents();

private:
    void timerCallback() override;
};
} // namespace ui
