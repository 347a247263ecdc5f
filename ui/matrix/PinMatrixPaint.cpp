// The pin board's card and screen looks: board, screws, headings, row labels,
// grid, holes, pins and switch plugs.
#include "ui/matrix/PinMatrix.h"

#include "ui/matrix/PinMatrixDrawing.h"

#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace ui
{
namespace
{
using namespace pinmatrix;

// One full turn in radians; a pin's depth arc sweeps this times its depth fraction.
constexpr float twoPi = juce::MathConstants<float>::twoPi;
// Opacity of the faint preview pin drawn on a hovered empty hole or a hovered switch that is off.
constexpr float ghostAlpha = 0.28f;

// The top (or left) edge of a bar of the given thickness through a centre
// line, on whole pixels so that a 1 px line is one crisp pixel wide.
float barStart (float centre, float thickness)
{
    // Rounds the bar's leading edge to the nearest whole pixel. For example, centre 10.3 with
    // thickness 1 gives floor(10.3) = 10, and with thickness 2 gives floor(9.8) = 9, so the bar
    // covers pixels 9 to 10.
    return std::floor (centre - thickness * 0.5f + 0.5f);
}

// A 7 px disc shaded from light at the top left to dark at the bottom right, crossed by a slot
// line from the lower left to the upper right.
void paintScrew (juce::Graphics& g, juce::Point<float> centre)
{
    const auto& p = palette();
    const auto disc = juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (p.textDim.brighter (0.3f), disc.getTopLeft(),
                                             p.textDim.darker (0.6f), disc.getBottomRight(), false));
    g.fillEllipse (disc);
    g.setColour (p.paperInk.withAlpha ((juce::uint8) 0xCC));
    g.drawLine (disc.getX() + 1.5f, disc.getY() + 5.5f, disc.getX() + 5.5f, disc.getY() + 1.5f, 1.0f);
}
}

//==============================================================================
void PinMatrix::paint (juce::Graphics& g)
{
    // Nothing is drawn until there is a model and the column and row positions have been laid out.
    if (model == nullptr || columnX.empty() || rowY.empty())
        return;

    if (plateIsDrawn())
        paintPlate (g);
    else
        paintCard (g);
}

void PinMatrix::paintCard (juce::Graphics& g)
{
    const auto& p = palette();
    // The palette's paperBoard flag picks the screen look: a bezel and a glowing outline instead
    // of a drop shadow.
    const auto screenLook = p.paperBoard;

    // The board.
    juce::Colour outlineColour;
    float outlineCorner = 6.0f;
    if (screenLook)
    {
        g.setColour (p.paper);
        g.fillRoundedRectangle (boardArea, 6.0f);
        g.setColour (p.bezel);
        g.drawRoundedRectangle (boardArea.reduced (1.5f), 6.0f, 3.0f);
        // The outline takes the palette's screen glow as its opacity when that is positive, and
        // 0.55 otherwise.
        outlineColour = withAlpha (p.text, p.screenGlow > 0.0f ? p.screenGlow : 0.55f);
        outlineCorner = 6.5f;
    }
    else
    {
        g.setColour (p.shadow.withAlpha ((juce::uint8) 0x59));
        g.fillRoundedRectangle (boardArea.translated (0.0f, 2.0f), 6.0f);
        g.setColour (p.paper);
        g.fillRoundedRectangle (boardArea, 6.0f);
        outlineColour = p.outline;
    }
    g.setColour (outlineColour);
    // Shrinking by half a pixel keeps the 1 px outline inside boardArea instead of straddling its
    // edge.
    g.drawRoundedRectangle (boardArea.reduced (0.5f), outlineCorner, 1.0f);

    // Each screw sits 6.5 px in from its corner, toward the board's centre. On a board from (0,0)
    // to (300,200), the top-right screw lands at (293.5, 6.5).
    for (const auto corner : { boardArea.getTopLeft(), boardArea.getTopRight(),
                               boardArea.getBottomLeft(), boardArea.getBottomRight() })
        paintScrew (g, { corner.x < boardArea.getCentreX() ? corner.x + 6.5f : corner.x - 6.5f,
                         corner.y < boardArea.getCentreY() ? corner.y + 6.5f : corner.y - 6.5f });

    paintHeaders (g, Lit::highlighted);
    paintRowLabels (g, Lit::highlighted);

    // Counts are the smaller of the laid-out positions and the model's counts, so a model that has
    // grown before modelChanged is called never indexes past rowY or columnX.
    const auto rows = std::min ((int) rowY.size(), numRows());
    const auto columns = std::min ((int) columnX.size(), numColumns());
    if (rows == 0 || columns == 0)
        return;

    // The grid, with the lit row and column drawn thicker in their colours.
    const auto lit = litCell();
    // Grid lines run between the first and last cell centres, not to the board's edges.
    const auto first = cellCentre (0, 0);
    const auto last = cellCentre (rows - 1, columns - 1);
    const auto grid = p.boardGridColour();
    for (int r = 0; r < rows; ++r)
    {
        const auto isLit = r == lit.row && lit.isValid();
        const auto thickness = isLit ? 2.0f : 1.0f;
        // The lit row is drawn 2 px thick in its row colour at about 70% opacity; every other row
        // uses the plain grid colour at 1 px.
        g.setColour (isLit ? model->getRowColour (r).withAlpha ((juce::uint8) 0xB2) : grid);
        g.fillRect (juce::Rectangle<float> (first.x, barStart (cellCentre (r, 0).y, thickness), last.x - first.x, thickness));
    }
    for (int c = 0; c < columns; ++c)
    {
        const auto isLit = c == lit.column && lit.isValid();
        const auto thickness = isLit ? 2.0f : 1.0f;
        g.setColour (isLit ? model->getColumnGroupColour (c).withAlpha ((juce::uint8) 0xB2) : grid);
        g.fillRect (juce::Rectangle<float> (barStart (cellCentre (0, c).x, thickness), first.y, thickness, last.y - first.y));
    }

    // Holes, pins and switch plugs.
    const auto holeR = holeRadius (cellSize);
    const auto pinR = pinRadius (cellSize);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // Cells outside the clip are skipped, so a repaint of one crosshair redraws only the
            // cells it touches.
            if (! g.clipRegionIntersects (cellRepaintArea (r, c)))
                continue;

            const Cell cell { r, c };
            const auto centre = cellCentre (r, c);
            const auto hole = model->hasHole (r, c);
            // The switch state is asked for only where there is no hole, so a hole always wins
            // over a switch.
            const auto state = hole ? 0 : model->getSwitch (r, c);

            if (! hole && state == 0)
            {
                g.setColour (grid);
                fillDisc (g, centre, holeR);
                continue;
            }

            const auto dimmed = model->isDimmed (r, c);
            // Dimmed holes and disabled switches (state 3) are faded by the palette's boardShade;
            // everything else is drawn at full strength.
            const auto fade = dimmed || state == 3 ? p.boardShade : 1.0f;
            g.setColour (p.paperInk.withMultipliedAlpha (std::clamp (fade, 0.0f, 1.0f)));
            fillDisc (g, centre, holeR);
            g.setColour (withAlpha (p.highlight, 0.1f * fade));
            // A faint rim highlight along the lower part of the hole, from 0.6π to 1.4π clockwise
            // from 12 o'clock.
            strokeArc (g, centre, holeR, 0.6f * juce::MathConstants<float>::pi, 1.4f * juce::MathConstants<float>::pi, 0.8f);

            if (! hole)
            {
                // A switch that is off shows only a ghost plug, and only under the pointer. A
                // switch that is on shows a solid sand plug with a dark ring whose diameter is
                // pinR, half the plug's width.
                if (state == 1 && cell == hoverCell)
                    paintPin (g, centre, pinR, p.sand, 0.0f, false, ghostAlpha);
                else if (state == 2)
                {
                    paintPin (g, centre, pinR, p.sand, 0.0f, false, 1.0f);
                    g.setColour (p.sand.darker (0.7f).withAlpha ((juce::uint8) 0xB2));
                    strokeCircle (g, centre, pinR, 1.0f);
                }
                continue;
            }

            const auto value = holeValue (cell);
            // A depth of zero leaves the hole empty; a ghost pin previews it under the pointer,
            // but not while a drag is under way.
            if (value == 0.0f)
            {
                if (cell == hoverCell && ! dragCell.isValid())
                    paintPin (g, centre, pinR, model->getRowColour (r), 0.0f, false, ghostAlpha);
                continue;
            }

            // A set hole gets a pin in its row colour, with an arc for its depth and the negative
            // form when the value is below zero.
            paintPin (g, centre, pinR, model->getRowColour (r), depthFraction (value, model->getHoleRange (r, c)),
                      value < 0.0f, dimmed ? p.boardShade : 1.0f);
        }

    // The status line is painted last, over everything else on the card.
    paintStatus (g);
}

void PinMatrix::paintPin (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour colour,
                          float depth, bool negative, float alpha)
{
    // A radius that is not positive or not finite draws nothing. Alpha and depth are clamped to
    // 0..1, with NaN taken as 0.
    if (! (r > 0.0f) || ! std::isfinite (r))
        return;
    alpha = std::isfinite (alpha) ? std::clamp (alpha, 0.0f, 1.0f) : 0.0f;
    depth = std::isfinite (depth) ? std::clamp (depth, 0.0f, 1.0f) : 0.0f;
    const auto& p = palette();

    // The drop shadow is offset down and to the right in proportion to the radius, so it scales
    // with the cell size.
    g.setColour (withAlpha (p.shadow, 0.45f * alpha));
    fillDisc (g, c.translated (0.12f * r, 0.2f * r), r);

    auto head = r;
    // A negative pin is drawn as a full-size dark socket with a thin ring, then a head shrunk to
    // 66% of the radius set inside it.
    if (negative)
    {
        g.setColour (withAlpha (p.socket, alpha));
        fillDisc (g, c, r);
        g.setColour (withAlpha (p.highlight, 0.25f * alpha));
        strokeCircle (g, c, std::max (0.0f, 2.0f * r - 1.2f), 1.0f);
        head = 0.66f * r;
    }

    // A radial gradient from a brightened colour at the upper left to a darkened one past the
    // lower right, with the plain colour at 0.45.
    juce::ColourGradient fill (withAlpha (colour.brighter (0.7f), alpha), c.translated (-0.35f * head, -0.4f * head),
                               withAlpha (colour.darker (0.55f), alpha), c.translated (head, head), true);
    fill.addColour (0.45, withAlpha (colour, alpha));
    g.setGradientFill (fill);
    fillDisc (g, c, head);

    g.setColour (withAlpha (p.shadow, 0.35f * alpha));
    strokeCircle (g, c, 2.0f * head, 0.7f);

    g.setColour (withAlpha (p.highlight, 0.55f * alpha));
    g.fillEllipse (juce::Rectangle<float> (0.55f * head, 0.4f * head).withCentre (c.translated (-0.3f * head, -0.45f * head)));

    // The depth arc starts at 12 o'clock, 2.2 px outside the pin. It runs clockwise for a positive
    // value and anticlockwise in red for a negative one. A depth of 0.25 sweeps a quarter turn, to
    // 3 o'clock, or to 9 o'clock when negative.
    if (depth > 0.0f)
    {
        const auto sweep = depth * twoPi * (negative ? -1.0f : 1.0f);
        g.setColour (negative ? withAlpha (p.red, alpha) : withAlpha (p.paperInk, 0.8f * alpha));
        strokeArc (g, c, r + 2.2f, 0.0f, sweep, negative ? 1.8f : 1.4f);
    }
}

//==============================================================================
void PinMatrix::paintHeaders (juce::Graphics& g, Lit lit) const
{
    const auto columns = std::min ((int) columnX.size(), numColumns());
    if (columns == 0)
        return;

    // Lit::none ignores the lit cell, so no column is picked out.
    const auto litCellNow = lit == Lit::none ? Cell {} : litCell();
    const auto litColumn = litCellNow.isValid() ? litCellNow.column : -1;
    const auto w = cellSize.width;

    // The group headings are skipped in Lit::only mode; only the lit column's name is drawn.
    if (lit != Lit::only)
    {
        g.setFont (fonts::engraved (13.0f, true));
        // Each run of adjacent columns with the same group string gets one heading. Groups A, A, B
        // give headings over columns 0–1 and column 2; equal groups that are not adjacent get
        // separate headings.
        for (int start = 0; start < columns;)
        {
            const auto group = model->getColumnGroup (start);
            auto end = start + 1;
            while (end < columns && model->getColumnGroup (end) == group)
                ++end;

            const auto x = columnX[(size_t) start];
            const auto width = columnX[(size_t) end - 1] + w - x;
            g.setColour (model->getColumnGroupColour (start));
            // The group name may be squeezed to 70% width to fit. It is underlined by a 2 px bar
            // in the group colour at y 16, inset 1 px at each end.
            g.drawFittedText (group, juce::Rectangle<float> (x, 0.0f, width, 15.0f).toNearestInt(),
                              juce::Justification::centred, 1, 0.7f);
            g.fillRect (juce::Rectangle<float> (x + 1.0f, 16.0f, std::max (0.0f, width - 2.0f), 2.0f));
            start = end;
        }
    }

    const auto& p = palette();
    g.setFont (fonts::engraved (themeInUse == ThemeName::vintage ? 13.0f : 12.5f, false));
    for (int c = 0; c < columns; ++c)
    {
        const auto isLit = c == litColumn;
        if (lit == Lit::only && ! isLit)
            continue;

        const auto cx = columnX[(size_t) c] + w * 0.5f;
        juce::Graphics::ScopedSaveState rotated (g);
        // Each name is rotated about -0.87 rad around (cx, 64) and starts at the column's centre.
        // The saved state undoes the rotation before the next column.
        g.addTransform (juce::AffineTransform::rotation (-0.87f, cx, 64.0f));
        g.setColour (isLit ? p.text : p.textDim);
        g.drawText (model->getColumnName (c).toUpperCase(), juce::Rectangle<float> (cx, 57.0f, 60.0f, 14.0f),
                    juce::Justification::centredLeft, true);
    }
}

void PinMatrix::paintRowLabels (juce::Graphics& g, Lit lit) const
{
    const auto rows = std::min ((int) rowY.size(), numRows());
    const auto litCellNow = lit == Lit::none ? Cell {} : litCell();
    const auto litRow = litCellNow.isValid() ? litCellNow.row : -1;
    const auto& p = palette();
    const auto h = cellSize.height;
    const auto vintage = themeInUse == ThemeName::vintage;
    const auto plate = plateIsDrawn();
    // Label text is 62% of the row height, capped at 15, and the vintage theme also sets a floor
    // of 13. A 20 px row gives 13 in vintage and 12.4 otherwise; a 30 px row gives 15 in either.
    const auto size = vintage ? std::min (std::max (h * 0.62f, 13.0f), 15.0f) : std::min (h * 0.62f, 15.0f);

    for (int r = 0; r < rows; ++r)
    {
        const auto isLit = r == litRow;
        if (lit == Lit::only && ! isLit)
            continue;

        const auto y = rowY[(size_t) r];
        const auto colour = model->getRowColour (r);
        // A 10 px swatch centred on the row, 4 px past labelInset.
        const juce::Rectangle<float> swatch (labelInset + 4.0f, y + h * 0.5f - 5.0f, 10.0f, 10.0f);
        // The plate look uses the enamel of the row colour with a ring. Otherwise the raw colour
        // is used, fully opaque for the lit row and at 0.85 for the others.
        if (plate)
        {
            g.setColour (enamelOf (colour));
            g.fillEllipse (swatch);
            g.setColour (p.text.withAlpha ((juce::uint8) 0xCC));
            g.drawEllipse (swatch.reduced (0.2f), 0.9f);
        }
        else
        {
            g.setColour (colour.withAlpha (isLit ? 1.0f : 0.85f));
            g.fillEllipse (swatch);
            g.setColour (p.shadow.withAlpha ((juce::uint8) 0x59));
            g.drawEllipse (swatch, 0.8f);
        }

        g.setColour (isLit ? p.text : p.text.withAlpha ((juce::uint8) 0xCC));
        g.setFont (fonts::engraved (size, isLit));
        // The name box starts 20 px past the inset and is 26 px narrower than the label column
        // less the inset, never below zero. The upper-cased name may shrink to 80% width and is
        // bold on the lit row.
        const juce::Rectangle<float> name (labelInset + 20.0f, y, std::max (0.0f, rowLabelWidth - labelInset - 26.0f), h);
        g.drawFittedText (model->getRowName (r).toUpperCase(), name.toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.8f);
    }
}
}
