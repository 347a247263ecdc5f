/*
 * Checks that a palette's 45 colours can be reached both by number through `colour (n)` and as
 * named fields. It also checks the style fields every theme shares with night, and that `setTheme`
 * rebuilds the global `palette()` from nothing for night, panel and vintage. The vintage hook runs
 * last and only for vintage, `themeNamed` matches names exactly, and `nextTheme` cycles through
 * the three. Each test that sets a theme or the hook holds a `ThemeGuard` for the whole test.
 */
#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::ThemeGuard;
using ui::ThemeName;

// The night colours by number, as the palette's users know them.
constexpr juce::uint32 nightColours[ui::Palette::colourCount] = {
    0xFF1E2229, 0xFF2A2F38, 0xFF15181D, 0xFF3A404B, 0xFFDFE3EA, 0xFF8B929E, 0xFFFFC46B, 0xFFDFE3EA, 0xFF8B929E,
    0xFF1E2229, 0xFF3B2513, 0xFFEEEADF, 0xFFCBC4B3, 0xFF1B1C1F, 0xFFFF4B3A, 0xFFCDBB82, 0xFFE8A33D, 0xFF5B8DEF,
    0xFF5FBF8F, 0xFFB07CD8, 0xFF4FB8C8, 0xFFE07A8F, 0xFF54D6E6, 0xFF000000, 0xFFFFFFFF, 0xFF15181D, 0xFF3A3F48,
    0xFF101216, 0xFF545A64, 0xFF23272E, 0xFF0B0C0E, 0xFF050C08, 0xFF6DFFA0, 0xFFE3D7BB, 0xFFE8A999, 0xFF86C2BA,
    0xFF1F1611, 0xFFFF5238, 0xFF4FE07A, 0xFF0B1A10, 0xFF7DFF9A, 0xFFA9B84A, 0xFF151B05, 0xFF050505, 0xFFFF7052,
};

// Shared by the night test and by every theme case below: for all three themes, the non-colour
// style fields must keep these values.
void expectNightStyle (const ui::Palette& p)
{
    EXPECT_FALSE (p.ruledHeaders);
    EXPECT_FALSE (p.boxedNames);
    EXPECT_EQ (p.wavetableStyle, 0);
    EXPECT_EQ (p.screenGlow, 0.0f);
    EXPECT_FALSE (p.paperBoard);
    // An ARGB of 0 is fully transparent, which the palette reads as "none", so the
    // colour-returning accessors fall back to another colour.
    EXPECT_EQ (p.boardGrid.getARGB(), 0u);
    EXPECT_EQ (p.keyboardDark.getARGB(), 0u);
    EXPECT_EQ (p.buttonStyle, 0);
    EXPECT_EQ (p.ledDim, 0.2f);
    EXPECT_EQ (p.greyedAlpha, 0.0f);
    EXPECT_EQ (p.boardShade, 0.3f);
    EXPECT_FALSE (p.menuHeadings);
    EXPECT_FALSE (p.screenMeters);
    EXPECT_FALSE (p.lcdEditors);
}

TEST (Palette, NightHoldsTheTabledColoursAndQuietStyle)
{
    const auto night = ui::nightPalette();
    EXPECT_TRUE (night.dark);
    // Compares each of the 45 numbered colours with the table above.
    for (int n = 0; n < ui::Palette::colourCount; ++n)
        EXPECT_EQ (night.colour (n), juce::Colour (nightColours[n])) << "colour " << n;

    // The control face is the screen blended 45 % towards the surface.
    EXPECT_EQ (night.inset, night.colour (2).interpolatedWith (night.colour (1), 0.45f));
    expectNightStyle (night);
}

TEST (Palette, ColoursByNumberAndByNameAreTheSameFields)
{
    ui::Palette p = ui::nightPalette();
    // `colour (n)` hands back a reference to the named field, so writing through number 22 changes
    // `knobIndicator`.
    p.colour (22) = juce::Colour (0xff123456);
    EXPECT_EQ (p.knobIndicator, juce::Colour (0xff123456));
    EXPECT_EQ (&p.colour (0), &p.background);
    EXPECT_EQ (&p.colour (9), &p.inset);
    EXPECT_EQ (&p.colour (29), &p.knobTone4);
    EXPECT_EQ (&p.colour (30), &p.socket);
    // Number 44 is the last of the 45.
    EXPECT_EQ (&p.colour (44), &p.segment);
}

TEST (Palette, TransparentBoardGridAndKeyboardDarkStandForTheirColours)
{
    ui::Palette p = ui::nightPalette();
    // Night leaves both fields transparent, so the grid falls back to `paperShade` and the
    // keyboard's dark keys fall back to `background`.
    EXPECT_EQ (p.boardGridColour(), p.paperShade);
    EXPECT_EQ (p.keyboardDarkColour(), p.background);

    // An alpha of 0x01 is enough for these colours to count as set and to be returned as they are.
    p.boardGrid = juce::Colour (0x01102030);
    p.keyboardDark = juce::Colour (0x01405060);
    EXPECT_EQ (p.boardGridColour(), juce::Colour (0x01102030));
    EXPECT_EQ (p.keyboardDarkColour(), juce::Colour (0x01405060));

    // A transparent colour with colour bits set is still "none".
    p.boardGrid = juce::Colour (0x00ffffff);
    EXPECT_EQ (p.boardGridColour(), p.paperShade);
}

TEST (Palette, ThePaletteStartsAsNightAndSetThemeNightGivesItBack)
{
    ThemeGuard guard;
    ui::setTheme (ThemeName::night);
    EXPECT_EQ (ui::themeInUse, ThemeName::night);
    EXPECT_EQ (ui::palette(), ui::nightPalette());
}

TEST (Palette, EachThemeWritesItsOwnColoursAndNightsFixedRows)
{
    ThemeGuard guard;
    struct Case { ThemeName theme; bool dark; juce::uint32 background, inset, cheeks, red, knobTone1; };
    // Night's `inset` equals its background, 0xFF1E2229, the same value as number 9 in the table.
    const Case cases[] = {
        { ThemeName::night, true, 0xFF1E2229, 0xFF1E2229, 0xFF3B2513, 0xFFFF4B3A, 0xFF3A3F48 },
        { ThemeName::panel, false, 0xFFD8D3C6, 0xFFE8E3D6, 0xFF76502A, 0xFFD12E1F, 0xFF4A4C50 },
        { ThemeName::vintage, true, 0xFF321C16, 0xFF221F16, 0xFF76502A, 0xFFF2553F, 0xFF3A3F48 },
    };

    const auto night = ui::nightPalette();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (ui::nameOf (c.theme));
        ui::setTheme (c.theme);
        const auto& p = ui::palette();
        EXPECT_EQ (ui::themeInUse, c.theme);
        EXPECT_EQ (p.dark, c.dark);
        EXPECT_EQ (p.background, juce::Colour (c.background));
        EXPECT_EQ (p.inset, juce::Colour (c.inset));
        EXPECT_EQ (p.cheeks, juce::Colour (c.cheeks));
        EXPECT_EQ (p.red, juce::Colour (c.red));
        EXPECT_EQ (p.knobTone1, juce::Colour (c.knobTone1));
        // Numbers 30 to 44 match night in every theme, so any difference between themes lies among
        // the first 30.
        for (int n = 30; n < ui::Palette::colourCount; ++n)
            EXPECT_EQ (p.colour (n), night.colour (n)) << "colour " << n;
        expectNightStyle (p);
    }
}

TEST (Palette, ASwitchAwayAndBackRestoresEveryField)
{
    ThemeGuard guard;
    ui::setTheme (ThemeName::night);
    // These edits go straight into the live palette. Switching away and back must rebuild it whole
    // rather than keep them.
    ui::palette().screenGlow = 0.7f; // a stray change made while night was in use
    ui::palette().boardGrid = juce::Colours::red;
    ui::setTheme (ThemeName::panel);
    EXPECT_NE (ui::palette(), ui::nightPalette());
    ui::setTheme (ThemeName::night);
    EXPECT_EQ (ui::palette(), ui::nightPalette());

    ui::setTheme (ThemeName::vintage);
    const auto vintage = ui::palette();
    // Setting vintage a second time gives the same palette, so `setTheme` never builds on the
    // palette it replaces.
    ui::setTheme (ThemeName::vintage);
    EXPECT_EQ (ui::palette(), vintage);
}

TEST (Palette, TheVintageHookRunsLastAndOnlyForVintage)
{
    ThemeGuard guard;
    int calls = 0;
    // The hook gets the palette by reference once the theme has been written, so its changes
    // outlast the reset of the style fields.
    ui::vintageCharacter = [&] (ui::Palette& p)
    {
        ++calls;
        p.screenGlow = 0.55f;
        p.background = juce::Colour (0xff010203);
    };

    ui::setTheme (ThemeName::night);
    ui::setTheme (ThemeName::panel);
    EXPECT_EQ (calls, 0);

    ui::setTheme (ThemeName::vintage);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (ui::palette().screenGlow, 0.55f); // after the reset of the style fields
    EXPECT_EQ (ui::palette().background, juce::Colour (0xff010203));

    ui::setTheme (ThemeName::night);
    // Going back to night undoes the hook's background and glow in full.
    EXPECT_EQ (ui::palette(), ui::nightPalette());

    // With the hook cleared, `setTheme (vintage)` yields exactly `paletteOf (vintage)`.
    ui::vintageCharacter = nullptr;
    ui::setTheme (ThemeName::vintage);
    EXPECT_EQ (ui::palette(), ui::paletteOf (ThemeName::vintage));
}

TEST (Palette, ThemeNamesMapExactlyAndCycle)
{
    struct Case { const char* text; ThemeName theme; };
    // Only the exact lower-case names match. A change of case, a leading space, an empty string,
    // an unknown word or non-ASCII text all give vintage.
    const Case cases[] = {
        { "night", ThemeName::night }, { "panel", ThemeName::panel }, { "vintage", ThemeName::vintage },
        { "Night", ThemeName::vintage }, { "dark", ThemeName::vintage }, { "", ThemeName::vintage },
        { " night", ThemeName::vintage }, { "\xc3\xa9t\xc3\xa9", ThemeName::vintage },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::themeNamed (juce::String::fromUTF8 (c.text)), c.theme) << c.text;

    EXPECT_EQ (ui::nextTheme (ThemeName::night), ThemeName::panel);
    EXPECT_EQ (ui::nextTheme (ThemeName::panel), ThemeName::vintage);
    EXPECT_EQ (ui::nextTheme (ThemeName::vintage), ThemeName::night);
}

// Check by eye: the 45 colours of each theme as numbered swatches.
TEST (Palette, SwatchPictures)
{
    // Each theme is painted as a grid 9 swatches wide and 5 high, with cells of 60 by 40 pixels.
    for (auto theme : { ThemeName::night, ThemeName::panel, ThemeName::vintage })
    {
        const auto p = ui::paletteOf (theme);
        const auto image = testing_helpers::paintToImage (9 * 60, 5 * 40, [&] (juce::Graphics& g)
        {
            for (int n = 0; n < ui::Palette::colourCount; ++n)
            {
                // Swatch n sits at column n % 9 and row n / 9. For example, 44 is column 8, row 4,
                // so its cell starts at x 480, y 160.
                const juce::Rectangle<float> box (static_cast<float> (n % 9 * 60), static_cast<float> (n / 9 * 40), 60.0f, 40.0f);
                g.setColour (p.colour (n));
                g.fillRect (box.reduced (2.0f));
                g.setColour (p.colour (n).contrasting());
                g.setFont (12.0f);
                g.drawText (juce::String (n), box.reduced (4.0f), juce::Justification::topLeft);
            }
        }, p.background);
        // (30, 20) is the centre of cell 0, and (510, 180) is the centre of cell 44, inside the
        // fill that is inset by 2 pixels.
        EXPECT_EQ (testing_helpers::pixelAt (image, 30, 20), p.colour (0));
        EXPECT_EQ (testing_helpers::pixelAt (image, 9 * 60 - 30, 4 * 40 + 20), p.colour (44));
        // Each picture is written out per theme so the numbered swatches can be checked by eye.
        testing_helpers::writePng (image, "palette-" + ui::nameOf (theme));
    }
}
}
