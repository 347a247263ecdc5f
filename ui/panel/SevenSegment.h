#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvane
{
// A run of slanted seven-segment digits centred in a 56 x 26 LCD window:
// digits 0 to 9 and "-" light their segments over ghosts of the unlit ones,
// "." is a dot in a narrow cell, anything else an empty cell.
struct SevenSegmentRun
{
    SevenSegmentRun (const juce::String& text, juce::Rectangle<float> window);

    // Segment 0 (a) to 6 (g) of the cell that starts at x = cell.
    juce::Line<float> segment (int index, float cell) const;

    // The segments character c lights, bit 0 = a up to bit 6 = g.
    static int segmentsOf (juce::juce_wchar c);

    // Ghosts in `lit` at 0.16 of its brightness, then the lit segments.
    void draw (juce::Graphics&, juce::Colour lit) const;

    juce::String text;
    float units = 0.0f;   // characters, "." counting 0.42
    float u = 0.0f;       // digit width
    float p = 0.0f;       // pitch from cell to cell
    float t = 0.0f;       // stroke
    float q = 0.0f;       // gap at each segment end
    float top = 0.0f, yTop = 0.0f, yBot = 0.0f, yMid = 0.0f;
    float start = 0.0f;   // left edge of the first cell

private:
    // A point moved right at the top and left at the bottom.
    juce::Point<float> slanted (float x, float y) const;
};
}
