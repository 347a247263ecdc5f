#pragma once

#include <juce_graphics/juce_graphics.h>

// The kit's three font makers over four typefaces that travel inside the
// program, so the editor looks the same on every machine. Callers pick only a
// height (component pixels) and whether the text is bold.
//
// Never call boldened() or setTypefaceName() on a font made here: JUCE then
// drops the embedded typeface and looks the name up among the system fonts.
namespace ui::fonts
{
// Captions, labels and menus: Barlow Condensed Medium, bold SemiBold.
juce::Font legend (float height, bool bold);

// Numbers and values: IBM Plex Mono Regular, bold Medium.
juce::Font readout (float height, bool bold);

// Headings and panel lettering: the legend font with extra kerning 0.08.
juce::Font engraved (float height, bool bold);

// A font over a typeface the caller already holds, at the given height,
// keeping the typeface pointer and JUCE's defaults for everything else.
juce::Font make (const juce::ReferenceCountedObjectPtr<juce::Typeface>& typeface, float height);
} // namespace ui::fonts
