#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace testing_helpers
{
// A software renderer that also notes every glyph drawn, with the colour it
// was drawn in and where: for checking how many copies of a text are drawn,
// in which colours and at which offsets, without looking at text pixels.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        int number;
        juce::Colour colour;
        juce::Point<float> at;
    };

    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void setFill (const juce::FillType& newFill) override
    {
        fill = newFill;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (newFill);
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        glyphs.push_back ({ glyphNumber, fill.colour, { transform.getTranslationX(), transform.getTranslationY() } });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<Glyph> glyphs;

private:
    juce::FillType fill;
};
} // namespace testing_helpers
