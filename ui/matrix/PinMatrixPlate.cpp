// The pin board's vintage look: a brushed metal plate with engraved lines,
// countersunk holes and blanking plugs, rendered once into an image at device
// resolution, with enamel pins and chrome switch plugs drawn live over it.
#include "ui/matrix/PinMatrix.h"

#include "ui/matrix/PinMatrixDrawing.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace ui
{
namespace
{
using namespace pinmatrix;

namespace plate
{
// Draws the pin board in two layers: a static plate (bezel, brushed metal, edge shading, headers,
// row labels, engraved grid, holes, blanking plugs and help card) rendered into plateImage at
// device scale, and live pins, switch plugs, lit-cell lines and the status text painted over it on
// each paint. paintPlate works out the device scale and the sub-pixel offset of the component's
// origin, then folds everything the static layer depends on into a key with plateKeyFor. It calls
// renderPlate only when that key changes or no image exists yet, and draws the image back through
// the inverse of renderPlate's transform.
const juce::Colour surface { 0xffc6c9cd };
const juce::Colour surfaceShade { 0xffb3b6bb };
const juce::Colour bezel { 0xff060607 };
const juce::Colour cut { 0xc0202226 };
const juce::Colour cutLight { 0xa0ffffff };
const juce::Colour ring { 0xff1b1c1f };
const juce::Colour ringNegative { 0xffa81808 };
const juce::Colour ringNegativeEdge { 0xfff4f1ea };
const juce::Colour plug { 0xffaeb1b6 };
const juce::Colour collarLight { 0xff53565c };
const juce::Colour collarDark { 0xff050506 };
const juce::Colour seatLight { 0xff2a2b2e };
const juce::Colour collarLightNegative { 0xffb5281c };
const juce::Colour collarDarkNegative { 0xff3a0705 };
}

constexpr float twoPi = juce::MathConstants<float>::twoPi;
// Used for dimmed holes and also for switch state 3 in renderPlate.
constexpr float dimmedHoleAlpha = 0.42f;
// Opacity of hover previews: the pin over an empty hole and the plug over a state-1 switch.
constexpr float ghostAlpha = 0.5f;
// A fixed seed makes every re-render produce the same brushing, so the plate does not change
// pattern whenever the key changes.
constexpr int brushingSeed = 23770;

const juce::Colour black { 0xff000000 };
const juce::Colour white { 0xffffffff };

// Folds values into a 64-bit key the way FNV-1a folds bytes.
struct KeyFold
{
    std::uint64_t key = 14695981039346656037ull;

    // Unsigned arithmetic, so the multiply wraps modulo 2^64 rather than overflowing.
    void add (std::uint64_t value) { key = (key ^ value) * 1099511628211ull; }
    void add (juce::int64 value) { add ((std::uint64_t) value); }
    // Going through int64 sign-extends negatives, so an int and an int64 of the same value fold
    // identically.
    void add (int value) { add ((std::uint64_t) (juce::int64) value); }
    // Packed ARGB, so a change of alpha alone also changes the key.
    void add (juce::Colour c) { add ((std::uint64_t) c.getARGB()); }
};

// Rounds a scaled measurement to an integer for the key. NaN and infinities fold as 0, and the
// clamp keeps llround in range. For example, s = 1.5 scaled by 4096 gives 6144.
juce::int64 nearest (double x)
{
    return std::isfinite (x) ? (juce::int64) std::llround (std::clamp (x, -1.0e15, 1.0e15)) : 0;
}

void fillGradientDisc (juce::Graphics& g, juce::Point<float> centre, float radius,
                       juce::Colour from, juce::Point<float> fromPoint, juce::Colour to, juce::Point<float> toPoint)
{
    // The gradient stays set on g after the call, so callers set a new colour or fill before
    // drawing anything else.
    g.setGradientFill (juce::ColourGradient (from, fromPoint, to, toPoint, false));
    fillDisc (g, centre, radius);
}

// Three soft black ellipses: a shadow fading out from its core.
void paintShadow (juce::Graphics& g, juce::Point<float> centre, float radius, float alpha, float core)
{
    // The base ellipse is 2R wide but only 1.8R high, so the shadow looks squashed onto the plate.
    const juce::Rectangle<float> base (2.0f * radius, 1.8f * radius);
    // Drawn from largest and faintest to smallest. The centre is covered by all three layers, so
    // it is the darkest part.
    const struct { float scale, opacity; } layers[] { { 1.3f, 0.17f }, { 1.12f, 0.27f }, { 1.0f, core } };
    for (const auto& layer : layers)
    {
        g.setColour (withAlpha (black, layer.opacity * alpha));
        g.fillEllipse ((base * layer.scale).withCentre (centre));
    }
}

// Draws a plate pin: a dark collar, an enamel head with a highlight, and, when depth > 0, a ring
// whose arc length shows depth. A negative pin gets a red collar, a pale edge and an arc sweeping
// the other way; a lifted pin casts a longer, lighter shadow.
void drawPlatePin (juce::Graphics& g, juce::Point<float> c, float R, juce::Colour enamel,
                   float depth, bool negative, float alpha, bool lifted)
{
    // A zero, negative, NaN or infinite radius draws nothing; !(R > 0) also rejects NaN.
    if (! (R > 0.0f) || ! std::isfinite (R))
        return;
    // NaN alpha or depth becomes 0, so an invalid depth draws no ring at all.
    alpha = std::isfinite (alpha) ? std::clamp (alpha, 0.0f, 1.0f) : 0.0f;
    depth = std::isfinite (depth) ? std::clamp (depth, 0.0f, 1.0f) : 0.0f;

    // For a lifted pin the shadow sits 0.85R right and about 1.06R down with core 0.34. Otherwise
    // it sits 0.5R right and 0.625R down with core 0.51.
    const auto k = lifted ? 0.85f : 0.5f;
    paintShadow (g, c.translated (k * R, 1.25f * k * R), R, alpha, lifted ? 0.34f : 0.51f);

    // d = R/√2 puts the gradient ends on the rim at upper left and lower right, so the light comes
    // from the top left.
    const auto d = 0.7071f * R;
    fillGradientDisc (g, c, R,
                      withAlpha (negative ? plate::collarLightNegative : plate::collarLight, alpha), c.translated (-d, -d),
                      withAlpha (negative ? plate::collarDarkNegative : plate::collarDark, alpha), c.translated (d, d));
    g.setColour (withAlpha (black, 0.55f * alpha));
    strokeCircle (g, c, 2.0f * R - 0.5f, 0.5f);

    const auto hr = 0.76f * R;
    // A radial gradient (last argument true) centred up and to the left of the head: bright there,
    // pure enamel at 0.42, darker toward the lower right.
    juce::ColourGradient head (withAlpha (enamel.brighter (0.9f), alpha), c.translated (-0.38f * hr, -0.42f * hr),
                               withAlpha (enamel.darker (0.72f), alpha), c.translated (0.95f * hr, 0.95f * hr), true);
    head.addColour (0.42, withAlpha (enamel, alpha));
    g.setGradientFill (head);
    fillDisc (g, c, hr);
    g.setColour (withAlpha (black, 0.45f * alpha));
    strokeCircle (g, c, 2.0f * hr - 0.4f, 0.5f);

    g.setColour (withAlpha (white, 0.85f * alpha));
    g.fillEllipse (juce::Rectangle<float> (0.62f * hr, 0.4f * hr).withCentre (c.translated (-0.34f * hr, -0.44f * hr)));

    g.setColour (withAlpha (white, 0.22f * alpha));
    // The width is at least 0.5 so the sheen stays visible on small pins.
    strokeArc (g, c, 0.78f * hr, 1.7f, 2.9f, std::max (0.1f * R, 0.5f));

    if (depth > 0.0f)
    {
        const auto ringColour = negative ? plate::ringNegative : plate::ring;
        if (negative)
        {
            g.setColour (withAlpha (plate::ringNegativeEdge, alpha));
            // Only negative pins get this pale edge, just outside the collar, so the red ring
            // stands apart from it.
            strokeCircle (g, c, 2.0f * (R + 0.75f), 0.8f);
        }
        g.setColour (withAlpha (ringColour, 0.2f * alpha));
        strokeCircle (g, c, 2.0f * (R + 2.2f), 1.0f);
        g.setColour (withAlpha (ringColour, alpha));
        // Sweeps depth·2π, reversed for negative values. For example, depth 0.25 draws a quarter
        // turn.
        strokeArc (g, c, R + 2.2f, 0.0f, depth * twoPi * (negative ? -1.0f : 1.0f), 2.2f);
    }
}

// Draws a chrome switch plug: a dark seat of radius 1.16R, a coloured cap of radius 0.8R with a
// rim and an inner ring, and a highlight arc.
void drawPlatePlug (juce::Graphics& g, juce::Point<float> c, float R, juce::Colour colour, float alpha)
{
    if (! (R > 0.0f) || ! std::isfinite (R))
        return;
    alpha = std::isfinite (alpha) ? std::clamp (alpha, 0.0f, 1.0f) : 0.0f;

    paintShadow (g, c.translated (0.5f * R, 0.62f * R), R, alpha, 0.51f);

    const auto d = 0.7071f * R;
    fillGradientDisc (g, c, 1.16f * R, withAlpha (plate::seatLight, alpha), c.translated (-d, -d),
                      withAlpha (plate::collarDark, alpha), c.translated (d, d));
    g.setColour (withAlpha (black, 0.6f * alpha));
    strokeCircle (g, c, 2.32f * R - 0.5f, 0.5f);

    // e = 0.8R/√2, so the cap's gradient ends lie on the cap's own rim, just as d does for the
    // seat.
    const auto e = 0.5657f * R;
    fillGradientDisc (g, c, 0.8f * R, withAlpha (colour.brighter (0.55f), alpha), c.translated (-e, -e),
                      withAlpha (colour.darker (0.35f), alpha), c.translated (e, e));
    g.setColour (withAlpha (colour.darker (0.75f), 0.8f * alpha));
    strokeCircle (g, c, 1.6f * R - 0.6f, 0.7f);
    strokeCircle (g, c, 2.0f * 0.416f * R, std::max (0.09f * R, 0.7f));

    g.setColour (withAlpha (white, 0.55f * alpha));
    strokeArc (g, c, 0.64f * R, -2.2f, -0.6f, std::max (0.1f * R, 0.6f));
}

// A fraction of a device pixel this close to a whole pixel counts as whole.
float snapOffset (float offset)
{
    // Tiny rounding noise around a whole pixel then yields the same fx and fy, and so the same
    // plate key. For example, 0.995 and 0.004 both become 0.
    return offset > 0.99f || offset < 0.01f ? 0.0f : offset;
}
}

//==============================================================================
std::uint64_t PinMatrix::plateKeyFor (float s, float fx, float fy) const
{
    // Every input renderPlate reads must be folded in here. Anything left out would leave a stale
    // cached plate after it changes.
    KeyFold fold;
    fold.add (getWidth());
    fold.add (getHeight());
    // Scale is resolved to steps of 1/4096.
    fold.add (nearest (s * 4096.0));
    // fx and fy are each in [0, 1), so at 1/256 resolution they are at most 256, and packing fy
    // below 1024 keeps pairs distinct. For example, fx 0.5 and fy 0.25 give 128·1024 + 64 =
    // 131136.
    fold.add (nearest (fx * 256.0) * 1024 + nearest (fy * 256.0));
    // Label geometry is folded at 1/16 resolution, packed the same way.
    fold.add (nearest (rowLabelWidth * 16.0) * 65536 + nearest (labelInset * 16.0));
    fold.add (model->getAppearanceKey());
    // The help card is part of the plate only in the vintage theme. In other themes this term
    // stays 1, so toggling help does not force a re-render.
    fold.add (themeInUse == ThemeName::vintage ? (helpIsShown ? 1 : 0) : 1);
    fold.add (hints.joinIntoString ("\n").hashCode64());

    // The same bounds renderPlate uses: the lesser of the laid-out positions and the model's
    // counts.
    const auto rows = std::min ((int) rowY.size(), numRows());
    const auto columns = std::min ((int) columnX.size(), numColumns());
    for (int r = 0; r < rows; ++r)
    {
        fold.add (model->getRowName (r).hashCode64());
        fold.add (model->getRowColour (r));
        fold.add (nearest (rowY[(size_t) r] * 16.0));
    }
    for (int c = 0; c < columns; ++c)
    {
        fold.add (model->getColumnName (c).hashCode64());
        fold.add (model->getColumnGroup (c).hashCode64());
        fold.add (model->getColumnGroupColour (c));
        fold.add (nearest (columnX[(size_t) c] * 16.0));
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const auto hole = model->hasHole (r, c);
            // Per-cell code: bit 0 marks a hole, bit 1 marks dimmed, and the switch state is added
            // from bit 2 up (0 for holes). A dimmed switch in state 2 gives 0 + 2 + 8 = 10.
            fold.add ((hole ? 1 : 0) + 2 * (model->isDimmed (r, c) ? 1 : 0) + 4 * (hole ? 0 : model->getSwitch (r, c)));
        }
    return fold.key;
}

void PinMatrix::renderPlate (float s, float fx, float fy)
{
    ++plateRenders;
    // Covers the scaled component plus its sub-pixel offset, rounded up, plus one spare pixel. For
    // example, width 300 at s 1.5 with fx 0.5 gives ceil(450.5) + 1 = 452.
    const auto width = (int) std::ceil ((float) getWidth() * s + fx) + 1;
    const auto height = (int) std::ceil ((float) getHeight() * s + fy) + 1;
    // Cleared to transparent, so everything outside the drawn board stays see-through.
    plateImage = juce::Image (juce::Image::ARGB, width, height, true);

    juce::Graphics g (plateImage);
    // Scale first, then translate: a logical point p lands at p·s + (fx, fy). paintPlate inverts
    // exactly this.
    g.addTransform (juce::AffineTransform::scale (s).translated (fx, fy));

    g.setColour (plate::bezel);
    g.fillRoundedRectangle (boardArea, 4.0f);
    g.setColour (white.withAlpha ((juce::uint8) 0x38));
    // Reducing by 0.5 keeps the 1-unit stroke inside the bezel's edge.
    g.drawRoundedRectangle (boardArea.reduced (0.5f), 4.0f, 1.0f);

    const auto inner = boardArea.reduced (4.0f);
    g.setGradientFill (juce::ColourGradient (plate::surface, inner.getTopLeft(), plate::surfaceShade, inner.getBottomRight(), false));
    g.fillRect (inner);

    // The brushing: the same hairlines, drawn in the same order, every time.
    {
        // The clip to the inner surface ends with this scope, so the shading, labels and grid
        // below are not clipped.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (inner.toNearestInt());
        juce::Random random (brushingSeed);
        // About one hairline per 30 square units of surface. A 600 × 300 surface gets 6000 lines,
        // which is affordable only because rendering is cached.
        const auto count = (int) std::floor (inner.getWidth() * inner.getHeight() / 30.0f);
        for (int i = 0; i < count; ++i)
        {
            // The order of the random calls fixes the pattern; reordering them or adding calls
            // changes the brushing.
            const auto light = random.nextBool();
            const auto opacity = 0.035f + 0.03f * random.nextFloat();
            const auto x = inner.getX() + random.nextFloat() * inner.getWidth();
            const auto y = inner.getY() + random.nextFloat() * inner.getHeight();
            const auto length = 14.0f + random.nextFloat() * 60.0f;
            g.setColour ((light ? white : black).withAlpha (opacity));
            g.fillRect (juce::Rectangle<float> (x, y, length, 0.45f));
        }
    }

    // Edge shading: shadow along the top and left, light along the bottom and right.
    const auto shade = [&g] (juce::Rectangle<float> area, juce::Colour from, juce::Point<float> a, juce::Colour to, juce::Point<float> b)
    {
        g.setGradientFill (juce::ColourGradient (from, a, to, b, false));
        g.fillRect (area);
    };
    // Shadow bands are 7 units deep along the top and left; light bands are 3 units along the
    // bottom and right.
    const juce::Rectangle<float> top (inner.getX(), inner.getY(), inner.getWidth(), 7.0f);
    shade (top, black.withAlpha ((juce::uint8) 0x4c), top.getTopLeft(), black.withAlpha ((juce::uint8) 0), top.getBottomLeft());
    const juce::Rectangle<float> left (inner.getX(), inner.getY(), 7.0f, inner.getHeight());
    shade (left, black.withAlpha ((juce::uint8) 0x42), left.getTopLeft(), black.withAlpha ((juce::uint8) 0), left.getTopRight());
    const juce::Rectangle<float> bottom (inner.getX(), inner.getBottom() - 3.0f, inner.getWidth(), 3.0f);
    shade (bottom, white.withAlpha ((juce::uint8) 0), bottom.getTopLeft(), white.withAlpha ((juce::uint8) 0x59), bottom.getBottomLeft());
    const juce::Rectangle<float> right (inner.getRight() - 3.0f, inner.getY(), 3.0f, inner.getHeight());
    shade (right, white.withAlpha ((juce::uint8) 0), right.getTopLeft(), white.withAlpha ((juce::uint8) 0x47), right.getTopRight());

    // Headers and labels go into the plate unlit. paintPlate paints the lit one live over an
    // excluded area.
    paintHeaders (g, Lit::none);
    paintRowLabels (g, Lit::none);

    const auto rows = std::min ((int) rowY.size(), numRows());
    const auto columns = std::min ((int) columnX.size(), numColumns());
    // With no rows or columns, cellCentre (rows - 1, columns - 1) would use index -1, so the grid
    // is skipped.
    if (rows > 0 && columns > 0)
    {
        // Engraved lines, each with its light edge below or to the right.
        const auto first = cellCentre (0, 0);
        const auto last = cellCentre (rows - 1, columns - 1);
        for (int r = 0; r < rows; ++r)
        {
            const auto y = cellCentre (r, 0).y;
            g.setColour (plate::cut);
            // A 0.55-wide dark cut with an equal light line right below or to the right of it.
            // Lines run only between the first and last cell centres.
            g.fillRect (juce::Rectangle<float> (first.x, y - 0.275f, last.x - first.x, 0.55f));
            g.setColour (plate::cutLight);
            g.fillRect (juce::Rectangle<float> (first.x, y + 0.275f, last.x - first.x, 0.55f));
        }
        for (int c = 0; c < columns; ++c)
        {
            const auto x = cellCentre (0, c).x;
            g.setColour (plate::cut);
            g.fillRect (juce::Rectangle<float> (x - 0.275f, first.y, 0.55f, last.y - first.y));
            g.setColour (plate::cutLight);
            g.fillRect (juce::Rectangle<float> (x + 0.275f, first.y, 0.55f, last.y - first.y));
        }

        const auto r = holeRadius (cellSize);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
            {
                const auto c = cellCentre (row, column);
                const auto hole = model->hasHole (row, column);
                const auto state = hole ? 0 : model->getSwitch (row, column);
                // A non-hole switch in state 0 is a blanking plug: a flat disc with a slot, fully
                // drawn here. paintPlate draws live plugs only for states 1 and 2.
                if (! hole && state == 0)
                {
                    g.setColour (plate::plug);
                    fillDisc (g, c, r);
                    g.setColour (black.withAlpha ((juce::uint8) 0x38));
                    strokeCircle (g, c, std::max (0.0f, 2.0f * r - 0.6f), 0.7f);
                    g.drawLine (c.x - 0.55f * r, c.y, c.x + 0.55f * r, c.y, 0.8f);
                    continue;
                }

                // Dimmed cells and switches in state 3 are faded to 0.42.
                const auto a = model->isDimmed (row, column) || state == 3 ? dimmedHoleAlpha : 1.0f;
                const auto d = 0.7071f * r;
                // A countersink 1.5 units wider than the hole: dark toward the upper left, light
                // toward the lower right.
                fillGradientDisc (g, c, r + 1.5f, withAlpha (black, 0.42f * a), c.translated (-d, -d),
                                  withAlpha (white, 0.75f * a), c.translated (d, d));
                // e = 0.6·d, so the hole's dark end starts inside the rim, and its darkest core is
                // offset up and to the left below.
                const auto e = 0.4243f * r;
                fillGradientDisc (g, c, r, withAlpha (juce::Colour (0xff020202), a), c.translated (-e, -e),
                                  withAlpha (juce::Colour (0xff3a3c40), a), c.translated (d, d));
                g.setColour (withAlpha (black, 0.85f * a));
                fillDisc (g, c.translated (-0.12f * r, -0.12f * r), 0.66f * r);
            }
    }

    // Drawn last so the help card lies over everything else on the plate.
    paintHelpCard (g);
}

void PinMatrix::paintPlate (juce::Graphics& g)
{
    // A zero-size component draws nothing, which also avoids building an empty plate image.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto lit = litCell();
    // The lit cell counts only if it is in the model and has laid-out positions; otherwise rowY or
    // columnX would be indexed out of range.
    const auto litIsShown = isInModel (lit) && (size_t) lit.row < rowY.size() && (size_t) lit.column < columnX.size();

    // The device scale and where the board's origin falls between device
    // pixels: the cached plate is rendered to land pixel for pixel.
    auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Stays at (0, 0) when this component is the top-level one.
    juce::Point<float> origin;
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        origin = top->getLocalPoint (this, juce::Point<float>());
        // The length of a one-unit step mapped into the top-level component, which is divided out
        // of the context's pixel scale below.
        const auto unit = origin.getDistanceFrom (top->getLocalPoint (this, juce::Point<float> (1.0f, 0.0f)));
        if (unit > 0.0f && std::isfinite (unit))
            s /= unit;
    }
    // Falls back to 1 for a zero, negative, NaN or infinite scale.
    if (! (s > 0.0f) || ! std::isfinite (s))
        s = 1.0f;
    // The fraction of a device pixel at which the origin falls. For example, origin.x 10.25 at s 2
    // gives 20.5, so fx is 0.5.
    const auto fx = snapOffset (origin.x * s - std::floor (origin.x * s));
    const auto fy = snapOffset (origin.y * s - std::floor (origin.y * s));

    {
        juce::Graphics::ScopedSaveState state (g);
        // The lit row's label is cut out of the plate so its cached unlit form does not show under
        // the lit label painted afterwards.
        if (litIsShown)
            g.excludeClipRegion (juce::Rectangle<float> (labelInset, rowY[(size_t) lit.row],
                                                         std::max (0.0f, rowLabelWidth - labelInset - 4.0f), cellSize.height)
                                     .getSmallestIntegerContainer());

        const auto key = plateKeyFor (s, fx, fy);
        // Renders only the first time or when the key changes. Otherwise the cached image is
        // reused as is.
        if (plateImage.isNull() || key != plateKey)
        {
            plateKey = key;
            renderPlate (s, fx, fy);
        }

        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // Undoes renderPlate's scale-then-translate, so image pixels line up with device pixels
        // and low-quality resampling suffices.
        g.drawImageTransformed (plateImage, juce::AffineTransform::translation (-fx, -fy).scaled (1.0f / s));
    }

    const auto rows = std::min ((int) rowY.size(), numRows());
    const auto columns = std::min ((int) columnX.size(), numColumns());
    // The plate is still drawn when there are no cells; only the live layer is skipped.
    if (rows == 0 || columns == 0)
        return;

    if (litIsShown)
    {
        // Lit::only repaints just the lit header and label, filling the area excluded above.
        paintHeaders (g, Lit::only);
        paintRowLabels (g, Lit::only);
        const auto first = cellCentre (0, 0);
        const auto last = cellCentre (rows - 1, columns - 1);
        const auto centre = cellCentre (lit.row, lit.column);
        g.setColour (enamelOf (model->getRowColour (lit.row)));
        // 2-unit crosshair lines through the lit cell: the row line in the row's enamel, the
        // column line in its group's enamel.
        g.fillRect (juce::Rectangle<float> (first.x, centre.y - 1.0f, last.x - first.x, 2.0f));
        g.setColour (enamelOf (model->getColumnGroupColour (lit.column)));
        g.fillRect (juce::Rectangle<float> (centre.x - 1.0f, first.y, 2.0f, last.y - first.y));
    }

    const auto& p = palette();
    const auto pinR = pinRadius (cellSize);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // Cells whose glow area misses the clip are skipped, so small repaints stay cheap.
            if (! g.clipRegionIntersects (glowSquare (r, c)))
                continue;

            const Cell cell { r, c };
            const auto centre = cellCentre (r, c);
            if (model->hasHole (r, c))
            {
                const auto value = holeValue (cell);
                const auto enamel = enamelOf (model->getRowColour (r));
                if (value == 0.0f)
                {
                    // An empty hole shows a ghost pin only while hovered and no drag is under way.
                    if (cell == hoverCell && ! dragCell.isValid())
                        drawPlatePin (g, centre, pinR, enamel, 0.0f, false, ghostAlpha, false);
                }
                else
                {
                    // The depth fraction comes from the value and the hole's range. Negative
                    // values get the red style, dimmed cells get palette opacity, and the dragged
                    // cell is drawn lifted.
                    drawPlatePin (g, centre, pinR, enamel, depthFraction (value, model->getHoleRange (r, c)), value < 0.0f,
                                  model->isDimmed (r, c) ? p.boardShade : 1.0f, cell == dragCell);
                }
                continue;
            }

            const auto state = model->getSwitch (r, c);
            // State 1 shows a ghost plug on hover and state 2 a solid plug. Other states get
            // nothing live; state 0's plug is already on the plate.
            if (state == 1 && cell == hoverCell)
                drawPlatePlug (g, centre, pinR, p.sand, ghostAlpha);
            else if (state == 2)
                drawPlatePlug (g, centre, pinR, p.sand, 1.0f);
        }

    // The status is painted last, over the cells.
    paintStatus (g);
}
}
