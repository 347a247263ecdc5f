#include "ui/panel/PanelAlerts.h"

namespace orvane
{
namespace
{
void showWindow (const Alert& alert)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (alert.question  ? juce::MessageBoxIconType::QuestionIcon
                                      : alert.warning ? juce::MessageBoxIconType::WarningIcon
                                                      : juce::MessageBoxIconType::InfoIcon)
                       .withTitle (alert.title)
                       .withMessage (alert.message)
                       .withAssociatedComponent (alert.attachedTo)
                       .withButton (alert.button.isNotEmpty() ? alert.button : juce::String ("OK"));

    if (alert.onAnswer == nullptr)
    {
        juce::AlertWindow::showAsync (options, nullptr);
        return;
    }

    auto answer = alert.onAnswer;
    juce::AlertWindow::showAsync (options.withButton ("Cancel"), [answer] (int result) { answer (result == 1); });
}
}

std::function<void (const Alert&)>& alertSink()
{
    static std::function<void (const Alert&)> sink = showWindow;
    return sink;
}

void showAlert (const Alert& alert)
{
    if (auto& sink = alertSink())
        sink (alert);
}
}
