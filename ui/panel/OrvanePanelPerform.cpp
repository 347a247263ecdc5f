// The perform view's wavetable display and the position drag shared by both
// wavetable views.
#include "ui/panel/OrvanePanelPerform.h"

#include "ui/panel/OrvanePanelControls.h"

#include <algorithm>

void orvane::panelcontrols::attachPositionDrag (ui::WavetableView& view, OrvaneProcessor& processor)
{
    // Looked up on every call: the oscillator in view may change between
    // (and, from the other view's keys, even during) drags.
    const auto parameter = [&processor]() -> juce::RangedAudioParameter*
    {
        const int viewed = std::clamp (processor.viewedOscillator.load(), 0, 2);
        return processor.parameters.getParameter ("osc" + juce::String (viewed + 1) + "position");
    };

    view.onDragStart = [parameter]
    {
        if (auto* p = parameter())
            p->beginChangeGesture();
    };
    view.onDrag = [parameter] (float change)
    {
        if (auto* p = parameter())
            p->setValueNotifyingHost (std::clamp (p->getValue() + change, 0.0f, 1.0f));
    };
    view.onDragEnd = [parameter]
    {
        if (auto* p = parameter())
            p->endChangeGesture();
    };
    view.onReset = [parameter]
    {
        if (auto* p = parameter())
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->getDefaultValue());
            p->endChangeGesture();
        }
    };
}

OrvanePanel::PerformWavetable::PerformWavetable (OrvaneProcessor& p)
    : processor (p),
      view ([&p] (ui::WavetableView::Snapshot& snapshot, bool full) { orvane::panelcontrols::fillOscillatorView (p, snapshot, full); })
{
    using namespace orvane::panelcontrols;

    view.setTooltip (oscillatorViewTooltip);
    attachPositionDrag (view, processor);
    addAndMakeVisible (view);

    for (int i = 0; i < static_cast<int> (buttons.size()); ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        const auto digit = juce::String (i + 1);
        button.setButtonText ("OSC " + digit);
        button.setClickingTogglesState (true);
        button.setRadioGroupId (radioGroup);
        button.setTooltip ("Show (and drag) oscillator " + digit);
        button.onClick = [this, i] { select (i); };
        addAndMakeVisible (button);
    }

    buttons[static_cast<size_t> (std::clamp (processor.viewedOscillator.load(), 0, 2))].setToggleState (
        true, juce::dontSendNotification);
}

OrvanePanel::PerformWavetable::~PerformWavetable() = default;

void OrvanePanel::PerformWavetable::select (int index)
{
    if (! buttons[static_cast<size_t> (index)].getToggleState())
        return;

    processor.viewedOscillator.store (index);
    processor.uiOscPage = index;
    view.refresh();
}

void OrvanePanel::PerformWavetable::resized()
{
    const int w = getWidth(), h = getHeight();

    // Three slots of up to 70 px in a row up to 210 px wide at the right
    // edge; each key leaves a 4 px gap on its left.
    const int r = std::min (h, 24);
    const int c = std::min (w, 210);
    const int s0 = std::min (w, 70);
    const int s1 = std::min (c - s0, 70);
    const int s2 = c - s0 - s1;
    const int x0 = w - c;

    const auto width = [] (int v) { return std::max (v, 0); };
    buttons[0].setBounds (x0 + 4, 0, width (s0 - 4), r);
    buttons[1].setBounds (x0 + s0 + 4, 0, width (s1 - 4), r);
    buttons[2].setBounds (x0 + s0 + s1 + 4, 0, width (std::min (s2 - 4, 66)), r);

    const int g = std::min (h - r, 6);
    view.setBounds (0, r + g, w, h - r - g);
}
