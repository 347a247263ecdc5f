#pragma once

#include "orvane/WavetableSnapshot.h"
#include "ui/FramePacer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ui
{
// One oscillator's wavetable as a stack of single-cycle frames in false
// perspective (first frame in front), with the cycle playing now drawn
// brightly at its table position over a fading phosphor trail. The owner
// feeds it through `source`; dragging reports position changes through the
// callbacks and the owner decides what they change. Message thread only.
class WavetableView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    // The record the processor fills, kept on the instrument's floor.
    using Snapshot = orvane::WavetableSnapshot;

    // Fills the snapshot; `full` asks for frames and key too. Every call
    // refreshes at least cycle, position and title.
    using Source = std::function<void (Snapshot&, bool full)>;

    explicit WavetableView (Source source);
    ~WavetableView() override;

    // Pulls a snapshot, updates the images and repaints. Owners call it after
    // they change what is shown, to refresh without waiting for the timer.
    // `frames`: how many frame periods the trail fades by (the timer passes
    // those since its last frame, when painting could not keep up).
    void takeSnapshot (int frames = 1);

    // The path of one frame, or of the playing cycle, at a depth from 0
    // (front) to 1 (back); `closed` runs it down and back to close it.
    juce::Path cycle (const float* points, int count, float depth, bool closed) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    std::function<void()> onDragStart;
    std::function<void (float)> onDrag;
    std::function<void()> onDragEnd;
    std::function<void()> onReset;

    Source source;
    Snapshot snapshot;
    juce::Image framesImage, trailImage, backgroundImage;
    juce::int64 shownKey = -1;
    float gain = 1.0f;
    int fullTicks = 0;

    // The view's own dark screen colour, apart from the palette's.
    static constexpr juce::uint32 screen = 0xff050c08;

    static constexpr int frameMilliseconds = 33;
    FramePacer pacer { frameMilliseconds };

private:
    struct Geometry
    {
        float W, T, H, A, D;
    };

    Geometry geometry() const;
    bool screenLook() const;
    void redrawFrames();
    void hideBehind (juce::Graphics&, const juce::Path& closedPath) const;

    bool dragging = false;
    juce::Point<float> lastDragPoint;
};
} // namespace ui
