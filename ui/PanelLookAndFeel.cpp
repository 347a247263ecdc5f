/*
 * Maps the process-wide palette onto JUCE colour ids and draws the panel's rotary knobs.
 * applyPalette writes every row of colourTable and, in the vintage theme, then vintageTable, whose
 * rows overwrite the same ids. The colours stay as set until applyPalette runs again. Font
 * requests for the generic sans-serif and monospaced names are routed to the kit's legend and
 * readout faces. drawRotarySlider builds ticks, track, value arc, modulation band and marks, and
 * one of three cap styles around a Dial centred in the slider's square. DefaultLookAndFeel
 * installs one instance as the desktop default while it lives.
 */
#include "ui/PanelLookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/Knob.h"
#include "ui/LookAndFeelLighting.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>
#include <optional>

namespace ui
{
bool& familyMenuHeadingsEverywhere()
{
    // A function-local static, created on first use, that callers read and set through the
    // returned reference.
    static bool everywhere = false;
    return everywhere;
}

namespace
{
// One row of the colour table: a JUCE colour id, a palette colour number and
// an alpha to put in its place (-1 keeps the colour's own).
struct ColourRow
{
    int id;
    int colour;
    int alpha = -1;
};

constexpr int transparent = -1; // colour number of transparent black
constexpr int popupBackground = -2; // c1 on dark palettes, c9 on light ones

// Numbers index Palette::colour in field order: 0 background, 1 surface, 2 screen, 3 outline, 4
// text, 5 textDim, 6 accent, 7 screenText, 9 inset, 17 blue, 25 onAccent. Alpha 89 is about 35%
// and 153 is 60%.
const ColourRow colourTable[] = {
    { juce::ResizableWindow::backgroundColourId, 0 },
    { juce::Label::textColourId, 4 },
    { juce::Slider::rotarySliderFillColourId, 6 },
    { juce::Slider::rotarySliderOutlineColourId, 2 },
    { juce::Slider::thumbColourId, 4 },
    { juce::Slider::textBoxTextColourId, 6 },
    { juce::Slider::textBoxBackgroundColourId, 2 },
    { juce::Slider::textBoxOutlineColourId, transparent },
    { juce::Slider::textBoxHighlightColourId, 6, 89 },
    { juce::ComboBox::backgroundColourId, 9 },
    { juce::ComboBox::outlineColourId, 3 },
    { juce::ComboBox::textColourId, 4 },
    { juce::ComboBox::arrowColourId, 5 },
    { juce::PopupMenu::backgroundColourId, popupBackground },
    { juce::PopupMenu::textColourId, 4 },
    { juce::PopupMenu::headerTextColourId, 5 },
    { juce::PopupMenu::highlightedBackgroundColourId, 6 },
    { juce::PopupMenu::highlightedTextColourId, 25 },
    { juce::TextButton::buttonColourId, 1 },
    { juce::TextButton::buttonOnColourId, 17 },
    { juce::TextButton::textColourOffId, 4 },
    { juce::TextButton::textColourOnId, 25 },
    { juce::TooltipWindow::backgroundColourId, 1 },
    { juce::TooltipWindow::textColourId, 4 },
    { juce::TooltipWindow::outlineColourId, 3 },
    { juce::BubbleComponent::backgroundColourId, 2 },
    { juce::BubbleComponent::outlineColourId, 6, 153 },
    { juce::TextEditor::backgroundColourId, 2 },
    { juce::TextEditor::textColourId, 6 },
    { juce::TextEditor::highlightColourId, 6, 89 },
    { juce::TextEditor::highlightedTextColourId, 4 },
    { juce::TextEditor::outlineColourId, 3 },
    { juce::TextEditor::focusedOutlineColourId, 6 },
    { juce::CaretComponent::caretColourId, 6 },
    { juce::AlertWindow::backgroundColourId, 0 },
    { juce::AlertWindow::textColourId, 4 },
    { juce::AlertWindow::outlineColourId, 3 },
    { juce::ScrollBar::thumbColourId, 5 },
    // The file dialogs: the title on the window's background, the path box
    // as a combo box, the file name as a text editor, the file list as a
    // screen with its selection marked as the preset browser marks the
    // current preset.
    { juce::FileChooserDialogBox::titleTextColourId, 4 },
    { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, 9 },
    { juce::FileBrowserComponent::currentPathBoxTextColourId, 4 },
    { juce::FileBrowserComponent::currentPathBoxArrowColourId, 5 },
    { juce::FileBrowserComponent::filenameBoxBackgroundColourId, 2 },
    { juce::FileBrowserComponent::filenameBoxTextColourId, 6 },
    { juce::ListBox::backgroundColourId, 2 },
    { juce::ListBox::outlineColourId, 3 },
    { juce::DirectoryContentsDisplayComponent::textColourId, 7 },
    { juce::DirectoryContentsDisplayComponent::highlightColourId, 6 },
    { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, 25 },
};

// In the vintage theme menus, boxes and editors look like unlit LCDs.
const ColourRow vintageTable[] = {
    { juce::PopupMenu::backgroundColourId, 39 },
    { juce::PopupMenu::textColourId, 40 },
    { juce::PopupMenu::headerTextColourId, 8 },
    { juce::PopupMenu::highlightedBackgroundColourId, 35 },
    { juce::PopupMenu::highlightedTextColourId, 36 },
    { juce::BubbleComponent::backgroundColourId, 39 },
    { juce::BubbleComponent::outlineColourId, 43 },
    { juce::Slider::textBoxTextColourId, 40 },
    { juce::Slider::textBoxBackgroundColourId, 39 },
    { juce::Slider::textBoxHighlightColourId, 40, 76 },
    { juce::ComboBox::backgroundColourId, 39 },
    { juce::ComboBox::outlineColourId, 43 },
    { juce::ComboBox::textColourId, 40 },
    { juce::ComboBox::arrowColourId, 40 },
    { juce::TextEditor::backgroundColourId, 39 },
    { juce::TextEditor::textColourId, 40 },
    { juce::TextEditor::highlightColourId, 40, 76 },
    { juce::TextEditor::highlightedTextColourId, 40 },
    { juce::TextEditor::outlineColourId, 43 },
    { juce::TextEditor::focusedOutlineColourId, 43 },
    { juce::CaretComponent::caretColourId, 40 },
    { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, 39 },
    { juce::FileBrowserComponent::currentPathBoxTextColourId, 40 },
    { juce::FileBrowserComponent::currentPathBoxArrowColourId, 40 },
    { juce::FileBrowserComponent::filenameBoxBackgroundColourId, 39 },
    { juce::FileBrowserComponent::filenameBoxTextColourId, 40 },
    // The file list stays a screen, framed and marked like the preset
    // browser's lists.
    { juce::ListBox::outlineColourId, 43 },
    { juce::DirectoryContentsDisplayComponent::highlightColourId, 35 },
    { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, 36 },
};

// Two sentinel numbers are resolved before indexing: -1 gives transparent black, and -2 gives
// surface (1) on dark palettes or inset (9) on light ones. An alpha of 0 to 255 replaces the
// colour's own.
juce::Colour colourOf (const ColourRow& row, const Palette& p)
{
    if (row.colour == transparent)
        return juce::Colours::transparentBlack;
    const auto c = row.colour == popupBackground ? (p.dark ? p.colour (1) : p.colour (9)) : p.colour (row.colour);
    return row.alpha >= 0 ? c.withAlpha (static_cast<juce::uint8> (row.alpha)) : c;
}

// Splits the style on spaces, hyphens and underscores and looks for the whole word Bold in any
// case. "Bold Italic" and "Semi-Bold" match; "Boldface" does not.
bool namesBold (const juce::String& style)
{
    juce::StringArray words;
    words.addTokens (style, " -_", {});
    for (const auto& word : words)
        if (word.equalsIgnoreCase ("Bold"))
            return true;
    return false;
}

// Knob geometry: angles run clockwise from twelve o'clock.
struct Dial
{
    float cx, cy;

    // Angle 0 points up and angles grow clockwise on screen because y grows downward. At pi / 2
    // the point lies radius to the right of the centre.
    juce::Point<float> at (float radius, float angle) const
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    void line (juce::Graphics& g, float from, float to, float angle, float thickness) const
    {
        g.drawLine (juce::Line<float> (at (from, angle), at (to, angle)), thickness);
    }

    void pointer (juce::Graphics& g, float from, float to, float angle, float thickness) const
    {
        juce::Path path;
        path.startNewSubPath (at (from, angle));
        path.lineTo (at (to, angle));
        // Unlike line(), the stroke has round caps, so pointers end in a rounded tip.
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void arc (juce::Graphics& g, float radius, float from, float to, float thickness) const
    {
        juce::Path path;
        path.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        // Butt ends keep the stroke exactly between its two angles; round caps would overhang each
        // end by half the thickness.
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    void disc (juce::Graphics& g, float radius, juce::Point<float> centre) const
    {
        g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    }

    void disc (juce::Graphics& g, float radius) const { disc (g, radius, { cx, cy }); }

    void dot (juce::Graphics& g, float onRadius, float angle, float diameter) const
    {
        disc (g, 0.5f * diameter, at (onRadius, angle));
    }
};

// What a knob's tracker asks to be drawn; nothing when its reading is not
// a number, so no such value reaches a path.
struct Modulation
{
    float value, min, max;
    bool band;
};

std::optional<Modulation> modulationOf (const juce::Slider& slider)
{
    const auto* knob = dynamic_cast<const Knob*> (&slider);
    if (knob == nullptr || ! knob->tracker.hasValue || ! std::isfinite (knob->tracker.value))
        return std::nullopt;
    const auto& t = knob->tracker;
    // A band spanning 0.002 of the range or less, or one with a non-finite end, is not drawn; the
    // value mark still is.
    const auto bandDrawable = std::isfinite (t.min) && std::isfinite (t.max) && t.max - t.min > 0.002f;
    return Modulation { t.value, t.min, t.max, bandDrawable };
}

bool isRedCap (std::optional<juce::Colour> tint)
{
    if (! tint.has_value())
        return false;
    const auto hue = tint->getHue();
    // A cap counts as red when its saturation is above 0.5 and its hue lies within 0.04 of 0 on
    // either side of the wrap at 1.
    return tint->getSaturation() > 0.5f && (hue < 0.04f || hue > 0.96f);
}

juce::Colour scaledChannels (juce::Colour c, float factor)
{
    // Each channel is truncated: 200 scaled by 2/3 gives 133.
    const auto scale = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}
}

PanelLookAndFeel::PanelLookAndFeel()
{
    // Colours come from whatever palette and theme are current at construction.
    applyPalette();
}

void PanelLookAndFeel::applyPalette()
{
    const auto& p = palette();
    for (const auto& row : colourTable)
        setColour (row.id, colourOf (row, p));

    // Vintage rows replace, for the same ids, the colours the loop above just set.
    if (themeInUse == ThemeName::vintage)
        for (const auto& row : vintageTable)
            setColour (row.id, colourOf (row, p));
}

juce::Typeface::Ptr PanelLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    const auto bold = namesBold (font.getTypefaceStyle());

    // Generic sans-serif and monospaced requests become the kit's legend and readout faces at the
    // same height and weight. Any other name falls through to JUCE's own lookup.
    if (name == juce::Font::getDefaultSansSerifFontName())
        return fonts::legend (font.getHeight(), bold).getTypefacePtr();
    if (name == juce::Font::getDefaultMonospacedFontName())
        return fonts::readout (font.getHeight(), bold).getTypefacePtr();
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font PanelLookAndFeel::readoutFontFor (juce::Slider& slider)
{
    // The vintage theme ignores the box size and always uses a 14 px bold readout.
    if (themeInUse == ThemeName::vintage)
        return fonts::readout (14.0f, true);

    const auto h = static_cast<float> (slider.getTextBoxHeight());
    // Boxes 64 px or wider use the readout face at 78% of the box height, clamped to 9..12.5, so
    // an 18 px box gives 14.04, clamped to 12.5. Narrower boxes use the bold legend face at 92%,
    // clamped to 10..13.
    if (slider.getTextBoxWidth() >= 64)
        return fonts::readout (juce::jlimit (9.0f, 12.5f, 0.78f * h), false);
    return fonts::legend (juce::jlimit (10.0f, 13.0f, 0.92f * h), true);
}

juce::Label* PanelLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    box->setFont (readoutFontFor (slider));
    // Narrow boxes may squeeze text to 60% of its width and wide ones to 75%.
    box->setMinimumHorizontalScale (slider.getTextBoxWidth() < 64 ? 0.6f : 0.75f);
    box->setJustificationType (juce::Justification::centred);
    return box;
}

juce::Font PanelLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return fonts::readout (14.0f, true);
}

int PanelLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::above;
}

void PanelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& p = palette();
    const auto vintage = themeInUse == ThemeName::vintage;

    // The dial is a circle of radius R centred in the largest square that fits the given bounds.
    const auto size = static_cast<float> (juce::jmin (width, height));
    const auto R = size / 2.0f;
    const Dial dial { static_cast<float> (x) + (static_cast<float> (width) - size) / 2.0f + R,
                      static_cast<float> (y) + (static_cast<float> (height) - size) / 2.0f + R };
    const auto span = endAngle - startAngle;
    // sliderPos is clamped, so an out-of-range value draws at the nearer end.
    const auto angle = startAngle + juce::jlimit (0.0f, 1.0f, sliderPos) * span;
    const auto disabled = ! slider.isEnabled();
    // A disabled knob draws no modulation, whatever its tracker holds.
    const auto modulation = disabled ? std::nullopt : modulationOf (slider);
    const auto modAngle = [&] (float position) { return startAngle + juce::jlimit (0.0f, 1.0f, position) * span; };
    const auto tint = skirtColourOf (slider);

    // S is the tick band width and T the track thickness, each with a pixel floor for small knobs.
    // Ra is the track radius, inner the inner end of the ticks and B the cap radius. At width 60:
    // R = 30, S = 3.9, T = 2.7, Ra = 23.75, inner = 25.6, B = 20.9.
    const auto S = juce::jmax (0.13f * R, 2.0f);
    const auto T = juce::jmax (0.09f * R, 1.6f);
    const auto Ra = R - S - T / 2.0f - 1.0f;
    const auto inner = R - 0.5f - S;
    const auto B = Ra - T / 2.0f - juce::jmax (0.05f * R, 1.0f);
    if (! (B > 0.0f))
        return; // too small to draw a knob in

    // Ticks.
    g.setColour (p.colour (5).withAlpha (static_cast<juce::uint8> (vintage ? 255 : (disabled ? 89 : 191))));
    // Eleven ticks at tenths of the span. Every fifth (start, middle, end) is long and runs from R
    // - 0.5 to inner; short ticks start 0.3 S further in, or 0.35 S in vintage.
    for (int k = 0; k <= 10; ++k)
    {
        const auto major = k % 5 == 0;
        const auto tickAngle = startAngle + static_cast<float> (k) * span / 10.0f;
        const auto from = major ? R - 0.5f : R - 0.5f - (vintage ? 0.35f : 0.3f) * S;
        dial.line (g, from, inner, tickAngle, major ? (vintage ? 1.4f : 1.3f) : (vintage ? 1.0f : 0.9f));
    }

    // Track, then the value arc from the origin (the value 0 on a range
    // across zero, else the start).
    auto origin = startAngle;
    // On a range that crosses zero the arc grows from the zero position; a linear -12..12 range
    // puts the origin at mid-dial.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        origin = startAngle + static_cast<float> (juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (0.0))) * span;

    g.setColour (p.colour (2));
    dial.arc (g, Ra, startAngle, endAngle, T);

    // Angles within 0.01 rad of the origin draw no value arc, so a knob at its origin shows only
    // the track.
    if (! disabled && std::abs (angle - origin) > 0.01f)
    {
        // The fill is looked up through the slider's colour id, so a colour set on one slider
        // overrides the table's accent.
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        dial.arc (g, Ra, origin, angle, T);
    }

    // The band lies over the track and value arc in knobIndicator at half alpha, or 60% in
    // vintage.
    if (modulation && modulation->band)
    {
        g.setColour (p.colour (22).withAlpha (static_cast<juce::uint8> (vintage ? 153 : 128)));
        dial.arc (g, Ra, modAngle (modulation->min), modAngle (modulation->max), T);
    }

    if (! vintage)
    {
        if (modulation)
        {
            g.setColour (p.colour (22));
            dial.dot (g, Ra, modAngle (modulation->value), 2.0f * juce::jmax (0.85f * T, 1.8f));
        }

        // A skirt colour carried in the component's properties replaces knobTone1 and knobTone2 at
        // the ends of the outer cap's top-to-bottom gradient.
        const auto top = tint ? tint->brighter (0.15f) : p.colour (26);
        const auto bottom = tint ? tint->darker (0.9f) : p.colour (27);

        g.setColour (p.colour (23).withAlpha (static_cast<juce::uint8> (89)));
        // The shadow is the cap's disc shifted down by 6% of R (at least 1 px) and drawn first, so
        // the cap covers all of it except the lower edge.
        dial.disc (g, B, { dial.cx, dial.cy + juce::jmax (0.06f * R, 1.0f) });

        g.setGradientFill (juce::ColourGradient (top, dial.cx, dial.cy - B, bottom, dial.cx, dial.cy + B, false));
        dial.disc (g, B);

        const auto Q = 0.7f * B;
        g.setGradientFill (juce::ColourGradient (p.colour (28), dial.cx, dial.cy - Q, p.colour (29), dial.cx, dial.cy + Q, false));
        dial.disc (g, Q);
        // A faint highlight ring at alpha 20, drawn 0.5 px inside the inner disc's edge.
        const auto rim = juce::jmax (2.0f * Q - 1.0f, 0.0f);
        g.setColour (p.colour (24).withAlpha (static_cast<juce::uint8> (20)));
        g.drawEllipse (dial.cx - rim / 2.0f, dial.cy - rim / 2.0f, rim, rim, 0.8f);

        const auto P = juce::jmax (0.085f * R, 1.5f);
        // The modulated value's pointer is thinner and drawn first, so the pointer for the real
        // value stays on top.
        if (modulation)
        {
            g.setColour (p.colour (22));
            dial.pointer (g, 0.25f * Q, B - 0.3f * P, modAngle (modulation->value), 0.85f * P);
        }
        g.setColour (disabled ? p.colour (5).withAlpha (static_cast<juce::uint8> (128)) : p.colour (4));
        // A disabled knob draws its pointer in half-alpha textDim and, from the checks above, no
        // value arc or modulation.
        dial.pointer (g, 0.25f * Q, B - 0.3f * P, angle, P);
        return;
    }

    // Vintage: soft shadows below the cap.
    const juce::Point<float> shadowCentre { dial.cx + 0.12f * B, dial.cy + 0.18f * B };
    // Three shadow discs, widest and faintest first, are offset down and right, away from the
    // upper-left light. Their diameters are 2.32, 2.16 and 2 times B.
    const struct { float diameter; int alpha; } shadows[] = { { 2.32f, 26 }, { 2.16f, 41 }, { 2.0f, 66 } };
    for (const auto& shadow : shadows)
    {
        g.setColour (p.colour (23).withAlpha (static_cast<juce::uint8> (shadow.alpha)));
        dial.disc (g, 0.5f * shadow.diameter * B, shadowCentre);
    }

    // One of the two vintage caps. It stacks a skirt, a second ring with rim light and a centre
    // disc, each through fillLitDisc with its own light strength.
    if (vintageKnob)
    {
        const auto red = isRedCap (tint);
        // A red tint switches the skirt, ring, centre and pointer to the red set. Any other tint
        // colours only the centre disc.
        const auto base = juce::Colour (red ? 0xFFC8281Cu : 0xFFC4C9D0u);
        const juce::Point<float> centre { dial.cx, dial.cy };

        // The skirt is the base colour scaled to two thirds per channel and drawn 0.9 B wide,
        // under the 0.837 B ring.
        fillLitDisc (g, centre, 0.9f * B, scaledChannels (base, 2.0f / 3.0f), 0.25f);
        fillLitDisc (g, centre, 0.837f * B, juce::Colour (red ? 0xFFA02016u : 0xFFC4C9D0u), 0.35f);
        rimLight (g, centre, 0.837f * B - 0.5f, red ? 0.3f : 0.5f);

        const auto middle = red ? juce::Colour (0xFFC8281Cu)
                                : (tint ? tint->withMultipliedBrightness (1.75f).withMultipliedSaturation (0.9f) : p.colour (4));
        fillLitDisc (g, centre, 0.666f * B, middle, 0.16f);
        g.setColour (p.colour (23).withAlpha (static_cast<juce::uint8> (128)));
        g.drawEllipse (dial.cx - 0.666f * B, dial.cy - 0.666f * B, 1.332f * B, 1.332f * B, 0.8f);

        if (modulation)
        {
            // The modulation pointer is drawn twice: wide in the background colour, then narrow in
            // knobIndicator on top, which gives it an edge of the background colour.
            const auto a = modAngle (modulation->value);
            g.setColour (p.colour (0));
            dial.pointer (g, 0.1f * B, 0.82f * B, a, 1.5f * T);
            g.setColour (p.colour (22));
            dial.pointer (g, 0.1f * B, 0.82f * B, a, 0.8f * T);
        }

        g.setColour (red ? juce::Colours::white : p.colour (0));
        dial.pointer (g, 0.2f * B, 0.84f * B, angle, T);
    }
    else
    {
        // The other vintage cap is one disc in the tint darkened by 0.55, or a fixed colour, with
        // a darker skirt from 0.9 B out to B.
        const auto K = tint ? tint->darker (0.55f) : juce::Colour (0xFF2C2C2Fu);
        const juce::Point<float> centre { dial.cx, dial.cy };
        fillLitDisc (g, centre, B, K.darker (0.35f), 0.25f);
        fillLitDisc (g, centre, 0.9f * B, K, 0.28f);
        rimLight (g, centre, 0.9f * B - 0.5f, 0.3f);

        const auto P = juce::jmax (0.1f * R, 1.6f);
        if (modulation)
        {
            g.setColour (p.colour (22));
            dial.pointer (g, 0.15f * B, 0.88f * B, modAngle (modulation->value), 0.9f * P);
        }
        g.setColour (p.colour (4));
        dial.pointer (g, 0.38f * B, 0.88f * B, angle, P);
    }

    // In both vintage caps the modulation dot on the track comes last, after the cap and its
    // shadows.
    if (modulation)
    {
        g.setColour (p.colour (22));
        dial.dot (g, Ra, modAngle (modulation->value), 2.0f * juce::jmax (0.9f * T, 1.8f));
    }
}
}

namespace ui
{
DefaultLookAndFeel::DefaultLookAndFeel()
{
    lookAndFeel.applyPalette();
    // The desktop is given a pointer to this member, so the destructor must clear it before the
    // member is destroyed.
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
    // Fonts resolved before (JUCE keeps the placeholder typefaces it looked
    // up) would otherwise keep their old faces.
    juce::Typeface::clearTypefaceCache();
}

DefaultLookAndFeel::~DefaultLookAndFeel()
{
    // Clears the desktop's default look-and-feel before this object's member is destroyed.
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
}
}
