/*
 * Tests how OrvanePanel paints: the tempo readout for each theme and clock source, the
 * seven-segment digits' metrics and lit segments, the night theme's frames and text, and the
 * wrapping of a long status line. Some helpers render the whole panel, and others call only its
 * own paint so that child components are left out. glyphsOfPanel and drewText compare text by
 * glyph number, not by pixels. The tempo tests read ui::tempoReadoutRecord, which is shared by
 * every paint, so each test clears it before painting and reads it afterwards.
 */
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/TempoReadout.h"
#include "ui/panel/OrvanePanel.h"
#include "ui/panel/SevenSegment.h"

#include "PanelRig.h"
#include "helpers/UiTesting.h"
#include "ui/GlyphRecorder.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::coloursNear;
using testing_helpers::PanelRig;
using testing_helpers::pixelAt;
using ui::ThemeName;

juce::Image paintPanel (OrvanePanel& panel)
{
    return testing_helpers::paintToImage (panel);
}

// What the panel's own paint draws, its children left out.
juce::Image paintOwn (OrvanePanel& panel)
{
    // Calls paint directly rather than painting the component tree, so anything a child draws,
    // such as the perform view's tempo strip, is absent from the result.
    return testing_helpers::paintToImage (panel.getWidth(), panel.getHeight(), [&panel] (juce::Graphics& g) { panel.paint (g); });
}

// The glyphs the panel's own paint draws (children left out), with colours.
std::vector<testing_helpers::GlyphRecorder::Glyph> glyphsOfPanel (OrvanePanel& panel)
{
    // The recorder paints into this cleared image and also keeps each glyph's number and colour,
    // which drewText later searches.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    testing_helpers::GlyphRecorder recorder (image);
    juce::Graphics g (recorder);
    panel.paint (g);
    return recorder.glyphs;
}

// Whether `text` in `font` and `colour` was drawn as one run of glyphs.
bool drewText (const std::vector<testing_helpers::GlyphRecorder::Glyph>& glyphs, const juce::Font& font,
               const juce::String& text, juce::Colour colour)
{
    // Renders the text once in a scratch recorder to learn which glyph numbers this font gives it.
    // Only those numbers are used, so the position and size of the scratch image do not affect the
    // match.
    juce::Image scratch (juce::Image::ARGB, 400, 40, true);
    testing_helpers::GlyphRecorder reference (scratch);
    {
        juce::Graphics g (reference);
        g.setFont (font);
        g.drawSingleLineText (text, 0, 30);
    }
    std::vector<int> wanted;
    for (const auto& glyph : reference.glyphs)
        wanted.push_back (glyph.number);

    // Without this guard an empty reference would let text that maps to no glyphs count as drawn
    // whenever any glyph of the colour exists, because std::search finds an empty needle at the
    // start.
    if (wanted.empty())
        return false;

    std::vector<int> drawn;
    // Glyphs in any other colour are dropped before the search, so the wanted numbers only need to
    // be consecutive among the glyphs drawn in exactly this colour.
    for (const auto& glyph : glyphs)
        if (glyph.colour == colour)
            drawn.push_back (glyph.number);

    return std::search (drawn.begin(), drawn.end(), wanted.begin(), wanted.end()) != drawn.end();
}

TEST (OrvanePanelPaint, TempoLineNamesTheClockSource)
{
    struct Case { int source; const char* label; };
    // Sources outside 0 to 2 read as the nearest end: 7 shows as MIDI clock and -1 as internal.
    const Case cases[] = {
        { 0, "120.0 BPM internal" }, { 1, "120.0 BPM host" }, { 2, "120.0 BPM MIDI clock" },
        { 7, "120.0 BPM MIDI clock" }, { -1, "120.0 BPM internal" },
    };

    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::night);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        rig.processor->tempoSource = c.source;
        auto& record = ui::tempoReadoutRecord();
        // Cleared so that valid can only turn true if this paint wrote the record.
        record = {};
        paintPanel (panel);
        EXPECT_TRUE (record.valid);
        EXPECT_EQ (record.label, c.label);
        EXPECT_EQ (record.labelBounds, juce::Rectangle<int> (942, 326, 200, 28));
    }

    // The perform page draws the tempo itself in the perform view, at the
    // right end of its strip, and the panel's own line is left out.
    panel.showPerform (true);
    ui::tempoReadoutRecord() = {};
    paintOwn (panel);
    EXPECT_FALSE (ui::tempoReadoutRecord().valid);
    paintPanel (panel);
    EXPECT_TRUE (ui::tempoReadoutRecord().valid);
    // The perform strip ends at x 598 (14 + 584), so a label 200 wide starts at 398, at the
    // strip's right end.
    EXPECT_EQ (ui::tempoReadoutRecord().labelBounds, juce::Rectangle<int> (398, 606, 200, 26));
}

TEST (OrvanePanelPaint, VintageTempoLcd)
{
    struct Case { float tempo; int source; const char* digits; const char* label; };
    // 98.26 is shown to one decimal as "98.3". The labels use two spaces, and the source maps to
    // the ends as in the night test.
    const Case cases[] = {
        { 120.0f, 0, "120.0", "BPM  INT" }, { 98.26f, 1, "98.3", "BPM  HOST" }, { 140.0f, 2, "140.0", "BPM  MIDI" },
        { 60.0f, 7, "60.0", "BPM  MIDI" }, { 75.0f, -1, "75.0", "BPM  INT" },
    };

    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::vintage);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.digits);
        rig.processor->editorTempo = c.tempo;
        rig.processor->tempoSource = c.source;
        auto& record = ui::tempoReadoutRecord();
        record = {};
        const auto image = paintPanel (panel);
        EXPECT_TRUE (record.valid);
        EXPECT_EQ (record.digits, c.digits);
        EXPECT_EQ (record.label, c.label);
        EXPECT_EQ (record.lcdBounds, juce::Rectangle<float> (943.0f, 327.0f, 56.0f, 26.0f));
        // The LCD spans 943 to 999, and the label follows after a 5 px gap, at 1004, 64 wide.
        EXPECT_EQ (record.labelBounds, juce::Rectangle<int> (1004, 327, 64, 26));
        EXPECT_EQ (pixelAt (image, 947, 330), juce::Colour (0xff100302)) << "the glass";
    }

    // A narrow area keeps the LCD's width and moves it left by half the shortfall.
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    // The area is 40 wide but the LCD keeps its 56, so the shortfall is 16 and x moves from 100 to
    // 92. No width is left for the label.
    panel.paintVintageTempo (g, { 100, 4, 40, 26 });
    EXPECT_EQ (ui::tempoReadoutRecord().lcdBounds, juce::Rectangle<float> (92.0f, 4.0f, 56.0f, 26.0f));
    EXPECT_EQ (ui::tempoReadoutRecord().labelBounds.getWidth(), 0);
}

TEST (OrvanePanelPaint, DigitMetrics)
{
    // The run may use at most 46 of the window's 56 px. In every case p is 1.28 times u. t is a
    // fifth of u but no less than 1.6: for "1234.5" a fifth of 6.6306 would be 1.326.
    const juce::Rectangle<float> window (10.0f, 20.0f, 56.0f, 26.0f);
    struct Case { const char* text; float u, p, t; };
    const Case cases[] = {
        { "120.0", 8.1307f, 10.4073f, 1.6261f },
        { "5.0", 10.64f, 13.6192f, 2.128f },
        { "1234.5", 6.6306f, 8.4871f, 1.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const orvane::SevenSegmentRun run (c.text, window);
        EXPECT_NEAR (run.u, c.u, 1e-3f);
        EXPECT_NEAR (run.p, c.p, 1e-3f);
        EXPECT_NEAR (run.t, c.t, 1e-3f);

        // The run is centred on the window and at most 46 px wide.
        const float width = run.units * run.p;
        EXPECT_LE (width, 46.0f + 1e-3f);
        // Taking half the gap (p - u) from start gives the run's left edge, and adding half the
        // width gives its centre, which must equal the window centre of 38.
        EXPECT_NEAR (run.start - (run.p - run.u) / 2.0f + width / 2.0f, window.getCentreX(), 1e-3f);
    }
    // The longest text fills the 46 px cap exactly, while "5.0" stays under it.
    EXPECT_NEAR (orvane::SevenSegmentRun ("1234.5", window).units * orvane::SevenSegmentRun ("1234.5", window).p, 46.0f, 1e-3f);
    EXPECT_LT (orvane::SevenSegmentRun ("5.0", window).units * orvane::SevenSegmentRun ("5.0", window).p, 46.0f);
}

TEST (OrvanePanelPaint, DigitsLightTheirSegmentsOverGhosts)
{
    // The segment colour of every theme; ghosts at 0.16 of its brightness.
    const auto lit = juce::Colour (0xffff7052);
    // Each channel is 0.16 of the lit one, rounded: 0xff gives 0x29, 0x70 gives 0x12, and 0x52
    // gives 0x0d.
    const auto ghost = juce::Colour (0xff29120d);

    struct Case { const char* text; int cell; int litMask; };
    // Bit s of litMask says whether segment s is lit in that cell: "1" lights bits 1 and 2, "-"
    // only bit 6, "8" all seven, "0" all but bit 6, and "x" none, so that cell shows only ghosts.
    const Case cases[] = {
        { "1", 0, 0x06 }, { "-5", 0, 0x40 }, { "-5", 1, 0x6d }, { "80", 0, 0x7f }, { "80", 1, 0x3f }, { "x", 0, 0 },
    };

    const juce::Rectangle<float> window (0.0f, 0.0f, 56.0f, 26.0f);
    for (const auto& c : cases)
    {
        const orvane::SevenSegmentRun run (c.text, window);
        // Drawn four times larger, so that a segment's middle is solid.
        const auto image = testing_helpers::paintToImage (224, 104, [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (4.0f));
            run.draw (g, lit);
        }, juce::Colours::black);

        // A cell's left x is start plus cell × p. Its segment's midpoint is scaled by 4 to match
        // the scaled drawing.
        const float cell = run.start + static_cast<float> (c.cell) * run.p;
        for (int s = 0; s < 7; ++s)
        {
            SCOPED_TRACE (juce::String (c.text) + " cell " + juce::String (c.cell) + " segment " + juce::String (s));
            const auto middle = run.segment (s, cell).getPointAlongLineProportionally (0.5f) * 4.0f;
            const auto pixel = pixelAt (image, juce::roundToInt (middle.x), juce::roundToInt (middle.y));
            // A tolerance of 6 absorbs anti-aliasing at the segment's middle.
            EXPECT_TRUE (coloursNear (pixel, ((c.litMask >> s) & 1) != 0 ? lit : ghost, 6)) << pixel.toDisplayString (true);
        }
    }
}

TEST (OrvanePanelPaint, NightPanelFramesArrowAndVoices)
{
    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::night);
    const auto& pal = ui::palette();

    const auto image = paintPanel (panel);
    EXPECT_EQ (pixelAt (image, 2, 2), juce::Colour (0xff1e2229));
    EXPECT_EQ (pixelAt (image, 640, 76), juce::Colour (0xff8b929e)) << "the arrow";
    EXPECT_EQ (pixelAt (image, 20, 150), juce::Colour (0xff2a2f38)) << "the oscillators' frame";
    EXPECT_EQ (pixelAt (image, 1100, 70), pal.surface) << "the joystick's frame";

    const auto glyphs = glyphsOfPanel (panel);
    EXPECT_TRUE (drewText (glyphs, ui::fonts::readout (12.0f, false), "0 / 16 voices", pal.textDim));
    EXPECT_TRUE (drewText (glyphs, ui::fonts::engraved (12.0f, false),
                           juce::String (juce::CharPointer_UTF8 ("WAVETABLE  \xc2\xb7  BRIMWORTH")), pal.textDim));
    EXPECT_TRUE (drewText (glyphs, ui::fonts::engraved (22.0f, true), "ORVANE QN-5", pal.text));

    // The voice count is painted from this field, so setting it directly is enough for the next
    // recording to show it.
    panel.lastVoiceCount = 7;
    EXPECT_TRUE (drewText (glyphsOfPanel (panel), ui::fonts::readout (12.0f, false), "7 / 16 voices", pal.textDim));

    // The perform view paints no frames, arrow or voice count.
    panel.showPerform (true);
    const auto perform = paintOwn (panel);
    // In the perform view, the points that held the arrow and the frame show plain background.
    EXPECT_EQ (pixelAt (perform, 640, 76), pal.background);
    EXPECT_EQ (pixelAt (perform, 20, 150), pal.background);
    EXPECT_FALSE (drewText (glyphsOfPanel (panel), ui::fonts::readout (12.0f, false), "7 / 16 voices", pal.textDim));
}

TEST (OrvanePanelPaint, LongStatusStaysLeftOfThePresetBar)
{
    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::night);
    const auto orange = ui::palette().orange;
    panel.statusText = "Now move a control on your MIDI controller for the parameter with a rather long name indeed";

    const auto image = paintPanel (panel);
    const auto isOrange = [orange] (juce::Colour c) { return coloursNear (c, orange, 24); };
    // Orange means within 24 of the palette's orange. Nothing orange appears left of x 176 or in
    // the 9 px before the preset bar at 346, while both 20 px line bands between them hold text.
    EXPECT_EQ (testing_helpers::countPixels (image, { 16, 8, 160, 40 }, isOrange), 0);
    EXPECT_EQ (testing_helpers::countPixels (image, { 337, 8, 9, 40 }, isOrange), 0);
    EXPECT_GT (testing_helpers::countPixels (image, { 176, 8, 161, 20 }, isOrange), 0) << "first line";
    EXPECT_GT (testing_helpers::countPixels (image, { 176, 28, 161, 20 }, isOrange), 0) << "second line";

    // Saves the top bar as a picture for looking at by eye. Nothing is asserted on it.
    testing_helpers::writePng (image.getClippedImage ({ 0, 0, 760, 60 }), "panel-top-bar-long-status");
}

// The DISABLED_ prefix makes gtest skip this test unless disabled tests are asked for. It writes
// one picture per theme, with page 3 chosen before the panel opens.
TEST (OrvanePanelPaint, DISABLED_Pictures)
{
    for (auto theme : { ThemeName::night, ThemeName::panel, ThemeName::vintage })
    {
        PanelRig rig (true);
        rig.processor->uiOscPage = 3;
        auto& panel = rig.openPanel (theme);
        testing_helpers::writePng (paintPanel (panel), "panel-" + ui::nameOf (theme));
    }
}
}
