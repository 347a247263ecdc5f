/*
 * Tests the panel look-and-feel's drawing of ordinary controls: how disabled text is dimmed,
 * LCD-style editors and scroll bars, menu section headings, combo box labels and fonts, tooltip
 * placement, the corner resizer, button fonts and backgrounds, and the vintage key caps. Each test
 * picks a theme through the fixture's theme(), which switches the global theme and then reapplies
 * the palette to the look-and-feel. It then draws either through record(), which keeps the fills,
 * glyph colours and fonts used, or through paintToImage, and checks those or sampled pixels. Tests
 * write palette fields such as greyedAlpha directly. A test that changes the global
 * familyMenuHeadingsEverywhere flag saves it first and sets it back at the end.
 */
#include "ui/DrawingHelpers.h"
#include "ui/LookAndFeelLighting.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/PanelLookAndFeel.h"
#include "ui/Theme.h"

#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::coloursNear;
using testing_helpers::paintToImage;
using testing_helpers::pixelAt;
using testing_helpers::RecordingContext;
using ui::ThemeName;

struct Controls : ::testing::Test
{
    // Switches the global theme, then pushes its palette into the look-and-feel. The order
    // matters: applyPalette reads the palette that is current, so calling it first would leave the
    // previous theme's colours in place.
    void theme (ThemeName t)
    {
        ui::setTheme (t);
        laf.applyPalette();
    }

    // Draws with a context that notes the fills and text colours used.
    template <typename Draw>
    std::unique_ptr<RecordingContext> record (int w, int h, Draw draw)
    {
        // A fresh image is made on every call and cleared to transparent, so pixelAt (image, ...)
        // after a record() call always sees only that call's drawing.
        image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        auto context = std::make_unique<RecordingContext> (image);
        {
            // The Graphics lives in its own scope, so it is destroyed before the context is handed
            // back. The caller inspects the context after all drawing has finished.
            juce::Graphics g (*context);
            draw (g);
        }
        return context;
    }

    // Declared before laf, so it is constructed first and destroyed last, around the
    // look-and-feel's whole life.
    testing_helpers::ThemeGuard guard;
    ui::PanelLookAndFeel laf;
    juce::Image image;
};

// disabledShare is asked about the child, but the enabled state and alpha are set on the parent.
// An enabled child gets 1. A disabled child whose parent already has an alpha below 1 also gets 1,
// so it is not dimmed twice. Otherwise it gets the palette's greyedAlpha when that is above zero,
// and the 0.4 passed in when it is zero or negative.
TEST_F (Controls, DisabledShareDimsOnlyWhatIsNotDimmedAlready)
{
    theme (ThemeName::night);
    juce::Component parent, child;
    parent.addChildComponent (child);

    struct Case { bool enabled; float parentAlpha, greyedAlpha, expected; };
    const Case cases[] = {
        { true, 1.0f, 0.5f, 1.0f },
        { false, 1.0f, 0.0f, 0.4f },   // no palette share: the fallback
        { false, 1.0f, -1.0f, 0.4f },
        { false, 0.5f, 0.5f, 1.0f },   // greyed: the alpha already dims it
        { false, 1.0f, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        // The palette is shared global state, so each case overwrites greyedAlpha before it asks.
        ui::palette().greyedAlpha = c.greyedAlpha;
        parent.setEnabled (c.enabled);
        parent.setAlpha (c.parentAlpha);
        EXPECT_EQ (ui::PanelLookAndFeel::disabledShare (child, 0.4f), c.expected)
            << c.enabled << " " << c.parentAlpha << " " << c.greyedAlpha;
    }
}

// The text alpha follows the same rules as disabledShare, with one difference. With no palette
// share, a label under a plain parent drops to 0.5, while a slider's value box drops to 0.4. A
// greyed parent, whose alpha is already 0.5, keeps its text at full alpha.
TEST_F (Controls, LabelTextOfDisabledControlsIsDimmedOnce)
{
    theme (ThemeName::night);
    juce::Component plainParent;
    juce::Slider sliderParent;

    struct Case { const char* what; bool inSlider; float greyedAlpha, parentAlpha; bool enabled; float textAlpha; };
    const Case cases[] = {
        { "enabled", false, 0.5f, 1.0f, true, 1.0f },
        { "greyed", false, 0.5f, 0.5f, false, 1.0f },
        { "disabled, not greyed", false, 0.5f, 1.0f, false, 0.5f },
        { "disabled, no palette share", false, 0.0f, 1.0f, false, 0.5f },
        { "value box, disabled", true, 0.0f, 1.0f, false, 0.4f },
        { "value box, enabled", true, 0.0f, 1.0f, true, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cast gives both branches of the conditional the same type. Without it the Slider and
        // Component operands would not form one lvalue reference.
        juce::Component& parent = c.inSlider ? static_cast<juce::Component&> (sliderParent) : plainParent;
        juce::Label label ({}, "1.25 kHz");
        label.setBounds (0, 0, 80, 16);
        // A new label is made each case and removed again at the end, so the next case can put it
        // under the other parent.
        parent.addAndMakeVisible (label);
        ui::palette().greyedAlpha = c.greyedAlpha;
        parent.setAlpha (c.parentAlpha);
        parent.setEnabled (c.enabled);

        // Every glyph must carry the expected alpha. The ASSERT before the loop stops an empty
        // recording from passing without any check.
        const auto context = record (80, 16, [&] (juce::Graphics& g) { laf.drawLabel (g, label); });
        ASSERT_FALSE (context->glyphColours.empty());
        for (const auto& colour : context->glyphColours)
            EXPECT_NEAR (colour.getFloatAlpha(), c.textAlpha, 0.01f);
        parent.removeChildComponent (&label);
    }
}

// With lcdEditors set, the scroll bar draws only its thumb: lcdText when hovered, screenTextDim
// when not, and no track. Text editors get an lcd background and no outline fills.
TEST_F (Controls, LcdEditorsAndScrollBars)
{
    theme (ThemeName::vintage);
    auto& p = ui::palette();
    juce::TextEditor editor;
    juce::ScrollBar bar (true);

    p.lcdEditors = true;
    // Each pair is a hover state and the thumb colour expected for it.
    for (const auto& [over, colour] : { std::pair { true, p.lcdText }, std::pair { false, p.screenTextDim } })
    {
        // The structured binding is copied into hovered for the lambda, since structured bindings
        // could not be captured before C++20. The thumb starts at 20 and is 30 long.
        const auto context = record (12, 100, [&, hovered = over] (juce::Graphics& g) { laf.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 30, hovered, false); });
        EXPECT_TRUE (context->filledWith (colour, 0));
        // (6, 35) is inside the thumb. (6, 10) is above the thumb start, where a track would be.
        // (1, 35) is beside the thumb horizontally.
        EXPECT_EQ (pixelAt (image, 6, 35), colour);  // the thumb (2, 21, 8, 28)
        EXPECT_EQ (pixelAt (image, 6, 10), juce::Colours::transparentBlack); // no track
        EXPECT_EQ (pixelAt (image, 1, 35), juce::Colours::transparentBlack);
    }

    const auto outline = record (60, 24, [&] (juce::Graphics& g) { laf.drawTextEditorOutline (g, 60, 24, editor); });
    EXPECT_TRUE (outline->fills.empty());
    record (60, 24, [&] (juce::Graphics& g) { laf.fillTextEditorBackground (g, 60, 24, editor); });
    EXPECT_TRUE (coloursNear (pixelAt (image, 30, 12), p.lcd, 3));

    // Turning the flag off must change the hovered thumb away from the LCD text colour.
    p.lcdEditors = false;
    const auto plain = record (12, 100, [&] (juce::Graphics& g) { laf.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 30, true, false); });
    EXPECT_FALSE (plain->filledWith (p.lcdText, 0));
}

// The kit style shows as a 13 px heading font plus a rule filled with the heading colour at alpha
// 115. Vintage uses it when screenGlow is above zero or menuHeadings is set. Night uses it only
// with the global everywhere flag. The glyph colour is palette entry 8 on vintage and 5 on night,
// whichever style is used.
TEST_F (Controls, MenuHeadingsTakeTheKitStyleWhereAsked)
{
    // familyMenuHeadingsEverywhere is a global reference, so the test keeps its value to restore
    // after the loop.
    const auto saved = ui::familyMenuHeadingsEverywhere();
    struct Case { const char* what; ThemeName theme; float glow; bool menuHeadings, everywhere; bool kit; int colour; };
    const Case cases[] = {
        { "vintage with glow", ThemeName::vintage, 0.55f, false, false, true, 8 },
        { "vintage, headings asked", ThemeName::vintage, 0.0f, true, false, true, 8 },
        { "vintage, plain", ThemeName::vintage, 0.0f, false, false, false, 8 },
        { "night", ThemeName::night, 0.0f, false, false, false, 5 },
        { "night, everywhere", ThemeName::night, 0.0f, false, true, true, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        theme (c.theme);
        ui::palette().screenGlow = c.glow;
        ui::palette().menuHeadings = c.menuHeadings;
        ui::familyMenuHeadingsEverywhere() = c.everywhere;
        const auto colour = ui::palette().colour (c.colour);

        const auto context = record (200, 24, [&] (juce::Graphics& g) { laf.drawPopupMenuSectionHeader (g, { 0, 0, 200, 24 }, "Vocal"); });
        ASSERT_FALSE (context->glyphFonts.empty());
        EXPECT_EQ (context->glyphFonts.front().getHeight() == 13.0f, c.kit);
        EXPECT_EQ (context->glyphColours.front(), colour);
        EXPECT_EQ (context->filledWith (colour.withAlpha (static_cast<juce::uint8> (115)), 0), c.kit); // the rule
    }
    ui::familyMenuHeadingsEverywhere() = saved;
}

// A combo box's label drawn with short names shows exactly what a box
// without them shows for the short text.
TEST_F (Controls, ComboLabelsShowTheShortNamePairedWithTheirText)
{
    // The list alternates a long name and its short form: "State Variable" pairs with "SVF".
    const juce::StringArray pairs { "Ladder LP", "LP", "State Variable", "SVF" };
    // Builds a one-item combo box with the given selected text. It can attach the name pairs as a
    // var array under shortNamesProperty, then paints it.
    const auto draw = [&] (const juce::String& text, bool withPairs)
    {
        juce::ComboBox box;
        box.setLookAndFeel (&laf);
        box.addItem (text, 1);
        box.setSelectedId (1, juce::dontSendNotification);
        if (withPairs)
        {
            juce::Array<juce::var> list;
            for (const auto& s : pairs)
                list.add (s);
            box.getProperties().set (ui::shortNamesProperty, list);
        }
        box.setBounds (0, 0, 90, 22);
        auto drawn = paintToImage (box);
        // Detaches the look-and-feel before the box is destroyed at the end of the lambda.
        box.setLookAndFeel (nullptr);
        return drawn;
    };
    // Compares every pixel. It assumes both images have the same size, which holds because every
    // box is 90 by 22.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    for (auto t : { ThemeName::night, ThemeName::vintage })
    {
        SCOPED_TRACE (ui::nameOf (t));
        theme (t);
        // A long name with a pair draws pixel for pixel like its short name with no pairs. The
        // next check shows the pair really changes the drawing, and the last shows that text with
        // no pair is left as it is.
        EXPECT_TRUE (same (draw ("State Variable", true), draw ("SVF", false)));
        EXPECT_FALSE (same (draw ("State Variable", true), draw ("State Variable", false)));
        EXPECT_TRUE (same (draw ("Comb", true), draw ("Comb", false))); // no pair: the full text
    }
}

// Below 60 px wide the box uses a smaller font, a label starting at x 0 with width minus 12 (59
// gives 47), a 3 px left border and a 0.7 minimum scale. From 60 up it uses 14.5 px text, a label
// at x 2 with width minus 16 (60 gives 44, 120 gives 104), 5 px side borders and 0.75. Vintage
// stays SemiBold and night Medium at every width.
TEST_F (Controls, ComboBoxesNarrowerThan60UseSmallerTextAndBorders)
{
    struct Case { ThemeName theme; int width; float fontHeight; bool bold; juce::Rectangle<int> label; juce::BorderSize<int> border; float minScale; };
    const Case cases[] = {
        { ThemeName::night, 59, 12.5f, false, { 0, 1, 47, 20 }, { 1, 3, 1, 1 }, 0.7f },
        { ThemeName::vintage, 59, 13.0f, true, { 0, 1, 47, 20 }, { 1, 3, 1, 1 }, 0.7f },
        { ThemeName::night, 60, 14.5f, false, { 2, 1, 44, 20 }, { 1, 5, 1, 5 }, 0.75f },
        { ThemeName::vintage, 120, 14.5f, true, { 2, 1, 104, 20 }, { 1, 5, 1, 5 }, 0.75f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (ui::nameOf (c.theme) + " " + juce::String (c.width));
        theme (c.theme);
        juce::ComboBox box;
        box.setSize (c.width, 22);
        const auto font = laf.getComboBoxFont (box);
        EXPECT_EQ (font.getHeight(), c.fontHeight);
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.bold ? "SemiBold" : "Medium");

        juce::Label label;
        laf.positionComboBoxText (box, label);
        EXPECT_EQ (label.getBounds(), c.label);
        EXPECT_EQ (label.getBorderSize(), c.border);
        EXPECT_EQ (label.getMinimumHorizontalScale(), c.minScale);
        EXPECT_EQ (label.getFont().getHeight(), c.fontHeight);
    }
}

// w and h are the text area, since each tooltip is 18 wider and 12 taller than its text. With the
// mouse at the upper left, the tip sits 24 right of and 6 below the pointer.
TEST_F (Controls, TooltipsOpenAwayFromTheCornerTheMouseIsIn)
{
    theme (ThemeName::night);
    const juce::Rectangle<int> screen (0, 0, 1000, 800);
    const juce::String text = "Drag to change; Shift for fine steps";

    const auto upperLeft = laf.getTooltipBounds (text, { 100, 100 }, screen);
    const auto w = upperLeft.getWidth() - 18, h = upperLeft.getHeight() - 12;
    ASSERT_GT (w, 0);
    ASSERT_GT (h, 0);
    EXPECT_EQ (upperLeft.getPosition(), juce::Point<int> (124, 106));

    // Near the lower right corner it flips to the other side, so its right edge is 800 - 12 and
    // its bottom edge is 700 - 6.
    const auto lowerRight = laf.getTooltipBounds (text, { 800, 700 }, screen);
    EXPECT_EQ (lowerRight, juce::Rectangle<int> (800 - w - 30, 700 - h - 18, w + 18, h + 12));

    const auto upperRight = laf.getTooltipBounds (text, { 800, 100 }, screen);
    // Near the upper right corner only the horizontal side flips. The vertical offset stays at +6.
    EXPECT_EQ (upperRight.getPosition(), juce::Point<int> (800 - w - 30, 106));

    // Kept on the screen.
    const auto atEdge = laf.getTooltipBounds (text, { 10, 790 }, { 0, 0, 1000, 40 });
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1000, 40).contains (atEdge));

    // Long tips wrap at 320.
    const auto longTip = laf.getTooltipBounds (juce::String::repeatedString ("word ", 80), { 100, 100 }, screen);
    EXPECT_LE (longTip.getWidth(), 320 + 18);
    EXPECT_GT (longTip.getHeight(), upperLeft.getHeight());
}

// Hovering or dragging draws the highlight at alpha 0.34 and the shadow at 0.72. Idle multiplies
// both by 0.8, giving 0.272 and 0.576.
TEST_F (Controls, TheCornerResizerBrightensWhileHovered)
{
    theme (ThemeName::night);
    const auto& p = ui::palette();
    struct Case { bool over, dragging; float m; };
    for (const auto& c : { Case { true, false, 1.0f }, Case { false, true, 1.0f }, Case { false, false, 0.8f } })
    {
        const auto context = record (30, 30, [&] (juce::Graphics& g) { laf.drawCornerResizer (g, 30, 30, c.over, c.dragging); });
        EXPECT_TRUE (context->filledWith (p.highlight.withAlpha (0.34f * c.m)));
        EXPECT_TRUE (context->filledWith (p.shadow.withAlpha (0.72f * c.m)));
        // Guards against the fills being recorded but nothing reaching the image.
        EXPECT_GT (testing_helpers::countPixels (image, image.getBounds(), [] (juce::Colour px) { return px.getAlpha() > 0; }), 0);
    }
}

// At 20 px high, vintage gives 13 and night gives 12. At 30 px, vintage and panel both give 15.
// The face is always SemiBold.
TEST_F (Controls, TextButtonFontsFollowTheHeight)
{
    juce::TextButton button;
    struct Case { ThemeName theme; int height; float size; };
    for (const auto& c : { Case { ThemeName::vintage, 20, 13.0f }, Case { ThemeName::night, 20, 12.0f },
                           Case { ThemeName::vintage, 30, 15.0f }, Case { ThemeName::panel, 30, 15.0f } })
    {
        theme (c.theme);
        const auto font = laf.getTextButtonFont (button, c.height);
        EXPECT_FLOAT_EQ (font.getHeight(), c.size) << ui::nameOf (c.theme) << " " << c.height;
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), "SemiBold");
    }
}

// A panel button that is on draws a highlight at alpha 46, its colour darkened by 0.5 and a radial
// gradient. When off, it draws a highlight at alpha 15 and the outline colour, with no radial
// gradient.
TEST_F (Controls, PanelButtonsGlowWhenOn)
{
    theme (ThemeName::panel);
    const auto& p = ui::palette();
    juce::TextButton button ("ON");
    button.setSize (60, 24);
    const auto colour = p.blue;

    button.setToggleState (true, juce::dontSendNotification);
    auto context = record (60, 24, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, colour, false, false); });
    EXPECT_TRUE (context->filledWith (p.highlight.withAlpha (static_cast<juce::uint8> (46)), 0));
    EXPECT_TRUE (context->filledWith (colour.darker (0.5f), 0));
    EXPECT_TRUE (std::any_of (context->fills.begin(), context->fills.end(), [] (const juce::FillType& f) { return f.isGradient() && f.gradient->isRadial; }));

    button.setToggleState (false, juce::dontSendNotification);
    context = record (60, 24, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, colour, false, false); });
    EXPECT_TRUE (context->filledWith (p.highlight.withAlpha (static_cast<juce::uint8> (15)), 0));
    EXPECT_TRUE (context->filledWith (p.outline, 0));
    EXPECT_FALSE (std::any_of (context->fills.begin(), context->fills.end(), [] (const juce::FillType& f) { return f.isGradient() && f.gradient->isRadial; }));
}

// Vintage key caps, 80 by 26: the lamp sits at (4, 4) with side 6.
struct KeyCaps : Controls
{
    // The key has a parent so that parent state applies to it. The fixture's own look-and-feel
    // draws it in the vintage theme.
    KeyCaps()
    {
        theme (ThemeName::vintage);
        parent.setBounds (0, 0, 200, 100);
        parent.addAndMakeVisible (key);
        key.setBounds (0, 0, 80, 26);
        key.setLookAndFeel (&laf);
    }

    // Clears the look-and-feel pointer before the fixture's laf member is destroyed.
    ~KeyCaps() override { key.setLookAndFeel (nullptr); }

    juce::Colour lampPixel (const juce::Image& im) const { return pixelAt (im, 8, 8); } // lower right of the lamp, clear of its highlight

    juce::Component parent;
    juce::TextButton key { "Mono" };
};

// A plain key shows no lamp: the lamp pixel matches the cap colour. Once it is in a radio group
// and on, the lamp shows the test's on colour. It shows the green one only when the component ID
// is "liveKey". When off, it shows lampGreen at 0.35 brightness.
TEST_F (KeyCaps, OnlyToggleableKeysHaveALampAndItIsGreenOnlyForTheLiveKey)
{
    const auto& p = ui::palette();
    const auto plain = paintToImage (key);
    EXPECT_TRUE (coloursNear (lampPixel (plain), p.keyCap, 12)) << lampPixel (plain).toString();
    const auto layout = ui::PanelLookAndFeel::keyLayout (key, false);
    // The text spans the whole key less 4 px at each side and 1 px top and bottom: 80 - 8 = 72, 26
    // - 2 = 24.
    EXPECT_EQ (layout.text, juce::Rectangle<int> (4, 1, 72, 24)); // centred over the whole key

    key.setRadioGroupId (7);
    key.setToggleState (true, juce::dontSendNotification);
    const auto red = paintToImage (key);
    EXPECT_TRUE (coloursNear (lampPixel (red), juce::Colour (0xFFFF5238), 12)) << lampPixel (red).toString();

    key.setComponentID ("liveKey");
    const auto green = paintToImage (key);
    EXPECT_TRUE (coloursNear (lampPixel (green), juce::Colour (0xFF4FE07A), 12)) << lampPixel (green).toString();

    key.setToggleState (false, juce::dontSendNotification);
    const auto off = paintToImage (key);
    EXPECT_TRUE (coloursNear (lampPixel (off), p.lampGreen.withMultipliedBrightness (0.35f), 12)) << lampPixel (off).toString();
}

// An accent flag of false acts like no flag. Once the key is on, keyCapOn wins even though the
// accent flag is still true. toggleable follows setClickingTogglesState only, not the toggle
// state.
TEST_F (KeyCaps, CapColoursFollowStateAndAccent)
{
    const auto& p = ui::palette();
    EXPECT_EQ (ui::PanelLookAndFeel::keyLook (key).cap, p.keyCap);
    key.getProperties().set (ui::accentKeyProperty, false);
    EXPECT_EQ (ui::PanelLookAndFeel::keyLook (key).cap, p.keyCap);
    key.getProperties().set (ui::accentKeyProperty, true);
    EXPECT_EQ (ui::PanelLookAndFeel::keyLook (key).cap, p.accentKeyCap);
    key.setToggleState (true, juce::dontSendNotification);
    const auto look = ui::PanelLookAndFeel::keyLook (key);
    EXPECT_EQ (look.cap, p.keyCapOn);
    EXPECT_EQ (look.text, p.keyLegend);
    EXPECT_EQ (look.capLight, ui::brightenedBy (p.keyCapOn, 0.5f));
    EXPECT_FALSE (look.toggleable);
    key.setClickingTogglesState (true);
    EXPECT_TRUE (ui::PanelLookAndFeel::keyLook (key).toggleable);
}

// On a 40 px key the measured "LIVE" width lies between 14.5 and 32 (40 - 8). That is enough to
// reach the lamp's corner while still fitting. This gives the small 4.5 px lamp at (3, 3), the
// text from x 12 over 26 px (ending 2 px short of the edge) and no extra kerning.
TEST_F (KeyCaps, ANarrowKeyWhoseTextMeetsTheLampGetsTheSmallLamp)
{
    key.setButtonText ("Live");
    key.setBounds (0, 0, 40, 24);
    key.setRadioGroupId (1);
    const auto wide = ui::PanelLookAndFeel::keyLayout (key, false);
    const auto tw = wide.font.getStringWidthFloat ("LIVE");
    ASSERT_GT (tw, 14.5f); // the text reaches into the lamp's corner
    ASSERT_LE (tw, 32.0f); // and fits the key

    const auto layout = ui::PanelLookAndFeel::keyLayout (key, true);
    EXPECT_EQ (layout.lamp, juce::Rectangle<float> (3.0f, 3.0f, 4.5f, 4.5f));
    EXPECT_EQ (layout.text.getX(), 12);
    EXPECT_EQ (layout.text.getWidth(), 26);
    EXPECT_EQ (layout.font.getExtraKerningFactor(), 0.0f);

    // A wide key keeps its lamp and the centred text.
    key.setBounds (0, 0, 120, 24);
    // At 120 px the usual lamp comes back: 0.24 of the 24 px height gives 5.76 at (4, 4), with
    // text over 120 - 8 by 24 - 2.
    const auto roomy = ui::PanelLookAndFeel::keyLayout (key, true);
    EXPECT_EQ (roomy.lamp, juce::Rectangle<float> (4.0f, 4.0f, 0.24f * 24.0f, 0.24f * 24.0f));
    EXPECT_EQ (roomy.text, juce::Rectangle<int> (4, 1, 112, 22));
}

// A greyed key, already drawn at alpha 0.5, keeps full-alpha text. A disabled key at full alpha
// with no palette share gets text at 0.5.
TEST_F (KeyCaps, GreyedKeysKeepFullTextAndDisabledOnesHalveIt)
{
    struct Case { float greyedAlpha; float componentAlpha; float textAlpha; };
    for (const auto& c : { Case { 0.5f, 0.5f, 1.0f }, Case { 0.0f, 1.0f, 0.5f } })
    {
        ui::palette().greyedAlpha = c.greyedAlpha;
        key.setEnabled (false);
        key.setAlpha (c.componentAlpha);
        const auto context = record (80, 26, [&] (juce::Graphics& g) { laf.drawButtonText (g, key, false, false); });
        ASSERT_FALSE (context->glyphColours.empty());
        for (const auto& colour : context->glyphColours)
            EXPECT_NEAR (colour.getFloatAlpha(), c.textAlpha, 0.01f) << c.greyedAlpha;
    }
}

// Check by eye: a combo, a menu with headings, a tooltip and key caps per theme.
TEST_F (Controls, DISABLED_Pictures)
{
    const auto savedHeadings = ui::familyMenuHeadingsEverywhere();
    ui::familyMenuHeadingsEverywhere() = true;
    for (auto t : { ThemeName::night, ThemeName::panel, ThemeName::vintage })
    {
        theme (t);
        if (t == ThemeName::vintage)
            ui::palette().screenGlow = 0.55f;
        const auto& p = ui::palette();
        juce::Array<juce::Image> row;

        juce::ComboBox combo;
        combo.setLookAndFeel (&laf);
        combo.addItem ("State Variable", 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.setBounds (0, 0, 120, 24);
        row.add (paintToImage (combo));
        combo.setLookAndFeel (nullptr);

        row.add (paintToImage (180, 150, [&] (juce::Graphics& g)
        {
            laf.drawPopupMenuBackground (g, 180, 150);
            laf.drawPopupMenuSectionHeader (g, { 0, 4, 180, 24 }, "Classic shapes");
            g.setFont (laf.getPopupMenuFont());
            g.setColour (laf.findColour (juce::PopupMenu::textColourId));
            g.drawText ("Saw", 20, 30, 150, 22, juce::Justification::centredLeft);
            g.setColour (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
            g.fillRect (0, 52, 180, 22);
            g.setColour (laf.findColour (juce::PopupMenu::highlightedTextColourId));
            g.drawText ("Square", 20, 52, 150, 22, juce::Justification::centredLeft);
            laf.drawPopupMenuSectionHeader (g, { 0, 80, 180, 24 }, "Vocal");
            g.setColour (laf.findColour (juce::PopupMenu::textColourId));
            g.drawText ("Formant A", 20, 106, 150, 22, juce::Justification::centredLeft);
        }));

        const juce::String tip = "Drag to change the cutoff; hold Shift for fine steps, double-click for the default";
        const auto tipBounds = laf.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 1000, 1000 });
        row.add (paintToImage (tipBounds.getWidth(), tipBounds.getHeight(),
                               [&] (juce::Graphics& g) { laf.drawTooltip (g, tip, tipBounds.getWidth(), tipBounds.getHeight()); }));

        juce::Component keys;
        keys.setSize (4 * 86, 30);
        juce::TextButton off ("Mono"), on ("Poly"), accent ("Perform"), live ("Live");
        for (auto* k : { &off, &on, &accent, &live })
        {
            k->setLookAndFeel (&laf);
            k->setRadioGroupId (3);
            keys.addAndMakeVisible (k);
        }
        live.setRadioGroupId (4); // its own group, so both on keys stay lit
        on.setToggleState (true, juce::dontSendNotification);
        live.setToggleState (true, juce::dontSendNotification);
        live.setComponentID ("liveKey");
        accent.getProperties().set (ui::accentKeyProperty, true);
        // Taken out of the radio group after the loop joined it, so the accent key is shown as a
        // plain key.
        accent.setRadioGroupId (0);
        // Places the keys 86 px apart, each 80 wide, which leaves 6 px gaps inside the 4 * 86 px
        // parent.
        for (int i = 0; auto* k : { &off, &on, &accent, &live })
            k->setBounds (86 * i++, 2, 80, 26);
        row.add (paintToImage (keys));
        for (auto* k : { &off, &on, &accent, &live })
            k->setLookAndFeel (nullptr);

        testing_helpers::writePng (testing_helpers::besideEachOther (row, 10, p.background), "controls-" + ui::nameOf (t));
    }
    ui::familyMenuHeadingsEverywhere() = savedHeadings;
}
}
