#include "ui/WindowEventPump.h"

// JUCE's X11 declarations (the display, Xlib's functions as JUCE loads them)
// come with the X headers only when asked for before the module is included.
#if JUCE_LINUX || JUCE_BSD
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace ui
{
WindowEventPump::WindowEventPump (int everyMilliseconds)
{
    startTimer (everyMilliseconds);
}

WindowEventPump::~WindowEventPump()
{
    stopTimer();
}

int WindowEventPump::dispatchWaitingEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;

    auto* x = juce::X11Symbols::getInstance();
    int waiting = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        waiting = x->xEventsQueued (display, QueuedAlready);
    }

    // The loop's own callback for the connection: it dispatches every event
    // Xlib holds, and whatever has come in on the connection meanwhile.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    return waiting;
#else
    return 0;
#endif
}

void WindowEventPump::timerCallback()
{
    dispatchWaitingEvents();
}
} // namespace ui
