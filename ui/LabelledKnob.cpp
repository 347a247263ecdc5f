/*
 * Builds a rotary knob with an optional uppercase caption above and a value box below, attached to
 * its parameter only when the tree has that ID. The knob is hooked into the shared fine-drag
 * listener and unhooked again in the destructor. resized() lays out the caption and knob and
 * reapplies the text-box style from showValueBox on every call.
 */
#include "ui/LabelledKnob.h"

#include "ui/FineDrag.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

namespace ui
{
namespace
{
constexpr int captionHeight = 13;
constexpr int valueBoxHeight = 14;
}

LabelledKnob::LabelledKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& id, const juce::String& caption,
                            const juce::String& tooltip)
    : paramId (id)
{
    const auto vintage = themeInUse == ThemeName::vintage;

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, valueBoxHeight);
    knob.setTooltip (tooltip);
    knob.setPopupDisplayEnabled (true, false, nullptr);
    knob.addMouseListener (&fineDrag(), false);
    if (vintage)
        knob.setColour (juce::TooltipWindow::textColourId, palette().lcdText);

    // For an unknown ID the knob is left unattached instead of failing.
    if (tree.getParameter (paramId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, paramId, knob);

    addAndMakeVisible (knob);

    captionLabel.setJustificationType (juce::Justification::centred);
    captionLabel.setFont (fonts::engraved (vintage ? 13.0f : 11.5f, false));
    captionLabel.setColour (juce::Label::textColourId, palette().textDim);
    captionLabel.setMinimumHorizontalScale (0.7f);
    captionLabel.setInterceptsMouseClicks (false, false);
    captionLabel.setText (caption.toUpperCase(), juce::dontSendNotification);
    captionLabel.setVisible (caption.isNotEmpty());

    // Layout runs first, so the caption's visibility, set from whether the caption is empty,
    // already decides whether it takes space.
    resized();
    addChildComponent (captionLabel);
}

LabelledKnob::~LabelledKnob()
{
    // A panel rebuilt in the middle of a drag must not leave the shared
    // listener pointing at this knob.
    auto& drag = fineDrag();
    // The shared listener's active pointer is cleared only if it points at this knob.
    if (drag.active == &knob)
        drag.active = nullptr;
    knob.removeMouseListener (&drag);
}

void LabelledKnob::resized()
{
    auto area = getLocalBounds();
    if (captionLabel.isVisible())
        captionLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), captionHeight)));

    knob.setBounds (area);
    // The value box is 4 px narrower than the component, and at least 20 px wide: a 10 px
    // component gets 20.
    knob.setTextBoxStyle (showValueBox ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false,
                          juce::jmax (getWidth(), 24) - 4, valueBoxHeight);
}
}
