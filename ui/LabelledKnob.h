#pragma once

#include "ui/Knob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ui
{
// How every page shows a continuous parameter: a knob with its caption above
// in capitals and an editable value box below, bound to the parameter for its
// whole life (range, value text, typed values, default on double-click or
// Alt-click, one gesture per drag). An identifier the tree does not know
// leaves the knob unbound: it shows and moves but changes nothing.
class LabelledKnob : public juce::Component
{
public:
    LabelledKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId, const juce::String& caption,
                  const juce::String& tooltip);
    ~LabelledKnob() override;

    // Caption on top (13 px) when shown, the knob below; its value box
    // max(width, 24) - 4 wide and 14 high, or none without showValueBox.
    void resized() override;

    Knob knob;
    juce::Label captionLabel;
    juce::String paramId;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    bool showValueBox = true;
};
}
