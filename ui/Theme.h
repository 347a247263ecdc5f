#pragma once

#include "ui/Palette.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace ui
{
enum class ThemeName
{
    night = 0,
    panel = 1,
    vintage = 2
};

// The theme last given to setTheme; night until the first call.
inline ThemeName themeInUse = ThemeName::night;

// The product's hook for its own vintage look: called with the palette at the
// end of every setTheme (ThemeName::vintage). Empty means none.
inline std::function<void (Palette&)> vintageCharacter;

// Whether instruction labels are shown in the vintage theme.
inline bool helpIsShown = true;

// Records the theme in themeInUse and rewrites every field of palette() for
// it: colours 0 to 29 from the theme, 30 to 44 and every style field from the
// night palette, then, for vintage, the vintageCharacter hook. Nothing of the
// previous theme survives. Repaints nothing: callers apply the palette to the
// look-and-feel and rebuild or repaint.
void setTheme (ThemeName theme);

// The palette a theme gives before any hook runs.
Palette paletteOf (ThemeName theme);

// The theme's name as stored in the settings file: "night", "panel", "vintage".
juce::String nameOf (ThemeName theme);

// The theme a stored name selects: exact, case-sensitive; anything else,
// the empty text included, is vintage.
ThemeName themeNamed (const juce::String& name);

// The theme after this one in the switch's cycle: night, panel, vintage, night.
ThemeName nextTheme (ThemeName theme);
}
