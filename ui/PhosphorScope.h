#pragma once

#include "ui/FramePacer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ui
{
// A small oscilloscope in the style of a phosphor tube: a dark screen with a
// faint graticule on which each new trace glows over the fading ones before
// it. It pulls up to 1024 samples per tick from its source and scales them
// with an automatic gain that falls at once and rises slowly. Without a
// source its timer never runs. Message thread only.
class PhosphorScope : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    // Writes up to `capacity` samples and returns how many it wrote.
    using Source = std::function<int (float* samples, int capacity)>;

    static constexpr int capacity = 1024;

    explicit PhosphorScope (Source source = {});
    ~PhosphorScope() override;

    // One frame: fade the traces, pull samples, draw a new trace, repaint.
    // `frames`: how many frame periods the traces fade and the gain rises by
    // (the timer passes those since its last frame, when painting could not
    // keep up).
    void takeFrame (int frames = 1);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    Source source;
    juce::Image traceImage;
    std::vector<float> samples;
    float gain = 1.0f;
    bool autoGain = true;
    bool hadTrace = false;
    juce::String caption;

    static constexpr int frameMilliseconds = 33;
    FramePacer pacer { frameMilliseconds };
};
} // namespace ui
