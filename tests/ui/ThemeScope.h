#pragma once

#include "helpers/ThemeGuard.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

namespace testing_helpers
{
// Sets a theme, without any product hook, for one test; the kit's theme
// state is put back when it ends, so tests may change palette fields freely.
class ThemeScope
{
public:
    explicit ThemeScope (ui::ThemeName theme = ui::ThemeName::night)
    {
        ui::vintageCharacter = nullptr;
        ui::setTheme (theme);
    }

private:
    ThemeGuard guard;
};

// The instrument's vintage look as far as the kit's widgets read it: the
// style fields its hook sets on top of the vintage theme.
inline void applyVintageCharacter (ui::Palette& p)
{
    p.ruledHeaders = true;
    p.boxedNames = true;
    p.wavetableStyle = 3;
    p.screenGlow = 0.55f;
    p.paperBoard = true;
    p.boardGrid = juce::Colour (0xffbfb298);
    p.keyboardDark = juce::Colour (0xff0b0c0e);
    p.buttonStyle = 1;
    p.ledDim = 0.34f;
    p.greyedAlpha = 0.5f;
    p.screenMeters = true;
    p.lcdEditors = true;
}
} // namespace testing_helpers
