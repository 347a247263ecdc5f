/*
 * Tests a perform page built over a small parameter set: joystick axes, four macros and a morph
 * knob. The page is given either a display component or none, and with none a built-in scope takes
 * the display's place. The Rig hands the display to the page while keeping a raw pointer to check
 * where it lands, and can install a tempo painter that records the area it is handed. Tests cover
 * bindings, skirt colours, the three-panel layout at several sizes, non-negative sizes on tiny
 * pages, and what each theme paints for frames, headings and the tempo strip.
 */
#include "ui/pages/PerformPage.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/PanelLookAndFeel.h"

#include "helpers/TestProcessor.h"
#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::pixelAt;
using testing_helpers::ThemeScope;
using ui::PerformPage;

// The ids the page attaches to: joystick axes on -1 to 1, macros and morph on 0 to 1, all with a
// default of 0.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> performParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    for (const char* id : { "joyX", "joyY" })
        list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                     juce::NormalisableRange<float> (-1.0f, 1.0f), 0.0f));
    for (const char* id : { "macro1", "macro2", "macro3", "macro4", "morph" })
        list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                     juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    return list;
}

// The tests read the parameter id, tooltip and knob-panel heading from these fields.
const ui::PerformFifthKnob morphKnob { "morph", "Morph", "Morph between pin sets A and B", "MACROS & MORPH" };

// A page over the perform parameters with a plain component as its display,
// or none.
struct Rig
{
    explicit Rig (bool withDisplay = true)
    {
        // The raw pointer is taken before ownership moves to the page, so tests can later find the
        // display among the page's children.
        auto shown = withDisplay ? std::make_unique<juce::Component>() : nullptr;
        display = shown.get();
        page = std::make_unique<PerformPage> (processor.tree, std::move (shown), "WAVETABLE", morphKnob);
    }

    void withPainter()
    {
        page->tempoPainter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
        {
            // Records the area and fills it magenta, so tests can see both where the painter draws
            // and that it draws last.
            painted = area;
            g.setColour (juce::Colours::magenta);
            g.fillRect (area);
        };
    }

    // Keeps one DefaultLookAndFeel alive for the Rig's life.
    juce::SharedResourcePointer<ui::DefaultLookAndFeel> looks;
    testing_helpers::TestProcessor processor { performParameters() };
    juce::Component* display = nullptr;
    // Declared after processor, so it is destroyed first, while the tree its attachments use still
    // exists.
    std::unique_ptr<PerformPage> page;
    juce::Rectangle<int> painted;
};

juce::Rectangle<int> rect (int x, int y, int w, int h)
{
    return { x, y, w, h };
}

TEST (PerformPage, BuildsItsControlsOverTheirParameters)
{
    ThemeScope theme;
    Rig rig;
    auto& page = *rig.page;

    EXPECT_EQ (page.display.get(), rig.display);
    EXPECT_EQ (rig.display->getParentComponent(), &page);
    EXPECT_TRUE (rig.display->isVisible());
    EXPECT_EQ (page.scope.getParentComponent(), nullptr) << "the scope is only a fallback";
    EXPECT_FALSE (page.scope.isTimerRunning());
    EXPECT_EQ (page.displayTitle, "WAVETABLE");
    EXPECT_EQ (page.knobHeading, "MACROS & MORPH");
    EXPECT_EQ (page.joystick.getParentComponent(), &page);

    for (int i = 0; i < 4; ++i)
    {
        auto& knob = *page.macros[static_cast<size_t> (i)];
        const auto n = juce::String (i + 1);
        EXPECT_EQ (knob.paramId, "macro" + n);
        EXPECT_NE (knob.attachment, nullptr) << n;
        EXPECT_EQ (knob.captionLabel.getText(), "MACRO " + n);
        EXPECT_EQ (knob.knob.getTooltip(), "Macro " + n + ": patch it on the matrix (Macro rows) to any destinations");
        EXPECT_TRUE (knob.isVisible());
    }
    EXPECT_EQ (page.fifthKnob.paramId, "morph");
    EXPECT_NE (page.fifthKnob.attachment, nullptr);
    EXPECT_EQ (page.fifthKnob.knob.getTooltip(), "Morph between pin sets A and B");

    // The knobs move their parameters.
    page.macros[2]->knob.setValue (0.75, juce::sendNotificationSync);
    // Synchronous notification pushes each value through the attachment at once; with 0 to 1
    // ranges the raw value equals the knob value.
    page.fifthKnob.knob.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.processor.tree.getRawParameterValue ("macro3")->load(), 0.75f);
    EXPECT_FLOAT_EQ (rig.processor.tree.getRawParameterValue ("morph")->load(), 0.25f);
}

TEST (PerformPage, SkirtsAreDarkenedPinkAndOrange)
{
    ThemeScope theme (ui::ThemeName::night);
    Rig rig;
    for (auto& knob : rig.page->macros)
        EXPECT_EQ (ui::skirtColourOf (knob->knob), juce::Colour (0xffa55a69));
    EXPECT_EQ (ui::skirtColourOf (rig.page->fifthKnob.knob), juce::Colour (0xff9f702a));
}

TEST (PerformPage, LaysOutTheThreePanels)
{
    struct Case
    {
        const char* name;
        int w, h;
        bool painter;
        juce::Rectangle<int> knobPanel, joystickPanel, displayPanel, display, strip, joystick;
        int knobY, knobW, knobH;
        std::array<int, 5> knobX;
        int fifthW; // the fifth knob takes what the macros leave
    };
    // Full size: a 220 px knob panel at the bottom with a 12 px gap above leaves a 646 px upper
    // row, and the joystick panel takes half the width, 12 px past the display panel. Panels are
    // inset 14 px under a 32 px heading, and the display stops 8 px above the 26 px strip. Knobs
    // are (1248 - 48 - 4 * 20) / 5 = 224 wide, in 244 px steps.
    const Case cases[] = {
        { "full size", 1248, 878, true, rect (0, 658, 1248, 220), rect (624, 0, 624, 646), rect (0, 0, 612, 646),
          rect (14, 32, 584, 566), rect (14, 606, 584, 26), rect (638, 32, 596, 600), 690, 224, 174,
          { 24, 268, 512, 756, 1000 }, 224 },
        { "no painter", 1248, 878, false, rect (0, 658, 1248, 220), rect (624, 0, 624, 646), rect (0, 0, 612, 646),
          rect (14, 32, 584, 600), {}, rect (638, 32, 596, 600), 690, 224, 174, { 24, 268, 512, 756, 1000 }, 224 },
        // Below 660 high the knob panel takes a third; the joystick panel
        // is no wider than the upper row is high.
        { "short", 1248, 600, true, rect (0, 400, 1248, 200), rect (860, 0, 388, 388), rect (0, 0, 848, 388),
          rect (14, 32, 820, 308), rect (14, 348, 820, 26), rect (874, 32, 360, 342), 432, 224, 154,
          { 24, 268, 512, 756, 1000 }, 224 },
        // A tall narrow page: the joystick panel is at most half the width.
        { "narrow", 400, 878, true, rect (0, 658, 400, 220), rect (200, 0, 200, 646), rect (0, 0, 188, 646),
          rect (14, 32, 160, 566), rect (14, 606, 160, 26), rect (214, 32, 172, 600), 690, 54, 174,
          { 24, 98, 172, 246, 320 }, 56 },
    };

    ThemeScope theme;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (c.painter)
            rig.withPainter();
        auto& page = *rig.page;
        page.setSize (c.w, c.h);
        // setSize calls resized only when the size changes, so it is called directly so that
        // layout runs in every case.
        page.resized();

        // Short case: 600 / 3 = 200 for the knob panel, an upper row of 388, and a joystick panel
        // as wide as that row is high, starting at 1248 - 388 = 860.
        EXPECT_EQ (page.knobPanel, c.knobPanel);
        EXPECT_EQ (page.joystickPanel, c.joystickPanel);
        EXPECT_EQ (page.displayPanel, c.displayPanel);
        EXPECT_EQ (rig.display->getBounds(), c.display);
        EXPECT_EQ (page.tempoStrip, c.strip);
        EXPECT_EQ (page.joystick.getBounds(), c.joystick);

        std::array<juce::Component*, 5> knobs { page.macros[0].get(), page.macros[1].get(), page.macros[2].get(),
                                                page.macros[3].get(), &page.fifthKnob };
        // Narrow case: (400 - 48 - 80) / 5 = 54.4 rounds down to 54, and the fifth knob takes what
        // is left: 272 - 4 * 54 = 56.
        for (size_t i = 0; i < knobs.size(); ++i)
            EXPECT_EQ (knobs[i]->getBounds(), rect (c.knobX[i], c.knobY, i < 4 ? c.knobW : c.fifthW, c.knobH)) << i;
    }
}

TEST (PerformPage, TinyPagesLayOutWithoutNegativeSizes)
{
    ThemeScope theme;
    // Sizes smaller than the margins and headings, each tried with a display and with the scope.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (10, 10), juce::Point<int> (60, 40),
                             juce::Point<int> (30, 300), juce::Point<int> (900, 50) })
    {
        for (const bool display : { true, false })
        {
            SCOPED_TRACE (size.toString() + (display ? " display" : " scope"));
            Rig rig (display);
            rig.withPainter();
            auto& page = *rig.page;
            page.setSize (size.x, size.y);
            page.resized();

            juce::Component& shown = display ? *rig.display : page.scope;
            std::vector<juce::Rectangle<int>> areas { page.knobPanel, page.joystickPanel, page.displayPanel, page.tempoStrip,
                                                      shown.getBounds(), page.joystick.getBounds(), page.fifthKnob.getBounds() };
            for (auto& knob : page.macros)
                areas.push_back (knob->getBounds());
            for (const auto& a : areas)
            {
                EXPECT_GE (a.getWidth(), 0) << a.toString();
                EXPECT_GE (a.getHeight(), 0) << a.toString();
            }
            // Painting at each size must also get through.
            testing_helpers::paintToImage (page);
        }
    }
}

TEST (PerformPage, WithoutADisplayTheScopeTakesItsPlace)
{
    ThemeScope theme;
    Rig rig (false);
    auto& page = *rig.page;
    page.setSize (1248, 878);

    EXPECT_EQ (page.display, nullptr);
    // With no painter there is no strip, so the scope gets the display's full 600 px height.
    EXPECT_EQ (page.scope.getBounds(), rect (14, 32, 584, 600));
    // The scope has its place but its timer is still expected to be stopped.
    EXPECT_FALSE (page.scope.isTimerRunning());
}

TEST (PerformPage, NightFramesHeadingsAndTempoStrip)
{
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel })
    {
        SCOPED_TRACE (ui::nameOf (theme));
        ThemeScope scope (theme);
        const auto& pal = ui::palette();
        Rig rig;
        rig.withPainter();
        rig.page->setSize (1248, 878);

        const auto image = testing_helpers::paintToImage (*rig.page);
        testing_helpers::writePng (image, "perform_page_" + ui::nameOf (theme));

        // Each heading's rule runs along the bottom of its box, 26 and 27
        // below the panel's top.
        EXPECT_EQ (pixelAt (image, 300, 27), pal.orange) << "WAVETABLE";
        EXPECT_EQ (pixelAt (image, 900, 27), pal.orange) << "JOYSTICK";
        EXPECT_EQ (pixelAt (image, 600, 658 + 27), pal.pink) << "MACROS & MORPH";

        // y 640 is below the strip but within the 646 px panel, so only the panel's surface fill
        // shows there.
        EXPECT_EQ (pixelAt (image, 300, 640), pal.surface) << "inside the display panel";
        EXPECT_EQ (pixelAt (image, 618, 300).getAlpha(), 0) << "the gap between the upper panels is left unpainted";
        EXPECT_EQ (pixelAt (image, 300, 652).getAlpha(), 0) << "the gap above the knob panel";
        EXPECT_EQ (rig.painted, rect (14, 606, 584, 26));
        // (20, 620) lies inside the strip, so magenta there shows the painter ran after the panel
        // fills.
        EXPECT_EQ (pixelAt (image, 20, 620), juce::Colours::magenta) << "the painter draws last";
    }
}

TEST (PerformPage, VintageFramesAreRuledNotFilled)
{
    ThemeScope scope (ui::ThemeName::vintage);
    // ruledHeaders is set on the live palette inside the theme scope, before the page is built.
    ui::palette().ruledHeaders = true;
    const auto& pal = ui::palette();
    Rig rig;
    rig.page->setSize (1248, 878);

    const auto image = testing_helpers::paintToImage (*rig.page);
    testing_helpers::writePng (image, "perform_page_vintage_ruled");

    // Without a surface fill, the inside of the display panel stays transparent.
    EXPECT_EQ (pixelAt (image, 300, 640).getAlpha(), 0) << "no surface fill";
    EXPECT_EQ (pixelAt (image, 300, 27).getAlpha() > 0, true) << "the name's rule";
    EXPECT_NE (pixelAt (image, 300, 27), pal.orange);
    EXPECT_GT (pixelAt (image, 300, 645).getAlpha(), 0) << "the frame's bottom edge";
    // This Rig never calls withPainter.
    EXPECT_EQ (rig.page->tempoStrip, juce::Rectangle<int>()) << "no painter, no strip";
}
} // namespace
