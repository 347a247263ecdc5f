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

    // One poll at the given millisecond counter (the timer passes
    // juce::Time::getMillisecondCounter(), which wraps): the hold falls for
    // the periods since it last fell, on the pacer's clock. It asks for a
    // paint only when the meter would draw differently, and says whether it
    // did.
    bool tick (juce::uint32 nowMs);

    bool isSilent() const { return silent; }
    float heldLevel() const { return held; }

    // Polls that painting could not keep up with, or made while the meter
    // is off the screen, are skipped; the hold falls for each of them at the
    // next poll, or at the next paint when that comes first.
    static constexpr int pollMilliseconds = 33;
    FramePacer pacer { pollMilliseconds };

private:
    // What a paint would draw: the length of each bar (lit segments, or
    // 1/256 pixels), -1 for none, and the "no input" text.
    struct Picture
    {
        int in = -1, out = -1;
        bool silent = false;

        bool operator== (const Picture& other) const { return in == other.in && out == other.out && silent == other.silent; }
    };

    void read (double now, juce::uint32 nowMs);
    void fall (double now);
    Picture picture() const;
    int drawnLength (float value) const;
    void drawBar (juce::Graphics&, const juce::String& label, juce::Rectangle<float> area, juce::Colour colour, float value) const;

    const std::atomic<float>* input;
    const std::atomic<float>* output;
    juce::Colour outputColour;
    float held = 0.0f;
    juce::uint32 lastSignal = 0;
    bool silent = false;
    // When the hold last fell, on the pacer's clock; whether a poll came
    // since the last paint, and ever.
    double heldAt = 0.0;
    bool polledSincePaint = false, everPolled = false;
    Picture painted;
};
} // namespace ui
