/*
 * Tests the keyboard component against JUCE's MidiKeyboardComponent set up the same way. Outside
 * the vintage theme the two must paint identically. In vintage, the tests probe key and
 * octave-button colours in pictures drawn through a scaling transform. Note names and the total
 * width are checked over the 88-key range that the Rig sets.
 */
#include "ui/Keyboard.h"

#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
// The settings the panel gives the keyboard in the standalone application.
template <typename KeyboardType>
struct Rig
{
    // MIDI notes 21 to 108 span the 88 keys of a piano.
    Rig()
    {
        keys.setOctaveForMiddleC (4);
        keys.setAvailableRange (21, 108);
        keys.setKeyWidth (24.0f);
        keys.setSize (640, 80);
    }

    juce::MidiKeyboardState state;
    KeyboardType keys { state, juce::MidiKeyboardComponent::horizontalKeyboard };
};

// Scales both the image and the drawing, so at scale 4 each unit of a key or button covers four by
// four whole pixels and probes land clear of edges.
juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& paint, float scale = 1.0f)
{
    return paintToImage ((int) ((float) width * scale), (int) ((float) height * scale), [&] (juce::Graphics& g) {
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
    });
}
} // namespace

TEST (Keyboard, OutsideVintageItIsJucesKeyboard)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel })
    {
        ThemeScope scope (theme);
        Rig<ui::Keyboard> ours;
        Rig<juce::MidiKeyboardComponent> plain;
        ours.state.noteOn (1, 62, 1.0f);
        plain.state.noteOn (1, 62, 1.0f);
        ours.keys.setLowestVisibleKey (48);
        plain.keys.setLowestVisibleKey (48);

        const auto a = paintToImage (ours.keys);
        const auto b = paintToImage (plain.keys);
        ASSERT_EQ (a.getBounds(), b.getBounds());

        // Compares whole pixel rows with memcmp and counts the rows that differ, so a single pixel
        // out of place fails the test.
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            differing += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) a.getWidth() * (size_t) da.pixelStride) == 0 ? 0 : 1;
        EXPECT_EQ (differing, 0) << ui::nameOf (theme);
    }
}

TEST (Keyboard, VintageKeyColours)
{
    ThemeScope scope (ui::ThemeName::vintage);
    applyVintageCharacter (ui::palette());
    Rig<ui::Keyboard> rig;

    // Every colour argument passed is hot pink and no expected colour is, so vintage keys ignore
    // the colours handed in. A pressed key shows the same colour whether hovered or not; hover
    // only lightens keys that are not pressed.
    const struct
    {
        bool black, down, over;
        juce::uint32 colour;
    } cases[] = {
        { true, false, false, 0xff0b0c0e }, { true, false, true, 0xff3b3c3e }, { true, true, false, 0xff638f89 },
        { true, true, true, 0xff638f89 },   { false, false, false, 0xffe3d7bb }, { false, false, true, 0xffe6dcc3 },
        { false, true, false, 0xff86c2ba }, { false, true, true, 0xff86c2ba },
    };

    for (const auto& c : cases)
    {
        const auto image = drawn (24, 80, [&] (juce::Graphics& g) {
            if (c.black)
                rig.keys.drawBlackNote (61, g, { 0, 0, 24, 80 }, c.down, c.over, juce::Colours::hotpink);
            else
                rig.keys.drawWhiteNote (62, g, { 0, 0, 24, 80 }, c.down, c.over, juce::Colours::hotpink, juce::Colours::hotpink);
        });
        // Pixel (12, 40) is the centre of the 24 by 80 key.
        EXPECT_EQ (pixelAt (image, 12, 40), juce::Colour (c.colour)) << "black " << c.black << " down " << c.down << " over " << c.over;

        // White keys carry a separator in the black-key colour at their left edge.
        if (! c.black)
        {
            EXPECT_EQ (pixelAt (image, 0, 40), juce::Colour (0xff0b0c0e));
        }
    }
}

TEST (Keyboard, TransparentDarkColourFallsBackToTheBackground)
{
    ThemeScope scope (ui::ThemeName::vintage);
    // juce::Colour() is fully transparent, so the black key and the white key's left-edge
    // separator both fall back to the background. The vintage character is not applied here.
    ui::palette().keyboardDark = juce::Colour();
    Rig<ui::Keyboard> rig;

    const auto image = drawn (48, 80, [&] (juce::Graphics& g) {
        rig.keys.drawBlackNote (61, g, { 0, 0, 24, 80 }, false, false, juce::Colours::hotpink);
        rig.keys.drawWhiteNote (62, g, { 24, 0, 24, 80 }, false, false, juce::Colours::hotpink, juce::Colours::hotpink);
    });
    EXPECT_EQ (pixelAt (image, 12, 40), ui::palette().background);
    EXPECT_EQ (pixelAt (image, 24, 40), ui::palette().background);
}

TEST (Keyboard, NamesOnlyOnCKeysAndEightyEightKeys)
{
    Rig<ui::Keyboard> rig;
    // Only C keys are named: 21, the lowest key, is an A and stays blank. The 88 keys include 52
    // white ones, and 52 times 24 gives 1248 pixels.
    EXPECT_EQ (rig.keys.getWhiteNoteText (60), "C4");
    EXPECT_EQ (rig.keys.getWhiteNoteText (21), "");
    EXPECT_EQ (rig.keys.getWhiteNoteText (62), "");
    EXPECT_EQ (rig.keys.getWhiteNoteText (108), "C8");
    rig.keys.setLowestVisibleKey (21);
    EXPECT_EQ (rig.keys.getTotalKeyboardWidth(), 1248.0f);
}

TEST (Keyboard, VintageOctaveButtonsPointTheirWay)
{
    ThemeScope scope (ui::ThemeName::vintage);
    applyVintageCharacter (ui::palette());
    const auto& p = ui::palette();
    Rig<ui::Keyboard> rig;

    // A 10-pixel button: e = 3, the tip at (8, h / 2) pointing right, or at
    // (2, h / 2) pointing left. Drawn four times larger to probe whole pixels.
    for (bool up : { true, false })
    {
        // Drawn four times larger, row 40 is the button's middle. Pointing right, the tip at x 8
        // becomes 32, so 29 lies inside and 33 beyond; pointing left, the tip at 2 becomes 8, with
        // 10 inside and 6 beyond. Row 40 - 12 - 4 = 24 is one button pixel above e = 3, so it
        // shows the cap.
        const auto image = drawn (10, 20, [&] (juce::Graphics& g) { rig.keys.drawUpDownButton (g, 10, 20, false, false, up); }, 4.0f);
        const int inside = up ? 29 : 10;
        const int beyondTip = up ? 33 : 6;
        EXPECT_TRUE (coloursNear (pixelAt (image, inside, 40), p.keyLegend, 2)) << up;
        EXPECT_TRUE (coloursNear (pixelAt (image, beyondTip, 40), p.accentKeyCap, 2)) << up;
        EXPECT_TRUE (coloursNear (pixelAt (image, up ? 19 : 20, 40 - 4 * 3 - 4), p.accentKeyCap, 2)) << up;
    }

    // The arguments are mouse-over then pressed. Pressed darkens the cap by 0.05 even when
    // hovered, and hover alone brightens it by 0.08.
    const auto pressed = drawn (10, 20, [&] (juce::Graphics& g) { rig.keys.drawUpDownButton (g, 10, 20, true, true, true); });
    EXPECT_EQ (pixelAt (pressed, 1, 1), p.accentKeyCap.darker (0.05f));
    const auto hovered = drawn (10, 20, [&] (juce::Graphics& g) { rig.keys.drawUpDownButton (g, 10, 20, true, false, true); });
    EXPECT_EQ (pixelAt (hovered, 1, 1), p.accentKeyCap.brighter (0.08f));
}

TEST (Keyboard, DISABLED_LooksByEye)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        if (theme == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());

        Rig<ui::Keyboard> rig;
        rig.keys.setLowestVisibleKey (36);
        rig.state.noteOn (1, 60, 1.0f);
        rig.state.noteOn (1, 63, 1.0f);
        writePng (paintToImage (rig.keys), "keyboard-" + ui::nameOf (theme));
    }
}
