#include "ui/Fonts.h"

#include <UIFonts.h>
#include <UITextures.h>

#include "helpers/AllocationCounter.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
juce::Typeface::Ptr rawFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// The outline JUCE draws for the text in the font, at height 100.
juce::Path outlineOf (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font.withHeight (100.0f), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

struct FaceCase
{
    const char* name;
    juce::Font (*maker) (float, bool);
    bool bold;
    const char* family;
    const char* style;
    const char* data;
    int size;
};

const FaceCase faceCases[] = {
    { "legend", ui::fonts::legend, false, "Barlow Condensed", "Medium", UIFonts::BarlowCondensedMedium_ttf, UIFonts::BarlowCondensedMedium_ttfSize },
    { "legend bold", ui::fonts::legend, true, "Barlow Condensed", "SemiBold", UIFonts::BarlowCondensedSemiBold_ttf, UIFonts::BarlowCondensedSemiBold_ttfSize },
    { "readout", ui::fonts::readout, false, "IBM Plex Mono", "Regular", UIFonts::IBMPlexMonoRegular_ttf, UIFonts::IBMPlexMonoRegular_ttfSize },
    { "readout bold", ui::fonts::readout, true, "IBM Plex Mono", "Medium", UIFonts::IBMPlexMonoMedium_ttf, UIFonts::IBMPlexMonoMedium_ttfSize },
};
} // namespace

// Runs first in this file and before any editor exists: the makers build their
// typefaces on first use.
TEST (Fonts, MakersNameTheirEmbeddedFacesAndShareOneTypefaceEach)
{
    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (c.name);
        const auto font = c.maker (14.0f, c.bold);
        EXPECT_EQ (font.getTypefaceName(), c.family);
        EXPECT_EQ (font.getTypefaceStyle(), c.style);
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.getTypefacePtr().get(), c.maker (30.0f, c.bold).getTypefacePtr().get());

        // A real face, not a synthesised one: the letters are the embedded ones.
        const auto raw = rawFace (c.data, c.size);
        EXPECT_EQ (outlineOf (font, "AgR7"), outlineOf (juce::Font (raw), "AgR7"));
    }

    EXPECT_NE (ui::fonts::legend (14, false).getTypefacePtr().get(), ui::fonts::legend (14, true).getTypefacePtr().get());
    EXPECT_NE (ui::fonts::readout (14, false).getTypefacePtr().get(), ui::fonts::readout (14, true).getTypefacePtr().get());
}

TEST (Fonts, EngravedIsTheLegendTypefaceWithKerning)
{
    for (bool bold : { false, true })
    {
        const auto engraved = ui::fonts::engraved (14.0f, bold);
        const auto legend = ui::fonts::legend (14.0f, bold);
        EXPECT_EQ (engraved.getTypefacePtr().get(), legend.getTypefacePtr().get());
        EXPECT_FLOAT_EQ (engraved.getExtraKerningFactor(), 0.08f);
        EXPECT_FLOAT_EQ (engraved.getHeight(), 14.0f);
        EXPECT_GT (engraved.getStringWidthFloat ("ENGRAVED"), legend.getStringWidthFloat ("ENGRAVED"));
    }
}

TEST (Fonts, MakeKeepsTheTypefaceItIsGiven)
{
    const auto typeface = ui::fonts::readout (10.0f, false).getTypefacePtr();
    const auto font = ui::fonts::make (typeface, 23.0f);
    EXPECT_EQ (font.getTypefacePtr().get(), typeface.get());
    EXPECT_FLOAT_EQ (font.getHeight(), 23.0f);
    EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
}

// The faces lack these symbols; without the fallback each would draw the
// face's .notdef box.
TEST (Fonts, SymbolsTheFacesLackDrawFromTheFallbackFace)
{
    const juce::String symbols[] = { juce::String::charToString (0x25C0), juce::String::charToString (0x25B6),
                                     juce::String::charToString (0x25B8), juce::String::charToString (0x25BE),
                                     juce::String::charToString (0x2192) };
    const auto dejaVu = rawFace (UIFonts::DejaVuSansCondensedBold_ttf, UIFonts::DejaVuSansCondensedBold_ttfSize);

    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (c.name);
        const auto font = c.maker (20.0f, c.bold);
        const auto notdef = outlineOf (juce::Font (rawFace (c.data, c.size)), juce::String::charToString (0xE000));
        ASSERT_FALSE (notdef.isEmpty());

        for (const auto& s : symbols)
        {
            const auto drawn = outlineOf (font, s);
            EXPECT_FALSE (drawn.isEmpty()) << s;
            EXPECT_NE (drawn, notdef) << s;
            EXPECT_GT (font.getStringWidthFloat (s), 0.0f) << s;
        }

        // A symbol among letters: the letters keep the primary face's shapes.
        const auto mixed = outlineOf (font, "A" + symbols[4] + "B");
        EXPECT_NE (mixed.getBounds().getWidth(), 0.0f);
        EXPECT_EQ (outlineOf (font, "A"), outlineOf (juce::Font (rawFace (c.data, c.size)), "A"));
        EXPECT_NE (outlineOf (font, "A"), outlineOf (juce::Font (dejaVu), "A"));
        EXPECT_GT (font.getStringWidthFloat ("A" + symbols[4] + "B"), font.getStringWidthFloat ("AB"));
    }
}

// Characters both faces lack still draw something: the primary's own box.
TEST (Fonts, CharactersNoFaceHasKeepThePrimaryNotdef)
{
    const auto& c = faceCases[0];
    const auto probe = juce::String::charToString (0xE001);
    EXPECT_EQ (outlineOf (c.maker (20.0f, c.bold), probe),
               outlineOf (juce::Font (rawFace (c.data, c.size)), probe));
}

// A long text is measured in one pass: each character used to copy the run
// of text before it, and a path of a million characters in a file dialog
// kept the window from answering for hours. What it asks of the heap now
// grows with the text, not with its square (a copy per character would ask
// some 700 MB here).
TEST (Fonts, ALongTextIsMeasuredWithoutACopyPerCharacter)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    const auto font = ui::fonts::legend (14.0f, false);
    juce::String text;
    for (int i = 0; i < 2000; ++i)
        text << "/a folder name " << (i % 100 == 0 ? juce::String::charToString (0x2192) : juce::String());

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    testing_helpers::AllocationCounter counter;
    font.getTypefacePtr()->getGlyphPositions (text, glyphs, offsets);
    EXPECT_EQ (glyphs.size(), text.length());
    EXPECT_LT (counter.bytes(), 100 * text.getNumBytesAsUTF8()) << counter.bytes();
}

TEST (Fonts, CheekTextureDecodesAtItsSize)
{
    const auto image = juce::ImageFileFormat::loadFrom (UITextures::WalnutVeneer02Cheeks_jpg,
                                                        (size_t) UITextures::WalnutVeneer02Cheeks_jpgSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 320);
    EXPECT_EQ (image.getHeight(), 3072);
}

TEST (Fonts, DISABLED_LooksByEye)
{
    const auto text = juce::String::charToString (0x25C0) + " A " + juce::String::charToString (0x2192) + " B "
                      + juce::String::charToString (0x25BE) + "  0.50 Hz " + juce::String::charToString (0x25B6)
                      + juce::String::charToString (0x25B8);
    const juce::Font fonts[] = { ui::fonts::legend (20, false), ui::fonts::legend (20, true), ui::fonts::readout (20, false),
                                 ui::fonts::readout (20, true), ui::fonts::engraved (20, true) };

    const auto image = testing_helpers::paintToImage (
        320, 36 * 5 + 8,
        [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            for (int i = 0; i < 5; ++i)
            {
                g.setFont (fonts[i]);
                g.drawText (text, 10, 4 + 36 * i, 300, 32, juce::Justification::centredLeft, false);
            }
        },
        juce::Colour (0xff1e2229));
    testing_helpers::writePng (image, "fonts");
}
