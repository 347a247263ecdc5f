#pragma once

namespace testing_helpers
{
// Makes the virtual X screen the tests run on fit for real desktop windows
// (alert windows, dialogs). Such a screen has no window manager, so the
// window-manager properties JUCE sets and reads on a new window do not exist
// yet and X ends the process; naming the properties once creates them. JUCE
// looks its properties up once, when it first opens the display, so this runs
// before JUCE starts. Harmless where a window manager runs or no X display
// is used.
void prepareDesktopWindows();
}
