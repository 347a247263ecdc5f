#pragma once

#include "ui/ModulationTracker.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// The rotary control of every parameter knob: a slider with a fine wheel step
// while Shift is held and a modulation tracker the look-and-feel draws as a
// ring. Fine dragging comes from the shared fineDrag() listener.
class Knob : public juce::Slider
{
public:
    Knob();

    // With Shift (and the knob enabled): 0.015 of the travel per wheel unit,
    // as one gesture; otherwise the slider's own wheel handling.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // Time (ms) of the last wheel event handled with Shift; a host that sends
    // one event twice moves the knob once.
    juce::int64 lastWheelTime = 0;

    ModulationTracker tracker;
};
}
