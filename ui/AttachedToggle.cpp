/*
 * Sets the button's label, tooltip and on colour and makes clicks latch it. It then binds the
 * button to the parameter only when the tree has that identifier, leaving `attachment` null
 * otherwise.
 */
#include "ui/AttachedToggle.h"

namespace ui
{
AttachedToggle::AttachedToggle (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId,
                                const juce::String& buttonText, juce::Colour onColour, const juce::String& tooltip)
{
    setButtonText (buttonText);
    setClickingTogglesState (true);
    setTooltip (tooltip);
    setColour (juce::TextButton::buttonOnColourId, onColour);

    if (tree.getParameter (paramId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, paramId, *this);
}
}
