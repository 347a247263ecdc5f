/*
 * Tests how the panel look-and-feel maps each theme's palette onto the framework's colour IDs,
 * which faces it substitutes for default fonts, and how value-box fonts follow the box size and
 * theme. It then tests the knobs it draws. The DrawnKnob fixture paints a 100 px knob with no text
 * box. It samples pixels along the value arc or the body by turning a proportion of the rotary
 * range into an angle measured clockwise from straight up. Knob tests set the range and value,
 * optionally feed the knob's modulation tracker, paint, then compare sampled colours with palette
 * entries within a tolerance.
 */
#include "ui/Knob.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/PanelLookAndFeel.h"
#include "ui/Theme.h"

#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using testing_helpers::coloursNear;
using testing_helpers::countPixels;
using testing_helpers::countPixelsNear;
using testing_helpers::paintToImage;
using testing_helpers::pixelAt;
using ui::ThemeName;

TEST (PanelLookAndFeel, AppliesThePaletteAndTheVintageLcdColours)
{
    testing_helpers::ThemeGuard guard;
    ui::PanelLookAndFeel laf;
    // Reads the palette when called, so after each setTheme it returns the new theme's entries.
    const auto c = [] (int n) { return ui::palette().colour (n); };

    ui::setTheme (ThemeName::night);
    laf.applyPalette();
    EXPECT_EQ (laf.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xFF1E2229));
    EXPECT_EQ (laf.findColour (juce::Slider::textBoxHighlightColourId), c (6).withAlpha (static_cast<juce::uint8> (89)));
    EXPECT_EQ (laf.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), c (1));
    EXPECT_EQ (laf.findColour (juce::BubbleComponent::outlineColourId), c (6).withAlpha (static_cast<juce::uint8> (153)));
    EXPECT_EQ (laf.findColour (juce::ScrollBar::thumbColourId), c (5));

    ui::setTheme (ThemeName::panel);
    laf.applyPalette();
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), c (9)); // a light palette
    EXPECT_EQ (laf.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xFFD8D3C6));

    ui::setTheme (ThemeName::vintage);
    laf.applyPalette();
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), c (39));
    EXPECT_EQ (laf.findColour (juce::ComboBox::textColourId), c (40));
    EXPECT_EQ (laf.findColour (juce::ComboBox::backgroundColourId), c (39));
    EXPECT_EQ (laf.findColour (juce::Slider::textBoxHighlightColourId), c (40).withAlpha (static_cast<juce::uint8> (76)));
    EXPECT_EQ (laf.findColour (juce::CaretComponent::caretColourId), c (40));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::headerTextColourId), c (8));

    // Going back to night checks that the combo and caret colours vintage changed are replaced,
    // not left over from the previous theme.
    ui::setTheme (ThemeName::night);
    laf.applyPalette();
    EXPECT_EQ (laf.findColour (juce::ComboBox::backgroundColourId), c (9));
    EXPECT_EQ (laf.findColour (juce::ComboBox::textColourId), c (4));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), c (1));
    EXPECT_EQ (laf.findColour (juce::CaretComponent::caretColourId), c (6));
}

// Default sans fonts map to the condensed face: Medium when plain, SemiBold when the style holds
// the whole word "Bold". That is why "Boldface" stays Medium. Monospaced fonts map to the mono
// face, Regular or Medium for bold. The serif default maps to neither face.
TEST (PanelLookAndFeel, DefaultFontsTakeTheKitsFaces)
{
    ui::PanelLookAndFeel laf;
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const auto mono = juce::Font::getDefaultMonospacedFontName();

    struct Case { juce::Font font; const char* name; const char* style; };
    const Case cases[] = {
        { juce::Font (12.0f), "Barlow Condensed", "Medium" },
        { juce::Font (12.0f, juce::Font::bold), "Barlow Condensed", "SemiBold" },
        { juce::Font (sans, "Bold Italic", 12.0f), "Barlow Condensed", "SemiBold" },
        { juce::Font (sans, "Boldface", 12.0f), "Barlow Condensed", "Medium" }, // not the whole word
        { juce::Font (mono, 12.0f, juce::Font::plain), "IBM Plex Mono", "Regular" },
        { juce::Font (mono, 12.0f, juce::Font::bold), "IBM Plex Mono", "Medium" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.font.getTypefaceName() + " " + c.font.getTypefaceStyle());
        const auto typeface = laf.getTypefaceForFont (c.font);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), c.name);
        EXPECT_EQ (typeface->getStyle(), c.style);
    }

    const auto serif = laf.getTypefaceForFont (juce::Font (juce::Font::getDefaultSerifFontName(), 12.0f, juce::Font::plain));
    ASSERT_NE (serif, nullptr);
    EXPECT_NE (serif->getName(), "Barlow Condensed");
    EXPECT_NE (serif->getName(), "IBM Plex Mono");
}

TEST (PanelLookAndFeel, ValueBoxFontsFollowTheBoxAndTheTheme)
{
    testing_helpers::ThemeGuard guard;
    ui::PanelLookAndFeel laf;

    struct Case { ThemeName theme; int w, h; const char* name; const char* style; float height; };
    const Case cases[] = {
        { ThemeName::vintage, 80, 14, "IBM Plex Mono", "Medium", 14.0f },
        { ThemeName::vintage, 40, 14, "IBM Plex Mono", "Medium", 14.0f },
        { ThemeName::night, 80, 14, "IBM Plex Mono", "Regular", 10.92f },
        { ThemeName::night, 64, 8, "IBM Plex Mono", "Regular", 9.0f },
        { ThemeName::night, 80, 20, "IBM Plex Mono", "Regular", 12.5f },
        { ThemeName::panel, 40, 14, "Barlow Condensed", "SemiBold", 12.88f },
        { ThemeName::panel, 63, 20, "Barlow Condensed", "SemiBold", 13.0f },
        { ThemeName::panel, 40, 8, "Barlow Condensed", "SemiBold", 10.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (ui::nameOf (c.theme) + " " + juce::String (c.w) + "x" + juce::String (c.h));
        ui::setTheme (c.theme);
        ui::Knob knob;
        knob.setLookAndFeel (&laf);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, c.w, c.h);
        const auto font = laf.readoutFontFor (knob);
        EXPECT_EQ (font.getTypefacePtr()->getName(), c.name);
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.style);
        EXPECT_NEAR (font.getHeight(), c.height, 1e-4);

        // createSliderTextBox hands back a new label that the caller owns, so the unique_ptr
        // deletes it at the end of each case.
        std::unique_ptr<juce::Label> box (laf.createSliderTextBox (knob));
        EXPECT_NEAR (box->getFont().getHeight(), c.height, 1e-4);
        EXPECT_EQ (box->getMinimumHorizontalScale(), c.w < 64 ? 0.6f : 0.75f);
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
        knob.setLookAndFeel (nullptr);
    }

    // The value popup shown while dragging uses mono Medium at 14 and opens above the knob, with
    // no look-and-feel set on this knob.
    ui::Knob knob;
    EXPECT_EQ (laf.getSliderPopupFont (knob).getTypefacePtr()->getName(), "IBM Plex Mono");
    EXPECT_EQ (laf.getSliderPopupFont (knob).getTypefacePtr()->getStyle(), "Medium");
    EXPECT_EQ (laf.getSliderPopupFont (knob).getHeight(), 14.0f);
    EXPECT_EQ (laf.getSliderPopupPlacement (knob), juce::BubbleComponent::above);
}

//==============================================================================
// A 100 px knob without a value box, drawn by the look-and-feel. Its value arc
// runs on radius 40.25 around (50, 50), 4.5 px thick; the body radius is 35.5.
struct DrawnKnob : ::testing::Test
{
    static constexpr float arcRadius = 40.25f;
    static constexpr float body = 35.5f;

    // The knob sits in a parent so tests can disable it through parent.setEnabled.
    DrawnKnob()
    {
        ui::setTheme (ThemeName::night);
        laf.applyPalette();
        knob.setLookAndFeel (&laf);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setBounds (0, 0, 100, 100);
        parent.setBounds (0, 0, 100, 100);
        parent.addAndMakeVisible (knob);
    }

    ~DrawnKnob() override { knob.setLookAndFeel (nullptr); }

    void theme (ThemeName t)
    {
        ui::setTheme (t);
        laf.applyPalette();
    }

    // Interpolates linearly between the knob's rotary start and end angles. A proportion of 0.5 is
    // the midpoint, where the pointer points up.
    float angleOf (double proportion) const
    {
        const auto r = knob.getRotaryParameters();
        return r.startAngleRadians + static_cast<float> (proportion) * (r.endAngleRadians - r.startAngleRadians);
    }

    // Screen y grows downwards, so with the angle taken clockwise from up the point is (50 + r sin
    // a, 50 - r cos a), cut to whole pixels.
    juce::Colour onArc (const juce::Image& image, double proportion) const
    {
        const auto a = angleOf (proportion);
        return pixelAt (image, static_cast<int> (50.0f + arcRadius * std::sin (a)), static_cast<int> (50.0f - arcRadius * std::cos (a)));
    }

    juce::Colour onBody (const juce::Image& image, float radius, double proportion) const
    {
        const auto a = angleOf (proportion);
        return pixelAt (image, static_cast<int> (50.0f + radius * std::sin (a)), static_cast<int> (50.0f - radius * std::cos (a)));
    }

    int countNear (const juce::Image& image, juce::Colour colour, int tolerance = 3) const
    {
        return countPixelsNear (image, image.getBounds(), colour, tolerance);
    }

    testing_helpers::ThemeGuard guard;
    ui::PanelLookAndFeel laf;
    juce::Component parent;
    ui::Knob knob;
};

// When the range has zero strictly inside it, the arc runs from zero's position at 0.5 to the
// value. On -1..1, a value of 0.5 fills 0.5 to 0.75. When zero is at an end or outside, the arc
// starts at the minimum. On -1..0, a value of -0.5 fills 0 to 0.5.
TEST_F (DrawnKnob, TheValueArcStartsAtZeroOnlyWhenTheRangeCrossesIt)
{
    const auto accent = ui::palette().accent;
    const auto track = ui::palette().screen;

    struct Case { double min, max, value; double arcFrom, arcTo; };
    const Case cases[] = {
        { -1, 1, 0.5, 0.5, 0.75 },
        { -1, 1, -0.5, 0.25, 0.5 },
        { 0, 1, 0.5, 0.0, 0.5 },
        { -1, 0, -0.5, 0.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + ".." + juce::String (c.max) + " at " + juce::String (c.value));
        knob.setRange (c.min, c.max);
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = paintToImage (knob);

        for (int i = 0; i < 10; ++i)
        {
            // Samples run 0.02, 0.12, ... 0.92, so none lands on an arc end at 0.25, 0.5 or 0.75.
            const auto q = 0.02 + 0.1 * i; // clear of the arc ends
            const auto inArc = q > c.arcFrom && q < c.arcTo;
            EXPECT_TRUE (coloursNear (onArc (image, q), inArc ? accent : track, 3)) << q << " " << onArc (image, q).toString();
        }
    }
}

TEST_F (DrawnKnob, AValueWithinAHundredthOfARadianOfTheOriginDrawsNoArc)
{
    knob.setRange (-1.0, 1.0);
    const auto span = static_cast<double> (angleOf (1.0) - angleOf (0.0));
    // Turns an angle from the middle into a value on -1..1. The proportion is 0.5 + radians /
    // span, and the value is twice that minus 1.
    const auto valueAt = [&] (double radians) { return 2.0 * (0.5 + radians / span) - 1.0; };

    // 0.009 rad from the origin draws no accent pixel even at tolerance 40, while 0.05 rad draws
    // some.
    knob.setValue (valueAt (0.009), juce::dontSendNotification);
    EXPECT_EQ (countNear (paintToImage (knob), ui::palette().accent, 40), 0);

    knob.setValue (valueAt (0.05), juce::dontSendNotification);
    EXPECT_GT (countNear (paintToImage (knob), ui::palette().accent, 40), 0);
}

TEST_F (DrawnKnob, ModulationShowsABandAndADotAtTheValue)
{
    knob.setRange (0.0, 1.0);
    knob.setValue (0.2, juce::dontSendNotification);
    // The dot lands at the reading's first field (0.6), and the band covers 0.5 to 0.8. The band
    // shows the indicator colour at alpha 128 over the screen colour, and past 0.8 the track is
    // plain.
    knob.tracker.update (ui::ModulationTracker::Reading { 0.6f, 0.5f, 0.8f }, false);
    const auto& p = ui::palette();
    const auto image = paintToImage (knob);

    EXPECT_TRUE (coloursNear (onArc (image, 0.7), p.screen.overlaidWith (p.knobIndicator.withAlpha (static_cast<juce::uint8> (128))), 3));
    EXPECT_TRUE (coloursNear (onArc (image, 0.6), p.knobIndicator, 3));
    EXPECT_TRUE (coloursNear (onArc (image, 0.9), p.screen, 3));

    // A band of 0.002 or less: the dot stays, the band goes.
    knob.tracker.update (ui::ModulationTracker::Reading { 0.6f, 0.599f, 0.601f }, true);
    const auto narrow = paintToImage (knob);
    EXPECT_TRUE (coloursNear (onArc (narrow, 0.6), p.knobIndicator, 3));
    EXPECT_TRUE (coloursNear (onArc (narrow, 0.66), p.screen, 3));
}

// Disabling the parent turns the value arc back into screen colour and removes the band and dot,
// in every theme.
TEST_F (DrawnKnob, ADisabledKnobShowsNoValueArcAndNoModulation)
{
    for (auto t : { ThemeName::night, ThemeName::panel, ThemeName::vintage })
    {
        SCOPED_TRACE (ui::nameOf (t));
        theme (t);
        const auto& p = ui::palette();
        knob.setRange (0.0, 1.0);
        knob.setValue (0.8, juce::dontSendNotification);
        knob.tracker.update (ui::ModulationTracker::Reading { 0.3f, 0.2f, 0.4f }, true);

        parent.setEnabled (true);
        const auto enabled = paintToImage (knob);
        EXPECT_TRUE (coloursNear (onArc (enabled, 0.6), knob.findColour (juce::Slider::rotarySliderFillColourId), 3));
        EXPECT_GT (countNear (enabled, p.knobIndicator), 0);

        parent.setEnabled (false);
        const auto disabled = paintToImage (knob);
        EXPECT_TRUE (coloursNear (onArc (disabled, 0.6), p.screen, 3));
        EXPECT_EQ (countNear (disabled, p.knobIndicator, 24), 0);
    }
}

TEST_F (DrawnKnob, ReadingsThatAreNotNumbersDrawNoModulation)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    knob.setRange (0.0, 1.0);
    knob.setValue (0.2, juce::dontSendNotification);

    // A NaN value draws neither band nor dot.
    knob.tracker.update (ui::ModulationTracker::Reading { nan, 0.1f, 0.9f }, true);
    EXPECT_EQ (countNear (paintToImage (knob), ui::palette().knobIndicator, 24), 0);

    // A number for the value with a band that is not: the dot alone.
    knob.tracker.update (ui::ModulationTracker::Reading { 0.6f, -inf, nan }, true);
    const auto image = paintToImage (knob);
    EXPECT_TRUE (coloursNear (onArc (image, 0.6), ui::palette().knobIndicator, 3));
    EXPECT_TRUE (coloursNear (onArc (image, 0.8), ui::palette().screen, 3));
}

TEST_F (DrawnKnob, VintageCapsAreRedForARedTintAndSilverOtherwise)
{
    // vintageKnob is a global flag, so its value is kept and restored after the test.
    const auto savedFlag = ui::vintageKnob;
    ui::vintageKnob = true;
    theme (ThemeName::vintage);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification); // pointing up

    // The first tint gives a white pointer on a strongly saturated red face. The hue is checked
    // near both 0 and 1 because red wraps around hue 0.
    ui::setSkirtColour (knob, juce::Colour (0xFFC8281C));
    const auto red = paintToImage (knob);
    EXPECT_TRUE (coloursNear (onBody (red, 0.5f * body, 0.5), juce::Colours::white, 8)) << onBody (red, 0.5f * body, 0.5).toString();
    const auto redFace = onBody (red, 0.75f * body, 0.0); // lower left, off the pointer
    EXPECT_GT (redFace.getSaturation(), 0.5f) << redFace.toString();
    EXPECT_TRUE (redFace.getHue() < 0.04f || redFace.getHue() > 0.96f) << redFace.toString();

    // The second tint gives an unsaturated face with a dark pointer. Only the centre takes the
    // tint, matching its hue within 0.03.
    ui::setSkirtColour (knob, juce::Colour (0xFFC87C1C));
    const auto silver = paintToImage (knob);
    EXPECT_LT (onBody (silver, 0.75f * body, 0.0).getSaturation(), 0.15f);
    EXPECT_LT (onBody (silver, 0.5f * body, 0.5).getBrightness(), 0.35f); // the dark pointer
    const auto middle = onBody (silver, 0.4f * body, 0.0);
    EXPECT_GT (middle.getSaturation(), 0.3f) << middle.toString(); // the orange centre
    EXPECT_NEAR (middle.getHue(), juce::Colour (0xFFC87C1C).getHue(), 0.03f) << middle.toString();

    ui::vintageKnob = savedFlag;
}

// Check by eye: knobs plain, bipolar, modulated, tinted and disabled in each theme.
TEST_F (DrawnKnob, DISABLED_Pictures)
{
    const auto savedFlag = ui::vintageKnob;
    for (auto [t, chickenHead] : { std::pair { ThemeName::night, false }, { ThemeName::panel, false },
                                   { ThemeName::vintage, false }, { ThemeName::vintage, true } })
    {
        ui::vintageKnob = chickenHead;
        theme (t);
        juce::Array<juce::Image> row;
        const auto draw = [&] (double min, double max, double value, std::optional<ui::ModulationTracker::Reading> reading,
                               std::optional<juce::Colour> tint, bool enabled)
        {
            knob.setRange (min, max);
            knob.setValue (value, juce::dontSendNotification);
            knob.tracker.update (reading, true);
            // Removes the tint each time, so a tint from the previous drawing never carries over.
            knob.getProperties().remove (ui::skirtColourProperty);
            if (tint)
                ui::setSkirtColour (knob, *tint);
            parent.setEnabled (enabled);
            row.add (paintToImage (knob));
        };
        draw (0, 1, 0.3, std::nullopt, std::nullopt, true);
        draw (-1, 1, -0.4, std::nullopt, std::nullopt, true);
        draw (0, 1, 0.5, ui::ModulationTracker::Reading { 0.65f, 0.5f, 0.85f }, std::nullopt, true);
        draw (0, 1, 0.7, std::nullopt, juce::Colour (0xFFC8281C), true);
        draw (0, 1, 0.7, std::nullopt, juce::Colour (0xFFC87C1C), true);
        draw (0, 1, 0.6, ui::ModulationTracker::Reading { 0.3f, 0.2f, 0.4f }, std::nullopt, false);
        // Re-enables the parent, so the next theme's drawings start enabled.
        parent.setEnabled (true);

        testing_helpers::writePng (testing_helpers::besideEachOther (row, 8, ui::palette().background),
                                   "knobs-" + ui::nameOf (t) + (chickenHead ? "-chickenhead" : ""));
    }
    ui::vintageKnob = savedFlag;
}
}
