#pragma once

#include "ui/panel/OrvanePanel.h"

#include <array>

// The perform view's wavetable display: one oscillator's table at a time,
// chosen with the OSC 1 to OSC 3 keys above it. Which one is shown lives in
// the processor (viewedOscillator), so the edit view's display follows too.
class OrvanePanel::PerformWavetable : public juce::Component
{
public:
    explicit PerformWavetable (OrvaneProcessor& processor);
    ~PerformWavetable() override;

    // Shows oscillator `index` if its key is on, and remembers it as the
    // edit view's oscillator page.
    void select (int index);

    // The keys in a right-aligned row at the top, the view under them.
    void resized() override;

    OrvaneProcessor& processor;
    ui::WavetableView view;
    std::array<juce::TextButton, 3> buttons;

    static constexpr int radioGroup = 93;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformWavetable)
};
