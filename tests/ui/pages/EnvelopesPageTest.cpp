/*
 * Checks the envelopes page, which shows four columns, one per envelope: each has mode, sync and
 * trigger menus, an editable display, and a grid of stage knobs that turn into note-length menus
 * when synced. A local `Rig` builds the page over an instrument tree, a telemetry buffer and a
 * tempo callback, and looks up knobs and menus by their stage key through `knobKey`. Tests set
 * parameters, then call `update()`, `resized()`, `showInstruction` or `setVisible` before checking
 * layout, greying, visibility or colour. The page polls on a timer only while it is visible, and
 * the help row's height is kept or freed depending on whether an instruction was given.
 */
#include "ui/pages/EnvelopesPage.h"

#include "ui/pages/PageRig.h"
#include "ui/LookAndFeelProperties.h"

#include <gtest/gtest.h>

#include <set>

using testing_helpers::InstrumentTree;
using ui::EnvelopesPage;

namespace
{
const juce::String helpText = "Env 1 shapes each note's loudness. All four can move anything you pin them to on the "
                              "MATRIX page. Drag the points to change a shape.";

struct Rig
{
    InstrumentTree instrument;
    brim::envelope::Telemetry telemetry;
    double bpm = 120.0;
    // `telemetry` and `bpm` are declared before `page` so they exist when the page is built. The
    // tempo lambda reads `bpm` on each call, so a test can change the tempo after construction.
    EnvelopesPage page { instrument.tree, telemetry, [this] { return bpm; } };

    explicit Rig (int w = 1248, int h = 570) { page.setSize (w, h); }

    int knobIndex (const juce::String& key) const
    {
        // Maps a stage key to its index by searching all `knobCount` keys. On a miss it records a
        // failure and falls back to index 0.
        for (int k = 0; k < EnvelopesPage::knobCount; ++k)
            if (key == EnvelopesPage::knobKey (k))
                return k;
        ADD_FAILURE() << key;
        return 0;
    }

    ui::LabelledKnob& knob (int column, const juce::String& key)
    {
        return *page.columns[(std::size_t) column]->knobs[(std::size_t) knobIndex (key)];
    }

    ui::AttachedChoice* menu (int column, const juce::String& key)
    {
        // Stages without a note-length form have a null entry here, e.g. "sustain".
        return page.columns[(std::size_t) column]->divisions[(std::size_t) knobIndex (key)].get();
    }

    std::set<juce::String> greyedKnobs (int column)
    {
        std::set<juce::String> keys;
        for (int k = 0; k < EnvelopesPage::knobCount; ++k)
            if (! page.columns[(std::size_t) column]->knobs[(std::size_t) k]->isEnabled())
                keys.insert (EnvelopesPage::knobKey (k));
        return keys;
    }
};

void expectNoNegativeSizes (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}
} // namespace

TEST (EnvelopesPage, LaysOutFourColumnsAtThePanelSize)
{
    Rig rig;
    rig.page.showInstruction (helpText);

    // With an instruction shown, the help row takes the bottom 22 px with a 10 px margin each side
    // (1248 − 20 = 1228).
    EXPECT_EQ (rig.page.help.getBounds(), juce::Rectangle<int> (10, 548, 1228, 22));
    ASSERT_EQ (rig.page.columnAreas.size(), 4u);
    // Columns are 304 wide and step 314, so each gap is 10 px.
    const int xs[] { 0, 314, 628, 942 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (rig.page.columnAreas[(std::size_t) k], juce::Rectangle<int> (xs[k], 0, 304, 548));
        EXPECT_EQ (rig.page.columns[(std::size_t) k]->mode.getBounds(), juce::Rectangle<int> (xs[k] + 6, 32, 175, 22));
    }

    auto& c = *rig.page.columns[0];
    // Sync follows the 175 px mode menu after a 4 px gap (6 + 175 + 4 = 185) and runs to 298, 6 px
    // short of the column edge. The display spans 304 − 12 = 292.
    EXPECT_EQ (c.sync.getBounds(), juce::Rectangle<int> (185, 32, 113, 22));
    EXPECT_EQ (c.display.getBounds(), juce::Rectangle<int> (6, 60, 292, 130));
    // The knob grid starts 6 px below the display (60 + 130 + 6 = 196). Each cell is 73 × 115, and
    // a stage's menu sits 3 px in and 54 px down in its cell, 67 wide.
    EXPECT_EQ (rig.knob (0, "delay").getBounds(), juce::Rectangle<int> (6, 196, 73, 115));
    EXPECT_EQ (rig.menu (0, "delay")->getBounds(), juce::Rectangle<int> (9, 250, 67, 22));
    EXPECT_EQ (c.loop.getBounds(), juce::Rectangle<int> (156, 457, 138, 24));
    EXPECT_EQ (c.trigger.getBounds(), juce::Rectangle<int> (156, 487, 138, 22));

    // The grid: four columns 73 apart, three rows 115 apart.
    EXPECT_EQ (rig.knob (0, "decay").getBounds(), juce::Rectangle<int> (6 + 3 * 73, 196, 73, 115));
    EXPECT_EQ (rig.knob (0, "release").getBounds(), juce::Rectangle<int> (6 + 73, 196 + 115, 73, 115));
    EXPECT_EQ (rig.knob (0, "curve").getBounds(), juce::Rectangle<int> (6 + 73, 196 + 230, 73, 115));
    EXPECT_EQ (rig.menu (0, "off")->getBounds(), juce::Rectangle<int> (9 + 2 * 73, 250 + 115, 67, 22));
    EXPECT_EQ (rig.menu (3, "attack")->getBounds(), juce::Rectangle<int> (942 + 9 + 73, 250, 67, 22));
    EXPECT_EQ (rig.menu (0, "sustain"), nullptr);
}

TEST (EnvelopesPage, AnEmptyInstructionGivesItsRowToTheColumns)
{
    // Both calling `showInstruction` with an empty text and never calling it must free the help
    // row.
    for (const auto* text : { "", "unset" })
    {
        Rig rig;
        if (juce::String (text).isEmpty())
            rig.page.showInstruction ({});
        else
            rig.page.resized();
        rig.page.setVisible (true);

        EXPECT_FALSE (rig.page.help.isVisible());
        // The column gets the full 570 px, but the display stays capped at 130.
        EXPECT_EQ (rig.page.columnAreas[0].getHeight(), 570);
        EXPECT_EQ (rig.page.columns[0]->display.getHeight(), 130);
    }
}

// Below the menu row and its gap the display takes 80 px, or from 240 px on
// a third, at most 130; the knob grid gets what is left and shrinks first.
TEST (EnvelopesPage, DisplayHeightFollowsTheRoomBelowTheMenus)
{
    struct Case
    {
        int below;     // height left below the menu row and its gap
        int display;
        int knobRow;
    };
    // The cases fit (below − display − 6) / 3 for the knob row, floored, with 0 when that is
    // negative. For 300: display 100 (a third), 300 − 100 − 6 = 194, and 194 / 3 = 64. For 504:
    // display capped at 130, and (504 − 130 − 6) / 3 = 122.
    const Case cases[] {
        { 504, 130, 122 }, { 300, 100, 64 }, { 270, 90, 58 }, { 239, 80, 51 },
        { 80, 80, 0 },     { 50, 50, 0 },    { 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // 12 px of margins, the 26 px heading, the 22 px menus and 6 px below them.
        Rig rig (1248, c.below + 66);
        rig.page.resized();
        SCOPED_TRACE (c.below);
        EXPECT_EQ (rig.page.columns[0]->display.getHeight(), c.display);
        EXPECT_EQ (rig.knob (0, "attack").getHeight(), c.knobRow);
        expectNoNegativeSizes (rig.page);
    }
}

TEST (EnvelopesPage, TinyPagesGiveZeroSizesNeverNegative)
{
    // Sizes smaller than the margins and headings need; every child and column area must come out
    // at zero or more.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (20, 570), juce::Point<int> (40, 30),
                             juce::Point<int> (1248, 10) })
    {
        Rig rig (size.x, size.y);
        rig.page.showInstruction (helpText);
        SCOPED_TRACE (size.toString());
        expectNoNegativeSizes (rig.page);
        for (const auto& area : rig.page.columnAreas)
            EXPECT_GE (area.getWidth(), 0);
    }
}

TEST (EnvelopesPage, GreysTheStagesEachModeLeavesUnused)
{
    struct Case
    {
        float mode;
        std::set<juce::String> greyed;
        bool trapezoidControlsGreyed;
    };
    // The mode value is truncated and then clamped to the six modes: 4.9 acts as 4, 7 as the last
    // mode and −3 as the first. Loop and trigger are enabled only in the last mode.
    const Case cases[] {
        { 0.0f, { "delay", "hold", "sustain", "release", "off" }, true },     // AD
        { 1.0f, { "delay", "hold", "decay", "sustain", "off" }, true },       // ASR
        { 2.0f, { "delay", "hold", "off" }, true },                           // ADSR
        { 3.0f, { "delay", "off" }, true },                                   // AHDSR
        { 4.0f, { "hold", "off" }, true },                                    // DADSR
        { 5.0f, { "delay", "sustain", "release" }, false },                   // Trapezoid
        { 4.9f, { "hold", "off" }, true },                                    // truncated, not rounded
        { 7.0f, { "delay", "sustain", "release" }, false },                   // beyond the table: Trapezoid
        { -3.0f, { "delay", "hold", "sustain", "release", "off" }, true },    // below it: AD
    };

    Rig rig;
    // The first column's greyed set is read once, so it can later be checked that changing the
    // second envelope's mode left it alone.
    rig.page.update();
    const auto firstColumn = rig.greyedKnobs (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        rig.instrument.setRaw ("env2mode", c.mode);
        rig.page.update();
        EXPECT_EQ (rig.greyedKnobs (1), c.greyed);
        EXPECT_EQ (! rig.page.columns[1]->loop.isEnabled(), c.trapezoidControlsGreyed);
        EXPECT_EQ (! rig.page.columns[1]->trigger.isEnabled(), c.trapezoidControlsGreyed);
        EXPECT_TRUE (rig.page.columns[1]->mode.isEnabled());
        // Mode and sync always stay enabled, so the user can leave any mode.
        EXPECT_TRUE (rig.page.columns[1]->sync.isEnabled());
    }

    // Greyed controls take the palette's opacity; the other columns kept theirs.
    EXPECT_NEAR (rig.knob (1, "delay").getAlpha(), 77.0f / 255.0f, 0.5f / 255.0f);
    EXPECT_EQ (rig.greyedKnobs (0), firstColumn);
}

TEST (EnvelopesPage, SyncSwapsTheStageTimesForNoteLengthMenus)
{
    const std::set<juce::String> timed { "delay", "attack", "hold", "decay", "release", "off" };

    Rig rig;
    rig.instrument.set ("env1mode", 0.0f);   // AD: delay, hold, release, off greyed

    // Sync counts as on only above 0.5, so 0.5 itself stays free and 0.51 is synced.
    for (const float sync : { 0.5f, 0.51f, 1.0f })
    {
        SCOPED_TRACE (sync);
        rig.instrument.setRaw ("env1sync", sync);
        rig.page.update();
        const bool synced = sync > 0.5f;

        for (int k = 0; k < EnvelopesPage::knobCount; ++k)
        {
            const juce::String key = EnvelopesPage::knobKey (k);
            SCOPED_TRACE (key);
            auto* menu = rig.menu (0, key);
            // Only timed stages have a menu. When synced, each timed stage's knob is hidden and
            // its menu shown; other knobs stay visible.
            const bool swapped = synced && timed.count (key) > 0;
            EXPECT_EQ (rig.knob (0, key).isVisible(), ! swapped);
            EXPECT_EQ (menu != nullptr, timed.count (key) > 0);
            if (menu != nullptr)
            {
                EXPECT_EQ (menu->isVisible(), swapped);
                // Greyed stages stay greyed in whichever form is shown.
                EXPECT_EQ (menu->isEnabled(), rig.knob (0, key).isEnabled());
            }
        }
    }

    // After the loop sync is on and the mode is AD, so the delay menu is greyed while the attack
    // menu is not.
    EXPECT_FALSE (rig.menu (0, "delay")->isEnabled());
    EXPECT_TRUE (rig.menu (0, "attack")->isEnabled());
}

TEST (EnvelopesPage, MenusCarryTheirChoices)
{
    const juce::StringArray lengths { "0", "1/32", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4",
                                      "1/4 D", "1/2 T", "1/2", "1/2 D", "1 bar", "2 bars", "4 bars", "8 bars",
                                      "16 bars", "32 bars" };
    // Also checks that item ids run 1, 2, 3… in item order, so the stored choice index plus one is
    // the id.
    const auto itemsOf = [] (const juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            EXPECT_EQ (box.getItemId (i), i + 1);
            items.add (box.getItemText (i));
        }
        return items;
    };

    Rig rig;
    int menus = 0;
    for (auto& c : rig.page.columns)
    {
        for (auto& menu : c->divisions)
        {
            if (menu == nullptr)
                continue;
            ++menus;
            EXPECT_EQ (itemsOf (*menu), lengths);
            EXPECT_EQ (menu->getTooltip(), "Note length");
        }
        EXPECT_EQ (itemsOf (c->mode), (juce::StringArray { "AD", "ASR", "ADSR", "AHDSR", "DADSR", "Trapezoid" }));
        EXPECT_EQ (itemsOf (c->sync), (juce::StringArray { "Free", "Sync" }));
        EXPECT_EQ (itemsOf (c->trigger), (juce::StringArray { "Key", "Free" }));
    }
    // Six timed stages in each of the four columns have a menu.
    EXPECT_EQ (menus, 4 * 6);
    testing_helpers::expectEveryControlBound (rig.page);

    // Each column binds its own envelope.
    EXPECT_EQ (rig.knob (2, "attackCurve").paramId, "env3attackCurve");
    EXPECT_EQ (rig.knob (0, "hold").captionLabel.getText(), "HOLD/ON");
}

TEST (EnvelopesPage, UpdatesOnlyWhileVisible)
{
    Rig rig;
    // The mode is set before the page is shown, to prove that nothing reads it until the page
    // becomes visible.
    rig.instrument.set ("env1mode", 2.0f);   // ADSR

    // Built but not shown: nothing polls, and every knob stays as built.
    EXPECT_FALSE (rig.page.isTimerRunning());
    EXPECT_TRUE (rig.knob (0, "delay").isEnabled());

    rig.page.setVisible (true);
    EXPECT_TRUE (rig.page.isTimerRunning());
    EXPECT_EQ (rig.page.getTimerInterval(), 66);
    // Becoming visible starts a 66 ms timer and runs an update straight away, so the ADSR mode
    // greys the delay knob without waiting for a tick.
    EXPECT_FALSE (rig.knob (0, "delay").isEnabled());   // updated at once

    rig.instrument.set ("env1mode", 4.0f);   // DADSR: delay in use
    // The timer tick is called directly instead of waiting for it.
    rig.page.timerCallback();
    EXPECT_TRUE (rig.knob (0, "delay").isEnabled());

    rig.page.setVisible (false);
    EXPECT_FALSE (rig.page.isTimerRunning());
    rig.page.setVisible (true);
    EXPECT_TRUE (rig.page.isTimerRunning());
}

TEST (EnvelopesPage, ControlsWearTheEnvelopeColour)
{
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    for (auto& c : rig.page.columns)
    {
        for (auto& knob : c->knobs)
            EXPECT_EQ (ui::skirtColourOf (knob->knob), juce::Colour (0xff795594));
        EXPECT_EQ (c->display.getLineColour(), ui::palette().violet);
        EXPECT_EQ (c->loop.findColour (juce::TextButton::buttonOnColourId), ui::palette().violet);
        EXPECT_TRUE (c->display.isEditable());
        bool self = false, children = true;
        c->display.getInterceptsMouseClicks (self, children);
        // The display takes clicks itself but not through children, so its points can be dragged.
        EXPECT_TRUE (self);
        EXPECT_FALSE (children);
    }

    // The header plates are violet where the plates are drawn.
    rig.page.resized();
    const auto image = testing_helpers::paintToImage (rig.page);
    // Samples the fourth column's heading plate: more than 100 pixels must be within 12 of violet.
    EXPECT_GT (testing_helpers::countPixelsNear (image, { 942 + 10, 8, 30, 16 }, ui::palette().violet, 12), 100);
}

TEST (EnvelopesPage, DisplaysFollowTheParametersTheTempoAndTheNewestNote)
{
    Rig rig;
    rig.page.setVisible (true);   // displays poll only while shown
    rig.instrument.set ("env3sync", 1.0f);
    // Choice index 9 in the note-length list is "1/4".
    rig.instrument.set ("env3attackDiv", 9.0f);   // "1/4"
    auto& display = rig.page.columns[2]->display;

    const auto attackSeconds = [&]
    {
        display.update();
        for (const auto& stage : display.getShape().stages)
            if (stage.name == "A")
                return stage.time;
        ADD_FAILURE() << "no attack stage";
        return 0.0f;
    };

    rig.bpm = 120.0;
    // A quarter note lasts 60 / bpm seconds: 0.5 s at 120 bpm and 1.0 s at 60 bpm, which the
    // attack stage must follow.
    EXPECT_NEAR (attackSeconds(), 0.5f, 1.0e-4f);
    rig.bpm = 60.0;
    EXPECT_NEAR (attackSeconds(), 1.0f, 1.0e-4f);

    rig.telemetry.clear();
    display.update();
    // After the telemetry is cleared there is no note, so the display shows no playhead.
    EXPECT_FALSE (display.getPlayhead().has_value());

    const float values[4] { 0.1f, 0.2f, 0.7f, 0.4f };
    // 4800 samples at 48000 Hz puts the playhead 0.1 s after the note started. The third column
    // reads the third of the four published values, 0.7.
    rig.telemetry.publish (4800, -1, 48000.0, values);
    display.update();
    ASSERT_TRUE (display.getPlayhead().has_value());
    EXPECT_FLOAT_EQ (display.getPlayhead()->level, 0.7f);   // its own envelope's value
    EXPECT_NEAR (display.getPlayhead()->sinceStart, 0.1, 1.0e-9);
}

TEST (EnvelopesPage, InstructionLabelFollowsTheThemeAndTheHelpSwitch)
{
    struct Case
    {
        ui::ThemeName theme;
        bool helpSwitch;
        bool shown;
    };
    const Case cases[] {
        { ui::ThemeName::night, false, true },
        { ui::ThemeName::panel, false, true },
        { ui::ThemeName::vintage, true, true },
        { ui::ThemeName::vintage, false, false },
    };

    for (const auto& c : cases)
    {
        testing_helpers::ThemeScope scope (c.theme);
        ui::helpIsShown = c.helpSwitch;
        Rig rig;
        rig.page.showInstruction (helpText);
        EXPECT_EQ (rig.page.help.isVisible(), c.shown);
        EXPECT_EQ (rig.page.help.getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (rig.page.help.findColour (juce::Label::textColourId), ui::palette().textDim);
        EXPECT_EQ (rig.page.help.getParentComponent(), &rig.page);
        // Hidden or not, the label keeps its row.
        EXPECT_EQ (rig.page.columnAreas[0].getHeight(), 548);

        // Flipping the global switch takes effect at the next `update()`.
        ui::helpIsShown = ! c.helpSwitch;
        rig.page.update();
        EXPECT_EQ (rig.page.help.isVisible(), c.theme != ui::ThemeName::vintage || ! c.helpSwitch);
    }
}

// The vintage theme's taller stage-name band only makes room for the time
// line; the panel switches that line off there.
TEST (EnvelopesPage, VintageDisplaysDropTheirTimeLine)
{
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        testing_helpers::ThemeScope scope (theme);
        Rig rig;
        rig.page.resized();
        auto& display = rig.page.columns[0]->display;
        const float before = display.plot().height;
        rig.page.showInstruction (helpText);
        // The plot's height is read before and after the instruction is set. In vintage the plot
        // grows by 8 px when the time line is dropped, while the display's own height does not
        // change.
        const float after = display.plot().height;
        // The help row took nothing from the display (it stays 130 high).
        EXPECT_EQ (display.getHeight(), 130);
        EXPECT_FLOAT_EQ (after - before, theme == ui::ThemeName::vintage ? 8.0f : 0.0f);
    }
}

TEST (EnvelopesPage, StyleHelpGivesTheInstructionLook)
{
    testing_helpers::ThemeScope scope (ui::ThemeName::panel);
    juce::Label label;
    label.setJustificationType (juce::Justification::centred);
    label.setMinimumHorizontalScale (0.5f);
    // `styleHelp` must override the label's existing justification and minimum scale, not only set
    // the text.
    ui::styleHelp (label, "Some help");
    EXPECT_EQ (label.getText(), "Some help");
    EXPECT_EQ (label.getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), ui::palette().textDim);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (label.getMinimumHorizontalScale(), 1.0f);
}

TEST (EnvelopesPage, PicturesInEveryTheme)
{
    testing_helpers::forEachTheme ([] (ui::ThemeName theme)
    {
        Rig rig;
        rig.instrument.set ("env1mode", 2.0f);
        rig.instrument.set ("env2mode", 3.0f);
        rig.instrument.set ("env2sync", 1.0f);
        rig.instrument.set ("env3mode", 0.0f);
        rig.instrument.set ("env4mode", 5.0f);
        rig.instrument.set ("env4loop", 1.0f);
        const float values[4] { 0.8f, 0.5f, 0.3f, 0.6f };
        rig.telemetry.publish (12000, -1, 48000.0, values);
        rig.page.showInstruction (helpText);
        rig.page.setVisible (true);
        // Each display is updated by hand so the published values reach the painted image.
        for (auto& c : rig.page.columns)
            c->display.update();

        const auto image = testing_helpers::paintOnPanel (rig.page);
        // Greyed controls are drawn: the page is not blank below the plates.
        EXPECT_GT (testing_helpers::countPixels (image, { 0, 60, 1248, 480 },
                                                 [&] (juce::Colour c) { return c != ui::palette().background; }),
                   10000);
        testing_helpers::writePng (image, "envelopes-page-" + ui::nameOf (theme));
        rig.page.setVisible (false);
    });
}
