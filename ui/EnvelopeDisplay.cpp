/*
 * Draws an envelope, taken from shapeSource, with a moving playhead from playheadSource and, when
 * editable, handles that set host parameters. layOut turns the stages into segments: the stages
 * before releaseStart, a second copy of the loop, then the release stages, with widths weighted by
 * the square root of their times. It also places the handles. A timer calls update every 33 ms
 * while this component and all its ancestors are visible; a changed shape is laid out and
 * repainted, and the playhead is mapped onto the segments, leaving a fading trail. Mouse edits
 * write normalised parameter values and call update at once so the drawn shape follows. paint
 * layers the screen, guides, both lines, loop arrow, names, handles, value box and playhead.
 */
#include "ui/EnvelopeDisplay.h"

#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace ui
{
namespace
{
bool isVintage() { return themeInUse == ThemeName::vintage; }

using Stage = EnvelopeShape::Stage;

constexpr float plotLeft = 5.0f;
constexpr float plotMargin = 4.0f;       // above and below the plot
constexpr float loopBandHeight = 6.0f;
// Below 30 pixels of height neither the loop band nor its arrow is drawn.
constexpr int smallestHeightWithLoopBand = 30;
// A bend handle appears only on a segment at least this wide.
constexpr float smallestBendSegment = 18.0f;
// A press or hover farther than 9 pixels from every handle picks none.
constexpr float handleReach = 9.0f;
constexpr float trailStep = 0.25f;       // a dot that moved less is not redrawn
// Roughly 30 updates a second.
constexpr int frameMs = 33;

// A bend steeper than this gains nothing visible and would overflow the
// exponentials.
constexpr float steepestBend = 50.0f;

// A stage time as a width weight: a time that is no number, or none at all,
// weighs nothing.
float weightOf (float time)
{
    // Example: a time of 4 weighs 2 and a time of 0.25 weighs 0.5, so a stage 16 times longer is
    // drawn only 4 times wider.
    return std::isfinite (time) && time > 0.0f ? std::sqrt (time) : 0.0f;
}

// Each colour channel c becomes 255 - (255 - c) / (1 + amount); alpha stays.
juce::Colour brightened (juce::Colour colour, float amount)
{
    const auto towardsWhite = [amount] (juce::uint8 c)
    {
        // Example: amount 0.5 turns a channel of 100 into 255 - 155 / 1.5, about 152.
        return static_cast<juce::uint8> (juce::roundToInt (255.0f - (255.0f - static_cast<float> (c)) / (1.0f + amount)));
    };
    return juce::Colour (towardsWhite (colour.getRed()), towardsWhite (colour.getGreen()), towardsWhite (colour.getBlue()), colour.getAlpha());
}

float unitClamp (float v)
{
    return v > 0.0f ? std::min (v, 1.0f) : 0.0f;   // NaN reads as 0
}

// Fraction of a ramp's level change reached at t for a bend k: a fast start
// for k > 0.
float fastStart (float k, float t)
{
    // Normalised to run from 0 at t = 0 to 1 at t = 1; for k = 4, t = 0.5 gives about 0.88.
    return (1.0f - std::exp (-k * t)) / (1.0f - std::exp (-k));
}

float slowStart (float k, float t)
{
    // The mirror of fastStart: for k = 4, t = 0.5 gives about 0.12, a slow start with a fast
    // finish.
    return (std::exp (k * t) - 1.0f) / (std::exp (k) - 1.0f);
}
}

EnvelopeDisplay::EnvelopeDisplay()
{
    // Clicks pass through until setEditable turns them on.
    setInterceptsMouseClicks (false, false);
}

EnvelopeDisplay::~EnvelopeDisplay()
{
    // Stops the polling so no callback runs on a destroyed display.
    stopTimer();
}

void EnvelopeDisplay::setLineColour (juce::Colour colour)
{
    if (colour == lineColour)
        return;
    lineColour = colour;
    repaint();
}

void EnvelopeDisplay::setShowStageNames (bool show)
{
    showStageNames = show;
    // The name row changes the plot height, so the segments and handles are placed again.
    layOut();
    repaint();
}

void EnvelopeDisplay::setShowStageTimes (bool show)
{
    showStageTimes = show;
    layOut();
    repaint();
}

void EnvelopeDisplay::setEditable (bool canEdit)
{
    editable = canEdit;
    setInterceptsMouseClicks (canEdit, false);
    repaint();
}

//==============================================================================
float EnvelopeDisplay::nameRowReserve() const
{
    // Vintage with times reserves room for a time row under a 15-pixel name row.
    return isVintage() && showStageTimes ? 26.0f : 18.0f;
}

EnvelopeDisplay::Plot EnvelopeDisplay::plot() const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = getHeight();
    const auto inner = std::max (static_cast<float> (h) - 2.0f * plotMargin, 0.0f);
    // The loop band exists only for a looping shape and tall enough display, and never takes more
    // than the inner height.
    const auto loopBand = shape.loopStart >= 0 && h >= smallestHeightWithLoopBand ? std::min (inner, loopBandHeight) : 0.0f;

    Plot p;
    p.top = plotMargin + loopBand;
    p.height = inner - loopBand;
    if (showStageNames)
        p.height -= std::min (nameRowReserve(), p.height);
    p.left = plotLeft;
    p.width = std::max (w - 2.0f * plotLeft, 0.0f);
    return p;
}

void EnvelopeDisplay::layOut()
{
    segments.clear();
    handles.clear();
    releaseX = -1.0f;

    const auto& stages = shape.stages;
    const auto count = static_cast<int> (stages.size());
    if (count == 0)
        return;

    // r is the first release stage; a negative releaseStart means every stage is held.
    const int r = shape.releaseStart < 0 ? count : std::min (shape.releaseStart, count);

    struct Drawn
    {
        int stage;
        bool release, repeat;
    };
    std::vector<Drawn> drawn;
    for (int i = 0; i < r; ++i)
        drawn.push_back ({ i, false, false });
    // The loop is drawn twice, the second time as a repeat; a loopStart at or past r draws no
    // repeat.
    if (shape.loopStart >= 0 && shape.loopStart < r)
        for (int i = shape.loopStart; i < r; ++i)
            drawn.push_back ({ i, false, true });
    for (int i = r; i < count; ++i)
        drawn.push_back ({ i, true, false });

    // Widths follow the square root of the times, so short stages stay
    // visible beside long ones; a sustain, which has no time, takes a share
    // of the rest.
    const auto isSustain = [&] (const Drawn& d) { return stages[static_cast<std::size_t> (d.stage)].kind == Stage::sustain; };
    float timed = 0.0f;
    for (const auto& d : drawn)
        if (! isSustain (d))
            timed += weightOf (stages[static_cast<std::size_t> (d.stage)].time);
    // A sustain weighs 30 % of all timed weight, at least 0.35: timed weight 3 gives each sustain
    // 0.9.
    const auto sustainWeight = std::max (0.3f * timed, 0.35f);
    float sum = timed;
    for (const auto& d : drawn)
        if (isSustain (d))
            sum += sustainWeight;
    // With no weight at all the sum is 1, avoiding a division by zero; every segment then has zero
    // width.
    if (sum <= 0.0f)
        sum = 1.0f;

    // A level that is no number would put NaN into every path drawn from it.
    const auto finiteLevel = [] (float v) { return std::isfinite (v) ? v : 0.0f; };

    const auto p = plot();
    float x = p.left;
    float level = finiteLevel (shape.startLevel);
    for (const auto& d : drawn)
    {
        const auto& stage = stages[static_cast<std::size_t> (d.stage)];
        if (d.release && releaseX < 0.0f)
        {
            releaseX = x;
            // A dashed release is drawn from full level rather than from where the held line ends.
            if (shape.releaseDashed)
                level = 1.0f;
        }

        Segment segment;
        segment.stage = d.stage;
        segment.release = d.release;
        segment.repeat = d.repeat;
        segment.x0 = x;
        segment.x1 = x + p.width * (isSustain (d) ? sustainWeight : weightOf (stage.time)) / sum;
        segment.level0 = level;
        // Only ramps move to a new level; other stages hold the level they start with.
        segment.level1 = stage.kind == Stage::ramp ? finiteLevel (stage.level) : level;
        segments.push_back (segment);

        x = segment.x1;
        level = segment.level1;
    }

    // Handles sit on first-pass segments only, so no parameter gets a second handle on the repeat.
    for (const auto& segment : segments)
    {
        if (segment.repeat)
            continue;

        const auto& stage = stages[static_cast<std::size_t> (segment.stage)];
        if (stage.kind == Stage::sustain)
        {
            // A sustain's level handle sits mid-segment and drags vertically; a timed stage's
            // handle sits at its end and drags sideways.
            if (stage.levelParameter != nullptr)
            {
                const auto at = pointAt (segment, 0.5f);
                handles.push_back ({ at.x, at.y, stage.levelParameter, true, false });
            }
        }
        else if (stage.timeParameter != nullptr)
        {
            const auto at = pointAt (segment, 1.0f);
            handles.push_back ({ at.x, at.y, stage.timeParameter, false, false });
        }

        // The bend handle sits at the segment's midpoint on the curve.
        if (stage.bendParameter != nullptr && segment.x1 - segment.x0 >= smallestBendSegment)
        {
            const auto at = pointAt (segment, 0.5f);
            handles.push_back ({ at.x, at.y, stage.bendParameter, true, true });
        }
    }
}

float EnvelopeDisplay::fraction (const Segment& segment, float t) const
{
    const auto& stage = shape.stages[static_cast<std::size_t> (segment.stage)];

    if (stage.bend.has_value())
    {
        const auto b = *stage.bend;
        // Example: a bend of 0.5 gives k = 3 and a fast start, about 0.82 of the change at
        // mid-ramp; -0.5 gives the slow start.
        const auto k = std::min (6.0f * std::abs (b), steepestBend);
        // A zero or NaN steepness draws the ramp straight.
        if (! (k > 0.0f))
            return t;
        return b > 0.0f ? fastStart (k, t) : slowStart (k, t);
    }

    // Without a stage bend, the shape's curve steepens falls twice as much as rises, always
    // starting fast: curve 0.5 gives k = 2 rising and 4 falling.
    const auto k = std::min (shape.curve * (segment.level1 > segment.level0 ? 4.0f : 8.0f), steepestBend);
    if (! (k > 0.0f))
        return t;
    return fastStart (k, t);
}

juce::Point<float> EnvelopeDisplay::pointAt (const Segment& segment, float t) const
{
    const auto x = segment.x0 + t * (segment.x1 - segment.x0);
    auto level = segment.level0;
    // Non-ramp stages stay flat at their starting level.
    if (shape.stages[static_cast<std::size_t> (segment.stage)].kind == Stage::ramp)
        level = segment.level0 + (segment.level1 - segment.level0) * fraction (segment, t);
    return { x, plot().yOf (level) };
}

//==============================================================================
bool EnvelopeDisplay::isShownBelowWindow() const
{
    // Climbs to the window; a hidden ancestor such as an inactive tab makes the display count as
    // hidden and skips the update.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (c->isOnDesktop())
            break;
    }
    return true;
}

void EnvelopeDisplay::update()
{
    if (! isShownBelowWindow())
        return;

    if (shapeSource)
    {
        auto next = shapeSource();
        // Comparing avoids laying out and repainting an unchanged shape on every tick.
        if (! (next == shape))
        {
            shape = std::move (next);
            layOut();
            repaint();
        }
    }

    const auto next = playheadSource ? playheadSource() : std::optional<EnvelopePlayhead>();
    if (! next.has_value())
    {
        // Losing the playhead clears the trail once and repaints.
        if (playhead.has_value())
        {
            playhead.reset();
            trailCount = 0;
            repaint();
        }
        return;
    }

    playhead = next;
    // Mapping the playhead needs segments to place it on.
    if (! segments.empty())
        takePlayhead (*next);
}

void EnvelopeDisplay::takePlayhead (const EnvelopePlayhead& head)
{
    const auto p = plot();
    // The dot's height comes from the reported level, clamped to 0..1, not from the drawn curve.
    const auto y = p.top + p.height - unitClamp (head.level) * p.height;

    const auto& stages = shape.stages;
    const auto count = static_cast<int> (stages.size());
    const int r = shape.releaseStart < 0 ? count : std::min (shape.releaseStart, count);
    // A released note is walked along the release only when release segments exist; otherwise it
    // keeps walking the held part.
    const bool hasRelease = std::any_of (segments.begin(), segments.end(), [] (const Segment& s) { return s.release; });

    // Released notes walk the release; held ones the rest, where a loop
    // folds the time back into its first pass and odd passes are shown on
    // the repeated copy.
    const bool released = head.sinceRelease >= 0.0 && hasRelease;
    double t = released ? head.sinceRelease : head.sinceStart;
    const bool loops = ! released && shape.loopStart >= 0 && shape.loopStart < r;
    bool oddPass = false;
    if (loops)
    {
        double pre = 0.0, loopLength = 0.0;
        for (int i = 0; i < r; ++i)
            (i < shape.loopStart ? pre : loopLength) += static_cast<double> (stages[static_cast<std::size_t> (i)].time);

        if (t > pre && loopLength > 0.0)
        {
            // Example: pre 1, loop 2 and t 6 give 2 whole passes, even, so the first copy, and t
            // folds to 1 + 1 = 2; t 4 gives one pass and the repeat copy.
            const auto passes = std::floor ((t - pre) / loopLength);
            oddPass = std::fmod (passes, 2.0) == 1.0;
            t = pre + std::fmod (t - pre, loopLength);
        }
    }

    std::optional<float> x;
    for (const auto& segment : segments)
    {
        // Only segments of the part being walked count.
        if (segment.release != released)
            continue;
        // Within the loop, only the copy matching the pass parity is used.
        if (loops && segment.stage >= shape.loopStart && segment.repeat != oddPass)
            continue;

        const auto& stage = stages[static_cast<std::size_t> (segment.stage)];
        double f;
        if (stage.kind == Stage::sustain)
        {
            // Held on a sustain the dot creeps towards 90 % of it and stays.
            f = (1.0 - std::exp (-std::max (t, 0.0) / 1.5)) * 0.9;
        }
        else if (t <= static_cast<double> (stage.time))
        {
            // A zero-time stage puts the dot at its end.
            f = stage.time > 0.0f ? t / static_cast<double> (stage.time) : 1.0;
        }
        else
        {
            // Past this stage: its time is used up and the walk moves on to the next segment.
            t -= static_cast<double> (stage.time);
            continue;
        }

        x = segment.x0 + static_cast<float> (std::clamp (f, 0.0, 1.0)) * (segment.x1 - segment.x0);
        break;
    }

    // Time beyond every stage leaves the dot at the end of the last segment of that part.
    if (! x.has_value())
    {
        const auto last = std::find_if (segments.rbegin(), segments.rend(), [released] (const Segment& s) { return s.release == released; });
        x = last != segments.rend() ? last->x1 : segments.back().x1;
    }

    const juce::Point<float> point { *x, y };
    if (! std::isfinite (point.x) || ! std::isfinite (point.y))
        return;

    // A move of 0.25 pixels or less is skipped, saving a repaint.
    if (trailCount > 0 && point.getDistanceFrom (trail[0]) <= trailStep)
        return;

    // The trail is a fixed array, newest first; the oldest point drops off the end.
    std::move_backward (trail.begin(), trail.end() - 1, trail.end());
    trail[0] = point;
    trailCount = std::min (trailCount + 1, trailLength);
    repaint();
}

//==============================================================================
void EnvelopeDisplay::resized()
{
    layOut();
}

void EnvelopeDisplay::visibilityChanged()
{
    if (isVisible())
    {
        // Updates at once so a shown display is current before the first tick.
        update();
        startTimer (frameMs);
    }
    else
    {
        stopTimer();
    }
}

void EnvelopeDisplay::timerCallback()
{
    update();
}

//==============================================================================
int EnvelopeDisplay::nearestHandle (juce::Point<float> position) const
{
    int nearest = -1;
    // Starting at the reach makes anything beyond 9 pixels miss; on a tie the earlier handle wins.
    float best = handleReach;
    for (std::size_t i = 0; i < handles.size(); ++i)
    {
        const auto distance = position.getDistanceFrom ({ handles[i].x, handles[i].y });
        if (distance < best)
        {
            best = distance;
            nearest = static_cast<int> (i);
        }
    }
    return nearest;
}

void EnvelopeDisplay::hoverAt (juce::Point<float> position)
{
    const auto nearest = nearestHandle (position);
    if (nearest == hoverHandle)
        return;

    hoverHandle = nearest;
    // The cursor shows the handle's drag direction.
    if (nearest < 0)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else
        setMouseCursor (handles[static_cast<std::size_t> (nearest)].vertical ? juce::MouseCursor::UpDownResizeCursor
                                                                              : juce::MouseCursor::LeftRightResizeCursor);
    repaint();
}

void EnvelopeDisplay::mouseEnter (const juce::MouseEvent& e)
{
    if (! editable)
        return;
    hovering = true;
    hoverAt (e.position);
    repaint();
}

void EnvelopeDisplay::mouseExit (const juce::MouseEvent&)
{
    if (! editable)
        return;
    hovering = false;
    hoverHandle = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void EnvelopeDisplay::mouseMove (const juce::MouseEvent& e)
{
    if (editable)
        hoverAt (e.position);
}

void EnvelopeDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (! editable)
        return;

    dragHandle = nearestHandle (e.position);
    if (dragHandle < 0)
        return;

    // A copy, because update during the drag rebuilds the handle list.
    dragged = handles[static_cast<std::size_t> (dragHandle)];
    auto* parameter = dragged.parameter;
    parameter->beginChangeGesture();

    // Alt-click resets to the default in a gesture of its own and starts no drag.
    if (e.mods.isAltDown())
    {
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
        dragHandle = -1;
        update();
        return;
    }

    dragStartValue = parameter->getValue();
    dragStartPosition = e.position;
    dragFine = e.mods.isShiftDown();
}

void EnvelopeDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (! editable || dragHandle < 0)
        return;

    const auto& handle = dragged;
    auto* parameter = handle.parameter;

    // Pressing or letting go of Shift mid-drag re-anchors, so the value does
    // not jump when the scale changes.
    const auto fine = e.mods.isShiftDown();
    if (fine != dragFine)
    {
        dragFine = fine;
        dragStartValue = parameter->getValue();
        dragStartPosition = e.position;
    }

    float movement;
    // Full range takes 120 pixels up for a bend, the plot's height for a level and 160 pixels
    // sideways for a time: 80 pixels right adds 0.5, or 0.05 with Shift.
    if (handle.bend)
        movement = (dragStartPosition.y - e.position.y) / 120.0f;
    else if (handle.vertical)
        movement = (dragStartPosition.y - e.position.y) / std::max (plot().height, 10.0f);
    else
        movement = (e.position.x - dragStartPosition.x) / 160.0f;

    if (fine)
        movement *= 0.1f;

    // The value is set from the drag's start, not stepped, and kept within 0..1.
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, dragStartValue + movement));
    // Redraws the new shape now instead of on the next tick.
    update();
}

void EnvelopeDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (! editable)
        return;

    // A gesture is ended only if the press opened one.
    if (dragHandle >= 0)
        dragged.parameter->endChangeGesture();
    dragHandle = -1;

    hoverAt (e.position);
    repaint();
}

void EnvelopeDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! editable)
        return;

    const auto nearest = nearestHandle (e.position);
    if (nearest < 0)
        return;

    auto* parameter = handles[static_cast<std::size_t> (nearest)].parameter;
    parameter->beginChangeGesture();
    // Double-click resets the handle under the pointer in one gesture.
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    parameter->endChangeGesture();
    update();
}

//==============================================================================
void EnvelopeDisplay::paint (juce::Graphics& g)
{
    const auto& colours = palette();
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto p = plot();
    const auto vintage = isVintage();

    drawScreen (g, getLocalBounds().toFloat(), 3.0f);

    // The level guide at half height, and a dashed line where each stage begins.
    g.setColour (colours.colour (12).withAlpha (static_cast<juce::uint8> (153)));
    g.fillRect (juce::Rectangle<float> (p.left, p.top + 0.5f * p.height, p.width, 0.5f));

    g.setColour (colours.colour (12).withAlpha (static_cast<juce::uint8> (204)));
    const float dashes[] { 2.0f, 3.0f };
    // Starts at 1, so no dashed line is drawn at the left edge.
    for (std::size_t i = 1; i < segments.size(); ++i)
        g.drawDashedLine ({ segments[i].x0, p.top, segments[i].x0, p.bottom() }, dashes, 2, 0.8f);

    // The envelope: everything up to the release as one line, the release
    // as another.
    juce::Path held, release;
    float heldLeft = 0.0f, heldRight = 0.0f, releaseLeft = 0.0f, releaseRight = 0.0f;
    for (const auto& segment : segments)
    {
        auto& path = segment.release ? release : held;
        auto& left = segment.release ? releaseLeft : heldLeft;
        auto& right = segment.release ? releaseRight : heldRight;

        const auto start = pointAt (segment, 0.0f);
        if (path.isEmpty())
        {
            path.startNewSubPath (start);
            left = right = start.x;
        }
        else
        {
            path.lineTo (start);
        }

        // Ramps are drawn in 20 straight steps along the curve; other stages as one line.
        const auto steps = shape.stages[static_cast<std::size_t> (segment.stage)].kind == Stage::ramp ? 20 : 1;
        for (int i = 1; i <= steps; ++i)
            path.lineTo (pointAt (segment, static_cast<float> (i) / static_cast<float> (steps)));

        // Horizontal extent of each path, where its fill is closed down to the plot bottom.
        left = std::min (left, segment.x0);
        right = std::max (right, segment.x1);
    }

    const auto fillUnder = [&] (const juce::Path& line, float left, float right)
    {
        if (line.isEmpty())
            return;
        // The line is closed down to the plot bottom and filled faintly, alpha 41.
        auto area = line;
        area.lineTo (right, p.bottom());
        area.lineTo (left, p.bottom());
        area.closeSubPath();
        g.setColour (lineColour.withAlpha (static_cast<juce::uint8> (41)));
        g.fillPath (area);
    };
    fillUnder (held, heldLeft, heldRight);
    // A dashed release gets no fill.
    if (! shape.releaseDashed)
        fillUnder (release, releaseLeft, releaseRight);

    g.setColour (lineColour);
    const juce::PathStrokeType solid (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.strokePath (held, solid);
    if (shape.releaseDashed)
    {
        juce::Path dashed;
        const float releaseDashes[] { 4.0f, 3.0f };
        const juce::PathStrokeType thin (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        thin.createDashedStroke (dashed, release, releaseDashes, 2);
        g.fillPath (dashed);
    }
    else
    {
        g.strokePath (release, solid);
    }

    // A vertical mark where the release starts, when there is one.
    if (releaseX >= 0.0f)
    {
        g.setColour (colours.colour (8).withAlpha (static_cast<juce::uint8> (178)));
        g.fillRect (juce::Rectangle<float> (releaseX - 0.5f, p.top, 1.0f, p.height));
    }

    // The loop's extent, first pass and repeat together, under an arrow
    // pointing back to where it starts.
    if (shape.loopStart >= 0 && getHeight() >= smallestHeightWithLoopBand)
    {
        std::optional<float> first, last;
        for (const auto& segment : segments)
            if (! segment.release && segment.stage >= shape.loopStart)
            {
                if (! first.has_value())
                    first = segment.x0;
                last = segment.x1;
            }

        // The arrow needs more than 12 pixels; it runs in the loop band from the loop's end back
        // to its start.
        if (first.has_value() && *last - *first > 12.0f)
        {
            const auto y = p.top - 4.0f;
            juce::Path arrow;
            arrow.addArrow ({ *last, y, *first + 1.0f, y }, 1.0f, 5.0f, 5.0f);
            g.setColour (colours.colour (8));
            g.fillPath (arrow);
        }
    }

    if (showStageNames)
        paintStageNames (g, p, vintage);

    if (editable && (hovering || dragHandle >= 0))
        paintHandles (g);

    if (dragHandle >= 0 && dragged.parameter != nullptr)
        paintValueBox (g, w, h, vintage);

    if (playhead.has_value() && trailCount > 0)
    {
        for (int k = trailCount - 1; k >= 1; --k)
        {
            // Older points are fainter and drawn first, so newer ones lie on top.
            const auto alpha = (1.0f - static_cast<float> (k) / static_cast<float> (trailLength)) * 0.35f;
            g.setColour (brightened (lineColour, 0.5f).withAlpha (alpha));
            g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (trail[static_cast<std::size_t> (k)]));
        }

        // The dot is 30 % of the height within 6..12 pixels: height 30 gives 9.
        const auto size = juce::jlimit (6.0f, 12.0f, 0.3f * h);
        g.setColour (brightened (lineColour, 0.4f).withAlpha (static_cast<juce::uint8> (89)));
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (trail[0]));
        g.setColour (brightened (lineColour, 0.9f).withAlpha (lineColour.getAlpha()));
        g.fillEllipse (juce::Rectangle<float> (size * 0.5f, size * 0.5f).withCentre (trail[0]));
    }
}

void EnvelopeDisplay::paintStageNames (juce::Graphics& g, const Plot& p, bool vintage) const
{
    const auto& colours = palette();
    const auto rowTop = p.bottom() + 2.0f;
    const auto rowHeight = std::max (static_cast<float> (getHeight()) - rowTop, 0.0f);
    const auto nameFont = fonts::engraved (vintage ? 13.0f : 10.5f, true);
    // The knobs' value boxes' size: smaller or squeezed, the digits and the
    // units of this monospaced face run together.
    const auto timeFont = fonts::readout (11.0f, false);

    for (const auto& segment : segments)
    {
        const auto& stage = shape.stages[static_cast<std::size_t> (segment.stage)];
        const auto width = segment.x1 - segment.x0;
        // Repeats, segments under 12 pixels and unnamed stages get no label.
        if (segment.repeat || width < 12.0f || stage.name.isEmpty())
            continue;

        juce::Rectangle<float> row (segment.x0, rowTop, width, rowHeight);
        auto nameArea = row;

        // A time is drawn whole, with a little space to its neighbours, or
        // not at all.
        if (showStageTimes && stage.timeText.isNotEmpty() && width > 34.0f
            && timeFont.getStringWidthFloat (stage.timeText) <= width - 4.0f)
        {
            // The name takes the top of the row, the time what is left below it.
            nameArea = row.removeFromTop (vintage ? std::min (15.0f, rowHeight) : rowHeight * 0.5f);
            g.setColour (colours.colour (6).withAlpha (static_cast<juce::uint8> (217)));
            g.setFont (timeFont);
            g.drawText (stage.timeText, row.getSmallestIntegerContainer(), juce::Justification::centred, false);
        }

        // A name is drawn whole or not at all.
        if (nameFont.getStringWidthFloat (stage.name) <= width)
        {
            g.setColour (colours.colour (8));
            g.setFont (nameFont);
            g.drawText (stage.name, nameArea, juce::Justification::centred, false);
        }
    }
}

void EnvelopeDisplay::paintHandles (juce::Graphics& g) const
{
    const auto& colours = palette();
    for (std::size_t i = 0; i < handles.size(); ++i)
    {
        const auto& handle = handles[i];
        // The hovered or dragged handle is drawn larger and with a bolder outline.
        const auto highlighted = static_cast<int> (i) == hoverHandle || static_cast<int> (i) == dragHandle;
        const auto size = highlighted ? 9.0f : 6.0f;
        const juce::Point<float> centre { handle.x, handle.y };
        const auto outline = highlighted ? colours.colour (7) : brightened (lineColour, 0.4f);
        const auto thickness = highlighted ? 1.6f : 1.2f;

        if (handle.bend)
        {
            // Bend handles are diamonds, others circles.
            const auto r = size * 0.5f + 1.0f;
            juce::Path diamond;
            diamond.startNewSubPath (centre.x, centre.y - r);
            diamond.lineTo (centre.x + r, centre.y);
            diamond.lineTo (centre.x, centre.y + r);
            diamond.lineTo (centre.x - r, centre.y);
            diamond.closeSubPath();
            g.setColour (colours.colour (2));
            g.fillPath (diamond);
            g.setColour (outline);
            g.strokePath (diamond, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
        else
        {
            const auto circle = juce::Rectangle<float> (size, size).withCentre (centre);
            g.setColour (colours.colour (2));
            g.fillEllipse (circle);
            g.setColour (outline);
            g.drawEllipse (circle, thickness);
        }
    }
}

void EnvelopeDisplay::paintValueBox (juce::Graphics& g, float w, float h, bool vintage) const
{
    const auto& colours = palette();
    const auto text = dragged.parameter->getCurrentValueAsText();
    const auto font = fonts::readout (vintage ? 14.0f : 11.0f, true);
    const auto padded = font.getStringWidthFloat (text) + 10.0f;
    const auto room = std::max (w - 2.0f, 0.0f);

    // The handle moves with the shape while it is dragged.
    const auto at = dragHandle < static_cast<int> (handles.size()) ? handles[static_cast<std::size_t> (dragHandle)] : dragged;
    // Centred on the handle and 22 pixels above it, clamped to stay inside the display with a
    // 1-pixel margin.
    const auto x = juce::jlimit (1.0f, std::max (room - padded, 0.0f) + 1.0f, at.x - padded * 0.5f);
    const auto y = juce::jlimit (1.0f, std::max (std::max (h - 2.0f, 0.0f) - 16.0f, 0.0f) + 1.0f, at.y - 22.0f);
    // The box is never wider than the room or taller than 16 pixels.
    const juce::Rectangle<float> box (x, y, std::min (padded, room), std::min (16.0f, std::max (h - 2.0f, 0.0f)));

    if (vintage)
    {
        drawValueLcd (g, box, text, font);
        return;
    }

    g.setColour (colours.colour (2).withAlpha (static_cast<juce::uint8> (235)));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colours.colour (6));
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}

void EnvelopeDisplay::drawValueLcd (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, const juce::Font& font) const
{
    // An unlit LCD a pixel larger than the box, its text squeezed to 70 % at most.
    drawLcd (g, box.expanded (1.0f), false);
    drawLcdText (g, text, box, font, juce::Justification::centred, 0.7f, 1.0f, false);
}
}
