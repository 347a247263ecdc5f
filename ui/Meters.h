#pragma once

#include "ui/FramePacer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace ui
{
// The stereo output meter: two vertical columns whose levels (0 to 1) the
// owner writes and then repaints. Gradient bars, or an LED ladder in the
// vintage theme. Levels outside 0 to 1 draw as their clamp, NaN as 0.
class PeakMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    PeakMeter() = default;

    void paint (juce::Graphics&) override;

    float left = 0.0f;
    float right = 0.0f;
};

// A horizontal input meter that polls a linear input peak (and optionally a
// second level shown as it is) every 33 ms, on a 60 dB scale with a falling
// hold, and says "no input" after two seconds without signal.
class LevelMeter : public juce::Component, public juce::Timer
{
public:
    LevelMeter (const std::atomic<float>* input, const std::atomic<float>* output = nullptr,
                juce::Colour outputColour = {});
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // One poll at the given millisecond counter; the timer passes
    // juce::Time::getMillisecondCounter(), which wraps.
    void tick (juce::uint32 nowMs);

    bool isSilent() const { return silent; }
    float heldLevel() const { return held; }

    // Polls that painting could not keep up with, or made while the meter
    // is off the screen, are skipped; the hold then falls for each of them
    // at the next paint.
    static constexpr int pollMilliseconds = 33;
    FramePacer pacer { pollMilliseconds };

private:
    void drawBar (juce::Graphics&, const juce::String& label, juce::Rectangle<float> area, juce::Colour colour, float value) const;

    const std::atomic<float>* input;
    const std::atomic<float>* output;
    juce::Colour outputColour;
    float held = 0.0f;
    juce::uint32 lastSignal = 0;
    bool silent = false;
    int pollsToFall = 1;
};
} // namespace ui
