#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace ui
{
// What the envelope display draws: the stages of one envelope in time order,
// where its release and its loop start, and the parameters its handles edit.
// A value type, compared field by field.
struct EnvelopeShape
{
    struct Stage
    {
        enum Kind
        {
            ramp = 0,     // moves to `level` over `time`
            flat = 1,     // keeps the level it starts at for `time`
            sustain = 2   // keeps the level it starts at; has no time
        };

        int kind = ramp;
        juce::String name;       // drawn under the stage ("A", "D", ...)
        juce::String timeText;   // drawn under the name
        float time = 0.0f;       // seconds
        float level = 0.0f;      // target of a ramp; flat and sustain stages restate the level they start at
        juce::RangedAudioParameter* timeParameter = nullptr;    // edited by the stage-end handle
        juce::RangedAudioParameter* levelParameter = nullptr;   // edited by the sustain handle
        std::optional<float> bend;                              // without it the shape's curve applies
        juce::RangedAudioParameter* bendParameter = nullptr;    // edited by the bend diamond

        bool operator== (const Stage&) const = default;
    };

    std::vector<Stage> stages;
    int releaseStart = -1;       // first release stage; -1 for none
    int loopStart = -1;          // first looped stage; -1 for none
    float startLevel = 0.0f;     // where the first stage starts, 0..1
    float curve = 0.0f;          // bend of every ramp without one of its own
    bool releaseDashed = false;  // the release may start anywhere: dashed, unfilled, from full level

    bool operator== (const EnvelopeShape&) const = default;
};

// Where the newest note is in its envelope.
struct EnvelopePlayhead
{
    double sinceStart = 0.0;     // seconds since the note started
    double sinceRelease = -1.0;  // seconds since its release; negative while held
    float level = 0.0f;          // the envelope's output, 0..1
};

// One envelope drawn as a sequence of stages, with handles that edit stage
// times, the sustain level and the attack bend, and a dot with a short trail
// where the newest note is. It knows no envelope by itself: its owner hands
// it the shape and the play position through two callbacks. Message thread.
class EnvelopeDisplay : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::Timer
{
public:
    // One drawn stage.
    struct Segment
    {
        int stage = 0;
        float x0 = 0.0f, x1 = 0.0f;
        float level0 = 0.0f, level1 = 0.0f;
        bool release = false;
        bool repeat = false;   // the second drawing of a looped stage
    };

    struct Handle
    {
        float x = 0.0f, y = 0.0f;
        juce::RangedAudioParameter* parameter = nullptr;
        bool vertical = false;   // dragged up and down (sustain, bend); else sideways (a stage's end)
        bool bend = false;       // a bend diamond
    };

    // The plot's place in the component, shared by layout, painting, the
    // playhead and dragging.
    struct Plot
    {
        float top = 0.0f, height = 0.0f, left = 0.0f, width = 0.0f;
        float yOf (float level) const noexcept { return top + height * (1.0f - level); }
        float bottom() const noexcept { return top + height; }
    };

    static constexpr int trailLength = 10;

    EnvelopeDisplay();
    ~EnvelopeDisplay() override;

    std::function<EnvelopeShape()> shapeSource;
    std::function<std::optional<EnvelopePlayhead>()> playheadSource;

    void setLineColour (juce::Colour colour);
    juce::Colour getLineColour() const noexcept { return lineColour; }
    void setShowStageNames (bool show);
    void setShowStageTimes (bool show);
    void setEditable (bool canEdit);
    bool isEditable() const noexcept { return editable; }

    // Pulls the shape and the playhead; the timer's callback.
    void update();

    // Rebuilds the segments and handles from the shape and the size.
    void layOut();

    // The point at fraction t (0..1) along a segment.
    juce::Point<float> pointAt (const Segment& segment, float t) const;

    Plot plot() const;

    const EnvelopeShape& getShape() const noexcept { return shape; }
    const std::vector<Segment>& getSegments() const noexcept { return segments; }
    const std::vector<Handle>& getHandles() const noexcept { return handles; }
    float getReleaseX() const noexcept { return releaseX; }
    const std::optional<EnvelopePlayhead>& getPlayhead() const noexcept { return playhead; }
    int getTrailCount() const noexcept { return trailCount; }
    juce::Point<float> getTrailPoint (int index) const noexcept { return trail[static_cast<std::size_t> (index)]; }
    int getHoverHandle() const noexcept { return hoverHandle; }
    int getDragHandle() const noexcept { return dragHandle; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;

private:
    bool isShownBelowWindow() const;
    void takePlayhead (const EnvelopePlayhead& head);
    int nearestHandle (juce::Point<float> position) const;
    void hoverAt (juce::Point<float> position);
    float fraction (const Segment& segment, float t) const;
    float nameRowReserve() const;
    void paintStageNames (juce::Graphics& g, const Plot& p, bool vintage) const;
    void paintHandles (juce::Graphics& g) const;
    void paintValueBox (juce::Graphics& g, float w, float h, bool vintage) const;
    void drawValueLcd (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, const juce::Font& font) const;

    EnvelopeShape shape;
    std::vector<Segment> segments;
    std::vector<Handle> handles;
    bool editable = false;
    bool hovering = false;
    int hoverHandle = -1, dragHandle = -1;
    float dragStartValue = 0.0f;
    juce::Point<float> dragStartPosition;
    bool dragFine = false;
    Handle dragged;   // the handle as it was when the drag began (the list is rebuilt as the shape follows)
    float releaseX = -1.0f;
    juce::Colour lineColour { 176, 124, 216 };
    bool showStageNames = false;
    bool showStageTimes = true;
    std::optional<EnvelopePlayhead> playhead;
    std::array<juce::Point<float>, trailLength> trail {};
    int trailCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeDisplay)
};
}
