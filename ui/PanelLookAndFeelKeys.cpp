// The panel look-and-feel's text buttons: rounded gradient buttons in the
// panel and night themes, key caps with lamps in the vintage theme.
#include "ui/PanelLookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>

namespace ui
{
namespace
{
bool vintage() { return themeInUse == ThemeName::vintage; }

juce::uint8 alphaOf (int a) { return static_cast<juce::uint8> (a); }

// Vintage keys clamp the size to 13–15 pt, while other themes only cap it at 15 pt. A 20 px button
// gives 12 pt in the panel theme but 13 pt in vintage, and a 30 px button gives 15 pt in both.
float buttonFontSize (float height)
{
    return vintage() ? juce::jmin (juce::jmax (0.6f * height, 13.0f), 15.0f) : juce::jmin (0.6f * height, 15.0f);
}

juce::Colour scaledChannels (juce::Colour c, float factor)
{
    const auto scale = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}

// The lamp is green on a component whose ID is "liveKey" and red otherwise. It is built in layers:
// a soft halo when lit, a near-black rim, the body (full colour when lit, 35% brightness when off)
// and a highlight streak. Every layer's alpha is scaled by share, so a disabled key dims its lamp
// too.
void drawLamp (juce::Graphics& g, const juce::Button& button, juce::Rectangle<float> lamp, bool on, float share)
{
    const auto& p = palette();
    const auto L = button.getComponentID() == "liveKey" ? p.lampGreen : p.lampRed;
    const auto d = lamp.getWidth();

    if (on)
    {
        g.setColour (L.withMultipliedAlpha (0.35f * share));
        g.fillEllipse (lamp.expanded (2.5f));
    }
    g.setColour (L.withMultipliedBrightness (0.1f).withMultipliedAlpha (share));
    g.fillEllipse (lamp.expanded (1.2f));
    g.setColour ((on ? L : L.withMultipliedBrightness (0.35f)).withMultipliedAlpha (share));
    g.fillEllipse (lamp);
    if (on)
    {
        g.setColour (p.highlight.withMultipliedAlpha (0.75f * share));
        // The streak starts 18% of the diameter in from the lamp's top-left. The jmax guards keep
        // its size from going negative on a tiny lamp.
        g.fillEllipse (lamp.getX() + 0.18f * d, lamp.getY() + 0.18f * d, juce::jmax (0.4f * d, 0.0f),
                       juce::jmax (lamp.getHeight() - 0.6f * d, 0.0f));
    }
}
}

// A key that is on always takes keyCapOn, whether or not it carries the accent property.
// Toggleable covers both radio-group keys and keys that toggle on click.
PanelLookAndFeel::KeyLook PanelLookAndFeel::keyLook (const juce::Button& button)
{
    const auto& p = palette();
    KeyLook look;
    look.on = button.getToggleState();
    look.toggleable = button.getRadioGroupId() != 0 || button.getClickingTogglesState();
    const auto accent = static_cast<bool> (button.getProperties().getWithDefault (accentKeyProperty, false));
    look.cap = look.on ? p.keyCapOn : (accent ? p.accentKeyCap : p.keyCap);
    look.text = p.keyLegend;
    look.capLight = look.cap.brighter (0.5f);
    return look;
}

// The lamp diameter is 24% of the height, limited to 4.5–6 px, and sits at (4, 4). For H = 22 that
// gives d = 5.28. The text box starts inset 4 px at each side and 1 px top and bottom.
PanelLookAndFeel::KeyLayout PanelLookAndFeel::keyLayout (const juce::Button& button, bool withLamp)
{
    const auto W = button.getWidth(), H = button.getHeight();
    const auto d = juce::jlimit (4.5f, 6.0f, 0.24f * static_cast<float> (H));

    KeyLayout layout { { 4.0f, 4.0f, d, d },
                       { 4, 1, juce::jmax (W - 8, 0), juce::jmax (H - 2, 0) },
                       fonts::engraved (buttonFontSize (static_cast<float> (H)), true) };
    if (! withLamp)
        return layout;

    // Move the text clear of the lamp when they would meet.
    const auto tw = layout.font.getStringWidthFloat (button.getButtonText().toUpperCase());
    const auto fh = layout.font.getHeight();
    // m is the left edge that text must start at to clear the lamp with 4.2 px to spare.
    const auto m = layout.lamp.getRight() + 4.2f;
    // Text only collides if its centred left edge falls within m − 1 and its top (using 0.62 of
    // the font height as the cap height) reaches the lamp's band. Text wider than the normal box
    // is left alone. With W = 60, H = 22 and tw = 40: m ≈ 13.48 and (60 − 40) / 2 = 10 < 12.48, so
    // the text moves.
    const auto collides = (static_cast<float> (W) - tw) / 2.0f < m - 1.0f
                       && (static_cast<float> (H) - 0.62f * fh) / 2.0f < layout.lamp.getBottom() + 4.2f
                       && tw <= static_cast<float> (W - 8);
    if (! collides)
        return layout;

    // The text then starts at ceil(m) and keeps a 3 px right margin. Its width becomes zero when
    // fewer than 4 px would remain.
    auto x = static_cast<int> (std::ceil (m));
    layout.text.setX (x);
    layout.text.setWidth (W - x < 4 ? 0 : W - x - 3);

    // If the text still does not fit, or the key is 47 px or narrower, the lamp shrinks to 4.5 px
    // at (3, 3). Kerning is then dropped and the text starts at ceil(11.7) = 12 px.
    if (tw > static_cast<float> (layout.text.getWidth()) || W <= 47)
    {
        layout.lamp = { 3.0f, 3.0f, 4.5f, 4.5f };
        layout.font.setExtraKerningFactor (0.0f);
        x = static_cast<int> (std::ceil (3.0f + 4.5f + 4.2f));
        layout.text.setX (x);
        layout.text.setWidth (W - x < 3 ? 0 : W - 14);
    }
    return layout;
}

// This is the same font keyLayout uses, so key text and plain button text are sized by one rule.
juce::Font PanelLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return fonts::engraved (buttonFontSize (static_cast<float> (buttonHeight)), true);
}

void PanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                             bool highlighted, bool down)
{
    const auto& p = palette();
    const auto width = static_cast<float> (button.getWidth()), height = static_cast<float> (button.getHeight());

    if (! vintage())
    {
        // The face is inset half a pixel so the 1 px outline lands on whole pixels. The radius is
        // a quarter of the height, capped at 4. A 23 px button gives h = 22, so the radius is 4.
        const auto w = juce::jmax (width - 1.0f, 0.0f), h = juce::jmax (height - 1.0f, 0.0f);
        const auto r = juce::jmin (0.25f * h, 4.0f);
        const auto on = button.getToggleState();

        auto base = down ? colour.darker (0.15f) : (highlighted ? colour.brighter (0.06f) : colour);
        if (! button.isEnabled())
            base = base.withMultipliedAlpha (0.5f);

        const juce::Rectangle<float> face { 0.5f, 0.5f, w, h };
        g.setGradientFill (juce::ColourGradient (base.brighter (on ? 0.25f : 0.1f), 0.0f, 0.5f,
                                                 base.darker (on ? 0.1f : 0.2f), 0.0f, h + 0.5f, false));
        g.fillRoundedRectangle (face, r);

        if (on)
        {
            // Toggled buttons get a radial glow that fades from the centre to transparent at the
            // top-left corner.
            g.setGradientFill (juce::ColourGradient (p.highlight.withAlpha (alphaOf (64)), w / 2.0f + 0.5f, h / 2.0f + 0.5f,
                                                     p.highlight.withAlpha (alphaOf (0)), 0.5f, 0.5f, true));
            g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), r);
        }

        g.setColour (p.highlight.withAlpha (alphaOf (on ? 46 : 15)));
        // The top highlight line is inset by the radius so it stops short of the rounded corners.
        g.fillRect (r + 0.5f, 1.5f, juce::jmax (w - 2.0f * r, 0.0f), 1.0f);

        g.setColour (on ? base.darker (0.5f) : p.outline);
        g.drawRoundedRectangle (face, r, 1.0f);
        return;
    }

    const auto look = keyLook (button);
    // Disabled keys dim to greyedAlpha, or to 0.4 when the palette sets none.
    const auto s = disabledShare (button, 0.4f);
    auto cap = down ? look.cap.darker (0.05f) : (highlighted ? look.cap.brighter (0.08f) : look.cap);
    cap = cap.withMultipliedAlpha (s);
    const auto capLight = look.capLight.withMultipliedAlpha (s);

    // A buttonStyle of 0 or less gives a flat cap with an inner light rim. Higher styles give a
    // raised cap over a shadow offset by (2, 2.5).
    if (p.buttonStyle <= 0)
    {
        g.setColour (cap);
        g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 1.5f);
        g.setColour (capLight);
        g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (width - 3.0f, 0.0f), juce::jmax (height - 3.0f, 0.0f), 1.0f, 1.0f);
    }
    else
    {
        // The raised cap is 2.5 px narrower and 3 px shorter than the button, leaving room for the
        // shadow. Pressing moves it from 0.5 to 1.5 px, onto the shadow.
        const auto cw = juce::jmax (juce::jmax (width - 1.5f, 0.0f) - 1.0f, 0.0f);
        const auto ch = juce::jmax (juce::jmax (height - 2.0f, 0.0f) - 1.0f, 0.0f);
        const auto o = down ? 1.5f : 0.5f;

        g.setColour (p.shadow.withMultipliedAlpha (0.5f * s));
        g.fillRoundedRectangle (2.0f, 2.5f, cw, ch, 1.5f);
        g.setColour (cap);
        g.fillRoundedRectangle (o, o, cw, ch, 1.5f);
        // Style 2 and up add a 2 px darker lip along the cap's lower edge.
        if (p.buttonStyle >= 2)
        {
            g.setColour (scaledChannels (cap, 0.78125f));
            g.fillRect (o + 1.0f, o + ch - 2.0f, juce::jmax (cw - 2.0f, 0.0f), 2.0f);
        }
        g.setColour (capLight);
        g.drawRoundedRectangle (o + 1.0f, o + 1.0f, juce::jmax (cw - 2.0f, 0.0f), juce::jmax (ch - 2.0f, 0.0f), 1.0f, 1.0f);
    }

    // The lamp position comes from keyLayout so it matches where drawButtonText moved the text.
    if (look.toggleable)
        drawLamp (g, button, keyLayout (button, true).lamp, look.on, s);
}

void PanelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto text = button.getButtonText().toUpperCase();

    if (! vintage())
    {
        // The colour is picked by toggle state and halved in alpha when the button is disabled.
        // The 4 px / 1 px inset matches keyLayout's text box.
        const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                       : juce::TextButton::textColourOffId);
        g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.drawFittedText (text, 4, 1, juce::jmax (button.getWidth() - 8, 0), juce::jmax (button.getHeight() - 2, 0),
                          juce::Justification::centred, 1, 0.8f);
        return;
    }

    const auto look = keyLook (button);
    // The lamp-aware layout is requested only for toggleable keys, the same ones
    // drawButtonBackground gives a lamp. This keeps the text clear of it.
    const auto layout = keyLayout (button, look.toggleable);
    // Legends dim to half only when the palette has no greyedAlpha. With greyedAlpha set, only the
    // cap and lamp fade.
    const auto dimText = ! button.isEnabled() && ! (palette().greyedAlpha > 0.0f);
    auto area = layout.text;
    // Raised styles shift the text up-left by 1 px so it centres on the cap, which is drawn
    // smaller than the button.
    if (palette().buttonStyle >= 1)
        area.translate (-1, -1);

    g.setColour (look.text.withMultipliedAlpha (dimText ? 0.5f : 1.0f));
    g.setFont (layout.font);
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.8f);
}
}
