#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ui
{
// A latching text button of an on/off parameter, lit in `onColour` when on.
// It is on exactly when the parameter is 0.5 or more; a click writes 1 or 0
// as one gesture. An identifier the tree does not know leaves it unbound.
class AttachedToggle : public juce::TextButton
{
public:
    AttachedToggle (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId, const juce::String& text,
                    juce::Colour onColour, const juce::String& tooltip);

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};
}
