#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
// One asynchronous message box: a warning, a question or a notice with its
// title, text and buttons (none: a single default button). `done` receives
// the button's result: 1 for the first of two buttons, 0 for the second or
// when dismissed.
struct Alert
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
    juce::String title;
    juce::String message;
    juce::StringArray buttons;
    juce::Component* associated = nullptr;
    std::function<void (int result)> done;
};

// Every message box of the editor goes through this one function, so that
// tests can replace it and record what would have been shown. The default
// shows JUCE's asynchronous alert windows.
std::function<void (const Alert&)>& alertFunction();

// Shows the alert through alertFunction().
void showAlert (const Alert& alert);
}
