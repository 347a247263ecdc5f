#include "ui/WavetableView.h"

#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/DesktopWindows.h"
#include "helpers/RepaintSpy.h"
#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace testing_helpers;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// 40 frames of 160 points: sines shifted in phase from frame to frame.
void fillShiftedSines (ui::WavetableView::Snapshot& s, float amplitude = 1.0f)
{
    s.frameCount = 40;
    s.pointCount = 160;
    s.frames.resize (40 * 160);

    for (int f = 0; f < 40; ++f)
        for (int i = 0; i < 160; ++i)
            s.frames[(size_t) (f * 160 + i)] = amplitude * std::sin (juce::MathConstants<float>::twoPi * ((float) i / 160.0f + (float) f / 80.0f));
}

void fillCycle (ui::WavetableView::Snapshot& s, int points = 256)
{
    s.cycle.resize ((size_t) points);
    for (int i = 0; i < points; ++i)
        s.cycle[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) points);
}

struct View
{
    explicit View (ui::WavetableView::Source source, int width = 230, int height = 116)
        : view (std::move (source))
    {
        view.setSize (width, height);
    }

    ui::WavetableView view;
};

int inkedPixels (const juce::Image& image)
{
    return countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
}

bool finiteInside (const juce::Rectangle<float>& r, const juce::Rectangle<float>& bounds)
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight())
           && bounds.contains (r);
}
} // namespace

TEST (WavetableView, FrameGeometryInTheFlatLook)
{
    ThemeScope scope;
    View v ([] (ui::WavetableView::Snapshot&, bool) {});
    const float W = 206.0f, A = 23.3856f;
    const float points[] = { 0.0f, 0.0f, 0.0f };

    const struct
    {
        float depth, x0, y0;
    } cases[] = { { 0.0f, 12.0f, 82.6144f }, { 1.0f, 65.56f, 42.2944f }, { 0.5f, 38.78f, 62.4544f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        const auto open = v.view.cycle (points, 3, c.depth, false).getBounds();
        EXPECT_NEAR (open.getX(), c.x0, 1e-3);
        EXPECT_NEAR (open.getWidth(), 0.74f * W, 1e-3);
        EXPECT_NEAR (open.getY(), c.y0, 1e-3);
        EXPECT_NEAR (open.getHeight(), 0.0f, 1e-4);

        const auto closed = v.view.cycle (points, 3, c.depth, true);
        EXPECT_NEAR (closed.getBounds().getBottom(), c.y0 + 1.35f * A, 1e-3);
        EXPECT_TRUE (closed.contains (c.x0 + 1.0f, c.y0 + 1.0f));
    }

    // Positive samples go up, clamped at 1.3 of the amplitude.
    const float peak[] = { 0.0f, 5.0f, -5.0f };
    const auto bounds = v.view.cycle (peak, 3, 0.0f, false).getBounds();
    EXPECT_NEAR (bounds.getY(), 82.6144f - 1.3f * A, 1e-3);
    EXPECT_NEAR (bounds.getBottom(), 82.6144f + 1.3f * A, 1e-3);

    EXPECT_TRUE (v.view.cycle (points, 0, 0.0f, false).isEmpty());
    const auto lone = v.view.cycle (points, 1, 0.0f, false);
    EXPECT_EQ (lone.getBounds().getWidth(), 0.0f);
    EXPECT_NEAR (lone.getCurrentPosition().x, 12.0f, 1e-4);
}

TEST (WavetableView, FullSnapshotsOnTheFirstCallThenEveryFifteenthFramePeriod)
{
    ThemeScope scope;
    std::vector<int> fullCalls;
    int calls = 0;
    View v ([&] (ui::WavetableView::Snapshot& s, bool full) {
        ++calls;
        if (full)
        {
            fullCalls.push_back (calls);
            fillShiftedSines (s);
            s.key = 7;
        }
    });

    for (int i = 0; i < 31; ++i)
        v.view.takeSnapshot();

    EXPECT_EQ (fullCalls, (std::vector<int> { 1, 2, 17 }));
    EXPECT_EQ (v.view.shownKey, 7);

    // A frame that stands for several periods asks for a full snapshot when
    // one of them is a fifteenth: periods 31 to 43 hold none, 44 and 45 do.
    v.view.takeSnapshot();
    v.view.takeSnapshot (13);
    v.view.takeSnapshot (2);
    EXPECT_EQ (fullCalls, (std::vector<int> { 1, 2, 17, 32, 34 }));

    // A resize asks for a full snapshot at once and redraws the frames, though
    // the key has not changed.
    v.view.setSize (300, 140);
    EXPECT_EQ (inkedPixels (v.view.framesImage), 0);
    v.view.takeSnapshot();
    EXPECT_EQ (fullCalls.back(), 35);
    EXPECT_EQ (v.view.shownKey, 7);
    EXPECT_GT (inkedPixels (v.view.framesImage), 0);
}

TEST (WavetableView, GainNormalisesTheFrames)
{
    ThemeScope scope;
    const struct
    {
        float amplitude, gain;
    } cases[] = { { 1.0f, 1.0f }, { 0.25f, 4.0f }, { 0.0f, 1000.0f }, { 0.0001f, 1000.0f } };

    for (const auto& c : cases)
    {
        View v ([&] (ui::WavetableView::Snapshot& s, bool) {
            fillShiftedSines (s, c.amplitude);
            s.key = 1;
        });
        v.view.takeSnapshot();
        EXPECT_NEAR (v.view.gain, c.gain, c.gain * 1e-4) << c.amplitude;
    }
}

TEST (WavetableView, BadFrameShapesLeaveTheFramesEmptyButTheTrailDraws)
{
    ThemeScope scope;
    const struct
    {
        const char* name;
        int frameCount, pointCount;
        size_t values;
    } cases[] = {
        { "no frames", 0, 160, 0 },
        { "one point", 40, 1, 40 },
        { "short data", 40, 160, 40 * 160 - 1 },
        { "negative count", -3, 160, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        View v ([&] (ui::WavetableView::Snapshot& s, bool) {
            s.frameCount = c.frameCount;
            s.pointCount = c.pointCount;
            s.frames.assign (c.values, 0.5f);
            s.key = 3;
            fillCycle (s);
        });
        v.view.takeSnapshot();
        EXPECT_EQ (inkedPixels (v.view.framesImage), 0);
        EXPECT_GT (inkedPixels (v.view.trailImage), 0);
    }
}

// NaN and infinite samples draw as silence and do not set the gain; huge ones
// are clamped to the edge like any other loud sample.
TEST (WavetableView, NonFiniteSamplesDrawAsSilence)
{
    ThemeScope scope;
    View v ([] (ui::WavetableView::Snapshot& s, bool) {
        fillShiftedSines (s, 0.5f);
        s.frames[3] = notANumber;
        s.frames[500] = inf;
        s.frames[900] = -inf;
        s.key = 9;
        fillCycle (s, 64);
        s.cycle[5] = notANumber;
        s.cycle[6] = inf;
        s.cycle[7] = -inf;
        s.cycle[8] = 1.0e30f;
        s.position = notANumber;
    });
    v.view.takeSnapshot();

    EXPECT_NEAR (v.view.gain, 2.0f, 1e-4);
    EXPECT_GT (inkedPixels (v.view.framesImage), 0);
    EXPECT_GT (inkedPixels (v.view.trailImage), 0);

    const juce::Rectangle<float> inside (0.0f, 0.0f, 230.0f, 116.0f);
    const auto& cycle = v.view.snapshot.cycle;
    EXPECT_TRUE (finiteInside (v.view.cycle (cycle.data(), (int) cycle.size(), 0.0f, false).getBounds(), inside));
    EXPECT_TRUE (finiteInside (v.view.cycle (v.view.snapshot.frames.data(), 160, 0.0f, true).getBounds(), inside));
}

// Each frame hides the frames behind it. Two flat frames: the back one (at
// -1) runs through the area below the front one (at +1), where it must not
// show in either look.
TEST (WavetableView, FrontFramesHideTheOnesBehind)
{
    for (int style : { 0, 3 })
    {
        ThemeScope scope;
        ui::palette().wavetableStyle = style;
        View v ([] (ui::WavetableView::Snapshot& s, bool) {
            s.frameCount = 2;
            s.pointCount = 50;
            s.frames.assign (50, 1.0f);
            s.frames.resize (100, -1.0f);
            s.key = 5;
        });
        v.view.takeSnapshot();

        const float T = style == 3 ? 24.0f : 10.0f;
        const float H = 106.0f - T, A = 0.58f * 0.42f * H, D = 0.42f * H;
        const float backLine = T + H - A - D + A;
        int visible = 0;
        for (int row : { (int) backLine, (int) backLine + 1 })
        {
            EXPECT_TRUE (coloursNear (pixelAt (v.view.framesImage, 110, row), juce::Colour (0xff050c08), 2)) << "style " << style << " row " << row;
            visible = std::max (visible, (int) pixelAt (v.view.framesImage, 200, row).getGreen());
        }
        EXPECT_GT (visible, 0x0c + 20) << "style " << style; // beyond the front frame the back line shows
    }
}

TEST (WavetableView, TrailFadesAndFollowsThePosition)
{
    ThemeScope scope;
    float position = 0.0f;
    bool withCycle = true;
    View v ([&] (ui::WavetableView::Snapshot& s, bool) {
        s.position = position;
        if (withCycle)
            fillCycle (s);
    });

    const auto rowOfPeak = [&] (float depth) { return juce::roundToInt (82.6144f - depth * 40.32f - 23.3856f); };

    v.view.takeSnapshot();
    const auto front = pixelAt (v.view.trailImage, 12 + juce::roundToInt (0.74f * 206.0f / 4.0f), rowOfPeak (0.0f));
    EXPECT_GT (front.getAlpha(), 200);

    // A position beyond the table draws at the back of the stack.
    position = 7.0f;
    v.view.takeSnapshot();
    EXPECT_GT (pixelAt (v.view.trailImage, 65 + juce::roundToInt (0.74f * 206.0f / 4.0f), rowOfPeak (1.0f)).getAlpha(), 150);

    // Without a cycle the old trace fades to 0.7 of its alpha per frame
    // period, also when one frame stands for several.
    withCycle = false;
    const auto alpha = [&] { return (float) pixelAt (v.view.trailImage, 12 + juce::roundToInt (0.74f * 206.0f / 4.0f), rowOfPeak (0.0f)).getAlpha(); };
    auto before = alpha();
    v.view.takeSnapshot();
    EXPECT_NEAR (alpha(), before * 0.7f, 1.5f);
    before = alpha();
    v.view.takeSnapshot (3);
    EXPECT_NEAR (alpha(), before * 0.343f, 1.5f);
}

TEST (WavetableView, DraggingReportsPositionChanges)
{
    ThemeScope scope;

    for (bool shift : { false, true })
    {
        View v ([] (ui::WavetableView::Snapshot&, bool) {});
        int starts = 0, ends = 0, resets = 0;
        float total = 0.0f;
        v.view.onDragStart = [&] { ++starts; };
        v.view.onDrag = [&] (float change) { total += change; };
        v.view.onDragEnd = [&] { ++ends; };
        v.view.onReset = [&] { ++resets; };

        Mouse mouse (v.view);
        mouse.dragFromTo ({ 100.0f, 60.0f }, { 153.56f, 19.68f }, shift ? shiftKey() : juce::ModifierKeys());
        EXPECT_NEAR (total, shift ? 0.1f : 1.0f, 1e-4);
        EXPECT_EQ (starts, 1);
        EXPECT_EQ (ends, 1);
        EXPECT_EQ (resets, 0);
    }

    View v ([] (ui::WavetableView::Snapshot&, bool) {});
    int starts = 0, resets = 0, drags = 0;
    v.view.onDragStart = [&] { ++starts; };
    v.view.onDrag = [&] (float) { ++drags; };
    v.view.onReset = [&] { ++resets; };
    Mouse mouse (v.view);

    mouse.dragFromTo ({ 100.0f, 60.0f }, { 150.0f, 20.0f }, altKey());
    EXPECT_EQ (resets, 1);
    EXPECT_EQ (starts, 0);
    EXPECT_EQ (drags, 0);

    mouse.click ({ 100.0f, 60.0f }, {}, 2);
    EXPECT_EQ (resets, 2);
}

TEST (WavetableView, ScreensAndRings)
{
    {
        ThemeScope scope;
        View v ([] (ui::WavetableView::Snapshot& s, bool) { fillShiftedSines (s); s.key = 1; });
        v.view.takeSnapshot();
        const auto image = paintToImage (v.view);
        EXPECT_EQ (pixelAt (image, 115, 110), juce::Colour (0xff050c08));
    }

    ThemeScope scope (ui::ThemeName::vintage);
    applyVintageCharacter (ui::palette());
    View v ([] (ui::WavetableView::Snapshot& s, bool) { fillShiftedSines (s); s.key = 1; });
    v.view.takeSnapshot();
    const auto image = paintToImage (v.view);
    EXPECT_EQ (pixelAt (image, 2, 58), juce::Colour (0xff050505));
    EXPECT_TRUE (coloursNear (pixelAt (image, 115, 112), juce::Colour (0xff050c08), 1));
}

TEST (WavetableView, TitleDrawsOnlyWhenNotEmpty)
{
    ThemeScope scope;

    for (bool vintage : { false, true })
    {
        if (vintage)
        {
            ui::setTheme (ui::ThemeName::vintage);
            applyVintageCharacter (ui::palette());
        }

        juce::String title;
        View v ([&] (ui::WavetableView::Snapshot& s, bool) { s.title = title; });
        const juce::Rectangle<int> titleArea (12, 6, 100, 14);

        v.view.takeSnapshot();
        const auto plain = paintToImage (v.view);
        title = "OSC 1  SAW";
        v.view.takeSnapshot();
        const auto titled = paintToImage (v.view);

        const auto screenColour = juce::Colour (0xff050c08);
        EXPECT_GT (countPixels (titled, titleArea, [&] (juce::Colour c) { return c.getGreen() > screenColour.getGreen() + 40; }), 0);
        EXPECT_EQ (countPixels (plain, titleArea, [&] (juce::Colour c) { return c.getGreen() > screenColour.getGreen() + 40; }), 0);
    }
}

TEST (WavetableView, TimerPullsOnlyWhileShowing)
{
    ThemeScope scope;
    int calls = 0;
    View v ([&] (ui::WavetableView::Snapshot&, bool) { ++calls; });
    EXPECT_TRUE (v.view.isTimerRunning());
    v.view.timerCallback();
    EXPECT_EQ (calls, 0);
}

namespace
{
// What a source shows: a table of shifted sines (its key and amplitude),
// a cycle shifted by `phase` points, a position and a title.
struct Shown
{
    juce::int64 key = 1;
    float amplitude = 1.0f;
    int phase = 0;
    float position = 0.3f;
    juce::String title = "OSC 1  SINES";

    ui::WavetableView::Source source()
    {
        return [this] (ui::WavetableView::Snapshot& s, bool full) {
            // Another title brings its table's frames, as the view asks.
            if (full || s.title != title)
            {
                fillShiftedSines (s, amplitude);
                s.key = key;
            }
            s.cycle.resize (256);
            for (int i = 0; i < 256; ++i)
                s.cycle[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * (float) (i + phase) / 256.0f);
            s.position = position;
            s.title = title;
        };
    }
};

// A view on a page in a window, on a clock of the test's: ticked every
// 33 ms, each frame it asks a paint for painted at once, as on a message
// thread that keeps up.
struct PacedView
{
    // Unsized, the view is on the page with no size until the test gives it
    // `bounds()`.
    explicit PacedView (ui::WavetableView::Source source, bool sized = true) : view (std::move (source))
    {
        page.setSize (240, 126);
        view.pacer.clock = [this] { return now; };
        if (sized)
            view.setBounds (bounds());
        page.addAndMakeVisible (view);
        page.addToDesktop (0);
        page.setVisible (true);
        spy = &RepaintSpy::attachTo (view);
    }

    // One tick; whether it asked for a paint (and got it).
    bool tick()
    {
        now += 33.0;
        spy->clear();
        view.timerCallback();
        const bool asked = spy->everything || ! spy->areas.empty();
        if (asked)
            paint();
        return asked;
    }

    // How many of the ticks over `ms` asked for a paint.
    int run (double ms)
    {
        int paints = 0;
        for (double t = 0.0; t + 33.0 <= ms; t += 33.0)
            paints += tick() ? 1 : 0;
        return paints;
    }

    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }

    static juce::Rectangle<int> bounds() { return { 5, 5, 230, 116 }; }
    double now = 0.0;
    juce::Component page;
    ui::WavetableView view;
    RepaintSpy* spy = nullptr;
};

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

// A view at rest asks for no paint; whatever it draws that changes asks for
// one at the next tick (the table at the next full snapshot, which comes
// every fifteenth tick), and the trail is drawn until it has settled again.
TEST (WavetableView, AtRestAsksForNoPaintAndAChangeForOneAtTheNextTick)
{
    SKIP_WITHOUT_DISPLAY();
    ThemeScope scope;
    Shown shown;
    PacedView v (shown.source());

    // The first picture and the trail settling on it: exactly the frames it
    // takes the older strokes to fade, then none over a second, and the
    // picture stands as it was.
    EXPECT_EQ (v.run (1000.0), ui::WavetableView::settleFrames);
    const auto settled = v.paint();
    EXPECT_EQ (v.run (1000.0), 0);
    EXPECT_TRUE (sameImages (v.paint(), settled));

    const struct
    {
        const char* what;
        std::function<void()> change;
        int ticksToPaint;
    } cases[] = {
        { "the position", [&] { shown.position = 0.6f; }, 1 },
        { "the cycle", [&] { shown.phase += 3; }, 1 },
        { "the title", [&] { shown.title = "OSC 1  SINES 2"; }, 1 },
        { "the colours", [&] { ui::palette().phosphor = juce::Colour (0xff40ff90); }, 1 },
        { "the look", [&] { ui::palette().wavetableStyle = 3; }, 1 },
        { "the size", [&] { v.view.setSize (260, 130); }, 1 },
        // A new title names another table: its frames come with it.
        { "the table and its title", [&] { shown.key = 4; shown.amplitude = 0.7f; shown.title = "OSC 1  OTHER"; }, 1 },
        // What changes unseen comes with the next full snapshot.
        { "the table, at the next full snapshot", [&] { shown.key = 2; shown.amplitude = 0.5f; }, 15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = v.paint();
        c.change();
        int ticks = 1;
        while (! v.tick() && ticks < c.ticksToPaint)
            ++ticks;
        EXPECT_LE (ticks, c.ticksToPaint);
        EXPECT_FALSE (sameImages (v.paint(), before));
        EXPECT_EQ (v.view.shownKey, shown.key);

        // Settled again, it rests.
        EXPECT_EQ (v.run (1000.0), ui::WavetableView::settleFrames - 1);
        EXPECT_EQ (v.run (1000.0), 0);
    }

    // Nothing that moves stops moving: a cycle that moves at every pull
    // asks for a paint at every tick.
    int moves = 0;
    auto source = shown.source();
    v.view.source = [&] (ui::WavetableView::Snapshot& s, bool full) {
        shown.phase = ++moves;
        source (s, full);
    };
    EXPECT_EQ (v.run (1000.0), 30);
}

// A view's first picture is of what its source shows now, table, title and
// all, in either look: just made and painted once (also when its owner asked
// for a snapshot before the view had a size, as a panel being built does),
// or shown again after its page was hidden, its window minimised or the
// message thread stalled. The frames the first paint draws are those of a
// view that never saw another table.
TEST (WavetableView, FirstPictureIsOfNow)
{
    SKIP_WITHOUT_DISPLAY();
    const Shown now { 3, 0.5f, 40, 0.8f, "OSC 3  OTHER SINES" };

    for (const auto look : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        ThemeScope scope (look);
        if (look == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());

        for (const std::string when : { "just made", "just made, asked before it had a size", "its page hidden",
                                        "its window minimised", "the message thread stalled" })
        {
            SCOPED_TRACE ((ui::nameOf (look) + ", " + when.c_str()).toStdString());
            const bool justMade = when.rfind ("just made", 0) == 0;
            Shown shown = justMade ? now : Shown {};
            PacedView v (shown.source(), when != "just made, asked before it had a size");

            if (when == "just made, asked before it had a size")
            {
                v.view.refresh();
                v.view.setBounds (PacedView::bounds());
            }

            const auto goAway = [&] (bool isAway) {
                if (when == "its page hidden")
                    v.page.setVisible (! isAway);
                else if (when == "its window minimised")
                {
                    ASSERT_TRUE (testing_helpers::setMinimised (v.page, isAway));
                }
            };

            if (! justMade)
            {
                v.run (1000.0);
                goAway (true);
                shown = now;
                if (when == "the message thread stalled")
                    v.now += 5000.0;
                else
                    v.run (5000.0);
                goAway (false);
            }

            v.paint();
            EXPECT_EQ (v.view.shownKey, 3);
            EXPECT_EQ (v.view.snapshot.title, "OSC 3  OTHER SINES");
            EXPECT_GT (inkedPixels (v.view.trailImage), 0);

            Shown fresh = shown;
            View reference (fresh.source());
            reference.view.takeSnapshot();
            EXPECT_TRUE (sameImages (v.view.framesImage, reference.view.framesImage));

            // It goes on at rest from there.
            EXPECT_GT (v.run (1000.0), 0);
            EXPECT_EQ (v.run (1000.0), 0);
        }
    }
}

TEST (WavetableView, DISABLED_LooksByEye)
{
    juce::Array<juce::Image> images;

    for (auto theme : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        if (theme == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());

        float position = 0.1f;
        View v (
            [&] (ui::WavetableView::Snapshot& s, bool full) {
                if (full)
                {
                    fillShiftedSines (s);
                    s.key = 1;
                }
                fillCycle (s, 512);
                s.position = position;
                s.title = "OSC 1  SHIFTED SINES";
            },
            320, 160);

        for (int i = 0; i < 6; ++i)
        {
            position += 0.08f;
            v.view.takeSnapshot();
        }
        images.add (paintToImage (v.view));
    }

    writePng (besideEachOther (images), "wavetable-view-flat-and-screen");
}
