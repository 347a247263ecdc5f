#pragma once

#include "ui/Joystick.h"
#include "ui/LabelledKnob.h"
#include "ui/PhosphorScope.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace ui
{
// What the fifth knob of the perform view's knob row controls.
struct PerformFifthKnob
{
    juce::String parameterId, caption, tooltip, heading;
};

// The perform view: three framed panels with a large display (its owner's
// component, with a tempo strip under it when a painter is set), a large
// joystick and a row of four macro knobs and one fifth knob. Message thread
// only.
class PerformPage : public juce::Component
{
public:
    // The page owns `display`; without one it shows the scope instead.
    PerformPage (juce::AudioProcessorValueTreeState& tree, std::unique_ptr<juce::Component> display,
                 const juce::String& displayTitle, const PerformFifthKnob& fifth);
    ~PerformPage() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    // Draws the tempo readout into the strip; empty means no strip.
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> tempoPainter;
    juce::Rectangle<int> tempoStrip;

    PhosphorScope scope;
    std::unique_ptr<juce::Component> display;
    Joystick joystick;
    std::array<std::unique_ptr<LabelledKnob>, 4> macros;
    LabelledKnob fifthKnob;
    juce::Rectangle<int> displayPanel, joystickPanel, knobPanel;
    juce::String displayTitle;
    juce::String knobHeading;

    // The skirts of the macro knobs and of the fifth knob, from the palette.
    static juce::Colour macroSkirt();
    static juce::Colour fifthSkirt();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformPage)
};
} // namespace ui
