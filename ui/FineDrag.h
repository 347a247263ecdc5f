#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// One mouse listener shared by all knobs: while Shift is held a drag covers a
// tenth of the range per pixel. Pressing or releasing Shift mid-drag restarts
// the drag where the mouse is, so the value never jumps. Applies to rotary
// sliders that are enabled (with all their parents). A knob registers it with
// addMouseListener (&fineDrag(), false).
class FineDrag : public juce::MouseListener
{
public:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::Slider* active = nullptr; // the slider being dragged, between down and up
    int savedSensitivity = 0;       // its own full-range drag distance
    bool fine = false;              // Shift was held when the distance was last set
    bool reanchoring = false;       // set while a drag is being restarted
};

// The shared listener, made on first use.
FineDrag& fineDrag();
}
