#include "ui/Meters.h"

#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/DesktopWindows.h"
#include "helpers/RepaintSpy.h"
#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace testing_helpers;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

juce::Image paintPeak (int width, int height, float left, float right, float scale = 1.0f)
{
    ui::PeakMeter meter;
    meter.setSize (width, height);
    meter.left = left;
    meter.right = right;
    return paintToImage (meter, scale);
}

// Lit and unlit LED colours, read at each segment's centre of a vintage peak
// meter painted four times larger, so that every segment covers whole pixels.
struct Ladder
{
    int segments = 0;
    int lit = 0;
    int green = 0, amber = 0, red = 0;
};

Ladder readLadder (const juce::Image& image, float height, float columnX, float scale)
{
    const auto& p = ui::palette();
    Ladder ladder;
    const int n = std::max ((int) std::lround (height / 3.5f), 6);

    for (int i = 1; i <= n + 2; ++i) // two beyond the top: nothing may be there
    {
        const float pitch = height / (float) n;
        const float centre = height - (float) i * pitch + 0.5f + (pitch - 1.0f) / 2.0f;

        if (centre < 0.0f)
            break;

        const auto pixel = pixelAt (image, (int) (columnX * scale), (int) (centre * scale));

        for (const auto base : { p.green, p.accent, p.lampRed })
        {
            const bool on = coloursNear (pixel, base.brighter (0.2f), 3);
            const bool off = coloursNear (pixel, base.withMultipliedSaturation (0.6f).withMultipliedBrightness (p.ledDim), 3);

            if (on || off)
            {
                ++ladder.segments;
                ladder.lit += on ? 1 : 0;
                (base == p.green ? ladder.green : base == p.accent ? ladder.amber : ladder.red) += 1;
                break;
            }
        }
    }

    return ladder;
}
} // namespace

TEST (PeakMeter, VintageLadderSegmentsAndColours)
{
    ThemeScope scope (ui::ThemeName::vintage);
    ui::palette().ledDim = 0.34f;

    const struct
    {
        int height;
        int segments, green, amber, red;
    } cases[] = {
        { 140, 40, 37, 2, 1 },
        { 14, 6, 3, 2, 1 },
        { 28, 8, 5, 2, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const auto dark = readLadder (paintPeak (20, c.height, 0.0f, 1.0f, 4.0f), (float) c.height, 4.5f, 4.0f);
        EXPECT_EQ (dark.segments, c.segments);
        EXPECT_EQ (dark.green, c.green);
        EXPECT_EQ (dark.amber, c.amber);
        EXPECT_EQ (dark.red, c.red);
        EXPECT_EQ (dark.lit, 0);

        const auto full = readLadder (paintPeak (20, c.height, 0.0f, 1.0f, 4.0f), (float) c.height, 15.5f, 4.0f);
        EXPECT_EQ (full.segments, c.segments);
        EXPECT_EQ (full.lit, c.segments);
    }

    // Half scale lights the lower half of the ladder.
    const auto half = readLadder (paintPeak (20, 140, 0.5f, 0.5f, 4.0f), 140.0f, 4.5f, 4.0f);
    EXPECT_EQ (half.lit, 20);
}

TEST (PeakMeter, GradientBarOverItsTrack)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel })
    {
        ThemeScope scope (theme);
        const auto& p = ui::palette();
        const auto image = paintPeak (20, 100, 0.5f, 1.0f);

        EXPECT_TRUE (coloursNear (pixelAt (image, 4, 30), p.screen));                 // left track above the bar
        EXPECT_TRUE (coloursNear (pixelAt (image, 4, 99), p.green, 6));               // bar bottom: green
        EXPECT_TRUE (coloursNear (pixelAt (image, 15, 0), p.red, 6));                 // full right bar reaches red
        EXPECT_FALSE (coloursNear (pixelAt (image, 4, 52), p.screen));                // left bar from half way
    }
}

TEST (PeakMeter, LevelsOutsideTheScaleDrawAsTheirClamp)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        const struct
        {
            float bad, clamped;
        } cases[] = { { notANumber, 0.0f }, { -0.5f, 0.0f }, { -inf, 0.0f }, { 1.7f, 1.0f }, { inf, 1.0f } };

        for (const auto& c : cases)
        {
            const auto bad = paintPeak (20, 60, c.bad, c.bad);
            const auto good = paintPeak (20, 60, c.clamped, c.clamped);
            int differing = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 20; ++x)
                    differing += pixelAt (bad, x, y) == pixelAt (good, x, y) ? 0 : 1;
            EXPECT_EQ (differing, 0) << "level " << c.bad;
        }
    }
}

TEST (PeakMeter, NarrowAndTinyMetersDrawNothingOrStayInside)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);

        // Two pixels or less leave no room for a column.
        for (int width : { 1, 2 })
        {
            const auto image = paintPeak (width, 50, 1.0f, 1.0f);
            EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
        }

        // A meter a few pixels high still paints (and never a negative segment).
        for (int height : { 1, 2, 3 })
            paintPeak (20, height, 1.0f, 0.5f);
    }
}

//==============================================================================
namespace
{
struct LevelRig
{
    std::atomic<float> input { 0.0f };
    std::atomic<float> output { 0.0f };
};
} // namespace

TEST (LevelMeter, SixtyDecibelScaleWithFallingHold)
{
    ThemeScope scope;
    LevelRig rig;
    ui::LevelMeter meter (&rig.input);
    meter.setSize (100, 30);

    const struct
    {
        float input, held;
    } cases[] = { { 1.0f, 1.0f }, { 0.001f, 0.0f }, { 0.1f, 2.0f / 3.0f }, { 0.0f, 0.0f }, { -3.0f, 0.0f }, { notANumber, 0.0f },
                  { 4.0f, 1.0f }, { inf, 1.0f } };

    for (const auto& c : cases)
    {
        ui::LevelMeter fresh (&rig.input);
        fresh.setSize (100, 30);
        rig.input = c.input;
        paintToImage (fresh);
        EXPECT_NEAR (fresh.heldLevel(), c.held, 1e-5) << "input " << c.input;
    }

    // After full scale, silence: 0.02 less per paint, empty after exactly 50.
    rig.input = 1.0f;
    paintToImage (meter);
    rig.input = 0.0f;
    for (int i = 0; i < 49; ++i)
        paintToImage (meter);
    EXPECT_GT (meter.heldLevel(), 0.0f);
    paintToImage (meter);
    EXPECT_EQ (meter.heldLevel(), 0.0f);
}

// A poll asks for a repaint, and none comes while that one is unpainted: on a
// message thread that painting cannot keep up with, polls are skipped rather
// than repaints queued, and the hold falls for each one skipped. It polls only
// while on the screen, so it sits in a window.
TEST (LevelMeter, SkipsPollsWhilePaintingLagsAndTheHoldFallsForThem)
{
    SKIP_WITHOUT_DISPLAY();
    ThemeScope scope;
    LevelRig rig;
    ui::LevelMeter meter (&rig.input);
    meter.setSize (100, 30);
    meter.addToDesktop (0);
    double now = 0.0;
    meter.pacer.clock = [&now] { return now; };
    auto& spy = testing_helpers::RepaintSpy::attachTo (meter);
    const auto poll = [&] (double at) {
        now = at;
        spy.clear();
        meter.timerCallback();
        return spy.everything || ! spy.areas.empty();
    };
    juce::Image image (juce::Image::ARGB, 100, 30, true);
    const auto paintAt = [&] (double at) {
        now = at;
        juce::Graphics g (image);
        meter.paint (g);
    };

    rig.input = 1.0f;
    EXPECT_TRUE (poll (0));
    paintAt (10);
    EXPECT_NEAR (meter.heldLevel(), 1.0f, 1e-6);

    rig.input = 0.0f;
    EXPECT_TRUE (poll (33));
    EXPECT_FALSE (poll (66));   // unpainted
    paintAt (70);               // 37 ms late: nothing until 107
    EXPECT_NEAR (meter.heldLevel(), 0.98f, 1e-6);
    EXPECT_FALSE (poll (99));
    EXPECT_TRUE (poll (132));   // three polls in one
    paintAt (135);
    EXPECT_NEAR (meter.heldLevel(), 0.92f, 1e-5);
}

namespace
{
// A level meter with an output bar, polled by the test every 33 ms (the
// pacer's clock and the millisecond counter move together), each poll that
// asks for a paint painted at once.
struct PolledMeter
{
    PolledMeter() : meter (&rig.input, &rig.output, juce::Colours::red)
    {
        meter.setSize (100, 30);
        meter.pacer.clock = [this] { return now; };
    }

    // How many of `count` polls asked for a paint.
    int polls (int count)
    {
        int paints = 0;
        for (int i = 0; i < count; ++i)
        {
            now += 33.0;
            if (meter.tick ((juce::uint32) now))
            {
                ++paints;
                paintToImage (meter);
            }
        }
        return paints;
    }

    double now = 100000.0;
    LevelRig rig;
    ui::LevelMeter meter;
};
} // namespace

// A meter at rest asks for no paint; a change of what it draws asks for one
// at the next poll: in the LED look only when a segment lights or goes out.
TEST (LevelMeter, AtRestAsksForNoPaintAndAChangeForOneAtTheNextPoll)
{
    for (const bool leds : { false, true })
    {
        SCOPED_TRACE (leds ? "LED segments" : "bars");
        ThemeScope scope;
        ui::palette().screenMeters = leds;
        PolledMeter m;
        m.rig.input = 0.5f;
        m.rig.output = 0.25f;
        EXPECT_EQ (m.polls (1), 1);
        EXPECT_EQ (m.polls (30), 0);

        // Each row from the rest the one before left, over two seconds of
        // polls. The 56 px bar of a 100 px meter has 8 segments; the hold
        // falls 0.02 a poll.
        const struct
        {
            const char* what;
            float input, output;
            int barPaints, ledPaints;
        } cases[] = {
            { "a louder input: the bar rises at once", 1.0f, 0.25f, 1, 1 },
            { "silence: the hold falls at every poll to the floor, then rests", 0.0f, 0.25f, 50, 8 },
            { "\"no input\" two seconds after the last signal", 0.0f, 0.25f, 1, 1 },
            { "signal again: the bar rises and the text goes", 0.5f, 0.25f, 1, 1 },
            { "a rise within one segment", 0.52f, 0.25f, 1, 0 },
            { "the output bar moves", 0.52f, 0.75f, 1, 1 },
        };

        for (const auto& c : cases)
        {
            m.rig.input = c.input;
            m.rig.output = c.output;
            EXPECT_EQ (m.polls (60), leds ? c.ledPaints : c.barPaints) << c.what;
        }
    }
}

// The first picture of a meter back on the screen, whether its page was
// hidden, its window minimised or the message thread stalled, shows the
// level of now: the one a meter that never saw the old level shows.
TEST (LevelMeter, FirstPictureBackOnTheScreenShowsTheLevelOfNow)
{
    SKIP_WITHOUT_DISPLAY();
    ThemeScope scope;

    for (const std::string away : { "its page hidden", "its window minimised", "the message thread stalled" })
    {
        SCOPED_TRACE (away);
        LevelRig rig;
        double now = 0.0;
        juce::Component page;
        page.setSize (110, 40);
        ui::LevelMeter meter (&rig.input);
        meter.pacer.clock = [&now] { return now; };
        meter.setBounds (5, 5, 100, 30);
        page.addAndMakeVisible (meter);
        page.addToDesktop (0);
        page.setVisible (true);
        const auto ticks = [&] (double ms) {
            for (const double end = now + ms; now + 33.0 <= end;)
            {
                now += 33.0;
                meter.timerCallback();
                paintToImage (meter);
            }
        };
        const auto goAway = [&] (bool isAway) {
            if (away == "its page hidden")
                page.setVisible (! isAway);
            else if (away == "its window minimised")
            {
                ASSERT_TRUE (testing_helpers::setMinimised (page, isAway));
            }
        };

        rig.input = 1.0f;
        ticks (500.0);
        ASSERT_EQ (meter.heldLevel(), 1.0f);

        goAway (true);
        rig.input = 0.1f;
        if (away == "the message thread stalled")
            now += 5000.0;
        else
            ticks (5000.0);
        goAway (false);

        const auto first = paintToImage (meter);
        EXPECT_NEAR (meter.heldLevel(), 2.0f / 3.0f, 1e-5);
        ui::LevelMeter fresh (&rig.input);
        fresh.setSize (100, 30);
        const auto ofNow = paintToImage (fresh);
        int differing = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                differing += first.getPixelAt (x, y) == ofNow.getPixelAt (x, y) ? 0 : 1;
        EXPECT_EQ (differing, 0);

        // The polls after it do not let the hold fall for the time away again.
        ticks (100.0);
        EXPECT_NEAR (meter.heldLevel(), 2.0f / 3.0f, 1e-5);
    }
}

TEST (LevelMeter, NoInputTwoSecondsAfterTheLastSignal)
{
    LevelRig rig;
    ui::LevelMeter meter (&rig.input);

    // Never seen a signal: silent from the first tick.
    meter.tick (50000);
    EXPECT_TRUE (meter.isSilent());

    rig.input = 0.5f;
    meter.tick (50033);
    EXPECT_FALSE (meter.isSilent());

    rig.input = 0.001f; // not above the threshold
    meter.tick (52033);
    EXPECT_FALSE (meter.isSilent());
    meter.tick (52034);
    EXPECT_TRUE (meter.isSilent());

    rig.input = 0.002f;
    meter.tick (52067);
    EXPECT_FALSE (meter.isSilent());

    // Across the millisecond counter's wrap.
    meter.tick (0xffffff00u);
    rig.input = 0.0f;
    meter.tick (0x00000100u);
    EXPECT_FALSE (meter.isSilent());
    meter.tick (0xffffff00u + 2001u);
    EXPECT_TRUE (meter.isSilent());
}

TEST (LevelMeter, ScreenMeterLedSegments)
{
    ThemeScope scope (ui::ThemeName::vintage);
    ui::palette().screenMeters = true;
    const auto& p = ui::palette();
    LevelRig rig;
    rig.input = 1.0f;
    ui::LevelMeter meter (&rig.input);
    meter.setSize (100, 30);
    const auto image = paintToImage (meter);

    // 86 pixels of bar area less the 30-pixel label: 56 pixels, 8 segments of 7.
    const juce::Colour expected[] = { p.green, p.green, p.green, p.green, p.green, p.accent, p.accent, p.lampRed };
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (coloursNear (pixelAt (image, 37 + 7 * i + 2, 15), expected[i].brighter (0.2f), 3)) << "segment " << i;

    // Past the bar's end the screen shows.
    EXPECT_TRUE (coloursNear (pixelAt (image, 95, 15), p.screen, 3));

    // Silence leaves every segment dark.
    rig.input = 0.0f;
    for (int i = 0; i < 60; ++i)
        paintToImage (meter);
    const auto dark = paintToImage (meter);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (coloursNear (pixelAt (dark, 37 + 7 * i + 2, 15), expected[i].withMultipliedSaturation (0.6f).withMultipliedBrightness (0.2f), 3))
            << "segment " << i;
}

TEST (LevelMeter, OutputBarSitsFivePixelsBelowTheInput)
{
    ThemeScope scope;
    const auto& p = ui::palette();
    LevelRig rig;
    rig.input = 1.0f;
    rig.output = 1.0f;
    const juce::Colour outputColour (0xff4fb8c8);

    ui::LevelMeter single (&rig.input);
    single.setSize (200, 40);
    const auto one = paintToImage (single);

    ui::LevelMeter both (&rig.input, &rig.output, outputColour);
    both.setSize (200, 40);
    const auto two = paintToImage (both);

    // Bars from y 6 to 34; with an output each is 11.5 high with a 5-pixel gap.
    const auto inBar = p.surface.overlaidWith (p.screenText.withAlpha ((juce::uint8) 128));
    EXPECT_TRUE (coloursNear (pixelAt (one, 150, 20), inBar, 3));
    EXPECT_TRUE (coloursNear (pixelAt (one, 150, 33), inBar, 3));
    EXPECT_TRUE (coloursNear (pixelAt (two, 150, 10), inBar, 3));
    EXPECT_TRUE (coloursNear (pixelAt (two, 150, 20), p.screen, 3));
    EXPECT_TRUE (coloursNear (pixelAt (two, 150, 28), outputColour, 3));
}

TEST (LevelMeter, OutputLevelsOutsideTheScaleDrawAsTheirClamp)
{
    ThemeScope scope;
    LevelRig rig;
    const juce::Colour outputColour (0xff4fb8c8);

    const struct
    {
        float bad, clamped;
    } cases[] = { { notANumber, 0.0f }, { -1.0f, 0.0f }, { 3.0f, 1.0f }, { inf, 1.0f } };

    for (const auto& c : cases)
    {
        ui::LevelMeter meter (&rig.input, &rig.output, outputColour);
        meter.setSize (200, 40);
        rig.output = c.bad;
        const auto bad = paintToImage (meter);
        rig.output = c.clamped;
        const auto good = paintToImage (meter);
        EXPECT_EQ (pixelAt (bad, 190, 28), pixelAt (good, 190, 28)) << c.bad;
        EXPECT_EQ (pixelAt (bad, 60, 28), pixelAt (good, 60, 28)) << c.bad;
    }
}

// Notes the bounds of every rectangle and path the renderer is asked to fill.
class FilledAreas : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        areas.push_back (r.toFloat());
        LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
    }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        areas.push_back (r);
        LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }

    void fillRectList (const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            areas.push_back (r);
        LowLevelGraphicsSoftwareRenderer::fillRectList (list);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override
    {
        areas.push_back (path.getBoundsTransformed (transform));
        LowLevelGraphicsSoftwareRenderer::fillPath (path, transform);
    }

    std::vector<juce::Rectangle<float>> areas;
};

// Meters squeezed below the room their labels and bars need still fill only
// areas of no negative size, inside the meter (a frame's stroke may reach a
// pixel past its edge).
TEST (LevelMeter, TinyMetersPaintWithoutNegativeAreas)
{
    LevelRig rig;
    rig.input = 1.0f;
    rig.output = 1.0f;

    for (auto theme : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        for (bool screen : { false, true })
        {
            ui::palette().screenMeters = screen;
            // The last two leave the bars a few pixels beside their labels.
            for (auto size : { juce::Point<int> (1, 1), juce::Point<int> (10, 8), juce::Point<int> (40, 14), juce::Point<int> (14, 40),
                               juce::Point<int> (50, 24), juce::Point<int> (52, 40) })
            {
                SCOPED_TRACE (ui::nameOf (theme) + (screen ? " screen " : " plain ") + size.toString());
                ui::LevelMeter meter (&rig.input, &rig.output, juce::Colours::red);
                meter.setSize (size.x, size.y);
                meter.tick (10000);

                juce::Image image (juce::Image::ARGB, size.x, size.y, true);
                FilledAreas context (image);
                {
                    juce::Graphics g (context);
                    meter.paintEntireComponent (g, false);
                }

                EXPECT_FALSE (context.areas.empty());
                const auto room = meter.getLocalBounds().toFloat().expanded (1.0f);
                for (const auto& area : context.areas)
                {
                    EXPECT_GE (area.getWidth(), 0.0f) << area.toString();
                    EXPECT_GE (area.getHeight(), 0.0f) << area.toString();
                    EXPECT_TRUE (room.contains (area)) << area.toString();
                }
            }
        }
    }
}

TEST (Meters, DISABLED_LooksByEye)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        if (theme == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());

        juce::Array<juce::Image> images;
        for (float level : { 0.1f, 0.6f, 1.0f })
        {
            LevelRig rig;
            rig.input = std::pow (10.0f, (level * 60.0f - 60.0f) / 20.0f);
            rig.output = level * 0.8f;

            juce::Component strip;
            strip.setSize (260, 150);
            ui::PeakMeter peak;
            peak.setBounds (4, 4, 20, 140);
            peak.left = level;
            peak.right = level * 0.7f;
            ui::LevelMeter in (&rig.input);
            in.setBounds (30, 4, 220, 30);
            ui::LevelMeter both (&rig.input, &rig.output, ui::palette().cyan);
            both.setBounds (30, 40, 220, 44);
            std::atomic<float> nothing { 0.0f };
            ui::LevelMeter silent (&nothing);
            silent.setBounds (30, 90, 220, 30);
            silent.tick (100000);
            for (auto* c : std::initializer_list<juce::Component*> { &peak, &in, &both, &silent })
                strip.addAndMakeVisible (c);

            auto image = juce::Image (juce::Image::ARGB, 260, 150, true);
            {
                juce::Graphics g (image);
                g.fillAll (ui::palette().background);
                g.drawImageAt (paintToImage (strip), 0, 0);
            }
            images.add (image);
        }
        writePng (besideEachOther (images), "meters-" + ui::nameOf (theme));
    }
}

// "no input" belongs to the input bar: with an output bar below, nothing of
// it may reach the gap or the output row, in any theme.
TEST (LevelMeter, NoInputStaysOnTheInputRow)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        std::atomic<float> nothing { 0.0f }, out { 0.0f };
        ui::LevelMeter meter (&nothing, &out, ui::palette().cyan);
        meter.setSize (220, 44);
        const auto quiet = paintToImage (meter);
        meter.tick (100000);
        ASSERT_TRUE (meter.isSilent());
        const auto silent = paintToImage (meter);

        // Bars from y 6 to 38: the input row is 13.5 high, then a 5 px gap.
        const auto firstRow = juce::Rectangle<int> (0, 6, 220, 14);
        int inside = 0, outside = 0;
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < 220; ++x)
                if (! coloursNear (pixelAt (quiet, x, y), pixelAt (silent, x, y), 8))
                    ++(firstRow.contains (x, y) ? inside : outside);

        EXPECT_GT (inside, 0) << ui::nameOf (theme) << ": no text drawn";
        EXPECT_EQ (outside, 0) << ui::nameOf (theme);
    }
}
