#pragma once

#include "ui/AttachedChoice.h"
#include "ui/LabelledKnob.h"
#include "ui/Meters.h"
#include "ui/pages/FamilyPage.h"

#include "brim/follower/Detector.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace ui
{
// The INPUTS page: three envelope-follower columns (which input, which
// sides, an optional band filter, gain, attack and release, and a meter of
// what the follower hears and gives) and the external input's column with
// its bus, sides, gain, meter and the page's instruction label.
class InputsPage : public FamilyPage
{
public:
    // One follower. Not a component: its controls are the page's children.
    struct Column
    {
        Column (juce::AudioProcessorValueTreeState& tree, int index, brim::follower::Detector& detector);

        int index;
        AttachedChoice bus, channels, filter;
        LabelledKnob freq, gain, attack, release;
        LevelMeter meter;

        const std::atomic<float>* filterValue = nullptr;
    };

    InputsPage (juce::AudioProcessorValueTreeState& tree, std::array<brim::follower::Detector, 3>& followers,
                const std::atomic<float>& extInputLevel, const juce::String& helpText);

    void update() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    std::vector<std::unique_ptr<Column>> columns;
    std::vector<juce::Rectangle<int>> columnAreas;
    AttachedChoice extBus, extChannels;
    LabelledKnob extGain;
    LevelMeter extMeter;
    juce::Label help;
    juce::Rectangle<int> extArea;
};
} // namespace ui
