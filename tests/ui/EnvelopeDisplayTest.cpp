/*
 * Checks how ui::EnvelopeDisplay lays out, animates, edits and paints an envelope. Small builders
 * make ADSR and looped shapes, and Rig wires a display to a shape and a playhead through source
 * lambdas that it re-reads on each update. EditRig adds real parameters and a Mouse helper for the
 * drag, click and hover tests. Results are read back through getSegments, getHandles, plot,
 * pointAt and the trail. The painting tests render to images and count pixels or recorded glyphs.
 */
#include "ui/EnvelopeDisplay.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ui::EnvelopeDisplay;
using ui::EnvelopePlayhead;
using ui::EnvelopeShape;
using Stage = ui::EnvelopeShape::Stage;

namespace
{
// Builds a ramp stage. An empty bend lets the shape's curve decide the ramp's shape, while a set
// bend, even 0, overrides it, as the bend test shows.
Stage ramp (const char* name, float time, float level, std::optional<float> bend = {})
{
    Stage s;
    s.kind = Stage::ramp;
    s.name = name;
    s.time = time;
    s.level = level;
    s.bend = bend;
    return s;
}

Stage flat (const char* name, float time, float level)
{
    // Reuses ramp for name, time and level, so a flat stage carries no bend; only the kind
    // differs.
    Stage s = ramp (name, time, level);
    s.kind = Stage::flat;
    return s;
}

Stage sustain (float level)
{
    // A sustain has time 0 and the name "S"; its width comes from a weight based on the other
    // stages, worked through in the first layout test.
    Stage s = ramp ("S", 0.0f, level);
    s.kind = Stage::sustain;
    return s;
}

// A(0.25 s) D(1 s) S(0.5) R(0.5 s), released at stage 3.
EnvelopeShape adsr()
{
    EnvelopeShape shape;
    shape.stages = { ramp ("A", 0.25f, 1.0f), ramp ("D", 1.0f, 0.5f), sustain (0.5f), ramp ("R", 0.5f, 0.0f) };
    // Index 3 is the "R" stage, so the layout marks that segment as the release and getReleaseX
    // returns its left end.
    shape.releaseStart = 3;
    return shape;
}

// A(1 s) ON(1 s) D(1 s) OFF(1 s), looping from the start, no release.
EnvelopeShape loopedTrapezoid()
{
    EnvelopeShape shape;
    shape.stages = { ramp ("A", 1.0f, 1.0f), flat ("ON", 1.0f, 1.0f), ramp ("D", 1.0f, 0.0f), flat ("OFF", 1.0f, 0.0f) };
    // With loopStart 0 every stage is in the loop, so the display lays out the four stages twice:
    // eight segments, the second four marked repeat.
    shape.loopStart = 0;
    return shape;
}

// A display showing `shape` at a size, with a playhead the test moves.
struct Rig
{
    Rig (EnvelopeShape s, int w, int h)
    {
        shape = std::move (s);
        // Both lambdas capture this and read shape and head when called, so a test can assign
        // rig.shape or rig.head and then call update to make the display see the change.
        display.shapeSource = [this] { return shape; };
        display.playheadSource = [this] { return head; };
        display.setSize (w, h);
        display.setVisible (true);
        // Called here so segments, handles and the plot are ready as soon as the Rig is built,
        // without waiting for the display's timer.
        display.update();
    }

    // The dot after the playhead moved to `next`.
    juce::Point<float> dotAt (EnvelopePlayhead next)
    {
        // Trail point 0 is the newest point, as the trail test checks, so this returns where the
        // dot was drawn after this update.
        head = next;
        display.update();
        return display.getTrailPoint (0);
    }

    // Members are destroyed in reverse order, so display goes before shape and head, which its
    // source lambdas read.
    EnvelopeShape shape;
    std::optional<EnvelopePlayhead> head;
    EnvelopeDisplay display;
};

// Checks both ends and levels of every segment and the position of every handle; used after
// feeding in NaN, infinite or negative values to show none reach the layout.
bool allFinite (const EnvelopeDisplay& d)
{
    for (const auto& s : d.getSegments())
        if (! std::isfinite (s.x0) || ! std::isfinite (s.x1) || ! std::isfinite (s.level0) || ! std::isfinite (s.level1))
            return false;
    for (const auto& h : d.getHandles())
        if (! std::isfinite (h.x) || ! std::isfinite (h.y))
            return false;
    return true;
}
}

TEST (EnvelopeDisplay, StageWidthsFollowTheSquareRootOfTheirTimes)
{
    // 410 wide less a 5 pixel margin on each side leaves 400 pixels for the stages.
    Rig rig { adsr(), 410, 100 };
    const auto& segments = rig.display.getSegments();
    ASSERT_EQ (segments.size(), 4u);

    // Weights 0.5, 1, sustain max (0.3 × 2.2071, 0.35) = 0.6621, 0.7071: sum 2.8692.
    const float ends[] { 74.70f, 214.11f, 306.42f, 405.00f };
    // Each segment must begin where the last one ended, starting at the left margin. Worked: the
    // attack weight is sqrt (0.25) = 0.5, so its width is 400 × 0.5 / 2.8692 = 69.70 and it ends
    // at 74.70. The sustain's 2.2071 is the sum of the other three weights, 0.5 + 1 + 0.7071.
    float x = 5.0f;
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (segments[i].x0, x, 0.01f) << i;
        EXPECT_NEAR (segments[i].x1, ends[i], 0.01f) << i;
        // stage ties each segment back to its index in shape.stages.
        EXPECT_EQ (segments[i].stage, static_cast<int> (i));
        EXPECT_EQ (segments[i].release, i == 3) << i;
        EXPECT_FALSE (segments[i].repeat);
        x = segments[i].x1;
    }
    // The release line sits at the start of stage 3, which is also the end of the sustain.
    EXPECT_NEAR (rig.display.getReleaseX(), 306.42f, 0.01f);

    // Levels run 0 → 1 → 0.5, held, → 0.
    EXPECT_EQ (segments[0].level0, 0.0f);
    EXPECT_EQ (segments[0].level1, 1.0f);
    EXPECT_EQ (segments[2].level0, 0.5f);
    EXPECT_EQ (segments[2].level1, 0.5f);
    EXPECT_EQ (segments[3].level1, 0.0f);
}

TEST (EnvelopeDisplay, ShapesWithoutTimeOrRoomLayOutWithoutDividingByZero)
{
    EnvelopeShape zeroAd;
    zeroAd.stages = { ramp ("A", 0.0f, 1.0f), ramp ("D", 0.0f, 0.0f) };

    EnvelopeShape badTimes;
    // NaN, negative and infinite times, together with a NaN curve, must each still give a finite
    // layout.
    badTimes.stages = { ramp ("A", std::numeric_limits<float>::quiet_NaN(), 1.0f), ramp ("D", -3.0f, 0.0f),
                        ramp ("R", std::numeric_limits<float>::infinity(), 0.0f) };
    badTimes.releaseStart = 2;
    badTimes.curve = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* what; EnvelopeShape shape; int w, h; };
    const Case cases[] {
        { "all-zero AD", zeroAd, 410, 100 },
        { "times that are no numbers", badTimes, 410, 100 },
        { "no stages", EnvelopeShape {}, 410, 100 },
        { "narrower than the margins", adsr(), 6, 100 },
        { "lower than the margins", loopedTrapezoid(), 410, 5 },
        { "no size at all", adsr(), 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig { c.shape, c.w, c.h };
        EXPECT_TRUE (allFinite (rig.display));
        for (const auto& s : rig.display.getSegments())
        {
            EXPECT_GE (s.x1, s.x0);
            EXPECT_GE (s.x0, 5.0f);
            // When the display is narrower than both margins together, w - 5 falls below 5, so the
            // bound becomes 5 and every segment must collapse onto the left margin; 0.001 allows
            // for rounding.
            EXPECT_LE (s.x1, std::max (5.0f, static_cast<float> (c.w) - 5.0f) + 0.001f);
        }
        // The playhead is fed times that are NaN, infinite, negative, zero and huge, each with a
        // NaN level; every trail point must still be finite.
        for (const auto t : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1.0, 0.0, 1e300 })
        {
            rig.head = EnvelopePlayhead { t, t, std::numeric_limits<float>::quiet_NaN() };
            rig.display.update();
            for (int i = 0; i < rig.display.getTrailCount(); ++i)
                EXPECT_TRUE (std::isfinite (rig.display.getTrailPoint (i).x) && std::isfinite (rig.display.getTrailPoint (i).y)) << t;
        }
    }

    // The all-zero AD: a weight sum of 0 counts as 1, and every x is 5.
    Rig rig { zeroAd, 410, 100 };
    // Both stages take 0 s, so each weight is 0. Counting the sum as 1 keeps the division finite
    // and gives every segment a width of 0.
    ASSERT_EQ (rig.display.getSegments().size(), 2u);
    for (const auto& s : rig.display.getSegments())
    {
        EXPECT_EQ (s.x0, 5.0f);
        EXPECT_EQ (s.x1, 5.0f);
    }
}

TEST (EnvelopeDisplay, PlotLeavesRoomForTheLoopBandAndTheNames)
{
    // top and height are the plot's expected top edge and height for a display h pixels high, with
    // or without a loop band and a row of names.
    struct Case { int h; bool loops, names; float top, height; };
    const Case cases[] {
        { 100, false, false, 4.0f, 92.0f },
        { 100, true, false, 10.0f, 86.0f },
        { 30, true, false, 10.0f, 16.0f },
        { 29, true, false, 4.0f, 21.0f },   // too low for the loop band
        { 100, false, true, 4.0f, 74.0f },
        { 20, false, true, 4.0f, 0.0f },    // the name row takes no more than the plot
        { 3, true, true, 4.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto shape = adsr();
        if (c.loops)
            shape.loopStart = 0;
        // At width 200 the plot always has left 5 and width 190. Worked: a plain plot loses 4
        // pixels above and 4 below, so 100 becomes 92. A loop band moves the top to 10 when there
        // are at least 30 pixels, giving 30 - 10 - 4 = 16; at 29 the band is dropped and 29 - 8 =
        // 21 remain. The name row takes 18 pixels, so 92 becomes 74, and a height that would go
        // below 0 is held at 0.
        Rig rig { shape, 200, c.h };
        rig.display.setShowStageNames (c.names);
        // Read straight after setShowStageNames, so the setter must redo the plot without a
        // further update.
        const auto p = rig.display.plot();
        EXPECT_EQ (p.top, c.top) << c.h;
        EXPECT_EQ (p.height, c.height) << c.h;
        EXPECT_EQ (p.left, 5.0f);
        EXPECT_EQ (p.width, 190.0f);
    }
}

TEST (EnvelopeDisplay, PointsAlongRampsFollowTheirBends)
{
    auto shape = adsr();
    shape.curve = 0.5f;
    shape.stages[0].bend = 0.5f;
    Rig rig { shape, 410, 108 };   // plot 4 .. 104: y = 104 - 100 × level
    const auto& d = rig.display;
    const auto& segments = d.getSegments();

    // Turns a point's y back into a level on the 100 pixel plot whose bottom is at 104.
    const auto levelAt = [&] (std::size_t i, float t) { return (104.0f - d.pointAt (segments[i], t).y) / 100.0f; };
    // fast and slow are exponential curves scaled to run from 0 at t = 0 to 1 at t = 1; fast rises
    // steeply first and slow rises late. Worked: fast (3, 0.3) = (1 - e^-0.9) / (1 - e^-3) ≈ 0.593
    // / 0.950 ≈ 0.624, well above a straight line's 0.3.
    const auto fast = [] (float k, float t) { return (1.0f - std::exp (-k * t)) / (1.0f - std::exp (-k)); };
    const auto slow = [] (float k, float t) { return (std::exp (k * t) - 1.0f) / (std::exp (k) - 1.0f); };

    // Own bend 0.5 (k = 3, fast start); the decay falls with curve × 8 = 4;
    // the release falls likewise; the sustain stays level.
    EXPECT_NEAR (levelAt (0, 0.3f), fast (3.0f, 0.3f), 1e-5f);
    // The decay falls from 1 to 0.5, so its level is the start less the 0.5 drop times the curve's
    // progress.
    EXPECT_NEAR (levelAt (1, 0.3f), 1.0f - 0.5f * fast (4.0f, 0.3f), 1e-5f);
    EXPECT_NEAR (levelAt (2, 0.7f), 0.5f, 1e-5f);
    EXPECT_NEAR (levelAt (3, 0.5f), 0.5f - 0.5f * fast (4.0f, 0.5f), 1e-5f);
    // Bends change only y: x runs linearly along the segment, here a quarter of the way for t =
    // 0.25.
    EXPECT_NEAR (d.pointAt (segments[1], 0.25f).x, segments[1].x0 + 0.25f * (segments[1].x1 - segments[1].x0), 1e-4f);

    // A negative own bend starts slowly; no bend and no curve is straight;
    // a rising ramp without its own bend takes curve × 4.
    const std::tuple<std::optional<float>, float, float> rises[] {
        { -0.5f, 0.0f, slow (3.0f, 0.3f) },
        { 0.0f, 0.5f, 0.3f },
        { std::nullopt, 0.0f, 0.3f },
        { std::nullopt, 0.5f, fast (2.0f, 0.3f) },
    };
    // Each case gives the attack's own bend, the shape's curve and the expected level at t = 0.3.
    // Whatever the bend, t = 1 must land on the attack's level of 1.
    for (const auto& [bend, curve, expected] : rises)
    {
        auto s = adsr();
        s.stages[0].bend = bend;
        s.curve = curve;
        Rig r { s, 410, 108 };
        EXPECT_NEAR ((104.0f - r.display.pointAt (r.display.getSegments()[0], 0.3f).y) / 100.0f, expected, 1e-5f);
        EXPECT_NEAR ((104.0f - r.display.pointAt (r.display.getSegments()[0], 1.0f).y) / 100.0f, 1.0f, 1e-5f);
    }
}

TEST (EnvelopeDisplay, HandlesSitOnStageEndsTheSustainAndWideEnoughBends)
{
    juce::AudioParameterFloat attack { "attack", "Attack", 0.0f, 1.0f, 0.5f }, decay { "decay", "Decay", 0.0f, 1.0f, 0.5f },
        level { "sustain", "Sustain", 0.0f, 1.0f, 0.5f }, release { "release", "Release", 0.0f, 1.0f, 0.5f },
        bend { "bend", "Bend", -1.0f, 1.0f, 0.0f };

    auto shape = adsr();
    shape.stages[0].timeParameter = &attack;
    shape.stages[0].bendParameter = &bend;
    shape.stages[1].timeParameter = &decay;
    shape.stages[2].levelParameter = &level;
    shape.stages[3].timeParameter = &release;

    Rig rig { shape, 410, 108 };
    const auto& d = rig.display;
    const auto& s = d.getSegments();
    const auto& h = d.getHandles();
    // One handle for each of the three stage times, one for the sustain level and one for the
    // attack's bend.
    ASSERT_EQ (h.size(), 5u);

    struct Expected { juce::RangedAudioParameter* parameter; bool vertical, bend; juce::Point<float> at; };
    // Handles come in stage order. A time handle is horizontal and sits at its stage's end; the
    // bend handle comes after its stage's end handle and sits at the middle of that curve. The
    // sustain handle sits at the middle of the sustain, and both of these are vertical.
    const Expected expected[] {
        { &attack, false, false, d.pointAt (s[0], 1.0f) },
        { &bend, true, true, d.pointAt (s[0], 0.5f) },
        { &decay, false, false, d.pointAt (s[1], 1.0f) },
        { &level, true, false, d.pointAt (s[2], 0.5f) },
        { &release, false, false, d.pointAt (s[3], 1.0f) },
    };
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        EXPECT_EQ (h[i].parameter, expected[i].parameter) << i;
        EXPECT_EQ (h[i].vertical, expected[i].vertical) << i;
        EXPECT_EQ (h[i].bend, expected[i].bend) << i;
        EXPECT_EQ (h[i].x, expected[i].at.x) << i;
        EXPECT_EQ (h[i].y, expected[i].at.y) << i;
    }

    // The attack is 400 × 0.5 / 2.8692 = 69.7 pixels wide at 410; at a
    // width that makes it 18 pixels the diamond is there, just below not.
    const auto widthFor = [] (float attackWidth) { return static_cast<int> (std::ceil (attackWidth * 2.8692f / 0.5f)) + 10; };
    for (const auto& [w, diamond] : { std::pair { widthFor (18.0f), true }, std::pair { widthFor (18.0f) - 1, false } })
    {
        // setSize alone must redo the layout, since the segments and handles are read back without
        // calling update.
        rig.display.setSize (w, 108);
        const auto width = rig.display.getSegments()[0].x1 - rig.display.getSegments()[0].x0;
        ASSERT_EQ (width >= 18.0f, diamond) << width;
        EXPECT_EQ (rig.display.getHandles().size(), diamond ? 5u : 4u) << w;
    }

    // A repeated copy of a loop has no handles of its own.
    auto looped = loopedTrapezoid();
    // Only the first stage has a parameter, so there is just one handle; the same stage in the
    // repeated half gets none.
    looped.stages[0].timeParameter = &attack;
    Rig loop { looped, 410, 108 };
    EXPECT_EQ (loop.display.getSegments().size(), 8u);
    EXPECT_EQ (loop.display.getHandles().size(), 1u);
}

TEST (EnvelopeDisplay, TheDotWalksTheStagesOfTheNote)
{
    // Height 108 gives a plot from 4 to 104, so a level maps to y = 104 - 100 × level. In each
    // playhead here the first value is the note's time, the second is -1 while the note is held or
    // the time since release, and the third is the level.
    Rig rig { adsr(), 410, 108 };
    const auto& s = rig.display.getSegments();
    const auto xAt = [&] (std::size_t i, float f) { return s[i].x0 + f * (s[i].x1 - s[i].x0); };

    // Held: through the attack and decay to the sustain, where it creeps
    // towards 90 % of the segment and stops there.
    EXPECT_NEAR (rig.dotAt ({ 0.125, -1.0, 1.0f }).x, xAt (0, 0.5f), 1e-3f);
    // 0.75 s is 0.5 s into the 1 s decay, which starts after the 0.25 s attack.
    EXPECT_NEAR (rig.dotAt ({ 0.75, -1.0, 0.7f }).x, xAt (1, 0.5f), 1e-3f);
    // The sustain begins at 1.25 s; 1.5 s into it the dot has covered 1 - e^-1 of the way to 90 %,
    // so the creep has a time constant of 1.5 s.
    EXPECT_NEAR (rig.dotAt ({ 1.25 + 1.5, -1.0, 0.5f }).x, xAt (2, (1.0f - std::exp (-1.0f)) * 0.9f), 1e-3f);
    EXPECT_NEAR (rig.dotAt ({ 1000.0, -1.0, 0.5f }).x, xAt (2, 0.9f), 1e-3f);

    // Released: along the release, then held at its end.
    EXPECT_NEAR (rig.dotAt ({ 1001.0, 0.25, 0.25f }).x, xAt (3, 0.5f), 1e-3f);
    // 0.25 s into the 0.5 s release puts the dot half-way along it; 3 s is past the release, so
    // the dot stays at its end.
    EXPECT_NEAR (rig.dotAt ({ 1002.0, 3.0, 0.0f }).x, s[3].x1, 1e-3f);

    // The level sets the height.
    EXPECT_NEAR (rig.dotAt ({ 0.1, -1.0, 0.25f }).y, 104.0f - 25.0f, 1e-3f);
    // A level of 7 is held at the plot's top, y = 4, instead of going above it.
    EXPECT_NEAR (rig.dotAt ({ 0.1, -1.0, 7.0f }).y, 4.0f, 1e-3f);

    // Without a release the dot keeps to the other stages.
    auto ad = adsr();
    // Only attack and decay remain, and releaseStart -1 marks that there is no release.
    ad.stages.resize (2);
    ad.releaseStart = -1;
    Rig plain { ad, 410, 108 };
    // A release time of 0.1 is given, but with no release stage the dot follows the note time:
    // 0.125 s is half of the attack. x0 is 5 here, so x1 - 5 is the segment's width.
    EXPECT_NEAR (plain.dotAt ({ 0.125, 0.1, 0.5f }).x, plain.display.getSegments()[0].x0 + 0.5f * (plain.display.getSegments()[0].x1 - 5.0f), 1e-3f);
    // getReleaseX returns -1 when the shape has no release stage.
    EXPECT_EQ (plain.display.getReleaseX(), -1.0f);
}

TEST (EnvelopeDisplay, ALoopIsDrawnTwiceAndOddPassesShowOnTheCopy)
{
    Rig rig { loopedTrapezoid(), 410, 108 };
    const auto& s = rig.display.getSegments();
    // Eight segments: the four loop stages and then a repeated copy of them.
    ASSERT_EQ (s.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (s[i].stage, static_cast<int> (i % 4)) << i;
        EXPECT_EQ (s[i].repeat, i >= 4) << i;
    }

    // Half-way into the attack of pass 0, 1 and 2 (the loop lasts 4 s).
    const auto attackMiddle = [&] (std::size_t i) { return s[i].x0 + 0.5f * (s[i].x1 - s[i].x0); };
    // The loop lasts 4 s, so pass n starts at 4n s. Even passes show on the first four segments
    // and odd passes on the copy.
    EXPECT_NEAR (rig.dotAt ({ 0.5, -1.0, 0.5f }).x, attackMiddle (0), 1e-3f);
    EXPECT_NEAR (rig.dotAt ({ 4.5, -1.0, 0.5f }).x, attackMiddle (4), 1e-3f);
    EXPECT_NEAR (rig.dotAt ({ 8.5, -1.0, 0.5f }).x, attackMiddle (0), 1e-3f);
    // 15.5 s is pass 3, which is odd, and 3.5 s into it: half-way through the 1 s OFF stage, which
    // is s[7] on the copy.
    EXPECT_NEAR (rig.dotAt ({ 15.5, -1.0, 0.0f }).x, s[7].x0 + 0.5f * (s[7].x1 - s[7].x0), 1e-3f);

    // A loop after a stage that plays once: the time before it counts once.
    auto delayed = loopedTrapezoid();
    // A 2 s flat DL stage goes before the loop and loopStart moves to 1. DL is laid out once and
    // the four looped stages twice, making nine segments.
    delayed.stages.insert (delayed.stages.begin(), flat ("DL", 2.0f, 0.0f));
    delayed.loopStart = 1;
    Rig later { delayed, 410, 108 };
    const auto& l = later.display.getSegments();
    ASSERT_EQ (l.size(), 9u);
    EXPECT_NEAR (later.dotAt ({ 1.0, -1.0, 0.0f }).x, l[0].x0 + 0.5f * (l[0].x1 - l[0].x0), 1e-3f);
    // 6.5 s is 2 s of DL, a 4 s pass 0 and 0.5 s into pass 1. Being odd, that pass lands on the
    // copy, whose attack is l[5].
    EXPECT_NEAR (later.dotAt ({ 2.0 + 4.0 + 0.5, -1.0, 0.5f }).x, l[5].x0 + 0.5f * (l[5].x1 - l[5].x0), 1e-3f);
}

TEST (EnvelopeDisplay, TheTrailKeepsTenPointsAndIgnoresTinyMoves)
{
    Rig rig { adsr(), 410, 108 };
    // No playhead has been given yet, so the trail is empty.
    EXPECT_EQ (rig.display.getTrailCount(), 0);

    // Twelve steps of 0.01 s along the 0.25 s attack each move the dot about 2.8 pixels, so every
    // step adds a point; only the ten newest are kept.
    for (int i = 1; i <= 12; ++i)
        rig.dotAt ({ 0.01 * i, -1.0, 0.0f });
    EXPECT_EQ (rig.display.getTrailCount(), 10);
    EXPECT_GT (rig.display.getTrailPoint (0).x, rig.display.getTrailPoint (1).x) << "newest first";

    // A move of a quarter pixel or less is not a new point.
    const auto newest = rig.display.getTrailPoint (0);
    // Level 0.0025 on a 100 pixel plot is 0.25 pixels. At the same time as the last point, that is
    // not a move and adds nothing.
    rig.head = EnvelopePlayhead { 0.12, -1.0, 0.0025f };   // 0.25 pixels higher
    rig.display.update();
    EXPECT_EQ (rig.display.getTrailPoint (0), newest);

    // No note: the dot and its trail go; the next note starts afresh.
    rig.head.reset();
    rig.display.update();
    EXPECT_FALSE (rig.display.getPlayhead().has_value());
    EXPECT_EQ (rig.display.getTrailCount(), 0);
    rig.dotAt ({ 0.1, -1.0, 0.0f });
    // The next note starts the trail again at one point instead of adding to the old ten.
    EXPECT_EQ (rig.display.getTrailCount(), 1);
}

TEST (EnvelopeDisplay, UpdatesOnlyWhileShownAndOnlyForANewShape)
{
    // Counts how often the display asks for the shape.
    int calls = 0;
    EnvelopeShape shape = adsr();
    EnvelopeDisplay display;
    display.shapeSource = [&] { ++calls; return shape; };
    display.setSize (410, 100);

    // A hidden display must not ask for the shape at all, so nothing is laid out.
    display.setVisible (false);
    display.update();
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (display.getSegments().empty());

    juce::Component parent;
    parent.addChildComponent (display);
    display.setVisible (true);   // updates at once, and starts its timer
    EXPECT_EQ (calls, 0) << "a hidden parent hides it";
    parent.setVisible (true);
    display.update();
    // Once the parent is shown as well, one update asks for the shape exactly once.
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (display.getSegments().size(), 4u);
    EXPECT_TRUE (display.isTimerRunning());

    shape.stages[1].time = 4.0f;
    display.update();
    // Worked: with a 4 s decay the weights are 0.5, sqrt (4) = 2, the sustain's 0.3 × 3.2071 =
    // 0.9621 (3.2071 being 0.5 + 2 + 0.7071, above the 0.35 floor) and 0.7071, summing to 4.1692;
    // the decay is 400 × 2 / 4.1692 ≈ 191.9 pixels wide.
    EXPECT_NEAR (display.getSegments()[1].x1 - display.getSegments()[1].x0, 400.0f * 2.0f / (0.5f + 2.0f + 0.7071f + 0.3f * 3.2071f), 0.01f);

    // Hiding the display stops the timer, so a hidden display does no periodic updates.
    display.setVisible (false);
    EXPECT_FALSE (display.isTimerRunning());
}

//==============================================================================
namespace
{
using testing_helpers::altKey;
using testing_helpers::Mouse;
using testing_helpers::shiftKey;

// Counts gesture starts and ends on a parameter.
struct Gestures : juce::AudioProcessorParameter::Listener
{
    // Registers itself when built and removes itself when destroyed, so it must go before its
    // parameter; each test declares it after the rig that owns the parameter.
    explicit Gestures (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~Gestures() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    // starting selects which counter to increment; value changes are ignored.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};

// An editable ADSR display whose handles edit four parameters: the shape
// follows the sustain parameter, as the instrument's does.
struct EditRig
{
    EditRig()
    {
        // The shape is rebuilt from the parameters on each update. The decay's end level and the
        // sustain level both read sustainLevel, so a sustain drag also moves the decay's end once
        // update runs.
        display.shapeSource = [this]
        {
            auto shape = adsr();
            shape.stages[0].timeParameter = &attack;
            shape.stages[0].bendParameter = &bend;
            shape.stages[1].level = sustainLevel.get();
            shape.stages[1].timeParameter = &decay;
            shape.stages[2].level = sustainLevel.get();
            shape.stages[2].levelParameter = &sustainLevel;
            shape.stages[3].timeParameter = &release;
            return shape;
        };
        display.setSize (410, 108);
        display.setVisible (true);
        // Only an editable display takes clicks and acts on drags, as the hover test checks.
        display.setEditable (true);
        display.update();
    }

    // Handles run attack end 0, bend 1, decay end 2, sustain 3, release end 4; i must be below the
    // handle count.
    juce::Point<float> handleAt (int i) const
    {
        const auto& h = display.getHandles()[static_cast<std::size_t> (i)];
        return { h.x, h.y };
    }

    // The last value of each parameter is its default, the value Alt-click and double-click
    // restore. The bend here ranges from 0 to 1, so 0.5 is its middle.
    juce::AudioParameterFloat attack { "attack", "Attack", 0.0f, 1.0f, 0.2f }, decay { "decay", "Decay", 0.0f, 1.0f, 0.3f },
        sustainLevel { "sustain", "Sustain", 0.0f, 1.0f, 0.5f }, release { "release", "Release", 0.0f, 1.0f, 0.4f },
        bend { "bend", "Bend", 0.0f, 1.0f, 0.5f };
    // Declared after the parameters and before mouse, the display is destroyed after the mouse and
    // before the parameters its shape points to.
    EnvelopeDisplay display;
    Mouse mouse { display };
};
}

TEST (EnvelopeDisplay, DraggingAStageEndMovesItsTimeAHundredAndSixtyPixelsAUnit)
{
    // dx is the sideways drag in pixels, mods the keys held throughout, and expected the decay
    // value after release.
    struct Case { float dx; juce::ModifierKeys mods; float expected; };
    // Worked at 160 pixels a unit from a decay of 0.3: +80 gives 0.8, and ±160 goes past the 0 to
    // 1 range and is clamped. With Shift a tenth counts, so -80 gives 0.3 - 0.05 = 0.25.
    const Case cases[] {
        { 160.0f, {}, 1.0f },          // 0.3 + 1, clamped
        { 80.0f, {}, 0.8f },
        { -160.0f, {}, 0.0f },
        { 160.0f, shiftKey(), 0.4f },  // a tenth with Shift
        { -80.0f, shiftKey(), 0.25f },
    };
    for (const auto& c : cases)
    {
        EditRig rig;
        Gestures gestures { rig.decay };
        const auto from = rig.handleAt (2);   // the decay's end
        // The 7 pixel vertical part of the drag is ignored, since a time handle moves only
        // sideways.
        rig.mouse.dragFromTo (from, from + juce::Point<float> (c.dx, 7.0f), c.mods);
        EXPECT_NEAR (rig.decay.get(), c.expected, 1e-5f) << c.dx << (c.mods.isShiftDown() ? " fine" : "");
        // One drag is one gesture, whatever its length and whether or not it is clamped.
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        // Once the mouse is released, no handle is left marked as dragged.
        EXPECT_EQ (rig.display.getDragHandle(), -1);
    }
}

TEST (EnvelopeDisplay, VerticalHandlesMoveTheSustainAndTheBend)
{
    // The sustain moves by the plot height (100 pixels) a unit, the bend by
    // 120 pixels; both follow the pointer up.
    {
        EditRig rig;
        const auto from = rig.handleAt (3);
        // Up 25 pixels on a 100 pixel plot adds 0.25 to the sustain's 0.5.
        rig.mouse.dragFromTo (from, from - juce::Point<float> (0.0f, 25.0f));
        EXPECT_NEAR (rig.sustainLevel.get(), 0.75f, 1e-5f);
        EXPECT_NEAR (rig.display.getHandles()[3].y, 104.0f - 75.0f, 1e-3f) << "the shape follows the drag";
    }
    {
        EditRig rig;
        const auto from = rig.handleAt (1);
        // Down 30 pixels at 120 pixels a unit takes 0.25 off the bend's 0.5.
        rig.mouse.dragFromTo (from, from + juce::Point<float> (0.0f, 30.0f));
        EXPECT_NEAR (rig.bend.get(), 0.25f, 1e-5f);
    }

    // Shift pressed mid-drag re-anchors: the part dragged before it counts
    // fully, the rest a tenth.
    EditRig rig;
    Gestures gestures { rig.sustainLevel };
    const auto from = rig.handleAt (3);
    // The first 10 pixels up count fully (+0.1). Shift then re-anchors at that point, so the next
    // 20 pixels count a tenth (+0.02).
    rig.mouse.down (from);
    rig.mouse.drag (from - juce::Point<float> (0.0f, 10.0f));
    // Pressing Shift without moving must leave the value where it is.
    rig.mouse.drag (from - juce::Point<float> (0.0f, 10.0f), shiftKey());
    rig.mouse.drag (from - juce::Point<float> (0.0f, 30.0f), shiftKey());
    rig.mouse.up (from - juce::Point<float> (0.0f, 30.0f), shiftKey());
    EXPECT_NEAR (rig.sustainLevel.get(), 0.5f + 0.1f + 0.02f, 1e-5f);
    // A change of keys mid-drag stays within the one gesture.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
}

TEST (EnvelopeDisplay, AltClickAndDoubleClickRestoreTheDefault)
{
    for (const auto clicks : { 1, 2 })
    {
        EditRig rig;
        // Moves the release off its default of 0.4 before the click, so that a restore shows.
        rig.release.setValueNotifyingHost (0.9f);
        rig.display.update();
        Gestures gestures { rig.release };
        // Either a single Alt-click or a plain double-click on the release handle.
        rig.mouse.click (rig.handleAt (4), clicks == 1 ? altKey() : juce::ModifierKeys(), clicks);
        EXPECT_NEAR (rig.release.get(), 0.4f, 1e-6f) << clicks;
        // A restore may take more than one gesture, so only that starts and ends balance and that
        // there is at least one are checked.
        EXPECT_EQ (gestures.begun, gestures.ended);
        EXPECT_GE (gestures.begun, 1);
        EXPECT_EQ (rig.display.getDragHandle(), -1);
    }

    // Away from every handle nothing changes.
    EditRig rig;
    // (200, 10) is near no handle, so even an Alt double-click there leaves every parameter as it
    // was.
    rig.mouse.click ({ 200.0f, 10.0f }, altKey(), 2);
    EXPECT_NEAR (rig.attack.get(), 0.2f, 1e-6f);
    EXPECT_NEAR (rig.sustainLevel.get(), 0.5f, 1e-6f);
}

TEST (EnvelopeDisplay, TheNearestHandleWithinNinePixelsIsTakenOnlyWhenEditable)
{
    EditRig rig;
    const auto end = rig.handleAt (2);
    // 8.9 pixels from the decay's end is within the 9 pixel radius; the 9.0 pixel move next is
    // not, so the radius is exclusive.
    rig.mouse.enter (end + juce::Point<float> (0.0f, 8.9f));
    EXPECT_EQ (rig.display.getHoverHandle(), 2);
    rig.mouse.move (end + juce::Point<float> (9.0f, 0.0f));
    EXPECT_EQ (rig.display.getHoverHandle(), -1);
    // Leaving the display clears the hover.
    rig.mouse.exit ({ 0.0f, 0.0f });
    EXPECT_EQ (rig.display.getHoverHandle(), -1);

    // Not editable: no clicks reach it, and a direct drag changes nothing.
    rig.display.setEditable (false);
    // Even a drag sent straight to the display leaves the decay alone while it is not editable.
    rig.mouse.dragFromTo (end, end + juce::Point<float> (160.0f, 0.0f));
    EXPECT_NEAR (rig.decay.get(), 0.3f, 1e-6f);

    EnvelopeDisplay fresh;
    bool self = true, children = true;
    // A new display is not editable, so it takes clicks neither for itself nor for its children.
    fresh.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    rig.display.setEditable (true);
    rig.display.getInterceptsMouseClicks (self, children);
    // Once editable, it takes clicks for itself but still not for its children.
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

//==============================================================================
namespace
{
using testing_helpers::countPixels;
using testing_helpers::countPixelsNear;
using testing_helpers::paintToImage;

// Pixels in an area that carry some of a colour's hue: its own, or any
// blend of it over the background with at least `share` of it.
int pixelsLike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    // Counts pixels with some alpha whose red, green and blue each lie within tolerance of the
    // colour's.
    return countPixels (image, area, [&] (juce::Colour c)
    {
        return c.getAlpha() > 0 && std::abs (c.getRed() - colour.getRed()) <= tolerance
               && std::abs (c.getGreen() - colour.getGreen()) <= tolerance && std::abs (c.getBlue() - colour.getBlue()) <= tolerance;
    });
}
}

TEST (EnvelopeDisplay, ALoopArrowNeedsThirtyPixelsOfHeight)
{
    // Pixels above the plot that carry at least 40 % of the arrow's colour
    // over the screen's.
    const auto arrowPixels = [] (const EnvelopeDisplay& display)
    {
        // paintToImage takes a non-const display, so the const is cast away.
        const auto image = paintToImage (const_cast<EnvelopeDisplay&> (display));
        // The pixel at half the width, one pixel down, is taken as the background the arrow is
        // blended over.
        const auto screen = testing_helpers::pixelAt (image, display.getWidth() / 2, 1);
        const auto arrow = ui::palette().colour (8);
        const auto top = static_cast<int> (display.plot().top);
        // The strip above the plot, 20 pixels in from each side and at least one pixel high. A
        // pixel counts if it matches a blend of 40 % to 100 % of the arrow colour within 8.
        return countPixels (image, { 20, 0, display.getWidth() - 40, std::max (top - 1, 1) }, [&] (juce::Colour c)
        {
            for (const auto share : { 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f })
                if (testing_helpers::coloursNear (c, screen.interpolatedWith (arrow, share), 8))
                    return true;
            return false;
        });
    };

    // Heights 30 and 80 leave room for the loop band and show an arrow; 29 does not, matching the
    // plot layout test.
    for (const auto& [h, arrow] : { std::pair { 30, true }, std::pair { 29, false }, std::pair { 80, true } })
    {
        Rig rig { loopedTrapezoid(), 300, h };
        const auto pixels = arrowPixels (rig.display);
        // More than 100 matching pixels counts as an arrow.
        EXPECT_EQ (pixels > 100, arrow) << h << ": " << pixels;
    }

    // Too short a loop carries no arrow.
    auto brief = loopedTrapezoid();
    // All four loop stages take 0 s, so the loop has no length; a 1 s release follows it.
    for (auto& stage : brief.stages)
        stage.time = 0.0f;
    brief.stages.push_back (ramp ("R", 1.0f, 0.0f));
    brief.releaseStart = 4;
    Rig rig { brief, 300, 80 };
    EXPECT_EQ (arrowPixels (rig.display), 0);
}

TEST (EnvelopeDisplay, StageNamesAreDrawnWholeOrNotAtAll)
{
    // Two stages with the same long name: one segment wide enough for it,
    // one narrower than the name but over 12 pixels.
    EnvelopeShape shape;
    // Times 9 and 0.05 give weights 3 and 0.2236, so the second segment is 400 × 0.2236 / 3.2236 ≈
    // 27.7 pixels wide.
    shape.stages = { ramp ("ATTACKLONG", 9.0f, 1.0f), ramp ("ATTACKLONG", 0.05f, 0.0f) };
    Rig rig { shape, 410, 100 };
    rig.display.setShowStageNames (true);
    rig.display.setShowStageTimes (false);
    const auto& s = rig.display.getSegments();
    ASSERT_GT (s[1].x1 - s[1].x0, 12.0f);
    // These assertions set the case up: the narrow segment is over 12 pixels but shorter than the
    // name in the names' font.
    ASSERT_LT (s[1].x1 - s[1].x0, ui::fonts::engraved (10.5f, true).getStringWidthFloat ("ATTACKLONG"));

    const auto image = paintToImage (rig.display);
    // The name row is searched from 2 pixels below the plot down to y = 100, the display's bottom.
    const auto rowTop = static_cast<int> (rig.display.plot().bottom()) + 2;
    const auto inkOf = [&] (const EnvelopeDisplay::Segment& segment)
    {
        return pixelsLike (image, juce::Rectangle<float> (segment.x0, static_cast<float> (rowTop), segment.x1 - segment.x0,
                                                         100.0f - static_cast<float> (rowTop)).toNearestInt(), ui::palette().colour (8));
    };
    EXPECT_GT (inkOf (s[0]), 10);
    // The narrow segment shows no ink, so the name is neither cut short nor squeezed to fit.
    EXPECT_EQ (inkOf (s[1]), 0);
}

TEST (EnvelopeDisplay, StageTimesAreDrawnWholeAtAReadableSizeOrNotAtAll)
{
    // One stage across the whole plot, so the segment is the display's width
    // less 10. A time is written at the knobs' value-box size, never squeezed;
    // where it does not fit with a little room to spare it is left out.
    struct Case
    {
        const char* text;
        int width;
        int glyphs;   // drawn glyphs of the time (blanks draw none)
    };
    // The single segment is width - 10: 290 gives 280 pixels, 60 gives 50, 47 gives 37 and 40
    // gives 30. "800 ms" has five drawn glyphs and "12.50 s" six.
    const Case cases[] {
        { "800 ms", 290, 5 },
        { "12.50 s", 60, 6 },
        { "12.50 s", 47, 0 },   // 37 px: room for a time, not for this one
        { "800 ms", 40, 0 },    // 30 px: too narrow for any time
    };

    testing_helpers::ThemeGuard guard;
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        // The same glyph counts and sizes are expected in every theme.
        ui::setTheme (theme);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (ui::nameOf (theme) + " " + c.text + " in " + juce::String (c.width));
            EnvelopeShape shape;
            shape.stages = { ramp ("D", 0.8f, 0.0f) };
            shape.stages[0].timeText = c.text;
            // startLevel 1 makes the single ramp fall from 1 to 0.
            shape.startLevel = 1.0f;
            Rig rig { shape, c.width, 100 };
            rig.display.setShowStageNames (true);

            juce::Image image (juce::Image::ARGB, c.width, 100, true);
            // The test reads back the colour and font of each glyph drawn, so it counts glyphs
            // instead of pixels.
            testing_helpers::RecordingContext context (image);
            {
                juce::Graphics g (context);
                rig.display.paint (g);
            }

            // Times are picked out by their colour, palette colour 6 at alpha 217; glyphs in any
            // other colour are not counted.
            const auto timeColour = ui::palette().colour (6).withAlpha (static_cast<juce::uint8> (217));
            int glyphs = 0;
            for (size_t i = 0; i < context.glyphColours.size(); ++i)
            {
                if (context.glyphColours[i] != timeColour)
                    continue;
                ++glyphs;
                // Every time glyph must be at least 11 pixels high and drawn without horizontal
                // scaling.
                EXPECT_GE (context.glyphFonts[i].getHeight(), 11.0f);
                EXPECT_EQ (context.glyphFonts[i].getHorizontalScale(), 1.0f);
            }
            EXPECT_EQ (glyphs, c.glyphs);
        }
    }
}

TEST (EnvelopeDisplay, HandlesShowOnlyWhileEditableAndPointedAt)
{
    EditRig rig;
    // Handle 3 is the sustain handle; the 13 by 13 box around it is where the tests look for
    // changes.
    const auto at = rig.handleAt (3).toInt();
    const juce::Rectangle<int> around { at.x - 6, at.y - 6, 13, 13 };

    // Taken before the mouse has entered, so it shows no handles.
    const auto hidden = paintToImage (rig.display);
    // Pixels around the handle that differ from an earlier picture.
    const auto changedFrom = [&] (const juce::Image& before)
    {
        const auto now = paintToImage (rig.display);
        int changed = 0;
        for (int y = around.getY(); y < around.getBottom(); ++y)
            for (int x = around.getX(); x < around.getRight(); ++x)
                if (! testing_helpers::coloursNear (testing_helpers::pixelAt (now, x, y), testing_helpers::pixelAt (before, x, y)))
                    ++changed;
        return changed;
    };

    // 20 pixels to the right is over the display but outside the sustain handle's 9 pixel radius.
    rig.mouse.enter (rig.handleAt (3).translated (20.0f, 0.0f));
    const auto shownImage = paintToImage (rig.display);
    const auto shown = changedFrom (hidden);
    EXPECT_GT (shown, 10) << "the handles appear while the mouse is over the display";
    // Over the handle itself, that handle is drawn larger than before.
    rig.mouse.move (rig.handleAt (3));
    EXPECT_GT (changedFrom (shownImage), 10) << "the handle pointed at grows";
    rig.mouse.exit ({ 0.0f, 0.0f });
    // After the mouse leaves, the picture must match the one with no handles.
    EXPECT_EQ (changedFrom (hidden), 0);

    // Not editable: none, even under the mouse.
    rig.display.setEditable (false);
    // mouseEnter is called on the display directly, since a non-editable display takes no clicks.
    rig.display.mouseEnter (rig.mouse.event (rig.handleAt (3), {}, 0, false));
    EXPECT_EQ (changedFrom (hidden), 0);
}

TEST (EnvelopeDisplay, TheDottedReleaseIsNotFilledAndTheDotGlows)
{
    auto dashed = adsr();
    dashed.releaseDashed = true;
    // Lays out `layout` to find the release segment, then swaps in `shape` and updates, so that an
    // empty shape can give the background at the same point.
    const auto pixelUnderRelease = [] (const EnvelopeShape& shape, const EnvelopeShape& layout)
    {
        Rig rig { layout, 410, 108 };
        const auto r = rig.display.getSegments()[3];
        rig.shape = shape;
        rig.display.update();
        // Just above the plot's bottom, in the middle of the release.
        return testing_helpers::pixelAt (paintToImage (rig.display), juce::roundToInt (0.5f * (r.x0 + r.x1)), 100);
    };
    // An empty shape draws no envelope, so this is the background colour under the release.
    const auto screen = pixelUnderRelease ({}, adsr());
    EXPECT_FALSE (testing_helpers::coloursNear (pixelUnderRelease (adsr(), adsr()), screen, 3)) << "a solid release is filled";
    EXPECT_TRUE (testing_helpers::coloursNear (pixelUnderRelease (dashed, dashed), screen, 3)) << "a dashed one is not";

    Rig rig { adsr(), 410, 108 };
    // 0.5 s held is 0.25 s into the decay; the level 0.6 sets the dot's height.
    const auto dot = rig.dotAt ({ 0.5, -1.0, 0.6f });
    const auto image = paintToImage (rig.display);
    const auto core = testing_helpers::pixelAt (image, juce::roundToInt (dot.x), juce::roundToInt (dot.y));
    // The pixel at the dot's centre must be brighter than the line colour.
    EXPECT_GT (core.getBrightness(), rig.display.getLineColour().getBrightness()) << "the dot is brighter than the line";
}

TEST (EnvelopeDisplay, BadShapesAndSizesPaintWithoutFault)
{
    // Combines a NaN time and level, an infinite bend, a NaN sustain and an infinite start level
    // with both a loop and a release.
    EnvelopeShape nan;
    nan.stages = { ramp ("A", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()),
                   sustain (std::numeric_limits<float>::quiet_NaN()), ramp ("R", 1.0f, 0.0f) };
    nan.releaseStart = 2;
    nan.loopStart = 0;
    nan.startLevel = std::numeric_limits<float>::infinity();

    // Sizes run from normal down to 8 by 6 and 1 by 1, and a 9 pixel height leaves no room for the
    // margins, loop band and name row.
    for (const auto& [w, h] : { std::pair { 410, 100 }, std::pair { 8, 6 }, std::pair { 1, 1 }, std::pair { 410, 9 } })
    {
        Rig rig { nan, w, h };
        rig.display.setShowStageNames (true);
        rig.dotAt ({ 0.5, -1.0, 0.5f });
        EXPECT_TRUE (allFinite (rig.display)) << w << "x" << h;
        const auto image = paintToImage (rig.display);
        // Painting must still give an image as wide as the display.
        EXPECT_EQ (image.getWidth(), w);
    }
}

// Pictures for checking by eye, in each theme: bent ramps, a held note with
// its trail, and a handle being dragged. (Each mode's own picture comes
// from the envelope shapes' tests.)
TEST (EnvelopeDisplay, DISABLED_PicturesOfTheTrailAndTheHandlesInEveryTheme)
{
    // The DISABLED_ prefix makes Google Test skip this unless disabled tests are asked for; it
    // only writes pictures and checks nothing.
    testing_helpers::ThemeGuard guard;

    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ui::setTheme (theme);
        juce::Array<juce::Image> pictures;

        auto bent = adsr();
        bent.stages[0].bend = -0.6f;
        bent.curve = 0.7f;
        Rig curves { bent, 260, 120 };
        curves.display.setLineColour (ui::palette().colour (19));
        pictures.add (paintToImage (curves.display, 2.0f));

        Rig trail { adsr(), 260, 120 };
        trail.display.setLineColour (ui::palette().colour (19));
        // Fourteen steps 0.1 s apart, with the level at 0, 0.3 and 0.6 and then held at 0.5, leave
        // the ten newest trail points.
        for (int i = 0; i < 14; ++i)
            trail.dotAt ({ 0.1 * i, -1.0, i < 3 ? 0.3f * static_cast<float> (i) : 0.5f });
        pictures.add (paintToImage (trail.display, 2.0f));

        EditRig edit;
        edit.display.setLineColour (ui::palette().colour (19));
        edit.display.setShowStageNames (true);
        edit.mouse.enter (edit.handleAt (2));
        edit.mouse.down (edit.handleAt (2));
        edit.mouse.drag (edit.handleAt (2).translated (30.0f, 0.0f));
        // Painted before mouse up, so the decay end handle is caught mid-drag, 30 pixels to the
        // right.
        pictures.add (paintToImage (edit.display, 2.0f));
        edit.mouse.up (edit.handleAt (2));

        // The three pictures go side by side into one PNG for each theme.
        testing_helpers::writePng (testing_helpers::besideEachOther (pictures), "envelope-display-" + ui::nameOf (theme));
    }
}
