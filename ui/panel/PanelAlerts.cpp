#include "ui/panel/PanelAlerts.h"

#include "ui/InstrumentPanel.h"

#include <memory>

namespace orvane
{
namespace
{
// Closes an alert, as if it was declined, when the component it belongs to
// is deleted: its answer has nowhere to go then, and the box would be left
// over a window that no longer shows what it asks about.
class CloseWithOwner : private juce::ComponentListener
{
public:
    CloseWithOwner (juce::Component& ownerToWatch, juce::AlertWindow& windowToClose)
        : owner (&ownerToWatch), window (&windowToClose)
    {
        ownerToWatch.addComponentListener (this);
    }

    ~CloseWithOwner() override
    {
        if (auto* o = owner.getComponent())
            o->removeComponentListener (this);
    }

    CloseWithOwner (const CloseWithOwner&) = delete;
    CloseWithOwner& operator= (const CloseWithOwner&) = delete;

private:
    // Closed from the message loop rather than from inside the owner's
    // destructor, where the panel around it is being taken apart.
    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        owner = nullptr;
        juce::MessageManager::callAsync ([w = window]
                                         {
                                             if (auto* shown = w.getComponent())
                                                 shown->exitModalState (0);
                                         });
    }

    juce::Component::SafePointer<juce::Component> owner;
    juce::Component::SafePointer<juce::AlertWindow> window;
};

// What an alert opens centred on: the instrument panel holding the component
// it belongs to. Centred on a small strip at the panel's top edge, a box
// would reach up over the window's title and cover the strip it asks about.
juce::Component* placeOver (juce::Component* attached)
{
    if (attached == nullptr)
        return nullptr;
    if (auto* panel = attached->findParentComponentOfClass<ui::InstrumentPanel>())
        return panel;
    return attached;
}

void showWindow (const Alert& alert)
{
    const auto icon = alert.question  ? juce::MessageBoxIconType::QuestionIcon
                      : alert.warning ? juce::MessageBoxIconType::WarningIcon
                                      : juce::MessageBoxIconType::InfoIcon;
    const auto button = alert.button.isNotEmpty() ? alert.button : juce::String ("OK");
    const auto asks = alert.onAnswer != nullptr;

    // Made here rather than by AlertWindow::showAsync so that it can be placed
    // before it shows. It keeps the component it belongs to as JUCE's
    // associated component, whose look and scale it takes. As with showAsync,
    // the alert's own button answers 1 in a question and "Cancel" 0.
    auto* attached = alert.attachedTo;
    auto& looks = attached != nullptr ? attached->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    std::unique_ptr<juce::AlertWindow> window (looks.createAlertWindow (
        alert.title, alert.message, button, asks ? juce::String ("Cancel") : juce::String(), {}, icon, asks ? 2 : 1, attached));
    if (window == nullptr)
        return;

    if (auto* over = placeOver (attached))
        window->centreAroundComponent (over, window->getWidth(), window->getHeight());

    std::shared_ptr<CloseWithOwner> closer;
    if (attached != nullptr)
        closer = std::make_shared<CloseWithOwner> (*attached, *window);

    auto answer = alert.onAnswer;
    window->enterModalState (true, juce::ModalCallbackFunction::create ([answer, closer] (int result)
                                                                        {
                                                                            if (answer != nullptr)
                                                                                answer (result == 1);
                                                                        }),
                             true);
    window.release();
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
