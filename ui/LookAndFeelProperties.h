#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace ui
{
// Component properties through which a page tells the look-and-feel how to
// draw one particular control; a missing property means the default look.

// bool: the button is an accent key (its cap takes accentKeyCap).
inline const juce::Identifier accentKeyProperty { "accentKey" };

// A colour as an ARGB integer (32 or 64 bits): the rotary knob's skirt.
inline const juce::Identifier skirtColourProperty { "skirtColour" };

// An array of texts in pairs, full then short: the label of a choice menu
// shows the short text paired with the menu's current text.
inline const juce::Identifier shortNamesProperty { "shortNames" };

// The skirt colour a component carries, if it carries one as an integer.
inline std::optional<juce::Colour> skirtColourOf (const juce::Component& component)
{
    const auto& value = component.getProperties()[skirtColourProperty];
    if (! (value.isInt() || value.isInt64()))
        return std::nullopt;
    return juce::Colour (static_cast<juce::uint32> (static_cast<juce::int64> (value)));
}

// Stores a skirt colour the way skirtColourOf reads it.
inline void setSkirtColour (juce::Component& component, juce::Colour colour)
{
    component.getProperties().set (skirtColourProperty, static_cast<juce::int64> (colour.getARGB()));
}
}
