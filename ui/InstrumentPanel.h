#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
// The base of the one fixed-size panel an editor shell shows. A derived
// panel sets its own size in its constructor; the shell only scales it.
class InstrumentPanel : public juce::Component
{
public:
    // Set by the shell: the panel calls it when the player asks for the next theme.
    std::function<void()> onThemeSwitch;

    // Set by the shell: a panel calls it after changing its own size.
    std::function<void()> onSizeChanged;
};
}
