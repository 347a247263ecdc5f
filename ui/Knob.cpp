/*
 * Takes over wheel handling only for Shift-wheel on an enabled knob, stepping the knob's
 * proportion of travel as one drag gesture; the tracker's changes repaint the knob.
 */
#include "ui/Knob.h"

#include <cmath>

namespace ui
{
Knob::Knob()
{
    tracker.onChange = [this] { repaint(); };
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // isEnabled also answers for every parent.
    if (! e.mods.isShiftDown() || ! isEnabled())
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    const auto time = e.eventTime.toMilliseconds();
    // A repeated timestamp is treated as the same event sent twice.
    if (time == lastWheelTime)
        return;
    lastWheelTime = time;

    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f || ! std::isfinite (delta))
        return;
    if (wheel.isReversed)
        delta = -delta;

    // From 0.5, one wheel unit gives 0.515; the result is clamped to 0..1.
    const auto position = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()) + delta * 0.015);

    ScopedDragNotification gesture (*this);
    setValue (proportionOfLengthToValue (position), juce::sendNotificationSync);
}
}
