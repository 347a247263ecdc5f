#pragma once

#include "ui/Theme.h"

namespace testing_helpers
{
// Keeps the kit's process-wide theme state (theme in use, palette, vintage
// hook, help switch) as it was before a test: construct one at the start of
// any test that sets a theme.
class ThemeGuard
{
public:
    ThemeGuard()
        : theme (ui::themeInUse), palette (ui::palette()), hook (ui::vintageCharacter), help (ui::helpIsShown)
    {
    }

    ~ThemeGuard()
    {
        ui::themeInUse = theme;
        ui::palette() = palette;
        ui::vintageCharacter = hook;
        ui::helpIsShown = help;
    }

    ThemeGuard (const ThemeGuard&) = delete;
    ThemeGuard& operator= (const ThemeGuard&) = delete;

private:
    ui::ThemeName theme;
    ui::Palette palette;
    std::function<void (ui::Palette&)> hook;
    bool help;
};
}
