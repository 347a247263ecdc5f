#include "ui/DisplayConnection.h"

// JUCE's X11 declarations (the display, Xlib's functions as JUCE loads them)
// come with the X headers only when asked for before the module is included.
#if JUCE_LINUX || JUCE_BSD
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "brim/files/Environment.h"

#include <atomic>

#include <unistd.h>

namespace ui
{
juce::String displayName()
{
    // As JUCE reads it; a variable that is no text was taken out of the
    // environment as the program started.
    const auto name = brim::files::environmentText ("DISPLAY").value_or (juce::String());
    return name.isEmpty() ? juce::String (":0.0") : name;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
void (*whenLost)() = nullptr;
std::atomic<bool> lost { false };

int connectionBroken (::Display*)
{
    if (! lost.exchange (true))
    {
        if (whenLost != nullptr)
            whenLost();
        ::_exit (1);
    }
    for (;;)
        ::pause();
}
}

bool displayOpens (const juce::String& name)
{
    auto* x = juce::X11Symbols::getInstance();
    if (! x->loadAllSymbols())
        return false;
    // Xlib refuses a screen number the server does not have.
    auto* display = x->xOpenDisplay (name.toRawUTF8());
    if (display == nullptr)
        return false;
    x->xCloseDisplay (display);
    return true;
}

void whenDisplayIsLost (void (*handler)())
{
    // JUCE sets its own handler as it first opens the display: after that.
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return;
    whenLost = handler;
    juce::X11Symbols::getInstance()->xSetIOErrorHandler (connectionBroken);
}
#else
bool displayOpens (const juce::String&)
{
    return true;
}

void whenDisplayIsLost (void (*)()) {}
#endif
} // namespace ui
