/*
 * Tests the shading helpers for lit discs and rim highlights, and the component property that
 * carries a knob's skirt colour. Pictures are painted into fresh images, which are transparent
 * unless a ground colour is given. They are probed at pixels whose places follow from the
 * geometry, and brightening and darkening are checked against exact byte values.
 */
#include "ui/LookAndFeelLighting.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Theme.h"

#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::paintToImage;
using testing_helpers::pixelAt;

// A disc of radius 200 around (200, 200); the gradient's ends lie on the
// diagonal at (58.6, 58.6) and (341.4, 341.4), so the pixels just inside them
// show the end colours.
juce::Image litDisc (juce::Colour colour, float light)
{
    // 58.6 is 200 - 200 / √2, the disc's edge on the diagonal, so pixels 59 and 340 sit just
    // inside both gradient ends.
    return paintToImage (400, 400, [&] (juce::Graphics& g) { ui::fillLitDisc (g, { 200.0f, 200.0f }, 200.0f, colour, light); });
}

TEST (LookAndFeelLighting, LitDiscEndsAreBrightenedAndDarkenedByTheLight)
{
    struct Case { float light; juce::uint32 upperLeft, lowerRight; };
    // A positive light brightens the upper left and darkens the lower right, a negative light
    // swaps them, and zero leaves the base grey.
    const Case cases[] = {
        { 0.3f, 0xFF9D9D9D, 0xFF626262 },
        { -0.3f, 0xFF626262, 0xFF9D9D9D },
        { 0.0f, 0xFF808080, 0xFF808080 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.light);
        const auto image = litDisc (juce::Colour (0xFF808080), c.light);
        EXPECT_TRUE (testing_helpers::coloursNear (pixelAt (image, 59, 59), juce::Colour (c.upperLeft), 1)) << pixelAt (image, 59, 59).toString();
        EXPECT_TRUE (testing_helpers::coloursNear (pixelAt (image, 340, 340), juce::Colour (c.lowerRight), 1)) << pixelAt (image, 340, 340).toString();
        EXPECT_EQ (pixelAt (image, 2, 2), juce::Colours::transparentBlack); // outside the disc
    }

    const auto flat = litDisc (juce::Colour (0xFF808080), 0.0f);
    // At zero light, the central 200 by 200 square must match the grey exactly, with no tolerance.
    EXPECT_EQ (testing_helpers::countPixelsNear (flat, { 100, 100, 200, 200 }, juce::Colour (0xFF808080), 0), 200 * 200);
}

TEST (LookAndFeelLighting, BrighteningAndDarkeningTruncateAndKeepAlpha)
{
    // The expected bytes follow 255 - (255 - c) / (1 + amount) for brightening and c / (1 +
    // amount) for darkening, rounded down. For example, 0x80 at 0.3 gives 157.3 and 98.5, so 0x9D
    // and 0x62; at 1.0, 0x10 gives 135.5, kept as 0x87. Alpha is left as it was.
    EXPECT_EQ (ui::brightenedBy (juce::Colour (0x80808080), 0.3f), juce::Colour (0x809D9D9D));
    EXPECT_EQ (ui::darkenedBy (juce::Colour (0x80808080), 0.3f), juce::Colour (0x80626262));
    EXPECT_EQ (ui::brightenedBy (juce::Colour (0xFF00FF10), 1.0f), juce::Colour (0xFF7FFF87));
    EXPECT_EQ (ui::darkenedBy (juce::Colour (0xFF00FF11), 1.0f), juce::Colour (0xFF007F08));
}

TEST (LookAndFeelLighting, RimLightOpacityIsClamped)
{
    testing_helpers::ThemeGuard guard;
    ui::setTheme (ui::ThemeName::night);
    const juce::Colour ground (0xFF203040);

    // Centre (20.5, 20.5), radius 15: the arc passes twelve o'clock along
    // pixel row 5 and leaves out three o'clock.
    const auto rim = [&] (float alpha)
    {
        return paintToImage (41, 41, [&] (juce::Graphics& g) { ui::rimLight (g, { 20.5f, 20.5f }, 15.0f, alpha); }, ground);
    };

    // Zero, negative and NaN opacities must leave every pixel at the ground colour.
    for (float alpha : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (testing_helpers::countPixelsNear (rim (alpha), { 0, 0, 41, 41 }, ground, 0), 41 * 41) << alpha;

    // Above 1 draws exactly what 1 draws: the highlight, opaque (the curve
    // leaves a sliver of the pixel uncovered).
    const auto opaque = rim (2.0f);
    const auto full = rim (1.0f);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            ASSERT_EQ (pixelAt (opaque, x, y), pixelAt (full, x, y)) << x << ", " << y;
    // Row 5 is the top of the arc, at 20.5 - 15, and column 5 its left side; the right and bottom
    // of the ring stay bare.
    EXPECT_TRUE (testing_helpers::coloursNear (pixelAt (opaque, 20, 5), ui::palette().highlight, 4));
    EXPECT_TRUE (testing_helpers::coloursNear (pixelAt (opaque, 5, 20), ui::palette().highlight, 4)); // nine o'clock
    EXPECT_EQ (pixelAt (opaque, 35, 20), ground);                   // three o'clock
    EXPECT_EQ (pixelAt (opaque, 20, 35), ground);                   // six o'clock

    const auto half = rim (0.5f);
    // At half opacity the pixel lands halfway between the ground and white.
    EXPECT_TRUE (testing_helpers::coloursNear (pixelAt (half, 20, 5), ground.interpolatedWith (juce::Colours::white, 0.5f), 2));
}

TEST (LookAndFeelProperties, SkirtColourReadsFromEitherIntegerWidth)
{
    juce::Component knob;
    EXPECT_FALSE (ui::skirtColourOf (knob).has_value());

    // The colour may be stored as an int64, which 0xFFC8281C needs because it exceeds int, or as
    // an int, which 0x7F102030 fits. setSkirtColour round-trips, and a string value reads back as
    // no colour.
    knob.getProperties().set (ui::skirtColourProperty, static_cast<juce::int64> (0xFFC8281C));
    EXPECT_EQ (ui::skirtColourOf (knob), juce::Colour (0xFFC8281C));

    knob.getProperties().set (ui::skirtColourProperty, static_cast<int> (0x7F102030));
    EXPECT_EQ (ui::skirtColourOf (knob), juce::Colour (0x7F102030));

    ui::setSkirtColour (knob, juce::Colour (0xFF5B8DEF));
    EXPECT_EQ (ui::skirtColourOf (knob), juce::Colour (0xFF5B8DEF));

    knob.getProperties().set (ui::skirtColourProperty, "red");
    EXPECT_FALSE (ui::skirtColourOf (knob).has_value());

    EXPECT_EQ (ui::accentKeyProperty.toString(), "accentKey");
    EXPECT_EQ (ui::shortNamesProperty.toString(), "shortNames");
}
}
