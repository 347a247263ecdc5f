#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace ui
{
// A drop-down menu of a choice parameter, bound for its whole life. Item
// identifiers are the choice index + 1. An identifier the tree does not
// know leaves the menu unbound: it shows and moves but changes nothing.
class AttachedChoice : public juce::ComboBox
{
public:
    // One headed group of a sectioned menu; an empty heading adds no heading.
    struct Section
    {
        juce::String heading;
        juce::StringArray items;
    };

    // Every choice is an item, empty ones included.
    AttachedChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId,
                    const juce::StringArray& choices, const juce::String& tooltip);

    // Sections in order; the identifiers run on across them, and an empty item
    // is left out with its identifier skipped.
    AttachedChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId,
                    const std::vector<Section>& sections, const juce::String& tooltip);

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

private:
    void bind (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId, const juce::String& tooltip);
};
}
