#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvane
{
// What the editor's wavetable display draws of one oscillator: the processor
// fills it on the message thread, the display only reads it.
struct WavetableSnapshot
{
    // frameCount × pointCount samples, frame after frame, in the table's
    // own scale (the view normalises them).
    std::vector<float> frames;
    int frameCount = 0;
    int pointCount = 0;
    // Changes whenever what `frames` shows changes.
    juce::int64 key = 0;
    // The cycle playing now, evenly sampled; may be empty.
    std::vector<float> cycle;
    // Table position of the playing cycle, 0 (first frame) to 1 (last).
    float position = 0.0f;
    juce::String title;
};
}
