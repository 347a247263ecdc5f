#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvane
{
// Something the panel tells or asks the player in an alert window.
struct Alert
{
    bool warning = true;                  // the warning icon, else the information icon
    juce::String title;
    juce::String message;
    juce::String button;                  // empty: the default button
    // The component the alert belongs to, if any: the window takes its look
    // and scale, opens centred on the instrument panel that holds it (on it,
    // when it is the panel or lies in none), and closes, declined, when it is
    // deleted. Without one the window opens over the active window.
    juce::Component* attachedTo = nullptr;

    // A question: the button above confirms, "Cancel" declines, and the
    // answer arrives here. Empty for a plain message.
    std::function<void (bool)> onAnswer;

    bool question = false;                // the question icon, whatever `warning` says
};

// Where the panel's alerts go: asynchronous alert windows, unless a test has
// put a recorder here. Message thread only.
std::function<void (const Alert&)>& alertSink();

// Shows the alert through the sink.
void showAlert (const Alert& alert);
}
