/*
 * Overrides the three drawing hooks of JUCE's MIDI keyboard, so that only the vintage theme draws
 * its own keys and octave buttons. Each hook checks the theme at every call and otherwise hands
 * the same arguments on to the base class. Colours are read from the palette at draw time, so a
 * theme change shows at the next repaint.
 */
#include "ui/Keyboard.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

namespace ui
{
namespace
{
bool vintage()
{
    return themeInUse == ThemeName::vintage;
}
} // namespace

void Keyboard::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp)
{
    if (! vintage())
    {
        juce::MidiKeyboardComponent::drawUpDownButton (g, w, h, isMouseOver, isButtonPressed, movesOctavesUp);
        return;
    }

    const auto& p = palette();
    auto face = p.accentKeyCap;

    if (isButtonPressed)
        face = face.darker (0.05f);
    else if (isMouseOver)
        face = face.brighter (0.08f);

    g.setColour (face);
    g.fillRect (0, 0, w, h);

    // The arrow's half-size is 30% of the button width, at most 5 px: a 12 px button gives 3.6.
    const float e = juce::jmin (0.3f * (float) w, 5.0f);
    const float cx = (float) w / 2.0f, cy = (float) h / 2.0f;
    const float tip = movesOctavesUp ? cx + e : cx - e;
    const float back = movesOctavesUp ? cx - e : cx + e;

    juce::Path arrow;
    // The tip points in the direction of the move; the back edge is 2.4 times e tall.
    arrow.addTriangle (tip, cy, back, cy - 1.2f * e, back, cy + 1.2f * e);
    g.setColour (p.keyLegend);
    g.fillPath (arrow);
}

void Keyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                              juce::Colour lineColour, juce::Colour textColour)
{
    if (! vintage())
    {
        juce::MidiKeyboardComponent::drawWhiteNote (midiNoteNumber, g, area, isDown, isOver, lineColour, textColour);
        return;
    }

    const auto& p = palette();

    // Pressed beats hover, and hover brightens the cap by 0.15.
    g.setColour (isDown ? p.keyCapOn : (isOver ? p.keyCap.brighter (0.15f) : p.keyCap));
    g.fillRect (area);

    g.setColour (p.keyboardDarkColour());
    // A 1 px dark strip on each white key's left edge separates neighbouring keys.
    g.fillRect (area.withWidth (1.0f));

    const auto text = getWhiteNoteText (midiNoteNumber);

    // Only keys for which getWhiteNoteText returns a name get lettering.
    if (text.isNotEmpty())
    {
        const auto box = area.toNearestInt();
        g.setColour (p.keyLegend);
        g.setFont (fonts::legend (13.0f, true));
        // The name is inset 1 px left and 2 px bottom, on one line, without horizontal squashing.
        g.drawFittedText (text, { box.getX() + 1, box.getY(), juce::jmax (box.getWidth() - 1, 0), juce::jmax (box.getHeight() - 2, 0) },
                          juce::Justification::centredBottom, 1, 1.0f);
    }
}

void Keyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                              juce::Colour noteFillColour)
{
    if (! vintage())
    {
        juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);
        return;
    }

    const auto& p = palette();

    // A pressed black key uses the pressed ivory darkened by 0.35, so it reads as pressed against
    // the dark keys.
    if (isDown)
        g.setColour (p.keyCapOn.darker (0.35f));
    else
        g.setColour (isOver ? p.keyboardDarkColour().brighter (0.25f) : p.keyboardDarkColour());

    g.fillRect (area);
}
} // namespace ui
