#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui
{
// Lighting of knob caps, lit from the upper left.

// A colour brightened by a (each of red, green, blue c -> 255 - (255 - c) /
// (1 + a)) or darkened by a (c -> c / (1 + a)), truncated; alpha kept.
juce::Colour brightenedBy (juce::Colour colour, float amount);
juce::Colour darkenedBy (juce::Colour colour, float amount);

// Fills the disc with a linear gradient along the diagonal from
// centre - 0.7071 radius to centre + 0.7071 radius: brightened by `light` at
// the upper left and darkened by it at the lower right; a negative light
// swaps the ends, 0 fills flat.
void fillLitDisc (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float light);

// Strokes the rim arc from -2.2 to 0.25 radians (clockwise from twelve
// o'clock) 1 px wide with round ends in the palette's highlight at the
// opacity, clamped to 0..1.
void rimLight (juce::Graphics& g, juce::Point<float> centre, float radius, float alpha);
}
