#pragma once

#include "ui/AttachedChoice.h"
#include "ui/LabelledKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace ui
{
// The FILTERS section of the edit view: each voice filter's type menu and
// four knobs on a row, then how the two combine, the filter character and
// the era. A switched-off filter's knobs are greyed; the section polls the
// two types every 100 ms for as long as it exists.
class FilterSection : public juce::Component, public juce::Timer
{
public:
    static constexpr int pollIntervalMs = 100;

    explicit FilterSection (juce::AudioProcessorValueTreeState& tree);
    ~FilterSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& parameters;
    std::array<std::unique_ptr<AttachedChoice>, 2> types;
    std::array<std::unique_ptr<LabelledKnob>, 2> cutoffs, resonances, drives, morphs;
    std::unique_ptr<AttachedChoice> routing;
    std::unique_ptr<LabelledKnob> balance, characterDrive, drift, age, era;
    juce::Rectangle<int> filter1Label, filter2Label, routingLabel;

private:
    std::array<const std::atomic<float>*, 2> typeValues {};
};
} // namespace ui
