// The panel's own drawing: background, caption, the top-bar line, the frames
// of the upper sections, the tempo readout and the voice count.
#include "ui/panel/OrvanePanel.h"

#include "ui/panel/SevenSegment.h"

#include "brim/files/Utf8.h"
#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/TempoReadout.h"
#include "ui/Theme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// The top bar's name plate text, and the maker's name that is printed upper-case in the legend
// line.
const juce::String caption { "ORVANE QN-5" };
const juce::String maker { "Brimworth" };

bool vintage()
{
    return ui::themeInUse == ui::ThemeName::vintage;
}

// Clamped to 0–2 so that it always indexes the three-entry source tables of both tempo painters.
int clockSource (const OrvaneProcessor& processor)
{
    return std::clamp (processor.tempoSource.load(), 0, 2);
}
}

// The drawing runs in this order: background, name, then the status or legend line and the tempo.
// In perform mode it stops there, before the section frames, the arrow and the voice count.
void OrvanePanel::paint (juce::Graphics& g)
{
    const auto& pal = ui::palette();
    g.fillAll (pal.background);
    g.setColour (pal.text);

    const auto T = topBar;
    int indent = 160;
    if (pal.boxedNames)
    {
        const auto font = ui::fonts::legend (22.0f, true).withExtraKerningFactor (0.14f);
        const auto w = font.getStringWidthFloat (caption);
        // The plate is the measured caption width rounded up, plus 16 px, and 28 px tall around
        // the bar's middle. It starts 4 px left of the bar.
        const juce::Rectangle<float> plate (static_cast<float> (T.getX() - 4), static_cast<float> (T.getY() + T.getHeight() / 2 - 14),
                                            std::ceil (w) + 16.0f, 28.0f);
        g.setColour (pal.text.withAlpha (static_cast<juce::uint8> (0xd9)));
        g.drawRect (plate, 1.5f);

        // The text starts 1.54 px inside the plate (0.14 × 22 / 2, half the kerning factor times
        // the font height) and is centred in the rest.
        const float left = plate.getX() + 0.14f * 22.0f / 2.0f;
        g.setColour (pal.text);
        g.setFont (font);
        g.drawText (caption, juce::Rectangle<float> (left, plate.getY(), plate.getRight() - left, 28.0f),
                    juce::Justification::centred, true);

        g.setColour (pal.text.withAlpha (static_cast<juce::uint8> (0xb2)));
        g.fillRect (T.getX() - 4, T.getBottom() + 2, T.getWidth() + 8, 1);

        const auto M = outputMeter.getBounds().toFloat();
        g.setColour (pal.bezel);
        g.fillRoundedRectangle (M.getX() - 3.0f, M.getY() - 2.0f, M.getWidth() + 6.0f, M.getHeight() + 4.0f, 2.0f);
        g.setColour (pal.text.withAlpha (static_cast<juce::uint8> (0xb2)));
        g.drawRoundedRectangle (M.getX() - 3.5f, M.getY() - 2.5f, M.getWidth() + 7.0f, M.getHeight() + 5.0f, 2.5f, 1.0f);

        // The legend starts 12 px past the plate, but never before 160. For example, a plate
        // ending at x 178 with the bar at x 16 gives max (162, 148) + 12 = 174.
        indent = std::max (juce::roundToInt (plate.getRight()) - T.getX(), 148) + 12;
    }
    else
    {
        g.setFont (ui::fonts::engraved (22.0f, true));
        g.drawText (caption, juce::Rectangle<int> (T.getX() + 4, T.getY(), std::max (T.getWidth() - 4, 0), T.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    const int x0 = T.getX() + indent;
    const int lineEnd = presetBar.getX() - 10;
    // The line runs from the indent to 10 px before the preset bar. If the indent is past that
    // point, it shrinks to zero width at the preset bar's edge.
    const juce::Rectangle<int> line (std::min (x0, lineEnd), T.getY(), std::max (lineEnd - x0, 0), T.getHeight());
    // A status message replaces the maker legend while it is set, in orange and on up to two
    // lines.
    if (statusText.isNotEmpty())
    {
        g.setColour (pal.orange);
        g.setFont (ui::fonts::legend (13.0f, false));
        g.drawFittedText (statusText, line, juce::Justification::centredLeft, 2, 0.8f);
    }
    else
    {
        g.setColour (pal.textDim);
        g.setFont (ui::fonts::engraved (vintage() ? 13.0f : 12.0f, false));
        g.drawText (juce::String (brim::files::Utf8Literal ("WAVETABLE  \xc2\xb7  ")) + maker.toUpperCase(), line,
                    juce::Justification::centredLeft, true);
    }

    const auto R = tabRow;
    // Vintage always draws the seven-segment tempo. The other themes draw the text line only when
    // the perform page is hidden, because otherwise it would be covered.
    if (vintage())
        paintVintageTempo (g, tempoArea());
    else if (! performPage.isVisible())
        paintTempoLine (g, { R.getRight() - 322, R.getY(), 200, R.getHeight() });

    if (processor.uiPerform)
        return;

    section (g, oscillatorsArea, "OSCILLATORS", pal.orange);
    section (g, filtersArea, "FILTERS", pal.blue);
    section (g, joystickArea, "JOYSTICK", pal.pink);

    const auto O = oscillatorsArea.toFloat();
    juce::Path arrow;
    // A small triangle, 7 px wide and 10 px tall, just past the oscillators frame's right edge,
    // pointing right towards the filters.
    arrow.addTriangle (O.getRight() + 2.0f, O.getY() + 17.0f, O.getRight() + 2.0f, O.getY() + 27.0f, O.getRight() + 9.0f,
                       O.getY() + 22.0f);
    g.setColour (pal.textDim);
    g.fillPath (arrow);

    // A negative count is shown as 0.
    const auto voices = juce::String (std::max (lastVoiceCount, 0)) + " / 16 voices";
    if (vintage())
    {
        const juce::Rectangle<float> lcd (static_cast<float> (R.getRight() - 112), static_cast<float> (R.getY() + (R.getHeight() - 22) / 2),
                                          112.0f, 22.0f);
        ui::drawLcd (g, lcd, false);
        ui::drawLcdText (g, voices, { lcd.getX() + 4.0f, lcd.getY() - 1.0f, 104.0f, 22.0f }, ui::fonts::readout (14.0f, true),
                         juce::Justification::centred, 0.9f, 1.0f, false);
    }
    else
    {
        g.setColour (pal.textDim);
        g.setFont (ui::fonts::readout (12.0f, false));
        g.drawText (voices, R, juce::Justification::centredRight, true);
    }
}

void OrvanePanel::section (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, juce::Colour colour) const
{
    const auto& pal = ui::palette();
    const auto a = area.toFloat();
    // The heading is inset 12 px from the sides and 8 px from the top. Its height is capped at 22
    // and never negative.
    const juce::Rectangle<float> heading (a.getX() + 12.0f, a.getY() + 8.0f, std::max (a.getWidth() - 24.0f, 0.0f),
                                          std::min (std::max (a.getHeight() - 16.0f, 0.0f), 22.0f));
    // Ruled themes draw only the rule frame and name. The other themes fill a rounded surface and
    // draw a coloured header.
    if (pal.ruledHeaders)
    {
        ui::drawRuledFrame (g, a);
        ui::drawRuledName (g, title, heading);
        return;
    }

    g.setColour (pal.surface);
    g.fillRoundedRectangle (a, 6.0f);
    g.setColour (pal.outline.withAlpha (static_cast<juce::uint8> (0xcc)));
    g.drawRoundedRectangle (a.getX() + 0.5f, a.getY() + 0.5f, std::max (a.getWidth() - 1.0f, 0.0f),
                            std::max (a.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
    ui::drawSectionHeader (g, heading, title, colour);
}

juce::Rectangle<int> OrvanePanel::tempoArea() const
{
    // Placed relative to the help button: with it at x 1082 the area runs from 943 to 1068, 14 px
    // before it.
    return { helpButton.getX() - 139, tabRow.getY() + 1, 125, 26 };
}

void OrvanePanel::paintVintageTempo (juce::Graphics& g, juce::Rectangle<int> area)
{
    static const std::array<juce::String, 3> sources { "INT", "HOST", "MIDI" };
    const auto& pal = ui::palette();

    const auto digits = juce::String (processor.editorTempo.load(), 1);
    const auto label = "BPM  " + sources[static_cast<size_t> (clockSource (processor))];

    // The digit window is always 56 × 26. When the area is narrower, the window is moved left by
    // half the shortfall. For example, a width of 40 moves it 8 px.
    const int n = std::min (area.getWidth(), 56);
    const juce::Rectangle<int> window (area.getX() - (56 - n) / 2, area.getY() + (area.getHeight() - 26) / 2, 56, 26);
    const auto W = window.toFloat();

    g.setColour (pal.bezel);
    g.fillRoundedRectangle (W, 2.5f);
    const float glow = pal.screenGlow;
    if (glow > 0.0f)
    {
        // A glow of 1 or more is fully opaque. Less than that scales the outline's alpha, and any
        // glow thickens the inset of the dark screen from 1.5 to 2.5 px.
        const auto alpha = glow >= 1.0f ? 255 : juce::roundToInt (glow * 255.0f);
        g.setColour (pal.text.withAlpha (static_cast<juce::uint8> (alpha)));
        g.drawRoundedRectangle (W.getX() + 0.5f, W.getY() + 0.5f, 55.0f, 25.0f, 2.5f, 1.0f);
    }
    const float inset = glow > 0.0f ? 2.5f : 1.5f;
    g.setColour (juce::Colour (0xff100302));
    g.fillRoundedRectangle (W.getX() + inset, W.getY() + inset, std::max (56.0f - 2.0f * inset, 0.0f),
                            std::max (26.0f - 2.0f * inset, 0.0f), 1.2f);

    orvane::SevenSegmentRun (digits, W).draw (g, pal.segment);

    // The shared readout record gets exactly what was drawn: the digits, the window, the label and
    // the label's box 5 px to the right of the window.
    auto& record = ui::tempoReadoutRecord();
    record.valid = true;
    record.digits = digits;
    record.lcdBounds = W;
    record.label = label;
    record.labelBounds = { area.getX() + n + 5, area.getY(), std::max (area.getWidth() - n - 5, 0), area.getHeight() };

    g.setColour (pal.textDim);
    g.setFont (ui::fonts::engraved (vintage() ? 13.0f : 12.0f, true));
    g.drawText (label, record.labelBounds, juce::Justification::centredLeft, false);
}

void OrvanePanel::paintTempoLine (juce::Graphics& g, juce::Rectangle<int> area)
{
    static const std::array<juce::String, 3> sources { "internal", "host", "MIDI clock" };

    // One decimal of tempo, then the clock source in words, for example "120.0 BPM host".
    const auto text = juce::String (processor.editorTempo.load(), 1) + " BPM " + sources[static_cast<size_t> (clockSource (processor))];

    auto& record = ui::tempoReadoutRecord();
    record.valid = true;
    record.label = text;
    record.labelBounds = area;

    g.setColour (ui::palette().textDim);
    g.setFont (ui::fonts::readout (12.0f, false));
    g.drawText (text, area, juce::Justification::centredRight, false);
}
