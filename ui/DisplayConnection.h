#pragma once

#include <juce_core/juce_core.h>

namespace ui
{
// The connection to the window system's display, as the standalone
// application needs it before its window exists and after the display is
// gone.
//
// JUCE opens the X display named by $DISPLAY (":0.0" when that is empty)
// when the first window is made; where none opens (no variable, no server,
// a screen the server lacks) it goes on without one, and the standalone
// window reads a screen that is not there and crashes. When the connection
// breaks, Xlib calls JUCE's handler, which only asks the message loop to
// stop, and then ends the process itself, with exit(1), before the loop
// ever runs again: nothing is saved, nothing is said.

// The name JUCE opens the display by: $DISPLAY, or ":0.0" when it is empty
// or not set.
juce::String displayName();

// Whether a display of that name opens, with the screen it names. It is
// opened and closed again; without an X library, no.
bool displayOpens (const juce::String& name);

// From now on `lost` runs when the connection to the display breaks, in
// place of JUCE's own handler: once, on the thread whose call to Xlib found
// the break (the message thread, where every window call is made), which
// must not touch a window nor call Xlib. The process then ends at once with
// status 1, without the destructors of what is still alive (their windows
// went with the connection); another thread that finds the break meanwhile
// waits for that end. Without an X display, nothing.
void whenDisplayIsLost (void (*lost)());
} // namespace ui
