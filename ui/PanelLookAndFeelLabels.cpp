// The panel look-and-feel's labels, editors, scroll bars, bubbles, combo
// boxes, popup menus, tooltips and corner resizer.
#include "ui/PanelLookAndFeel.h"

#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

namespace ui
{
namespace
{
bool vintage() { return themeInUse == ThemeName::vintage; }

juce::uint8 alphaOf (int a) { return static_cast<juce::uint8> (a); }

// Walks up through every parent. This lets disabledShare skip greyedAlpha on a control that some
// ancestor already fades.
bool dimmedByAlpha (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->getAlpha() < 1.0f)
            return true;
    return false;
}

// The text a combo box's label shows: the short form paired with it, if the
// box carries pairs (a later pair wins).
juce::String shortenedText (const juce::Label& label, bool& shortened)
{
    auto text = label.getText();
    shortened = false;
    if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
        if (const auto* pairs = box->getProperties()[shortNamesProperty].getArray())
            for (int i = 0; i + 1 < pairs->size(); i += 2)
                if (label.getText() == (*pairs)[i].toString())
                {
                    text = (*pairs)[i + 1].toString();
                    shortened = true;
                }
    return text;
}

// drawComboBox repeats this 60 px test on its width argument, so the two must stay equal.
bool isNarrow (const juce::ComboBox& box) { return box.getWidth() < 60; }

// Strokes a downward V 7 px wide, running from 1.5 px above to 2 px below the vertical centre at
// x.
void drawChevron (juce::Graphics& g, float x, float height, float thickness)
{
    juce::Path chevron;
    chevron.startNewSubPath (x - 3.5f, height / 2.0f - 1.5f);
    chevron.lineTo (x, height / 2.0f + 2.0f);
    chevron.lineTo (x + 3.5f, height / 2.0f - 1.5f);
    g.strokePath (chevron, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Both getTooltipBounds and drawTooltip build text through this, so the measured size matches what
// is drawn.
juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, fonts::legend (15.0f, false), colour);
    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

// The name is indented 10 px and sits bottom-aligned 2 px above the area's bottom. Under it goes a
// 1 px rule at 115/255 alpha, which is dropped once the area is 18 px wide or less.
void kitHeading (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name, juce::Colour colour)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (colour);
    g.setFont (fonts::engraved (13.0f, true));
    g.drawFittedText (name.toUpperCase(), x + 10, y, juce::jmax (w - 10, 0), h < 3 ? 0 : h - 2,
                      juce::Justification::bottomLeft, 1);
    g.setColour (colour.withAlpha (alphaOf (115)));
    const auto ruleHeight = juce::jmin (h, 1);
    g.fillRect (x + 10, y + h - ruleHeight, w - 10 <= 8 ? 0 : w - 18, ruleHeight);
}
}

float PanelLookAndFeel::disabledShare (const juce::Component& component, float fallback)
{
    if (component.isEnabled())
        return 1.0f;
    const auto greyed = palette().greyedAlpha;
    // The negated comparison sends a NaN greyedAlpha to the fallback as well.
    if (! (greyed > 0.0f))
        return fallback;
    if (dimmedByAlpha (component))
        return 1.0f;
    return greyed;
}

// Cases are tried in order: vintage combo label, vintage slider box, any slider box, greyed
// disabled label, shortened combo text, then JUCE's default. Each returns when done.
void PanelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    bool shortened = false;
    const auto text = shortenedText (label, shortened);
    const auto editing = label.isBeingEdited();
    auto* parent = label.getParentComponent();
    const auto inCombo = dynamic_cast<juce::ComboBox*> (parent) != nullptr;
    const auto inSlider = dynamic_cast<juce::Slider*> (parent) != nullptr;
    const auto border = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    const auto disabled = ! label.isEnabled();

    // Only the LCD text is drawn here, since the combo box paints the LCD behind it. Text is
    // skipped while editing so the editor shows alone.
    if (vintage() && inCombo)
    {
        if (! editing)
            drawLcdText (g, text, border.toFloat(), label.getFont(), label.getJustificationType(),
                         label.getMinimumHorizontalScale(), disabledShare (label, 0.4f), false);
        return;
    }

    if (vintage() && inSlider)
    {
        // A vintage value box paints its own LCD, with the text inset 3 px and raised 1 px.
        drawLcd (g, label.getLocalBounds().toFloat(), false);
        if (! editing)
            drawLcdText (g, text, { 3.0f, -1.0f, static_cast<float> (juce::jmax (label.getWidth() - 6, 0)), static_cast<float> (label.getHeight()) },
                         label.getFont(), label.getJustificationType(), label.getMinimumHorizontalScale(),
                         disabledShare (label, 0.4f), false);
        return;
    }

    if (inSlider)
    {
        const auto bounds = label.getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (label.findColour (juce::Label::backgroundColourId));
        g.fillRoundedRectangle (bounds, 2.5f);
        g.setColour (palette().shadow.withAlpha (alphaOf (64)));
        // A 1 px shadow line runs along the top, inset 2.5 px to clear the rounded corners.
        g.fillRect (2.5f, 0.5f, static_cast<float> (juce::jmax (label.getWidth() - 5, 0)), 1.0f);
        if (! editing)
        {
            g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (disabled ? 0.4f : 1.0f));
            g.setFont (label.getFont());
            g.drawFittedText (text, 3, 0, juce::jmax (label.getWidth() - 6, 0), label.getHeight(),
                              label.getJustificationType(), 1, label.getMinimumHorizontalScale());
        }
        return;
    }

    const auto fillAndText = [&] (float textOpacity)
    {
        g.fillAll (label.findColour (juce::Label::backgroundColourId));
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (textOpacity));
        g.setFont (font);
        // The line count is the border height over the font height, at least 1. A 30 px border
        // with a 14 px font allows 2 lines.
        g.drawFittedText (text, border, label.getJustificationType(),
                          juce::jmax (1, static_cast<int> (static_cast<float> (border.getHeight()) / font.getHeight())),
                          label.getMinimumHorizontalScale());
    };

    if (disabled && palette().greyedAlpha > 0.0f && ! editing)
    {
        // Here greyedAlpha is known to be positive, so the fallback of 1 is never taken. The text
        // fades unless an alpha already dims the label.
        fillAndText (disabledShare (label, 1.0f));
        return;
    }

    // The default drawLabel would paint label.getText(), the long form, so shortened combo text is
    // drawn here instead.
    if (inCombo && shortened && ! editing)
    {
        const auto opacity = disabled ? 0.5f : 1.0f;
        fillAndText (opacity);
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (opacity));
        g.drawRect (label.getLocalBounds());
        return;
    }

    juce::LookAndFeel_V2::drawLabel (g, label);
}

void PanelLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // LCD editors get an LCD background and no outline, since drawTextEditorOutline skips them.
    if (palette().lcdEditors)
        drawLcd (g, { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) }, false);
    else
        juce::LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
}

void PanelLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! palette().lcdEditors)
        juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
}

void PanelLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                      bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    if (! palette().lcdEditors)
    {
        juce::LookAndFeel_V4::drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize, mouseOver, mouseDown);
        return;
    }

    // In LCD mode there is no track, only the thumb. It is inset 2 px across and 1 px along, and
    // brightens on hover or press.
    g.setColour (mouseOver || mouseDown ? palette().lcdText : palette().screenTextDim);
    if (vertical)
        g.fillRect (x + 2, thumbStart + 1, juce::jmax (width - 4, 0), juce::jmax (thumbSize - 2, 0));
    else
        g.fillRect (thumbStart + 1, y + 2, juce::jmax (thumbSize - 2, 0), juce::jmax (height - 4, 0));
}

// The tip point is ignored, so bubbles have no pointer.
void PanelLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>&,
                                   const juce::Rectangle<float>& body)
{
    const auto shadow = palette().shadow.withAlpha (alphaOf (76));
    if (vintage())
    {
        g.setColour (shadow);
        g.fillRoundedRectangle (body.translated (1.5f, 2.0f), 2.5f);
        drawLcd (g, body, false);
        return;
    }

    g.setColour (shadow);
    g.fillRoundedRectangle (body.translated (0.0f, 1.5f), 4.0f);
    g.setColour (bubble.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (bubble.findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (body.reduced (0.5f), 4.0f, 1.0f);
}

juce::Font PanelLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const auto v = vintage();
    return fonts::legend (isNarrow (box) ? (v ? 13.0f : 12.5f) : 14.5f, v);
}

void PanelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto narrow = isNarrow (box);
    // The label leaves 16 px at the right for the chevron, or 12 px when narrow. A 50 px box gets
    // a 38 px label at x = 0, and its chevron spans 40–47 px.
    label.setBounds (narrow ? 0 : 2, 1, box.getWidth() - 16 + (narrow ? 4 : 0), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setMinimumHorizontalScale (narrow ? 0.7f : 0.75f);
    label.setBorderSize ({ 1, narrow ? 3 : 5, 1, narrow ? 1 : 5 });
}

void PanelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto narrow = width < 60;
    const auto w = static_cast<float> (width), h = static_cast<float> (height);

    if (vintage())
    {
        drawLcd (g, { 0.0f, 0.0f, w, h }, false);
        g.setColour (palette().lcdText.withMultipliedAlpha (disabledShare (box, 0.3f)));
        drawChevron (g, w - (narrow ? 7.0f : 9.0f), h, 1.6f);
        return;
    }

    const auto bounds = juce::Rectangle<float> (w, h).reduced (0.5f);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (palette().highlight.withAlpha (alphaOf (64)));
    g.fillRect (3.5f, 0.5f, juce::jmax (w - 7.0f, 0.0f), 1.0f);

    const auto outline = box.findColour (juce::ComboBox::outlineColourId);
    // The outline is full strength while the box or a child has keyboard focus, and 70% otherwise.
    g.setColour (outline.withMultipliedAlpha (box.hasKeyboardFocus (true) ? 1.0f : 0.7f));
    g.drawRoundedRectangle (bounds, 3.0f, 1.0f);

    // The fallback is divided by 0.9 so that, without greyedAlpha, a disabled arrow ends at
    // exactly 0.25 alpha after the 0.9 factor.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withMultipliedAlpha (0.9f * disabledShare (box, 0.25f / 0.9f)));
    drawChevron (g, w - (narrow ? 6.5f : 8.5f), h, 1.5f);
}

juce::Font PanelLookAndFeel::getPopupMenuFont()
{
    return fonts::legend (16.0f, false);
}

void PanelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));

    const auto glow = palette().screenGlow;
    // With a screen glow, a 2 px bezel frame is drawn, then a 1 px outer line in text colour at
    // the glow (clamped to 0–1) as alpha.
    if (vintage() && glow > 0.0f)
    {
        g.setColour (palette().bezel);
        g.drawRect (0, 0, width, height, 2);
        g.setColour (palette().text.withAlpha (juce::jlimit (0.0f, 1.0f, glow)));
        g.drawRect (0, 0, width, height, 1);
    }
}

void PanelLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    const auto& p = palette();
    // Vintage palettes with a glow or menuHeadings use the kit heading in dim screen text.
    // Otherwise JUCE's heading is used unless familyMenuHeadingsEverywhere is set.
    if (vintage() && (p.screenGlow > 0.0f || p.menuHeadings))
        kitHeading (g, area, name, p.screenTextDim);
    else if (! familyMenuHeadingsEverywhere())
        juce::LookAndFeel_V2::drawPopupMenuSectionHeader (g, area, name);
    else
        kitHeading (g, area, name, findColour (juce::PopupMenu::headerTextColourId));
}

juce::Rectangle<int> PanelLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> mouse, juce::Rectangle<int> parentArea)
{
    // Text wraps at 320 px. Black is used only because colour does not change the measured size.
    const auto layout = tooltipLayout (text, juce::Colours::black, 320.0f);
    const auto w = static_cast<int> (std::ceil (layout.getWidth()));
    const auto h = static_cast<int> (std::ceil (layout.getHeight()));

    // The tip goes left of or above the mouse once the mouse is past the parent's centre. Mouse
    // (700, 100) in an 800×600 parent with 200×40 text gives x = 470, y = 106.
    const auto x = mouse.x > parentArea.getCentreX() ? mouse.x - w - 30 : mouse.x + 24;
    const auto y = mouse.y > parentArea.getCentreY() ? mouse.y - h - 18 : mouse.y + 6;
    // The 18 px and 12 px padding matches drawTooltip's 9 px and 6 px insets on each side.
    return juce::Rectangle<int> (x, y, w + 18, h + 12).constrainedWithin (parentArea);
}

void PanelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<float> (static_cast<float> (width), static_cast<float> (height));
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    const auto textWidth = static_cast<float> (juce::jmax (width - 18, 0));
    // Laying out again at width − 18 wraps the same way as the measurement did.
    tooltipLayout (text, findColour (juce::TooltipWindow::textColourId), textWidth)
        .draw (g, { 9.0f, 6.0f, textWidth, static_cast<float> (juce::jmax (height - 12, 0)) });
}

void PanelLookAndFeel::drawCornerResizer (juce::Graphics& g, int width, int height, bool mouseOver, bool dragging)
{
    const auto m = mouseOver || dragging ? 1.0f : 0.8f;
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    for (const auto k : { 0.2f, 0.5f, 0.8f })
    {
        g.setColour (palette().highlight.withAlpha (0.34f * m));
        g.drawLine (k * w + 1.0f, h - 0.5f, w - 0.5f, k * h + 1.0f, 1.2f);
        g.setColour (palette().shadow.withAlpha (0.72f * m));
        g.drawLine (k * w, h - 1.5f, w - 1.5f, k * h, 1.6f);
    }
}
}
