#include "ui/Fonts.h"

#include "brim/files/Utf8.h"

#include <UIFonts.h>

#include <unordered_map>

namespace ui::fonts
{
namespace
{
// A run of a text as text of its own, read as the instrument reads outside
// bytes: the text it can be, each ill-formed sequence as U+FFFD, as the
// framework's strings read them too (cmake/patches).
juce::String runOf (juce::CharPointer_UTF8 start, juce::CharPointer_UTF8 end)
{
    return brim::files::textOfUtf8 ({ start.getAddress(), static_cast<std::size_t> (end.getAddress() - start.getAddress()) });
}

// On Linux JUCE loads whatever glyph FreeType hands back for a character, and
// for one the face lacks that is the .notdef box: JUCE's own fallback never
// gets a chance. This wrapper sends such characters to a second face that has
// them, so arrows and triangles in legends draw as arrows and triangles.
//
// Both faces number their glyphs by character code; glyphs taken from the
// fallback carry a flag bit so the outline requests go to the right face.
class FallbackTypeface final : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primaryFace, juce::Typeface::Ptr fallbackFace)
        : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
          primary (std::move (primaryFace)),
          fallback (std::move (fallbackFace)),
          primaryNotdef (glyphOf (*primary, notdefProbe)),
          fallbackNotdef (glyphOf (*fallback, notdefProbe))
    {
    }

    float getAscent() const override { return primary->getAscent(); }
    float getDescent() const override { return primary->getDescent(); }
    float getHeightToPointsFactor() const override { return primary->getHeightToPointsFactor(); }
    bool isHinted() const override { return primary->isHinted(); }

    float getStringWidth (const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        return offsets.getLast();
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        xOffsets.add (0.0f);
        float x = 0.0f;

        // Runs of characters from one face keep that face's kerning.
        auto flush = [&] (const juce::String& run, bool fromFallback)
        {
            if (run.isEmpty())
                return;

            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            (fromFallback ? *fallback : *primary).getGlyphPositions (run, runGlyphs, runOffsets);

            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                glyphs.add (fromFallback ? (runGlyphs[i] | fallbackFlag) : runGlyphs[i]);
                xOffsets.add (x + runOffsets[i + 1]);
            }

            x += runOffsets.getLast();
        };

        // A run is taken from the text whole when it ends: a string grown a
        // character at a time is copied whole at each one, which made a long
        // text (a path of a million characters in a file dialog) take
        // minutes.
        auto runStart = text.getCharPointer();
        bool runFromFallback = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto here = p;
            const bool fromFallback = needsFallback (p.getAndAdvance());

            if (fromFallback != runFromFallback)
            {
                flush (runOf (runStart, here), runFromFallback);
                runStart = here;
                runFromFallback = fromFallback;
            }
        }

        flush (runOf (runStart, runStart.findTerminatingNull()), runFromFallback);
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        if ((glyphNumber & fallbackFlag) != 0)
            return fallback->getOutlineForGlyph (glyphNumber & ~fallbackFlag, path);

        return primary->getOutlineForGlyph (glyphNumber, path);
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override
    {
        if ((glyphNumber & fallbackFlag) != 0)
            return fallback->getEdgeTableForGlyph (glyphNumber & ~fallbackFlag, transform, fontHeight);

        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }

private:
    static constexpr int fallbackFlag = 0x40000000;

    // A private-use code point neither face maps: what a face draws for it is
    // its .notdef glyph.
    static constexpr juce::juce_wchar notdefProbe = 0xE000;

    struct Glyph
    {
        juce::Path outline;
        float advance = 0.0f;

        bool operator== (const Glyph& other) const { return advance == other.advance && outline == other.outline; }
    };

    static Glyph glyphOf (juce::Typeface& face, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

        Glyph g;

        if (glyphs.size() == 1 && offsets.size() == 2)
        {
            g.advance = offsets[1];
            face.getOutlineForGlyph (glyphs[0], g.outline);
        }

        return g;
    }

    bool needsFallback (juce::juce_wchar c)
    {
        const juce::ScopedLock lock (cacheLock);

        if (const auto found = decided.find (c); found != decided.end())
            return found->second;

        const bool use = glyphOf (*primary, c) == primaryNotdef && ! (glyphOf (*fallback, c) == fallbackNotdef);
        decided.emplace (c, use);
        return use;
    }

    juce::Typeface::Ptr primary, fallback;
    Glyph primaryNotdef, fallbackNotdef;

    juce::CriticalSection cacheLock;
    std::unordered_map<juce::juce_wchar, bool> decided;
};

juce::Typeface::Ptr embedded (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// The one set of typefaces, made on first use and kept until exit.
struct Typefaces
{
    Typefaces()
    {
        const auto fallback = embedded (UIFonts::DejaVuSansCondensedBold_ttf, UIFonts::DejaVuSansCondensedBold_ttfSize);

        auto wrap = [&] (const char* data, int size) -> juce::Typeface::Ptr
        { return new FallbackTypeface (embedded (data, size), fallback); };

        faces[0] = wrap (UIFonts::BarlowCondensedMedium_ttf, UIFonts::BarlowCondensedMedium_ttfSize);
        faces[1] = wrap (UIFonts::BarlowCondensedSemiBold_ttf, UIFonts::BarlowCondensedSemiBold_ttfSize);
        faces[2] = wrap (UIFonts::IBMPlexMonoRegular_ttf, UIFonts::IBMPlexMonoRegular_ttfSize);
        faces[3] = wrap (UIFonts::IBMPlexMonoMedium_ttf, UIFonts::IBMPlexMonoMedium_ttfSize);
    }

    ~Typefaces()
    {
        for (int i = 3; i >= 0; --i)
            faces[(size_t) i] = nullptr;
    }

    std::array<juce::ReferenceCountedObjectPtr<juce::Typeface>, 4> faces;
};

const Typefaces& typefaces()
{
    static const Typefaces t;
    return t;
}
} // namespace

juce::Font make (const juce::ReferenceCountedObjectPtr<juce::Typeface>& typeface, float height)
{
    return juce::Font (typeface).withHeight (height);
}

juce::Font legend (float height, bool bold)
{
    return make (typefaces().faces[bold ? 1 : 0], height);
}

juce::Font readout (float height, bool bold)
{
    return make (typefaces().faces[bold ? 3 : 2], height);
}

juce::Font engraved (float height, bool bold)
{
    return legend (height, bold).withExtraKerningFactor (0.08f);
}
} // namespace ui::fonts
