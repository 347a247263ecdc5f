#pragma once

// Small drawing steps shared by the pin board's looks.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace ui::pinmatrix
{
// The colour with the given opacity, clamped to 0..1 (NaN as 0).
inline juce::Colour withAlpha (juce::Colour c, float alpha)
{
    return c.withAlpha (std::isfinite (alpha) ? std::clamp (alpha, 0.0f, 1.0f) : 0.0f);
}

inline void fillDisc (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    if (radius > 0.0f)
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
}

inline void strokeCircle (juce::Graphics& g, juce::Point<float> centre, float diameter, float thickness)
{
    if (diameter > 0.0f)
        g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre), thickness);
}

// An arc around the centre from `from` to `to`, in radians clockwise from
// 12 o'clock, with round ends.
inline void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    if (! (radius > 0.0f) || from == to || ! std::isfinite (to))
        return;
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
}
