// What the pin board says under itself: the status line naming the lit cell,
// the hint lines, the help card of the plate look, and the enamel colours of
// the plate's pins.
#include "ui/matrix/PinMatrix.h"

#include "brim/files/Utf8.h"
#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ui
{
namespace
{
// Produces the text under the pin board. getStatusLine turns the lit cell into a badge, route text
// and note; paintStatus draws them, either on a vintage LCD through paintLcdStatus or as a badge
// with text, then draws the hints in rows laid out by getHintRows. In the vintage theme with help
// shown, paintHelpCard (called while the plate is rendered) shows the hints either as a boxed list
// under the status line or as a card beside the board, split into items by helpCardItems. enamelOf
// maps a row or group colour to a dark, saturated pin enamel and caches each result by ARGB.
constexpr float statusLineHeight = 24.0f;
constexpr float hintRowHeight = 17.0f;
constexpr float hintGap = 6.0f;
// Row height in the boxed help list; hintRowHeight applies to rows under the status line.
constexpr float listRowHeight = 15.0f;
const juce::String cardTitle { "USING THE MATRIX" };
const juce::String pageTitle { "ON THIS PAGE" };

// One line of hint text, squeezed to 75 % before it is cut.
void drawHintLine (juce::Graphics& g, const juce::String& line, juce::Rectangle<float> area)
{
    // At most one line, squeezed horizontally down to 0.75 of its width before the text is cut.
    g.drawFittedText (line, area.toNearestInt(), juce::Justification::centredLeft, 1, 0.75f);
}

// A help card paragraph: the item without its closing full stop, starting
// with a capital, wrapped to the width.
juce::TextLayout paragraphOf (const juce::String& item, float width)
{
    juce::TextLayout layout;
    // An empty item, or a zero, negative or NaN width, gives an empty layout of height 0, so in
    // the card it adds only the 1-unit gap.
    if (item.isEmpty() || ! (width > 0.0f))
        return layout;

    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (item, fonts::legend (14.0f, false), palette().text);
    layout.createLayout (text, width);
    return layout;
}

float relativeLuminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto v = (float) channel / 255.0f;
        // Linearises an sRGB channel: a straight segment below 0.03928, a 2.4 power above it. The
        // weights below are the standard Rec. 709 luminance coefficients.
        return v <= 0.03928f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}
}

//==============================================================================
PinMatrix::StatusLine PinMatrix::getStatusLine() const
{
    const auto vintage = themeInUse == ThemeName::vintage;
    const auto lit = litCell();
    // With no lit cell the line is a prompt, with shorter wording on the vintage LCD.
    if (! isInModel (lit))
        return { {}, vintage ? "Hover a hole for routing" : "Hover over a hole to see its routing", {}, false };

    const auto hole = model->hasHole (lit.row, lit.column);
    const auto switchState = hole ? 0 : model->getSwitch (lit.row, lit.column);
    // A blanking plug gets a plain description with route false, so it is drawn dim, without a
    // badge.
    if (! hole && switchState == 0)
        return { {}, describe (lit), {}, false };

    StatusLine line;
    line.route = true;
    // Holes show their formatted value; switches show WIRED for state 2 and OPEN for any other
    // state.
    line.badge = hole ? formatValue (holeValue (lit)) : (switchState == 2 ? "WIRED" : "OPEN");
    line.text = describe (lit).toUpperCase();
    const auto note = model->getNote (lit.row, lit.column);
    // The LCD has a single text field, so on vintage the note goes into the text in parentheses.
    // Otherwise it is kept apart and drawn dim after the text.
    if (vintage && note.isNotEmpty())
        line.text << "   (" << note << ")";
    else
        line.note = note;
    return line;
}

std::vector<juce::Rectangle<int>> PinMatrix::getHintRows() const
{
    const auto H = std::max (0.0f, statusArea.getHeight());
    const auto L = std::min (H, statusLineHeight);
    // Rows start below the status line and gap, each shrinking to whatever room is left. With H =
    // 60, rows start at Y + 30 and are 17, 13, 0, 0… high.
    auto y = statusArea.getY() + L + std::min (H - L, hintGap);
    auto room = H - L - std::min (H - L, hintGap);

    std::vector<juce::Rectangle<int>> rows;
    // One rectangle per hint, zero-height ones included, so rows[i] always matches hints[i].
    for (int i = 0; i < hints.size(); ++i)
    {
        const auto h = std::min (room, hintRowHeight);
        rows.push_back (juce::Rectangle<float> (statusArea.getX(), y, std::max (0.0f, statusArea.getWidth()), h).toNearestInt());
        y += h;
        room -= h;
    }
    return rows;
}

void PinMatrix::paintStatus (juce::Graphics& g) const
{
    const auto& p = palette();
    const auto line = getStatusLine();

    if (themeInUse == ThemeName::vintage)
    {
        paintLcdStatus (g, line);
        // Hints go under the LCD only when help is shown without the plate look. With the plate
        // look they are left to paintHelpCard.
        if (! helpIsShown || plateLook)
            return;
    }
    else
    {
        const auto X = statusArea.getX(), Y = statusArea.getY(), W = std::max (0.0f, statusArea.getWidth());
        const auto L = std::min (std::max (0.0f, statusArea.getHeight()), statusLineHeight);
        // The badge takes up to 74 and the gap up to 12. With W = 50 the badge takes all 50 and
        // the text area is 0 wide.
        const auto B = std::min (W, 74.0f);
        const auto gap = std::min (W - B, 12.0f);
        const juce::Rectangle<float> badge (X, Y, B, L);
        const juce::Rectangle<float> text (X + B + gap, Y, W - B - gap, L);

        g.setColour (p.screen);
        g.fillRoundedRectangle (badge, 3.0f);

        if (! line.route)
        {
            g.setColour (p.textDim);
            g.setFont (fonts::legend (15.0f, false));
            g.drawText (line.text, text, juce::Justification::centredLeft, true);
        }
        else
        {
            const auto lit = litCell();
            g.setColour (p.accent);
            g.setFont (fonts::readout (15.0f, true));
            g.drawText (line.badge, badge, juce::Justification::centred, true);

            const auto routeFont = fonts::engraved (16.0f, true);
            // The route is lettered in the row's colour.
            g.setColour (model->getRowColour (lit.row));
            g.setFont (routeFont);
            g.drawText (line.text, text, juce::Justification::centredLeft, true);

            if (line.note.isNotEmpty())
            {
                // The note starts 14 units after the measured route text. Its width drops to 0
                // once the route fills the area.
                const auto x = text.getX() + routeFont.getStringWidthFloat (line.text) + 14.0f;
                g.setColour (p.textDim);
                g.setFont (fonts::legend (14.0f, false));
                g.drawText ("(" + line.note + ")", juce::Rectangle<float> (x, Y, std::max (text.getRight() - x, 0.0f), L),
                            juce::Justification::centredLeft, true);
            }
        }
    }

    g.setColour (p.textDim);
    g.setFont (fonts::legend (14.0f, false));
    const auto rows = getHintRows();
    for (size_t i = 0; i < rows.size(); ++i)
        g.drawFittedText (hints[(int) i], rows[i], juce::Justification::centredLeft, 1, 0.75f);
}

// The vintage status line: the value and the route on an unlit LCD, parted
// by a thin divider.
void PinMatrix::paintLcdStatus (juce::Graphics& g, const StatusLine& line) const
{
    const auto X = statusArea.getX(), Y = statusArea.getY(), W = std::max (0.0f, statusArea.getWidth());
    const auto L = std::min (std::max (0.0f, statusArea.getHeight()), statusLineHeight);
    // The LCD is at most 560 wide. Text goes inside the face drawLcd returns, inset by 4 units.
    const auto face = drawLcd (g, { X, Y, std::min (W, 560.0f), L }, false);
    auto tx = face.getX() + 4.0f;
    const auto ty = face.getY();
    auto tw = std::max (face.getWidth() - 8.0f, 0.0f);
    const auto th = std::max (face.getHeight(), 0.0f);

    if (! line.route)
    {
        drawLcdText (g, line.text, { tx + 4.0f, ty, std::max (tw - 4.0f, 0.0f), th }, fonts::legend (15.0f, true),
                     juce::Justification::centredLeft, 0.7f, 1.0f, false);
        return;
    }

    // A value field of up to 66 wide, then a 9-unit slot for the divider. With L = 24 the divider
    // is 16 high, 1 wide and centred in the slot.
    const auto v = std::min (tw, 66.0f);
    drawLcdText (g, line.badge, { tx, ty, v, th }, fonts::readout (15.0f, true), juce::Justification::centred, 0.7f, 1.0f, false);
    tx += v;
    tw -= v;

    const auto d = std::min (tw, 9.0f);
    const auto dividerHeight = std::max (L - 8.0f, 0.0f);
    g.setColour (palette().lcdText.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (juce::Rectangle<float> (tx + (d - 1.0f) * 0.5f, ty + (th - dividerHeight) * 0.5f, 1.0f, dividerHeight));

    drawLcdText (g, line.text, { tx + d, ty, std::max (tw - d, 0.0f), th }, fonts::legend (15.0f, true),
                 juce::Justification::centredLeft, 0.7f, 1.0f, false);
}

//==============================================================================
PinMatrix::HelpItems PinMatrix::helpCardItems (const juce::StringArray& lines)
{
    // Trims, drops one trailing full stop and capitalises the first character.
    const auto tidy = [] (juce::String item)
    {
        item = item.trim();
        if (item.endsWithChar ('.'))
            item = item.dropLastCharacters (1);
        return item.substring (0, 1).toUpperCase() + item.substring (1);
    };

    HelpItems items;
    for (int i = 0; i < lines.size(); ++i)
    {
        // The first line is split at the separator literal into how-to items. Later lines are
        // split after each ". ", and each piece keeps its full stop until tidy drops it.
        const auto text = i == 0 ? lines[i].replace (juce::String (brim::files::Utf8Literal (" \xc2\xb7 ")), "\n")
                                 : lines[i].replace (". ", ".\n");
        for (const auto& item : juce::StringArray::fromLines (text))
            (i == 0 ? items.howTo : items.onThisPage).add (tidy (item));
    }
    return items;
}

void PinMatrix::paintHelpCard (juce::Graphics& g) const
{
    if (themeInUse != ThemeName::vintage || ! helpIsShown || hints.isEmpty())
        return;

    const auto& p = palette();
    const auto room = (float) getWidth() - boardArea.getRight() - 46.0f;
    const auto X = statusArea.getX(), Y = statusArea.getY(), W = statusArea.getWidth();
    const auto listHeight = (float) hints.size() * listRowHeight + 2.0f;

    // The boxed list is used with the plate look when columns are laid out and there is less than
    // 250 units of room beside the board. Otherwise a card is drawn beside the board.
    if (plateLook && ! columnX.empty() && room < 250.0f && listHeight > 0.0f && W > 0.0f)
    {
        // A boxed list under the status line.
        const juce::Rectangle<float> box (X, Y + 28.0f, W, listHeight);
        g.setColour (p.text);
        g.drawRect (box, 1.0f);

        auto list = box;
        // The title tab appears only when the box is at least 420 wide. It is filled in text
        // colour and lettered in background colour.
        if (W >= 420.0f)
        {
            const auto tab = list.removeFromLeft (std::min (W, 116.0f));
            g.fillRect (tab);
            g.setColour (p.background);
            g.setFont (fonts::engraved (13.0f, true));
            g.drawText (cardTitle, tab, juce::Justification::centred, true);
        }

        const auto inset = list.getWidth() >= 300.0f ? 8.0f : 5.0f;
        g.setColour (p.text);
        g.setFont (fonts::legend (14.0f, false));
        auto y = Y + 28.0f + 1.0f;
        for (const auto& line : hints)
        {
            // Each row is clipped to the box's bottom and becomes 0 high once past it.
            const auto h = std::max (0.0f, std::min (listRowHeight, box.getBottom() - y));
            drawHintLine (g, line, { list.getX() + inset, y, std::max (list.getWidth() - 2.0f * inset, 0.0f), h });
            y += listRowHeight;
        }
        return;
    }

    // A card beside the plate.
    const auto items = helpCardItems (hints);
    const auto cardWidth = std::max (0.0f, std::min (room, 340.0f));
    // 20 units leave 10 units of padding on each side of the text.
    const auto textWidth = std::max (0.0f, cardWidth - 20.0f);

    std::vector<juce::TextLayout> howTo, onThisPage;
    // 30 covers the title band and the space under it. Each paragraph adds its height plus 1, and
    // the page section adds 26 for its heading; the drawing below advances by the same amounts.
    auto height = 30.0f;
    for (const auto& item : items.howTo)
    {
        howTo.push_back (paragraphOf (item, textWidth));
        height += howTo.back().getHeight() + 1.0f;
    }
    if (! items.onThisPage.isEmpty())
    {
        height += 26.0f;
        for (const auto& item : items.onThisPage)
        {
            onThisPage.push_back (paragraphOf (item, textWidth));
            height += onThisPage.back().getHeight() + 1.0f;
        }
    }

    // The card sits 44 units right of the board, with 7 units of padding below the last paragraph.
    const juce::Rectangle<float> card (boardArea.getRight() + 44.0f, boardArea.getY(), cardWidth, height + 7.0f);
    g.setColour (p.text);
    g.drawRect (card, 1.0f);
    // A 22-high title band, filled in text colour and lettered in background colour.
    g.fillRect (card.withHeight (22.0f));
    g.setColour (p.background);
    g.setFont (fonts::engraved (14.0f, true));
    g.drawText (cardTitle, juce::Rectangle<float> (card.getX() + 10.0f, card.getY(), textWidth, 22.0f),
                juce::Justification::centredLeft, true);

    auto y = card.getY() + 30.0f;
    const auto drawParagraphs = [&] (const std::vector<juce::TextLayout>& paragraphs)
    {
        for (const auto& paragraph : paragraphs)
        {
            paragraph.draw (g, { card.getX() + 10.0f, y, textWidth, paragraph.getHeight() });
            y += paragraph.getHeight() + 1.0f;
        }
    };
    drawParagraphs (howTo);

    if (! onThisPage.empty())
    {
        g.setColour (p.text.withAlpha ((juce::uint8) 0x80));
        // The divider goes 6 below the last paragraph and the heading 10 below it, which together
        // make up the 26-unit advance.
        g.fillRect (juce::Rectangle<float> (card.getX() + 10.0f, y + 6.0f, textWidth, 1.0f));
        g.setColour (p.text);
        g.setFont (fonts::engraved (13.0f, true));
        g.drawText (pageTitle, juce::Rectangle<float> (card.getX() + 10.0f, y + 10.0f, textWidth, 15.0f),
                    juce::Justification::centredLeft, true);
        y += 26.0f;
        drawParagraphs (onThisPage);
    }
}

//==============================================================================
// The brightest colour of the same hue, at least 78 % saturated, whose
// relative luminance stays below 0.118: dark enough for light lettering and
// the plate's metal to stand out against it.
juce::Colour PinMatrix::enamelOf (juce::Colour c)
{
    // Keyed by the full ARGB value, so one colour at two alphas is cached twice. Each distinct
    // colour adds an entry.
    static std::unordered_map<juce::uint32, juce::Colour> cache;
    if (const auto found = cache.find (c.getARGB()); found != cache.end())
        return found->second;

    const auto r = (float) c.getRed(), gr = (float) c.getGreen(), b = (float) c.getBlue();
    const auto high = std::max ({ r, gr, b });
    const auto low = std::min ({ r, gr, b });
    // HSV-style saturation, (max − min) / max. Black gives 0.
    const auto saturation = high > 0.0f ? (high - low) / high : 0.0f;

    float hue = 0.0f;
    // Hue in [0, 1), computed per sextant from the largest channel. Pure red (255, 0, 0) gives (1
    // − 1) / 6 = 0. Greys keep hue 0.
    if (high > 0.0f && saturation > 0.0f && high != low)
    {
        const auto k = 1.0f / (high - low);
        if (high == r)
            hue = (k * (high - b) - k * (high - gr)) / 6.0f;
        else if (high == gr)
            hue = (k * (high - r) + 2.0f - k * (high - b)) / 6.0f;
        else
            hue = (k * (high - gr) + 4.0f - k * (high - r)) / 6.0f;
        if (hue < 0.0f)
            hue += 1.0f;
    }

    // Saturation is raised by 0.5 and clamped to [0.78, 1]. A grey, or saturation 0.2, ends at
    // 0.78.
    const auto enamelSaturation = std::clamp (high > 0.0f ? saturation + 0.5f : 0.5f, 0.78f, 1.0f);

    // Bisection over brightness for 24 steps. lo only moves up when its colour stays under 0.118
    // luminance, so it ends at the brightest such value found, within 2^-24.
    float lo = 0.0f, hi = 1.0f;
    for (int step = 0; step < 24; ++step)
    {
        const auto mid = (lo + hi) * 0.5f;
        if (relativeLuminance (juce::Colour (hue, enamelSaturation, mid, (juce::uint8) 255)) < 0.118f)
            lo = mid;
        else
            hi = mid;
    }

    // Keeps the input's alpha; the search itself used opaque colours.
    const auto enamel = juce::Colour (hue, enamelSaturation, lo, c.getAlpha());
    cache.emplace (c.getARGB(), enamel);
    return enamel;
}
}
