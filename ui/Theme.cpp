// The palette record, the three themes and the theme in use.
#include "ui/Palette.h"
#include "ui/Theme.h"

namespace ui
{
namespace
{
using ColourMember = juce::Colour Palette::*;

// Marks the control face, which is computed from each theme's own screen and
// surface colours rather than written down.
constexpr juce::uint32 blend = 0;

// One row per themed colour: the Palette field it fills and its ARGB value in each theme; blend in
// a column asks paletteOf to mix that colour instead.
struct ThemedColour
{
    ColourMember member;
    juce::uint32 night, panel, vintage;
};

// Colours 0 to 29: each theme's own.
constexpr ThemedColour themedColours[] = {
    { &Palette::background, 0xFF1E2229, 0xFFD8D3C6, 0xFF321C16 },
    { &Palette::surface, 0xFF2A2F38, 0xFFCBC5B6, 0xFF40271E },
    { &Palette::screen, 0xFF15181D, 0xFF3B3D42, 0xFF0B1A10 },
    { &Palette::outline, 0xFF3A404B, 0xFF9D9686, 0xFF634435 },
    { &Palette::text, 0xFFDFE3EA, 0xFF24272C, 0xFFF1E7CF },
    { &Palette::textDim, 0xFF8B929E, 0xFF5F615F, 0xFFD0C1A5 },
    { &Palette::accent, 0xFFFFC46B, 0xFFFFB54D, 0xFFFFC46B },
    { &Palette::screenText, 0xFFDFE3EA, 0xFFE9E4D6, 0xFF7DFF9A },
    { &Palette::screenTextDim, 0xFF8B929E, 0xFFA19E95, 0xFF5FC97F },
    { &Palette::inset, blend, 0xFFE8E3D6, blend },
    { &Palette::cheeks, 0xFF3B2513, 0xFF76502A, 0xFF76502A },
    { &Palette::paper, 0xFFEEEADF, 0xFFEEEADF, 0xFFEEEADF },
    { &Palette::paperShade, 0xFFCBC4B3, 0xFFCBC4B3, 0xFFCBC4B3 },
    { &Palette::paperInk, 0xFF1B1C1F, 0xFF1B1C1F, 0xFF1B1C1F },
    { &Palette::red, 0xFFFF4B3A, 0xFFD12E1F, 0xFFF2553F },
    { &Palette::sand, 0xFFCDBB82, 0xFFA8935A, 0xFFCDBB82 },
    { &Palette::orange, 0xFFE8A33D, 0xFFC9791A, 0xFFE2B173 },
    { &Palette::blue, 0xFF5B8DEF, 0xFF3565C4, 0xFFA4BCDF },
    { &Palette::green, 0xFF5FBF8F, 0xFF2F8F5F, 0xFF96C5A1 },
    { &Palette::violet, 0xFFB07CD8, 0xFF8A52B5, 0xFFCAB1DC },
    { &Palette::cyan, 0xFF4FB8C8, 0xFF23879A, 0xFF85C5CC },
    { &Palette::pink, 0xFFE07A8F, 0xFFC04F66, 0xFFE6ABB2 },
    { &Palette::knobIndicator, 0xFF54D6E6, 0xFF12879A, 0xFF62CBD4 },
    { &Palette::shadow, 0xFF000000, 0xFF000000, 0xFF000000 },
    { &Palette::highlight, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF },
    { &Palette::onAccent, 0xFF15181D, 0xFF15181D, 0xFF15181D },
    { &Palette::knobTone1, 0xFF3A3F48, 0xFF4A4C50, 0xFF3A3F48 },
    { &Palette::knobTone2, 0xFF101216, 0xFF1C1D20, 0xFF101216 },
    { &Palette::knobTone3, 0xFF545A64, 0xFF6A6C70, 0xFF545A64 },
    { &Palette::knobTone4, 0xFF23272E, 0xFF2E3034, 0xFF23272E },
};

// One row per colour that is the same in every theme: the field and its single ARGB value.
struct FixedColour
{
    ColourMember member;
    juce::uint32 argb;
};

// Colours 30 to 44: the same in every theme.
constexpr FixedColour fixedColours[] = {
    { &Palette::socket, 0xFF0B0C0E },
    { &Palette::scopeScreen, 0xFF050C08 },
    { &Palette::phosphor, 0xFF6DFFA0 },
    { &Palette::keyCap, 0xFFE3D7BB },
    { &Palette::accentKeyCap, 0xFFE8A999 },
    { &Palette::keyCapOn, 0xFF86C2BA },
    { &Palette::keyLegend, 0xFF1F1611 },
    { &Palette::lampRed, 0xFFFF5238 },
    { &Palette::lampGreen, 0xFF4FE07A },
    { &Palette::lcd, 0xFF0B1A10 },
    { &Palette::lcdText, 0xFF7DFF9A },
    { &Palette::lcdLit, 0xFFA9B84A },
    { &Palette::lcdLitText, 0xFF151B05 },
    { &Palette::bezel, 0xFF050505 },
    { &Palette::segment, 0xFFFF7052 },
};

// The two tables together must have exactly colourCount rows, so numbered fills each slot once
// without running past its end.
static_assert (std::size (themedColours) + std::size (fixedColours) == Palette::colourCount);

// Every colour in number order, for colour (n).
constexpr auto numbered = []
{
    // Starts as null member pointers; the assertion above guarantees the two loops overwrite every
    // one.
    std::array<ColourMember, Palette::colourCount> members {};
    size_t n = 0;
    // Themed rows come first, so colour (n) for n below 30 is a themed colour and 30 onwards a
    // fixed one, in table order.
    for (const auto& row : themedColours)
        members[n++] = row.member;
    for (const auto& row : fixedColours)
        members[n++] = row.member;
    return members;
}();

// Picks the theme's column; night, and any value outside the enum, fall through to the night
// column.
juce::uint32 valueIn (const ThemedColour& row, ThemeName theme)
{
    switch (theme)
    {
        case ThemeName::panel:   return row.panel;
        case ThemeName::vintage: return row.vintage;
        case ThemeName::night:   break;
    }
    return row.night;
}
}

juce::Colour& Palette::colour (int n)
{
    // n is clamped into range, so colour (-3) gives the first field (background) and colour (99)
    // the last fixed one (segment). The reference lets callers overwrite a palette field by its
    // number.
    return this->*numbered[static_cast<size_t> (juce::jlimit (0, colourCount - 1, n))];
}

juce::Colour Palette::colour (int n) const
{
    return this->*numbered[static_cast<size_t> (juce::jlimit (0, colourCount - 1, n))];
}

// A fully transparent boardGrid counts as not set, and paperShade is used in its place.
juce::Colour Palette::boardGridColour() const
{
    return boardGrid.isTransparent() ? paperShade : boardGrid;
}

// Same rule: a transparent keyboardDark falls back to the theme's background.
juce::Colour Palette::keyboardDarkColour() const
{
    return keyboardDark.isTransparent() ? background : keyboardDark;
}

Palette paletteOf (ThemeName theme)
{
    Palette p; // style fields start at their one value for every theme
    // Panel is the only light theme.
    p.dark = theme != ThemeName::panel;

    for (const auto& row : themedColours)
        p.*row.member = juce::Colour (valueIn (row, theme));
    for (const auto& row : fixedColours)
        p.*row.member = juce::Colour (row.argb);

    // Only a row written as blend leaves inset at zero here (night and vintage); it becomes the
    // screen colour moved 45% of the way toward the surface.
    if (p.inset.getARGB() == blend)
        p.inset = p.screen.interpolatedWith (p.surface, 0.45f);

    return p;
}

Palette nightPalette()
{
    return paletteOf (ThemeName::night);
}

Palette& palette()
{
    // Built once with the night palette on first call; setTheme overwrites it in place, so
    // references callers hold stay valid.
    static Palette current = nightPalette();
    return current;
}

void setTheme (ThemeName theme)
{
    // Set before the hook runs, so the hook sees the new theme.
    themeInUse = theme;
    auto& p = palette();
    // Assigning a fresh palette drops any edits an earlier vintageCharacter call made.
    p = paletteOf (theme);

    // The hook runs only for vintage and only when one has been set.
    if (theme == ThemeName::vintage && vintageCharacter)
        vintageCharacter (p);
}

juce::String nameOf (ThemeName theme)
{
    switch (theme)
    {
        case ThemeName::panel:   return "panel";
        case ThemeName::vintage: return "vintage";
        case ThemeName::night:   break;
    }
    return "night";
}

ThemeName themeNamed (const juce::String& name)
{
    for (auto theme : { ThemeName::night, ThemeName::panel, ThemeName::vintage })
        if (name == nameOf (theme))
            return theme;
    // An unknown or empty name, including a differently cased one such as "Night", selects
    // vintage.
    return ThemeName::vintage;
}

ThemeName nextTheme (ThemeName theme)
{
    switch (theme)
    {
        // Each theme steps to the next, and vintage wraps round to night.
        case ThemeName::night:   return ThemeName::panel;
        case ThemeName::panel:   return ThemeName::vintage;
        case ThemeName::vintage: break;
    }
    return ThemeName::night;
}
}
