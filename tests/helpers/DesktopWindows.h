#pragma once

#include <gtest/gtest.h>

namespace juce
{
class Component;
}

namespace testing_helpers
{
// Makes the virtual X screen the tests run on fit for real desktop windows
// (alert windows, dialogs). Such a screen has no window manager, so the
// window-manager properties JUCE sets and reads on a new window do not exist
// yet and X ends the process; naming the properties once creates them. JUCE
// looks its properties up once, when it first opens the display, so this runs
// before JUCE starts. It also keeps X from ending the process over a window
// another test process has just closed (the tests share one screen). Harmless
// where a window manager runs or no X display is used.
void prepareDesktopWindows();

// True when JUCE has a screen to put windows on. Without one (no X server, or
// none reachable) a test that opens a window or an alert would crash the run.
bool hasDisplay();

// Whether the process `pid` shows a window titled `title` on the display:
// mapped, and marked with that process as JUCE marks its windows. False
// without a display.
bool showsWindow (long pid, const char* title);

// Asks that window to close, as a window manager's close button does; false
// when there is no such window.
bool closeWindow (long pid, const char* title);

// Has the display close the connection of the program that shows that
// window (XKillClient, as xkill does): to the program, the display has gone
// away. False when there is no such window.
bool cutOffFromDisplay (long pid, const char* title);

// Minimises the window of a component on the desktop, or restores it, as a
// window manager does (the screen the tests run on has none): unmapped and
// marked iconic, then marked normal and mapped again. False without a
// display or a window.
bool setMinimised (juce::Component& component, bool minimised);
}

// Skips the current test, saying why, when there is no display. Put it first
// in a test, or in a fixture's SetUp, before anything opens a window.
#define SKIP_WITHOUT_DISPLAY()                                                  \
    if (testing_helpers::hasDisplay()) {}                                       \
    else GTEST_SKIP() << "no display: this test opens windows; run it under an X server (xvfb-run)"
