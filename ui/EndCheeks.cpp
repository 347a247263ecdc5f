/*
 * Paints the wooden sides of the editor. One process-wide Wood record holds the bytes given to
 * setWood; the first paint after that decodes them once, and two strips cut from the decoded image
 * are cached and recut only when the cheek width, the height or the theme changes. Without a
 * decodable image the cheeks are filled with the palette's cheek colour instead. Over either,
 * shade adds edge bands and a seam and drawScrew four screws, all sized by the cheek width divided
 * by 44.
 */
#include "ui/EndCheeks.h"

#include "ui/Palette.h"

#include <UITextures.h>

#include <cmath>

namespace ui
{
namespace
{
// The widest source strip used: the left cheek takes the first 132 columns, the right cheek the
// last 132.
constexpr int widestStrip = 132;

juce::uint8 toChannel (float v)
{
    // Catches NaN as well as values at or below zero.
    if (! (v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return static_cast<juce::uint8> (juce::roundToInt (v * 255.0f));
}

juce::ColourGradient band (juce::Colour from, juce::Point<float> a, juce::Colour to, juce::Point<float> b)
{
    return juce::ColourGradient (from, a, to, b, false);
}
}

EndCheeks::Wood& EndCheeks::wood()
{
    // A function-local static, so every shell in the process shares one texture and one set of cut
    // strips.
    static Wood shared;
    return shared;
}

void EndCheeks::setWood (const void* data, size_t size)
{
    auto& w = wood();
    // Resetting the whole record clears decodeTried and the cached images, so the next paint
    // decodes and cuts afresh.
    w = Wood {};
    w.data = data;
    w.size = size;
}

juce::Image EndCheeks::cut (const juce::Image& source, int sourceX, int w, int h, ThemeName theme)
{
    if (w <= 0 || h <= 0 || ! source.isValid())
        return {};

    const auto sw = juce::jmin (source.getWidth(), widestStrip);
    // Source height keeps the strip's shape: w 44, h 400 and sw 132 ask for 1200 source rows,
    // capped at the image height.
    const auto sh = juce::jmin (juce::roundToInt (static_cast<double> (h) * sw / w), source.getHeight());

    // A cleared ARGB image of the target size, drawn into through its own Graphics scope, which
    // closes before the pixels are edited.
    juce::Image strip (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (strip);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, 0, 0, w, h, sourceX, 0, sw, sh);
    }

    const auto night = theme == ThemeName::night;
    juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            // Each channel is curved and scaled; red 0.5 becomes 0.94 * 0.5^1.6, about 0.31, and
            // blue, with exponent 2, 0.9 * 0.25 = 0.225.
            auto r = juce::jlimit (0.0f, 1.0f, 0.94f * std::pow (c.getFloatRed(), 1.6f));
            auto g = juce::jlimit (0.0f, 1.0f, 0.89f * std::pow (c.getFloatGreen(), 1.6f));
            auto b = juce::jlimit (0.0f, 1.0f, 0.9f * std::pow (c.getFloatBlue(), 2.0f));
            if (night)
            {
                r *= 0.5f;
                g *= 0.46f;
                b *= 0.42f;
            }
            // Colour built from three channels is opaque, so the strips carry no transparency.
            pixels.setPixelColour (x, y, juce::Colour (toChannel (r), toChannel (g), toChannel (b)));
        }
    return strip;
}

void EndCheeks::shade (juce::Graphics& g, juce::Rectangle<float> cheek, float k)
{
    const auto& p = palette();
    // Band depth is 7 pixels at k = 1; a negative k gives no bands.
    const auto d = juce::jmax (0.0f, 7.0f * k);
    const auto x = cheek.getX(), y = cheek.getY(), w = cheek.getWidth(), h = cheek.getHeight();
    const auto light = [&] (int alpha) { return p.highlight.withAlpha (static_cast<juce::uint8> (alpha)); };
    const auto dark = [&] (int alpha) { return p.shadow.withAlpha (static_cast<juce::uint8> (alpha)); };

    // Light falls on the left and top edges, shadow on the right and bottom, each fading inward
    // over d.
    g.setGradientFill (band (light (56), { x, y }, light (0), { x + d, y }));
    g.fillRect (x, y, d, h);
    g.setGradientFill (band (dark (0), { x + w - d, y }, dark (97), { x + w, y }));
    g.fillRect (x + w - d, y, d, h);
    g.setGradientFill (band (light (41), { x, y }, light (0), { x, y + d }));
    g.fillRect (x, y, w, d);
    g.setGradientFill (band (dark (0), { x, y + h - d }, dark (82), { x, y + h }));
    g.fillRect (x, y + h - d, w, d);

    // The seam on the edge that meets the panel.
    const auto seam = juce::jmax (k, 1.0f);
    g.setColour (dark (140));
    // The left cheek starts at x 0, so its seam goes on its right edge; the right cheek's seam
    // goes on its left. The seam is at least one pixel wide.
    g.fillRect (x < 1.0f ? x + w - seam : x, y, seam, h);
}

void EndCheeks::drawScrew (juce::Graphics& g, juce::Point<float> centre, float r, float angle)
{
    const auto& p = palette();
    const auto cx = centre.x, cy = centre.y;

    g.setColour (p.shadow.withAlpha (static_cast<juce::uint8> (115)));
    // A shadow disc 1.22 times the head's radius, shifted slightly down and right.
    g.fillEllipse (cx - 1.22f * r + 0.08f * r, cy - 1.22f * r + 0.12f * r, 2.44f * r, 2.44f * r);

    // Lit top-left, dark bottom-right, giving the head a dome.
    g.setGradientFill (juce::ColourGradient (p.sand.brighter (0.35f), cx - r, cy - r, p.sand.darker (0.55f), cx + r, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // The slot runs through the centre, 0.86 r to either side, at least 1 pixel thick.
    const auto dx = 0.86f * r * std::cos (angle), dy = 0.86f * r * std::sin (angle);
    g.setColour (p.shadow.withAlpha (static_cast<juce::uint8> (178)));
    g.drawLine (cx - dx, cy - dy, cx + dx, cy + dy, juce::jmax (0.3f * r, 1.0f));
}

void EndCheeks::paint (juce::Graphics& g, int width, int height, int c)
{
    auto& w = wood();
    // Decoding is tried once per setWood; a failed decode leaves the image invalid and the plain
    // colour is used without retrying.
    if (! w.decodeTried)
    {
        w.decodeTried = true;
        // Fewer than 5 bytes are not passed to the decoder.
        if (w.data != nullptr && w.size >= 5)
            w.image = juce::ImageFileFormat::loadFrom (w.data, w.size);
    }

    // 44 is the cheek width at scale 1, so k is the current scale.
    const auto k = static_cast<float> (c) / 44.0f;
    const auto right = width - c;

    if (w.image.isValid())
    {
        // Recuts when the size or theme changed, or when no strip exists yet.
        if (c != w.cheekWidth || height != w.height || themeInUse != w.theme || ! w.left.isValid())
        {
            // An image no wider than 132 gives both cheeks the same columns.
            const auto rightX = w.image.getWidth() > widestStrip ? w.image.getWidth() - widestStrip : 0;
            w.left = cut (w.image, 0, c, height, themeInUse);
            w.right = cut (w.image, rightX, c, height, themeInUse);
            w.cheekWidth = c;
            w.height = height;
            w.theme = themeInUse;
        }
        // cut returns an invalid image for a zero width or height, and then nothing is drawn.
        if (w.left.isValid())
        {
            g.drawImageAt (w.left, 0, 0);
            g.drawImageAt (w.right, right, 0);
        }
    }
    else
    {
        g.setColour (palette().cheeks);
        g.fillRect (0, 0, c, height);
        g.fillRect (right, 0, c, height);
    }

    const auto fc = static_cast<float> (c), fh = static_cast<float> (height);
    shade (g, { 0.0f, 0.0f, fc, fh }, k);
    shade (g, { static_cast<float> (right), 0.0f, fc, fh }, k);

    // Screws sit 22 pixels in from the top and bottom at scale 1; the lower right one is raised to
    // 52.
    const auto r = 6.5f * k;
    const auto leftX = fc / 2.0f, rightX = static_cast<float> (right) + fc / 2.0f;
    drawScrew (g, { leftX, 22.0f * k }, r, 0.5f);
    drawScrew (g, { leftX, fh - 22.0f * k }, r, 2.2f);
    drawScrew (g, { rightX, 22.0f * k }, r, 1.3f);
    drawScrew (g, { rightX, fh - 52.0f * k }, r, 2.9f);
}

void useCabinetWood()
{
    // Only the first call hands over the texture; later calls would otherwise reset the decoded
    // image and the cached strips.
    static bool handedOver = false;
    if (handedOver)
        return;
    handedOver = true;
    EndCheeks::setWood (UITextures::WalnutVeneer02Cheeks_jpg, UITextures::WalnutVeneer02Cheeks_jpgSize);
}
}
