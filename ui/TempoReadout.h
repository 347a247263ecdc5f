#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui
{
// What the last tempo readout drew, for whoever needs to know where it went
// and what it said (the perform page's strip, tests). Message thread only.
struct TempoReadoutRecord
{
    bool valid = false;
    juce::String digits;                 // the seven-segment number (LCD form only)
    juce::String label;                  // the label beside the LCD, or the whole line
    juce::Rectangle<float> lcdBounds;    // the LCD window (LCD form only)
    juce::Rectangle<int> labelBounds;    // where the label was drawn
    int generation = 0;                  // counted up when the perform strip's readout is repainted
};

// The one record of the process.
TempoReadoutRecord& tempoReadoutRecord();
}
