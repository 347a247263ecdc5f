/*
 * Pixel tests for the ui drawing helpers. Each test holds a ThemeScope and sometimes changes a
 * palette field (screenGlow, ruledHeaders, boxedNames, greyedAlpha). It then paints one helper
 * into an offscreen image with paintToImage and compares sampled pixels with palette colours,
 * blended with over where a translucent stroke lies on a fill. LCD text is instead drawn through a
 * GlyphRecorder, so its halo or shadow copies can be checked by offset and alpha rather than by
 * pixel. The disabled last test paints every helper in each theme and writes a PNG to inspect by
 * eye.
 */
#include "ui/DrawingHelpers.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/UiTesting.h"
#include "ui/GlyphRecorder.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_helpers;

namespace
{
// Predicts the pixel where a translucent colour is composited over an opaque one, as happens where
// an outline or glow stroke crosses a fill.
juce::Colour over (juce::Colour below, juce::Colour above)
{
    return below.overlaidWith (above);
}
} // namespace

TEST (DrawingHelpers, LcdFaceInsetFollowsLightAndGlow)
{
    // Each case gives the face rectangle drawLcd returns inside a 100x20 area. An unlit, glowless
    // face is inset 1.5 px per side, giving 97x17. Lighting adds 0.5 and glow 0.55 adds 1.0, so a
    // lit and glowing face is inset 3.0, giving 94x14.
    const struct
    {
        bool lit;
        float glow;
        juce::Rectangle<float> face;
    } cases[] = {
        { false, 0.0f, { 1.5f, 1.5f, 97.0f, 17.0f } },
        { true, 0.0f, { 2.0f, 2.0f, 96.0f, 16.0f } },
        { false, 0.55f, { 2.5f, 2.5f, 95.0f, 15.0f } },
        { true, 0.55f, { 3.0f, 3.0f, 94.0f, 14.0f } },
    };

    for (const auto& c : cases)
    {
        ThemeScope scope;
        ui::palette().screenGlow = c.glow;
        juce::Rectangle<float> face;
        // The returned face rectangle is copied out through the lambda's reference capture; the
        // painted image is discarded.
        paintToImage (100, 20, [&] (juce::Graphics& g) { face = ui::drawLcd (g, { 0, 0, 100, 20 }, c.lit); });
        EXPECT_EQ (face, c.face) << "lit " << c.lit << " glow " << c.glow;
    }
}

TEST (DrawingHelpers, LcdPaintsBezelGlassAndGlowRing)
{
    ThemeScope scope;
    const auto& p = ui::palette();

    for (bool lit : { false, true })
    {
        const auto image = paintToImage (100, 20, [&] (juce::Graphics& g) { ui::drawLcd (g, { 0, 0, 100, 20 }, lit); });
        // The centre shows the face colour for the lit state, and the bottom row is bezel in both
        // states.
        EXPECT_TRUE (coloursNear (pixelAt (image, 50, 10), lit ? p.lcdLit : p.lcd));
        EXPECT_TRUE (coloursNear (pixelAt (image, 50, 19), p.bezel));
    }

    // With glow on, the top row is no longer plain bezel: it is text colour at alpha 140
    // composited over the bezel, forming the glow ring.
    ui::palette().screenGlow = 0.55f;
    const auto glowing = paintToImage (100, 20, [&] (juce::Graphics& g) { ui::drawLcd (g, { 0, 0, 100, 20 }, false); });
    EXPECT_TRUE (coloursNear (pixelAt (glowing, 50, 0), over (p.bezel, p.text.withAlpha ((juce::uint8) 140))));
}

// The night LCD: green ink glows on its dark face (four halo copies at
// alpha 41 around the text); the lit face takes dark ink with one shadow.
TEST (DrawingHelpers, LcdTextGlowsOnDarkFacesAndCastsAShadowOnLitOnes)
{
    ThemeScope scope;
    // These pin the night LCD colours, so the ink values in the cases below are known to be these
    // palette colours.
    EXPECT_EQ (ui::palette().lcdText, juce::Colour (0xff7dff9a));
    EXPECT_EQ (ui::palette().lcd, juce::Colour (0xff0b1a10));
    EXPECT_EQ (ui::palette().lcdLitText, juce::Colour (0xff151b05));
    EXPECT_EQ (ui::palette().lcdLit, juce::Colour (0xffa9b84a));

    const struct
    {
        bool lit;
        juce::uint32 ink;
        std::vector<std::pair<juce::Point<float>, int>> copies; // offset from the text, alpha
    } cases[] = {
        { false, 0xff7dff9a, { { { -1, 0 }, 41 }, { { 1, 0 }, 41 }, { { 0, -1 }, 41 }, { { 0, 1 }, 41 }, { { 0, 0 }, 255 } } },
        { true, 0xff151b05, { { { 1, 1 }, 36 }, { { 0, 0 }, 255 } } },
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            // Offsets are measured against the final glyph, so the fractional rectangle and
            // centring do not affect the checks.
            ui::drawLcdText (g, "I", { 0.4f, 0.3f, 120.2f, 29.6f }, ui::fonts::readout (14, false), juce::Justification::centred,
                             1.0f, 1.0f, c.lit);
        }

        // Every copy is one recorded glyph, so the count alone separates four halos plus text from
        // one shadow plus text.
        ASSERT_EQ (recorder.glyphs.size(), c.copies.size()) << "lit " << c.lit;
        // The text itself is drawn last, after its halo or shadow copies; every offset is taken
        // relative to it.
        const auto text = recorder.glyphs.back().at;

        for (size_t i = 0; i < c.copies.size(); ++i)
        {
            const auto& glyph = recorder.glyphs[i];
            // All copies use the ink's colour and differ only in alpha: 41 for each halo, 36 for
            // the lit shadow, 255 for the text.
            EXPECT_EQ (glyph.colour.withAlpha ((juce::uint8) 255), juce::Colour (c.ink));
            EXPECT_EQ (glyph.colour.getAlpha(), c.copies[i].second) << "copy " << i;
            EXPECT_NEAR (glyph.at.x - text.x, c.copies[i].first.x, 1e-4) << "copy " << i;
            EXPECT_NEAR (glyph.at.y - text.y, c.copies[i].first.y, 1e-4) << "copy " << i;
        }
    }
}

TEST (DrawingHelpers, LcdTextAtOpacityZeroLeavesNoInk)
{
    ThemeScope scope;
    const auto image = paintToImage (120, 30, [] (juce::Graphics& g) {
        ui::drawLcdText (g, "88.8", { 0, 0, 120, 30 }, ui::fonts::readout (14, false), juce::Justification::centred, 1.0f, 0.0f, false);
    });
    // At opacity zero not a single pixel of the image gets any alpha, halo included.
    EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST (DrawingHelpers, ScreenHasABezelOnlyInVintage)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        const auto& p = ui::palette();
        // The centre of a screen is the palette's screen colour in every theme. Only vintage puts
        // bezel on the top row; the other themes keep screen colour there.
        const auto image = paintToImage (60, 40, [] (juce::Graphics& g) { ui::drawScreen (g, { 0, 0, 60, 40 }, 4.0f); });
        EXPECT_TRUE (coloursNear (pixelAt (image, 30, 20), p.screen));
        EXPECT_TRUE (coloursNear (pixelAt (image, 30, 0), theme == ui::ThemeName::vintage ? p.bezel : p.screen));
    }
}

TEST (DrawingHelpers, SectionHeaderRuleRunsAlongTheBottom)
{
    ThemeScope scope;
    const juce::Colour colour (0xffe8a33d);
    const auto image = paintToImage (120, 24, [&] (juce::Graphics& g) { ui::drawSectionHeader (g, { 0, 0, 120, 24 }, "filter", colour); });
    // The rule is 2 px thick on the bottom two rows, 22 and 23, and row 21 above it stays empty.
    EXPECT_TRUE (coloursNear (pixelAt (image, 118, 23), colour));
    EXPECT_TRUE (coloursNear (pixelAt (image, 118, 22), colour));
    EXPECT_EQ (pixelAt (image, 118, 21).getAlpha(), 0);
}

TEST (DrawingHelpers, HeaderPlateOrRuledName)
{
    const juce::Colour plate (0xff5b8def);

    {
        ThemeScope scope;
        const auto image = paintToImage (200, 30, [&] (juce::Graphics& g) { ui::drawHeaderPlate (g, { 0, 0, 200, 30 }, "osc", plate); });
        // The plate fill is at alpha 230. Its top edge carries a highlight at alpha 46 over the
        // fill.
        EXPECT_TRUE (coloursNear (pixelAt (image, 2, 20), plate.withAlpha ((juce::uint8) 230)));
        EXPECT_TRUE (coloursNear (pixelAt (image, 100, 1), over (plate.withAlpha ((juce::uint8) 230), ui::palette().highlight.withAlpha ((juce::uint8) 46))));
    }

    // Ruled headers: no plate at all, only a ruled name 6 pixels in from each side.
    ThemeScope scope;
    ui::palette().ruledHeaders = true;
    const auto& p = ui::palette();
    const auto image = paintToImage (200, 30, [&] (juce::Graphics& g) { ui::drawHeaderPlate (g, { 0, 0, 200, 30 }, "osc", plate); });
    const auto rule = p.text.withAlpha ((juce::uint8) 230);

    // No plate anywhere: the left side, the upper right and the first five bottom columns stay
    // transparent.
    EXPECT_EQ (pixelAt (image, 2, 20).getAlpha(), 0);
    EXPECT_EQ (pixelAt (image, 190, 5).getAlpha(), 0);
    EXPECT_EQ (pixelAt (image, 5, 29).getAlpha(), 0);
    // The rule runs from x 6 to 193 on the last row, 6 px in from each side of the 200 px width.
    EXPECT_TRUE (coloursNear (pixelAt (image, 6, 29), rule));
    EXPECT_TRUE (coloursNear (pixelAt (image, 193, 29), rule));
    EXPECT_EQ (pixelAt (image, 194, 29).getAlpha(), 0);
}

TEST (DrawingHelpers, BoxedRuledNameSitsInATabFittedToItsText)
{
    ThemeScope scope;
    ui::palette().boxedNames = true;
    const auto& p = ui::palette();
    const auto font = ui::fonts::engraved (13, true);

    for (const juce::String name : { "Mix", "A name far too long for the little box it is given" })
    {
        // The tab is the upper-cased name's width, rounded up, plus 14, but never wider than the
        // 150 px box. The long name hits that cap, so its last column is 10 + 150 − 1 = 159 and
        // the empty-beyond-tab check is skipped.
        const float tab = std::min (150.0f, std::ceil (font.getStringWidthFloat (name.toUpperCase())) + 14.0f);
        const auto image = paintToImage (170, 30, [&] (juce::Graphics& g) { ui::drawRuledName (g, name, { 10, 0, 150, 30 }); });
        const int last = 10 + (int) std::floor (tab) - 1;

        SCOPED_TRACE (name);
        EXPECT_TRUE (coloursNear (pixelAt (image, 11, 13), p.text));
        EXPECT_TRUE (coloursNear (pixelAt (image, last, 13), p.text));
        if (tab < 150.0f)
        {
            EXPECT_EQ (pixelAt (image, last + 2, 13).getAlpha(), 0);
        }
        // The bottom rule is drawn at alpha 178 up to x 158 and stops before 165, which is past
        // the box's right edge at 160.
        EXPECT_TRUE (coloursNear (pixelAt (image, 158, 29), p.text.withAlpha ((juce::uint8) 178)));
        EXPECT_EQ (pixelAt (image, 165, 29).getAlpha(), 0);
    }
}

TEST (DrawingHelpers, RuledFrameIsSofterWithBoxedNames)
{
    for (bool boxed : { false, true })
    {
        ThemeScope scope;
        ui::palette().boxedNames = boxed;
        const auto image = paintToImage (80, 60, [] (juce::Graphics& g) { ui::drawRuledFrame (g, { 0, 0, 80, 60 }); });
        // The frame's top edge uses text at alpha 178 with boxed names and 230 without; the inside
        // is never filled.
        EXPECT_TRUE (coloursNear (pixelAt (image, 40, 0), ui::palette().text.withAlpha ((juce::uint8) (boxed ? 178 : 230))));
        EXPECT_EQ (pixelAt (image, 40, 30).getAlpha(), 0);
    }
}

TEST (DrawingHelpers, ColumnIsAFilledOutlinedPanelOrARuledFrame)
{
    {
        ThemeScope scope;
        const auto& p = ui::palette();
        const auto fill = p.surface.withAlpha ((juce::uint8) 140);
        const auto image = paintToImage (100, 80, [] (juce::Graphics& g) { ui::paintColumn (g, { 0, 0, 100, 80 }); });

        // A filled column uses surface at alpha 140, outlined in outline colour at alpha 153 on
        // left and bottom alike.
        EXPECT_TRUE (coloursNear (pixelAt (image, 50, 40), fill));
        EXPECT_TRUE (coloursNear (pixelAt (image, 0, 40), over (fill, p.outline.withAlpha ((juce::uint8) 153))));
        EXPECT_TRUE (coloursNear (pixelAt (image, 50, 79), over (fill, p.outline.withAlpha ((juce::uint8) 153))));
        EXPECT_EQ (pixelAt (image, 0, 0).getAlpha(), 0); // outside the corner of radius 5
    }

    ThemeScope scope;
    ui::palette().ruledHeaders = true;
    const auto image = paintToImage (100, 80, [] (juce::Graphics& g) { ui::paintColumn (g, { 0, 0, 100, 80 }); });
    // Once ruledHeaders is set, the column has no fill, and its edge becomes a ruled frame in text
    // colour at alpha 230.
    EXPECT_EQ (pixelAt (image, 50, 40).getAlpha(), 0);
    EXPECT_TRUE (coloursNear (pixelAt (image, 0, 40), ui::palette().text.withAlpha ((juce::uint8) 230)));
}

TEST (DrawingHelpers, GreyingDisablesAndDimsOnlyWhenTheStateChanges)
{
    ThemeScope scope;
    juce::Component parent, child;
    parent.addAndMakeVisible (child);

    // Converts the component alpha to a 0–255 byte. 77 matches an alpha of about 0.3, and
    // greyedAlpha 0.5 gives 127.5, which rounds to 128.
    const auto alphaByte = [] (const juce::Component& c) { return juce::roundToInt (c.getAlpha() * 255.0f); };

    ui::setGreyed (child, true);
    EXPECT_FALSE (child.isEnabled());
    EXPECT_EQ (alphaByte (child), 77);

    ui::setGreyed (child, false);
    EXPECT_TRUE (child.isEnabled());
    EXPECT_EQ (child.getAlpha(), 1.0f);

    ui::palette().greyedAlpha = 0.5f;
    ui::setGreyed (child, true);
    EXPECT_EQ (alphaByte (child), 128);
    ui::setGreyed (child, false);

    // A disabled parent already greys the child: greying it changes nothing.
    parent.setEnabled (false);
    ui::setGreyed (child, true);
    // The child already reports disabled through its parent, so greying sees no change in state
    // and leaves alpha at 1.
    EXPECT_EQ (child.getAlpha(), 1.0f);
    EXPECT_FALSE (child.isEnabled());

    // Un-greying sets its own flag and alpha 1, though the parent keeps it disabled.
    child.setEnabled (false);
    child.setAlpha (0.2f);
    // Un-greying still sets the child's own enabled flag and alpha 1, which is why re-enabling the
    // parent alone makes it enabled.
    ui::setGreyed (child, false);
    EXPECT_EQ (child.getAlpha(), 1.0f);
    parent.setEnabled (true);
    EXPECT_TRUE (child.isEnabled());
}

TEST (DrawingHelpers, DISABLED_LooksByEye)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        // Vintage additionally gets applyVintageCharacter on its palette before painting.
        if (theme == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());

        const auto image = paintToImage (360, 200, [] (juce::Graphics& g) {
            g.fillAll (ui::palette().background);
            ui::paintColumn (g, { 10, 10, 170, 180 });
            ui::drawHeaderPlate (g, { 20, 18, 150, 24 }, "Oscillator " + juce::String::charToString (0x25BE), ui::palette().orange);
            ui::drawSectionHeader (g, { 20, 50, 150, 22 }, "Filter A " + juce::String::charToString (0x2192) + " B", ui::palette().blue);
            ui::drawRuledName (g, "Ruled name", { 20, 80, 150, 24 });
            const auto face = ui::drawLcd (g, { 20, 115, 150, 28 }, false);
            ui::drawLcdText (g, "440.0 Hz", face, ui::fonts::readout (14, false), juce::Justification::centred, 0.8f, 1.0f, false);
            const auto lit = ui::drawLcd (g, { 20, 150, 150, 28 }, true);
            ui::drawLcdText (g, "LIT 0.50", lit, ui::fonts::readout (14, false), juce::Justification::centred, 0.8f, 1.0f, true);
            ui::drawScreen (g, { 190, 10, 160, 80 }, 6.0f);
            ui::drawRuledFrame (g, { 190, 100, 160, 90 });
        });
        // Each file is named after its theme, so the three pictures do not overwrite each other.
        writePng (image, "drawing-helpers-" + ui::nameOf (theme));
    }
}
