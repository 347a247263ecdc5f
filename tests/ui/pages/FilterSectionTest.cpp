/*
 * Tests a filter panel built over the instrument's parameter tree. It checks the three-row layout,
 * how spare height and narrow widths are shared out, and that a filter's four knobs grey while its
 * type reads as Off. It also checks the 100 ms poll that drives that greying from construction,
 * the parameter bindings and skirt colours, and the one-pixel rule painted above the character
 * knobs. Tests that read greying either call timerCallback right after writing a type or run the
 * message loop so the timer fires.
 */
#include "ui/pages/FilterSection.h"

#include "ui/pages/PageRig.h"
#include "ui/LookAndFeelProperties.h"

#include <gtest/gtest.h>

using testing_helpers::InstrumentTree;
using ui::FilterSection;

namespace
{
// Owns the tree and the section over it; instrument is declared first because section's
// initialiser reads instrument.tree, and members are built in declaration order.
struct Rig
{
    InstrumentTree instrument;
    FilterSection section { instrument.tree };

    // At the default 404 by 218, a 100 px name column and four 76 px filter knobs fill the width
    // exactly, while five 60 px character knobs end at 400.
    explicit Rig (int w = 404, int h = 218)
    {
        section.setSize (w, h);
    }

    // Filter f's knobs in the left-to-right order the layout places them, which the layout test's
    // running x relies on.
    std::vector<ui::LabelledKnob*> filterKnobs (int f)
    {
        const auto i = (std::size_t) f;
        return { section.cutoffs[i].get(), section.resonances[i].get(), section.drives[i].get(), section.morphs[i].get() };
    }

    std::vector<ui::LabelledKnob*> rowKnobs()
    {
        return { section.balance.get(), section.characterDrive.get(), section.drift.get(), section.age.get(),
                 section.era.get() };
    }
};
} // namespace

TEST (FilterSection, LaysOutThreeRowsBesideTheirNamesAndMenus)
{
    Rig rig;
    auto& s = rig.section;

    // Each name is an 18 px strip across the 100 px name column at the top of its row; rows start
    // at 0, 72 and 144.
    EXPECT_EQ (s.filter1Label, juce::Rectangle<int> (0, 0, 100, 18));
    EXPECT_EQ (s.filter2Label, juce::Rectangle<int> (0, 72, 100, 18));
    EXPECT_EQ (s.routingLabel, juce::Rectangle<int> (0, 144, 100, 18));
    // The 96 px menus sit 24 px below their row's top, centred in the name column: (100 - 96) / 2
    // = 2.
    EXPECT_EQ (s.types[0]->getBounds(), juce::Rectangle<int> (2, 24, 96, 24));
    EXPECT_EQ (s.types[1]->getBounds(), juce::Rectangle<int> (2, 96, 96, 24));
    EXPECT_EQ (s.routing->getBounds(), juce::Rectangle<int> (2, 168, 96, 24));

    for (int f = 0; f < 2; ++f)
    {
        int x = 100;
        for (auto* knob : rig.filterKnobs (f))
        {
            // Filter f's knobs fill its 72 px row from x 100 in 76 px steps, ending at 100 + 4 *
            // 76 = 404.
            EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (x, 72 * f, 76, 72));
            x += 76;
        }
    }

    int x = 100;
    for (auto* knob : rig.rowKnobs())
    {
        // 218 / 3 rounds down to 72, and the 2 px left over go to the third row, making it 74
        // high.
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (x, 144, 60, 74));
        x += 60;
    }
}

TEST (FilterSection, RemainderHeightGoesToTheThirdRowAndNarrowMenusOverhangEvenly)
{
    {
        // 220 / 3 = 73 remainder 1: the first two rows are 73 high, and the third starts at 146
        // and takes 74.
        Rig rig (404, 220);
        EXPECT_EQ (rig.section.cutoffs[0]->getHeight(), 73);
        EXPECT_EQ (rig.section.cutoffs[1]->getBounds().getY(), 73);
        EXPECT_EQ (rig.section.cutoffs[1]->getHeight(), 73);
        EXPECT_EQ (rig.section.era->getBounds().getY(), 146);
        EXPECT_EQ (rig.section.era->getHeight(), 74);
    }
    {
        // At 80 px the name column is the whole width; the menus keep 96 px and overhang by (80 -
        // 96) / 2 = -8 on each side, leaving no room for the character knobs.
        Rig rig (80, 218);
        EXPECT_EQ (rig.section.types[0]->getBounds(), juce::Rectangle<int> (-8, 24, 96, 24));
        EXPECT_EQ (rig.section.routing->getBounds(), juce::Rectangle<int> (-8, 168, 96, 24));
        EXPECT_EQ (rig.section.filter1Label.getWidth(), 80);
        for (auto* knob : rig.rowKnobs())
            EXPECT_EQ (knob->getWidth(), 0);
    }
    {
        Rig rig (0, 0);
        for (auto* child : rig.section.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
    }
}

TEST (FilterSection, SwitchedOffFilterGreysItsKnobsOnly)
{
    struct Case
    {
        float f1type, f2type;
        bool f1greyed, f2greyed;
    };
    // Types are written raw, so values no choice would hold, such as 4.0 or 0.2, are possible;
    // only values below 0.5 read as switched off.
    const Case cases[] {
        { 0.49f, 1.0f, true, false },
        { 0.5f, 1.0f, false, false },   // exactly 0.5 counts as switched on
        { 0.0f, 0.0f, true, true },
        { 4.0f, 0.2f, false, true },
    };

    Rig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.f1type) + " " + juce::String (c.f2type));
        // setRaw bypasses the parameter, so nothing changes until the poll next runs;
        // timerCallback runs it now.
        rig.instrument.setRaw ("f1type", c.f1type);
        rig.instrument.setRaw ("f2type", c.f2type);
        rig.section.timerCallback();

        for (auto* knob : rig.filterKnobs (0))
            EXPECT_EQ (knob->isEnabled(), ! c.f1greyed) << knob->paramId;
        for (auto* knob : rig.filterKnobs (1))
            EXPECT_EQ (knob->isEnabled(), ! c.f2greyed) << knob->paramId;

        // The menus stay active so a filter can be switched back on; the
        // combining and character controls are never greyed.
        EXPECT_TRUE (rig.section.types[0]->isEnabled());
        EXPECT_TRUE (rig.section.types[1]->isEnabled());
        EXPECT_TRUE (rig.section.routing->isEnabled());
        for (auto* knob : rig.rowKnobs())
            EXPECT_TRUE (knob->isEnabled());
    }
}

TEST (FilterSection, PollsFromConstructionForItsWholeLife)
{
    InstrumentTree instrument;
    // The types are set before the section exists, so the greying checked below can only come from
    // a poll run during construction.
    instrument.set ("f2type", 0.0f);
    instrument.set ("f1type", 2.0f);
    FilterSection section (instrument.tree);

    // Greyed before it was ever shown, and polling although it is not.
    EXPECT_FALSE (section.cutoffs[1]->isEnabled());
    EXPECT_TRUE (section.cutoffs[0]->isEnabled());
    EXPECT_FALSE (section.isVisible());
    EXPECT_TRUE (section.isTimerRunning());
    EXPECT_EQ (section.getTimerInterval(), 100);

    // This change reaches the knobs only through the timer; 250 ms of message loop gives the 100
    // ms timer time to fire.
    instrument.set ("f2type", 3.0f);
    testing_helpers::runMessageLoopFor (250);
    EXPECT_TRUE (section.cutoffs[1]->isEnabled());
}

TEST (FilterSection, ControlsAreBoundWithTheirSkirtsAndChoices)
{
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    // Fails for any knob, menu or toggle among the section's descendants that has no attachment.
    testing_helpers::expectEveryControlBound (rig.section);

    for (int f = 0; f < 2; ++f)
        for (auto* knob : rig.filterKnobs (f))
            EXPECT_EQ (ui::skirtColourOf (knob->knob), juce::Colour (0xff4368b1)) << knob->paramId;
    for (auto* knob : { rig.section.balance.get(), rig.section.characterDrive.get(), rig.section.drift.get(),
                        rig.section.age.get() })
        EXPECT_EQ (ui::skirtColourOf (knob->knob), juce::Colour (0xff4368b1)) << knob->paramId;
    // Era alone among the character knobs wears a different skirt.
    EXPECT_EQ (ui::skirtColourOf (rig.section.era->knob), juce::Colour (0xff9f2e24));

    // Item 0 is Off, the choice a type value below 0.5 reads as in the greying test.
    const juce::StringArray types { "Off", "Ladder LP", "State Variable", "Comb", "Formant" };
    for (auto& menu : rig.section.types)
    {
        ASSERT_EQ (menu->getNumItems(), types.size());
        for (int i = 0; i < types.size(); ++i)
            EXPECT_EQ (menu->getItemText (i), types[i]);
    }
    EXPECT_EQ (rig.section.types[1]->attachment != nullptr, true);
    EXPECT_EQ (rig.section.morphs[1]->paramId, "f2morph");
    EXPECT_EQ (rig.section.characterDrive->paramId, "charDrive");
    EXPECT_TRUE (rig.section.morphs[0]->knob.getTooltip().startsWith ("Ladder: 24 -> 12 -> 6 dB/oct."));
}

TEST (FilterSection, PaintsTheRuleOverTheCharacterKnobs)
{
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    // Cleared to transparent, so any pixel that paint leaves alone keeps alpha 0.
    juce::Image image (juce::Image::ARGB, 404, 218, true);
    {
        juce::Graphics g (image);
        // Only the section's own paint runs; children are not drawn, so outline pixels can come
        // only from the rule.
        rig.section.paint (g);
    }
    const auto outline = ui::palette().outline;
    // The rule runs from characterDrive's left edge plus 6 (160 + 6 = 166) up to age's right edge
    // minus 6 (340 - 6 = 334, exclusive), one pixel high at y 145.
    EXPECT_TRUE (testing_helpers::coloursNear (testing_helpers::pixelAt (image, 166, 145), outline));
    EXPECT_TRUE (testing_helpers::coloursNear (testing_helpers::pixelAt (image, 333, 145), outline));
    EXPECT_FALSE (testing_helpers::coloursNear (testing_helpers::pixelAt (image, 165, 145), outline));
    EXPECT_FALSE (testing_helpers::coloursNear (testing_helpers::pixelAt (image, 334, 145), outline));
    EXPECT_FALSE (testing_helpers::coloursNear (testing_helpers::pixelAt (image, 200, 144), outline));
    EXPECT_FALSE (testing_helpers::coloursNear (testing_helpers::pixelAt (image, 200, 146), outline));
    // The row names are drawn inside their areas.
    EXPECT_GT (testing_helpers::countPixels (image, rig.section.routingLabel, [] (juce::Colour c) { return c.getAlpha() > 0; }), 20);
}

TEST (FilterSection, TheCharacterRuleTouchesNoControlInAnyTheme)
{
    // The rule runs between filter 2's value boxes and the character knobs'
    // captions; neither may reach its row or the rows beside it.
    testing_helpers::forEachTheme ([] (ui::ThemeName theme)
    {
        SCOPED_TRACE (ui::nameOf (theme));
        Rig rig;
        // Filter 2 is switched on and polled so that its knobs, which sit just above the rule, are
        // drawn enabled.
        rig.instrument.set ("f2type", 1.0f);
        rig.section.timerCallback();
        // Children draw as they do on the panel; the look-and-feel is detached before the lambda
        // ends and destroys it.
        ui::PanelLookAndFeel look;
        look.applyPalette();
        rig.section.setLookAndFeel (&look);

        const int w = rig.section.getWidth(), h = rig.section.getHeight();
        // Each child painted at its own position, without the section's own drawing, so this image
        // holds the controls alone.
        const auto controls = testing_helpers::paintToImage (w, h, [&] (juce::Graphics& g)
        {
            for (auto* child : rig.section.getChildren())
            {
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (child->getPosition());
                child->paintEntireComponent (g, false);
            }
        });
        const auto own = testing_helpers::paintToImage (w, h, [&] (juce::Graphics& g) { rig.section.paint (g); });
        rig.section.setLookAndFeel (nullptr);

        const int x1 = rig.section.characterDrive->getX() + 6, x2 = rig.section.age->getRight() - 6;
        std::vector<int> ruleRows;
        // Scans the middle column of the span for outline-coloured rows in the section's own
        // picture; exactly one row may match.
        for (int y = 0; y < h; ++y)
            if (testing_helpers::coloursNear (testing_helpers::pixelAt (own, (x1 + x2) / 2, y), ui::palette().outline))
                ruleRows.push_back (y);
        ASSERT_EQ (ruleRows.size(), 1u);

        const auto drawn = [] (juce::Colour c) { return c.getAlpha() > 0; };
        // Nothing a control draws may fall in the rule's row or in the row on either side of it.
        EXPECT_EQ (testing_helpers::countPixels (controls, { x1, ruleRows[0] - 1, x2 - x1, 3 }, drawn), 0)
            << "rule at y " << ruleRows[0];
        // Both neighbours are drawn right beyond that gap.
        EXPECT_GT (testing_helpers::countPixels (controls, { x1, ruleRows[0] - 4, x2 - x1, 3 }, drawn), 0);
        EXPECT_GT (testing_helpers::countPixels (controls, { x1, ruleRows[0] + 2, x2 - x1, 6 }, drawn), 0);
    });
}

// gtest skips DISABLED_ tests unless asked to run them; this one writes a PNG of the section in
// each theme.
TEST (FilterSection, DISABLED_PicturesInEveryTheme)
{
    testing_helpers::forEachTheme ([] (ui::ThemeName theme)
    {
        Rig rig;
        rig.instrument.set ("f1type", 1.0f);
        rig.instrument.set ("f2type", 0.0f);
        rig.section.timerCallback();
        testing_helpers::writePng (testing_helpers::paintOnPanel (rig.section), "filter-section-" + ui::nameOf (theme));
    });
}
