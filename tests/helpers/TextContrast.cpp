/*
 * Measures text contrast from pixels. readText paints a component twice through a
 * RecordingContext, once drawing glyphs and once only noting them, so the second image shows what
 * lies under the text. Noted glyphs are grouped into runs. Each run's ground is the most common
 * colour beneath it in the text-free image, its ink is the glyph colour blended over that ground,
 * and its owner is the topmost visible component at its centre. Runs that are faint, slightly
 * offset copies of another run are then dropped as glows.
 */
#include "helpers/TextContrast.h"

#include "helpers/UiTesting.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>

namespace testing_helpers
{
namespace
{
// Relative luminance: each channel is turned from sRGB into linear light, then weighted; white
// gives 0.2126 + 0.7152 + 0.0722 = 1, black gives 0.
double luminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto s = static_cast<double> (v) / 255.0;
        // Example: v = 128 gives s ≈ 0.502, and ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

// Paints the component and its children into a fresh image through a
// context that notes every glyph; with `text` false the glyphs are only noted.
std::unique_ptr<RecordingContext> paintNoting (juce::Component& component, juce::Image& image, bool text)
{
    // At least 1 by 1, so an unsized component still gets a valid, cleared image.
    image = juce::Image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                         true, juce::SoftwareImageType());
    auto context = std::make_unique<RecordingContext> (image);
    context->paintsGlyphs = text;
    juce::Graphics g (*context);
    component.paintEntireComponent (g, true);
    return context;
}

juce::Component* innermostAt (juce::Component& component, juce::Point<int> at)
{
    // Children are tried from the last one, which is painted on top, and the point is moved into
    // each child's coordinates before recursing.
    for (int i = component.getNumChildComponents(); --i >= 0;)
    {
        auto* child = component.getChildComponent (i);
        if (child->isVisible() && child->getBounds().contains (at))
            return innermostAt (*child, at - child->getPosition());
    }
    return &component;
}

bool sameFont (const juce::Font& a, const juce::Font& b)
{
    return a.getTypefaceName() == b.getTypefaceName() && a.getTypefaceStyle() == b.getTypefaceStyle()
        && std::abs (a.getHeight() - b.getHeight()) < 0.01f;
}
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    // Symmetric in a and b; black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour commonColourIn (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    juce::uint32 best = 0;
    int most = 0;
    // The map walks colours in ascending ARGB order and only a strictly larger count wins, so a
    // tie goes to the lowest ARGB value.
    for (const auto& [argb, count] : counts)
        if (count > most)
        {
            best = argb;
            most = count;
        }
    return juce::Colour (best);
}

juce::String TextRun::describe() const
{
    juce::String where = owner != nullptr ? juce::String (typeid (*owner).name()) : juce::String ("?");
    if (owner != nullptr && owner->getName().isNotEmpty())
        where << " \"" << owner->getName() << "\"";
    return "text at " + bounds.toNearestInt().toString() + " in " + where + ", " + juce::String (font.getHeight(), 1)
         + " px: " + ink.toDisplayString (true) + " on " + ground.toDisplayString (true) + " = "
         + juce::String (contrast(), 2) + ":1";
}

TextReading readText (juce::Component& component)
{
    TextReading reading;
    const auto noted = paintNoting (component, reading.withText, true);
    paintNoting (component, reading.withoutText, false);

    // Glyphs join the run before them when they share its colour, font and
    // baseline and follow it closely. Spaces leave no ink, and fully
    // transparent text (kept for screen readers) none that anyone sees.
    const auto& bounds = noted->glyphBounds;
    std::optional<size_t> last;
    for (size_t i = 0; i < bounds.size(); ++i)
    {
        // Skipped glyphs leave `last` alone, so the next glyph is compared with the last visible
        // one.
        if (bounds[i].isEmpty() || noted->glyphColours[i].isTransparent())
            continue;

        const auto& font = noted->glyphFonts[i];
        auto& runs = reading.runs;
        // Example: at a font height of 12 px, a glyph joins when its left edge lies between 6 px
        // inside the run and 12 px past its right edge.
        const auto gap = last.has_value() ? bounds[i].getX() - runs.back().bounds.getRight() : 0.0f;
        const auto joins = last.has_value() && noted->glyphColours[i] == noted->glyphColours[*last]
                        && sameFont (font, noted->glyphFonts[*last])
                        && std::abs (noted->glyphOrigins[i].y - noted->glyphOrigins[*last].y) < 0.5f
                        && gap > -0.5f * font.getHeight() && gap < font.getHeight();
        if (joins)
            runs.back().bounds = runs.back().bounds.getUnion (bounds[i]);
        else
            runs.push_back ({ bounds[i], noted->glyphColours[i], {}, font, nullptr });
        last = i;
    }

    for (auto& run : reading.runs)
    {
        run.ground = commonColourIn (reading.withoutText, run.bounds.getSmallestIntegerContainer());
        // Blends a translucent glyph colour over the ground, so contrast is measured on what
        // shows.
        run.ink = run.ground.overlaidWith (run.ink);
        run.owner = innermostAt (component, run.bounds.getCentre().toInt());
    }

    // A copy of a run a pixel or so away, in fainter ink, is a glow around
    // that text and no text of its own.
    const auto glowOf = [] (const TextRun& copy, const TextRun& text)
    {
        const auto shift = copy.bounds.getCentre() - text.bounds.getCentre();
        return std::abs (shift.x) <= 1.5f && std::abs (shift.y) <= 1.5f
            && std::abs (copy.bounds.getWidth() - text.bounds.getWidth()) <= 1.0f
            && std::abs (copy.bounds.getHeight() - text.bounds.getHeight()) <= 1.0f && copy.contrast() < text.contrast();
    };
    auto& runs = reading.runs;
    std::vector<TextRun> kept;
    // A run is never a glow of itself, since its contrast is not below its own.
    for (const auto& run : runs)
        if (std::none_of (runs.begin(), runs.end(), [&] (const TextRun& other) { return glowOf (run, other); }))
            kept.push_back (run);
    runs = std::move (kept);
    return reading;
}
}
