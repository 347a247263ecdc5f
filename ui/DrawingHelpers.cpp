/*
 * Paints the editor's shared decorations from the current palette: LCD panels and their text,
 * screens, section headers, header plates, ruled frames and columns. It also greys out components.
 * Each painter reads palette() again on every call, so the palette in use at the moment of the
 * call decides the look. Palette flags such as ruledHeaders, boxedNames and screenGlow switch
 * between plate and ruled styles: drawHeaderPlate hands off to drawRuledName, and paintColumn to
 * drawRuledFrame. Small local helpers turn opacities into alpha bytes and inset rectangles without
 * letting their size go negative.
 */
#include "ui/DrawingHelpers.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>

namespace ui
{
namespace
{
// A colour at opacity p: alpha p × 255 rounded to the nearest whole number.
juce::Colour atOpacity (juce::Colour c, float p)
{
    // Example: p = 0.16 gives 40.8, rounded to 41. NaN or infinity give 0, and results outside 0
    // to 255 are clamped.
    const auto a = std::isfinite (p) ? std::lround (p * 255.0f) : 0L;
    return c.withAlpha ((juce::uint8) juce::jlimit (0L, 255L, a));
}

juce::Colour atAlpha (juce::Colour c, int alpha)
{
    // The value is cast to a byte without clamping, so callers pass 0 to 255.
    return c.withAlpha ((juce::uint8) alpha);
}

// (x + d, y + d, w − 2d, h − 2d) with the size never below 0.
juce::Rectangle<float> insetBy (juce::Rectangle<float> r, float d)
{
    // Example: a rectangle 10 wide inset by 6 gets width 0 rather than −2, while its origin still
    // moves by 6.
    return { r.getX() + d, r.getY() + d, juce::jmax (r.getWidth() - 2 * d, 0.0f), juce::jmax (r.getHeight() - 2 * d, 0.0f) };
}

juce::Rectangle<int> roundedEach (juce::Rectangle<float> r)
{
    return { juce::roundToInt (r.getX()), juce::roundToInt (r.getY()), juce::roundToInt (r.getWidth()),
             juce::roundToInt (r.getHeight()) };
}

float perceivedBrightness (juce::Colour c)
{
    const auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    // A weighted root of squared channels, with green weighing most. drawLcdText compares two of
    // these results to tell whether its ink is lighter than the face.
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

juce::Font headingFont()
{
    return fonts::engraved (13.0f, true);
}
} // namespace

juce::Rectangle<float> drawLcd (juce::Graphics& g, juce::Rectangle<float> area, bool lit)
{
    const auto& p = palette();
    const float glow = p.screenGlow;

    g.setColour (p.bezel);
    g.fillRoundedRectangle (area, 2.5f);

    if (glow > 0.0f)
    {
        g.setColour (atOpacity (p.text, glow));
        g.drawRoundedRectangle (insetBy (area, 0.5f), 2.5f, 1.0f);
    }

    // The face moves in one more pixel when a glow ring is drawn. Example: lit with glow gives a 3
    // px margin, unlit without glow gives 1.5 px.
    const float margin = (lit ? 2.0f : 1.5f) + (glow > 0.0f ? 1.0f : 0.0f);
    const auto face = insetBy (area, margin);

    g.setColour (lit ? p.lcdLit : p.lcd);
    g.fillRoundedRectangle (face, 1.2f);

    g.setColour (atAlpha (p.shadow, 41));
    // These are one-pixel shadow lines along the face's top and left edges, shrunk when the face
    // is thinner than a pixel.
    g.fillRect (face.withHeight (juce::jmin (face.getHeight(), 1.0f)));
    g.fillRect (face.withWidth (juce::jmin (face.getWidth(), 1.0f)));

    return face;
}

void drawLcdText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                  juce::Justification justification, float minimumHorizontalScale, float opacity, bool lit)
{
    const auto& p = palette();
    const auto ink = lit ? p.lcdLitText : p.lcdText;
    const auto face = lit ? p.lcdLit : p.lcd;
    // The text box is rounded to whole pixels so that the one-pixel offset copies line up with the
    // main text.
    const auto box = roundedEach (area);

    g.setFont (font);

    auto copyAt = [&] (int dx, int dy, float inkOpacity)
    {
        g.setColour (atOpacity (ink, inkOpacity));
        g.drawFittedText (text, box.translated (dx, dy), justification, 1, minimumHorizontalScale);
    };

    // Light ink on a darker face gets a faint four-way halo at 16% of the opacity. Dark ink on a
    // lighter face gets one copy down and to the right at 14%.
    if (perceivedBrightness (ink) > perceivedBrightness (face))
    {
        const float halo = 0.16f * opacity;
        copyAt (-1, 0, halo);
        copyAt (1, 0, halo);
        copyAt (0, -1, halo);
        copyAt (0, 1, halo);
    }
    else
    {
        copyAt (1, 1, 0.14f * opacity);
    }

    // The main copy is drawn last so that it sits on top of the halo or the shadow.
    copyAt (0, 0, opacity);
}

void drawScreen (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto& p = palette();

    g.setColour (p.screen);
    g.fillRoundedRectangle (area, cornerSize);

    // Only the vintage theme adds the bezel ring and the glow; other themes keep just the filled
    // screen.
    if (themeInUse != ThemeName::vintage)
        return;

    g.setColour (p.bezel);
    g.drawRoundedRectangle (insetBy (area, 0.75f), cornerSize, 1.5f);

    if (p.screenGlow > 0.0f)
    {
        g.drawRoundedRectangle (insetBy (area, 1.5f), cornerSize, 2.0f);
        g.setColour (atOpacity (p.text, p.screenGlow));
        g.drawRoundedRectangle (insetBy (area, 0.5f), cornerSize, 1.0f);
    }
}

void drawSectionHeader (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (headingFont());
    // The text keeps 3 px clear above the 2 px bottom rule, and its height stops at 0 for short
    // areas.
    g.drawText (text.toUpperCase(), area.withHeight (juce::jmax (area.getHeight() - 3.0f, 0.0f)),
                juce::Justification::centredLeft, true);
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getBottom() - 2.0f, area.getWidth(), 2.0f));
}

void drawHeaderPlate (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour plateColour)
{
    const auto& p = palette();

    if (p.ruledHeaders)
    {
        // Ruled palettes draw the name above a rule instead of a plate, inset 6 px on each side.
        drawRuledName (g, text, { area.getX() + 6.0f, area.getY(), juce::jmax (area.getWidth() - 12.0f, 0.0f), area.getHeight() });
        return;
    }

    g.setColour (atAlpha (plateColour, 230));
    g.fillRoundedRectangle (area, 3.0f);

    g.setColour (atAlpha (p.highlight, 46));
    // This is a one-pixel highlight line just below the top edge, 3 px in from each end.
    g.fillRect (juce::Rectangle<float> (area.getX() + 3.0f, area.getY() + 1.0f, juce::jmax (area.getWidth() - 6.0f, 0.0f), 1.0f));

    g.setColour (p.onAccent);
    g.setFont (headingFont());
    g.drawFittedText (text.toUpperCase(), roundedEach (area), juce::Justification::centred, 1, 0.7f);
}

void drawRuledFrame (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& p = palette();
    g.setColour (atAlpha (p.text, p.boxedNames ? 178 : 230));
    g.drawRoundedRectangle (insetBy (area, 0.5f), 1.5f, 1.0f);
}

void drawRuledName (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    const auto& p = palette();
    const auto font = headingFont();
    const auto upper = text.toUpperCase();
    const float x = area.getX(), y = area.getY(), w = juce::jmax (area.getWidth(), 0.0f), h = area.getHeight();

    g.setFont (font);

    if (p.boxedNames)
    {
        // The tab is the text width plus 14 px, no wider than the area, and the text inside it
        // loses 5 px on each side.
        const float tab = juce::jmin (w, std::ceil (font.getStringWidthFloat (upper)) + 14.0f);

        g.setColour (p.text);
        g.fillRect (juce::Rectangle<float> (x, y + h - 18.0f, tab, 17.0f));

        g.setColour (p.background);
        g.drawFittedText (upper,
                          { juce::roundToInt (x) + 5, juce::roundToInt (y + h - 18.0f), juce::jmax (juce::roundToInt (tab) - 10, 0), 17 },
                          juce::Justification::centred, 1, 0.7f);

        // This sets the colour of the bottom rule: alpha 178 in the boxed style and 230 in the
        // plain style.
        g.setColour (atAlpha (p.text, 178));
    }
    else
    {
        g.setColour (p.text);
        g.drawFittedText (upper, roundedEach ({ x, y, w, juce::jmax (h - 3.0f, 0.0f) }), juce::Justification::centredLeft, 1, 0.7f);

        g.setColour (atAlpha (p.text, 230));
    }

    // The rule runs the full width along the bottom pixel row.
    g.fillRect (juce::Rectangle<float> (x, y + h - 1.0f, w, 1.0f));
}

void paintColumn (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& p = palette();
    const auto r = area.toFloat();

    if (p.ruledHeaders)
    {
        drawRuledFrame (g, r);
        return;
    }

    g.setColour (atAlpha (p.surface, 140));
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (atAlpha (p.outline, 153));
    g.drawRoundedRectangle (insetBy (r, 0.5f), 5.0f, 1.0f);
}

void setGreyed (juce::Component& component, bool greyed)
{
    // isEnabled() is false when the component or any parent is disabled.
    if (greyed != component.isEnabled())
        return;

    component.setEnabled (! greyed);

    if (! greyed)
    {
        component.setAlpha (1.0f);
        return;
    }

    // A greyedAlpha of 0 or less falls back to 0.3. The share is then rounded to a byte, so 0.3
    // becomes 77/255.
    const float share = palette().greyedAlpha > 0.0f ? palette().greyedAlpha : 0.3f;
    const auto byte = juce::jlimit (0L, 255L, std::lround (share * 255.0f));
    component.setAlpha ((float) byte / 255.0f);
}
} // namespace ui
