/*
 * Routes every message box through one replaceable function object. That object starts out as a
 * wrapper around JUCE's asynchronous alert windows, and showAlert calls whatever it holds at the
 * time of the call.
 */
#include "ui/Alerts.h"

namespace ui
{
namespace
{
void showWithJuce (const Alert& alert)
{
    // An empty `done` passes no callback, so JUCE calls nothing when the box closes.
    auto* callback = alert.done ? juce::ModalCallbackFunction::create (alert.done) : nullptr;
    // Two or more buttons make an OK/Cancel box from the first two. Otherwise JUCE shows a
    // single-button box, and with no buttons `buttons[0]` gives JUCE's empty text for an
    // out-of-range index.
    if (alert.buttons.size() >= 2)
        juce::AlertWindow::showOkCancelBox (alert.icon, alert.title, alert.message, alert.buttons[0], alert.buttons[1],
                                            alert.associated, callback);
    else
        juce::AlertWindow::showMessageBoxAsync (alert.icon, alert.title, alert.message, alert.buttons[0], alert.associated,
                                                callback);
}
}

std::function<void (const Alert&)>& alertFunction()
{
    // The static is made on the first call; assigning through the returned reference changes what
    // every later showAlert uses.
    static std::function<void (const Alert&)> function = showWithJuce;
    return function;
}

void showAlert (const Alert& alert)
{
    // A cleared function drops the alert without showing anything.
    if (auto& function = alertFunction())
        function (alert);
}
}
