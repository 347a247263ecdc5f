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
    // refreshes at least cycle, position and title. The title names the
    // table: one that is not the title the snapshot holds (a preset, a table
    // chosen, automation between full snapshots) brings frames and key with
    // it, so that no picture shows one table's title over another's frames.
    using Source = std::function<void (Snapshot&, bool full)>;

    explicit WavetableView (Source source);
    ~WavetableView() override;

    // Pulls a snapshot and, when what it draws would change, updates the
    // images and repaints; says whether it did. `frames`: how many frame
    // periods the trail fades by (the timer passes those since its last
    // frame, when painting could not keep up). Nothing changes while the
    // snapshot is the one drawn and the trail has settled on it.
    bool takeSnapshot (int frames = 1);

    // What an owner calls after it changes what is shown (the oscillator, a
    // preset or a table loaded): a full snapshot now, frames and key too, so
    // the next picture shows the new table whole. A view that is not visible,
    // or has no size yet, takes it when it is next drawn instead.
    void refresh();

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

    // Frames of one unchanged cycle after which the trail has settled: the
    // strokes before them have faded below half a step of alpha
    // (255 x 0.7^18 = 0.4), and the glow of the cycle has built up to what
    // another stroke leaves as it is.
    static constexpr int settleFrames = 18;

private:
    struct Geometry
    {
        float W, T, H, A, D;
    };

    // The palette colours and styles the view draws with.
    struct Look
    {
        juce::uint32 phosphor = 0, background = 0, shadow = 0, highlight = 0, bezel = 0, text = 0;
        float screenGlow = 0.0f;
        int wavetableStyle = -1;
        bool vintage = false;

        bool operator== (const Look&) const;
        bool operator!= (const Look& other) const { return ! operator== (other); }
    };

    Geometry geometry() const;
    bool screenLook() const;
    bool pull (int frames, bool whole, bool askForPaint);
    void redrawFrames();
    void hideBehind (juce::Graphics&, const juce::Path& closedPath) const;
    static Look lookInUse();

    bool dragging = false;
    juce::Point<float> lastDragPoint;

    // The cycle pulled before the last one, to tell whether it moved.
    std::vector<float> previousCycle;
    Look drawnLook;
    // Single-period frames drawn in a row of one unchanged snapshot.
    int steadyFrames = 0;
    // The owner changed what the view shows while it was hidden: the next
    // picture pulls it whole first.
    bool stale = false;
};
} // namespace ui
