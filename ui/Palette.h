#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ui
{
// The colours and style switches every part of the kit and the panel draws
// with. There is one process-wide instance (ui::palette()); the themes rewrite
// it (ui::setTheme, Theme.h). Drawing code reads it on every paint and never
// keeps a copy, so a theme switch and a repaint change the whole look.
//
// Colours are numbered 0 to 44 in the order below; colour (n) reaches them by
// number. Some of the kit's older drawing notes name the style fields
// differently; the fields here carry one name each:
//
//   field here       other name         meaning
//   ruledHeaders     ruledHeaders       headings as ruled names, columns as ruled frames
//   boxedNames       softRules          ruled names in a filled tab; rules at alpha 178 (else 230)
//   wavetableStyle   wavetableStyle     drawing style of the wavetable view
//   screenGlow       screenGlow         glow ring strength of screens, LCDs, vintage menus
//   paperBoard       screenBoard        the pin board's alternative (card or screen) look
//   boardGrid        boardGrid          pin-board grid; transparent stands for paperShade (12)
//   keyboardDark     blackKeys          keyboard's black keys and lines; transparent stands for background (0)
//   buttonStyle      buttonStyle        vintage key caps: 0 flat, 1 raised, 2+ raised with a band
//   ledDim           ledOffBrightness   brightness factor of unlit meter LEDs
//   greyedAlpha      disabledAlpha      opacity of greyed controls; <= 0 selects the defaults
//   boardShade       dimmedAlpha        opacity of dimmed pin-board items
//   menuHeadings     screenMenus        kit-style popup headings in vintage even without glow
//   screenMeters     screenMeters       meters and step editor drawn as screens
//   lcdEditors       lcdEditors         text editors as LCD windows, scroll bars as LCD thumbs
struct Palette
{
    bool dark = true;

    // Colours 0 to 44.
    juce::Colour background, surface, screen, outline, text, textDim, accent, screenText, screenTextDim,
        inset, cheeks, paper, paperShade, paperInk, red, sand, orange, blue, green, violet, cyan, pink,
        knobIndicator, shadow, highlight, onAccent, knobTone1, knobTone2, knobTone3, knobTone4,
        socket, scopeScreen, phosphor, keyCap, accentKeyCap, keyCapOn, keyLegend, lampRed, lampGreen,
        lcd, lcdText, lcdLit, lcdLitText, bezel, segment;

    // Style fields.
    bool ruledHeaders = false;
    bool boxedNames = false;
    int wavetableStyle = 0;
    float screenGlow = 0.0f;
    bool paperBoard = false;
    juce::Colour boardGrid;
    juce::Colour keyboardDark;
    int buttonStyle = 0;
    float ledDim = 0.2f;
    float greyedAlpha = 0.0f;
    float boardShade = 0.3f;
    bool menuHeadings = false;
    bool screenMeters = false;
    bool lcdEditors = false;

    static constexpr int colourCount = 45;

    // Colour n, 0 to 44; a number outside that range is clamped.
    juce::Colour& colour (int n);
    juce::Colour colour (int n) const;

    // The pin-board grid and the keyboard's dark colour as drawn: a fully
    // transparent value stands for paperShade or background; any other
    // alpha, however small, is the colour itself.
    juce::Colour boardGridColour() const;
    juce::Colour keyboardDarkColour() const;

    bool operator== (const Palette&) const = default;
};

// The night palette: the value the process-wide palette starts with.
Palette nightPalette();

// The one process-wide palette, the night palette until a theme is set.
// Message thread only.
Palette& palette();
}
