#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's recurring surfaces, painted in the current palette: LCD windows and
// their text, screens, section headings and plates, ruled frames and names,
// page columns, and the greying of controls. They keep no state and read the
// palette and the theme in use on every call. Message thread only.
namespace ui
{
// An LCD window over the area: bezel, a glow ring when the palette's
// screenGlow is above 0, and the glass (lit or unlit). Returns the face
// rectangle inside the bezel, in which the caller draws.
juce::Rectangle<float> drawLcd (juce::Graphics&, juce::Rectangle<float> area, bool lit);

// One line of fitted text on an LCD at the given opacity: glowing when the
// ink is brighter than the face, with a soft shadow otherwise.
void drawLcdText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, const juce::Font&,
                  juce::Justification, float minimumHorizontalScale, float opacity, bool lit);

// A screen background with the given corner; a bezel in the vintage theme.
void drawScreen (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

// The title, upper-cased and engraved, over a 2-pixel rule along the bottom.
void drawSectionHeader (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour);

// A column heading on a coloured plate, or a ruled name when the palette
// rules its headers.
void drawHeaderPlate (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, juce::Colour plateColour);

// The thin rounded frame of a section in the ruled style.
void drawRuledFrame (juce::Graphics&, juce::Rectangle<float> area);

// A section name set on a rule along the bottom of the area, in a tab when
// the palette boxes its names.
void drawRuledName (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area);

// A page column's background: a ruled frame or a filled, outlined panel.
void paintColumn (juce::Graphics&, juce::Rectangle<int> area);

// Disables and dims a control, or restores it. Nothing happens when the
// control already is in that state, counting a disabled parent as disabled.
void setGreyed (juce::Component&, bool greyed);
} // namespace ui
