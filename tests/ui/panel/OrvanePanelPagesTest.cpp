/*
 * Checks the oscillator and noise pages of a panel opened through PanelRig. It covers the
 * wavetable menu's headings and item IDs, the bounds of every control, and that each of the three
 * oscillator pages binds its own prefixed parameters. It also covers the greying rules driven by
 * warp, lo and unison, that greying is already right after a change, the user table caption, the
 * night colours, vintage unit captions, and when the noise page draws its instruction. Parameters
 * are set through setPlain, and the tests call update where a page must be refreshed before it is
 * checked.
 */
#include "ui/LookAndFeelProperties.h"
#include "ui/panel/OrvanePanelPages.h"

#include "PanelRig.h"
#include "helpers/UiTesting.h"
#include "ui/GlyphRecorder.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using testing_helpers::Mouse;
using testing_helpers::PanelRig;
using ui::ThemeName;

juce::Rectangle<int> rect (int x, int y, int w, int h)
{
    return { x, y, w, h };
}

// ASSERT_NE in this void helper only returns from the helper, so a missing ID reports a failure
// but the calling test keeps running.
void setPlain (OrvaneProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TEST (OrvanePanelPages, TableMenuListsTheBuiltInsUnderTheirFamilies)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& table = panel.oscillatorPages[1]->table;

    std::vector<juce::String> headings;
    std::vector<int> ids;
    std::map<int, juce::String> texts;
    // By default MenuItemIterator walks only the top level of the root menu; section headers
    // become headings and items with a nonzero ID become choices.
    for (juce::PopupMenu::MenuItemIterator it (*table.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            headings.push_back (item.text);
        else if (item.itemID != 0)
        {
            ids.push_back (item.itemID);
            texts[item.itemID] = item.text;
        }
    }

    EXPECT_EQ (headings, (std::vector<juce::String> { "Classic", "Analogue", "FM Chip", "Digital", "User", "Organ" }));
    // There are 39 built-ins with IDs 1 to 39 in menu order. The menu ID is the plain parameter
    // value plus one, so User at ID 33 is plain 32.
    ASSERT_EQ (ids.size(), 39u);
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ (ids[static_cast<size_t> (i)], i + 1);
    EXPECT_EQ (texts[33], "User");
    EXPECT_EQ (table.getTooltip(), "The wavetable (Position moves through its frames). User plays the file you LOAD");
}

TEST (OrvanePanelPages, PlacesEveryControl)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& p = *panel.oscillatorPages[0];
    auto& n = *panel.noisePage;

    struct Case { const char* name; juce::Rectangle<int> actual; juce::Rectangle<int> expected; };
    // Position, coarse and fine are each 60 wide from 358 and level is 62, ending at 600; below
    // them warpAmt at 442 and detune at 494 are 52 wide, and loRate runs from 546 to 600.
    const Case cases[] = {
        { "table", p.table.getBounds(), rect (0, 122, 230, 26) },
        { "LOAD", p.loadButton.getBounds(), rect (0, 154, 64, 24) },
        { "SAVE", p.saveButton.getBounds(), rect (70, 154, 64, 24) },
        { "user caption", p.userCaptionArea, rect (142, 154, 88, 24) },
        { "unison label", p.unisonLabelArea, rect (0, 186, 58, 24) },
        { "unison", p.unison.getBounds(), rect (58, 186, 64, 24) },
        { "era", p.era.getBounds(), rect (238, 0, 112, 212) },
        { "position", p.position.getBounds(), rect (358, 0, 60, 106) },
        { "coarse", p.coarse.getBounds(), rect (418, 0, 60, 106) },
        { "fine", p.fine.getBounds(), rect (478, 0, 60, 106) },
        { "level", p.level.getBounds(), rect (538, 0, 62, 106) },
        { "warp label", p.warpLabelArea, rect (358, 106, 84, 16) },
        { "warp", p.warp.getBounds(), rect (358, 122, 84, 24) },
        { "fm label", p.fmLabelArea, rect (358, 150, 84, 16) },
        { "fmFrom", p.fmFrom.getBounds(), rect (358, 166, 84, 24) },
        { "warpAmt", p.warpAmt.getBounds(), rect (442, 106, 52, 106) },
        { "detune", p.detune.getBounds(), rect (494, 106, 52, 106) },
        { "lo", p.lo.getBounds(), rect (550, 106, 46, 24) },
        { "loRate", p.loRate.getBounds(), rect (546, 130, 54, 82) },
        { "noiseLevel", n.noiseLevel.getBounds(), rect (240, 0, 104, 106) },
        { "noiseColour", n.noiseColour.getBounds(), rect (344, 0, 104, 106) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.actual, c.expected);
    }
}

TEST (OrvanePanelPages, EachPageBindsItsOwnOscillator)
{
    PanelRig rig;
    auto& panel = rig.openPanel();

    // Page i must bind IDs with the prefix osc1, osc2 or osc3 by its index, so a page bound to
    // another oscillator fails the set comparison.
    for (int i = 0; i < 3; ++i)
    {
        auto& page = *panel.oscillatorPages[static_cast<size_t> (i)];
        const auto prefix = "osc" + juce::String (i + 1);
        std::set<juce::String> ids;
        for (auto* knob : { &page.era, &page.position, &page.coarse, &page.fine, &page.level, &page.warpAmt, &page.detune,
                            &page.loRate })
        {
            EXPECT_NE (knob->attachment, nullptr) << knob->paramId;
            ids.insert (knob->paramId);
        }
        EXPECT_EQ (ids, (std::set<juce::String> { prefix + "era", prefix + "position", prefix + "coarse", prefix + "fine",
                                                  prefix + "level", prefix + "warpAmt", prefix + "detune", prefix + "loRate" }));
        for (auto* choice : { &page.table, &page.warp, &page.fmFrom, &page.unison })
            EXPECT_NE (choice->attachment, nullptr);
        EXPECT_NE (page.lo.attachment, nullptr);

        // The table menu follows its own oscillator's parameter.
        setPlain (*rig.processor, prefix + "table", 7.0f);
        EXPECT_EQ (page.table.getSelectedId(), 8);
    }

    for (auto* knob : { &panel.noisePage->noiseLevel, &panel.noisePage->noiseColour })
        EXPECT_NE (knob->attachment, nullptr) << knob->paramId;
}

TEST (OrvanePanelPages, GreyingFollowsWarpLoAndUnison)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& page = *panel.oscillatorPages[2];

    // All fifteen controls are checked in every case, so the table also proves which ones stay
    // enabled.
    const std::map<juce::String, juce::Component*> controls {
        { "warpAmt", &page.warpAmt }, { "fmFrom", &page.fmFrom }, { "detune", &page.detune }, { "unison", &page.unison },
        { "level", &page.level }, { "coarse", &page.coarse }, { "fine", &page.fine }, { "loRate", &page.loRate },
        { "table", &page.table }, { "era", &page.era }, { "position", &page.position }, { "warp", &page.warp },
        { "lo", &page.lo }, { "LOAD", &page.loadButton }, { "SAVE", &page.saveButton },
    };

    struct Case { int warp; bool lo; int unison; std::set<juce::String> greyed; };
    // The rows give the rules: warp 0 greys warpAmt; warp below 4 greys fmFrom; lo off greys
    // loRate; lo on greys unison, level, coarse, fine and detune; unison 0 greys detune. For
    // example, warp 4 with lo off and unison 0 greys only detune and loRate.
    const Case cases[] = {
        { 0, false, 3, { "warpAmt", "fmFrom", "loRate" } },
        { 1, false, 3, { "fmFrom", "loRate" } },
        { 2, false, 3, { "fmFrom", "loRate" } },
        { 3, false, 3, { "fmFrom", "loRate" } },
        { 4, false, 3, { "loRate" } },
        { 4, true, 3, { "unison", "level", "coarse", "fine", "detune" } },
        { 4, true, 0, { "unison", "level", "coarse", "fine", "detune" } },
        { 4, false, 0, { "detune", "loRate" } },
        { 0, true, 0, { "warpAmt", "fmFrom", "unison", "level", "coarse", "fine", "detune" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.warp) + (c.lo ? " lo " : " ") + juce::String (c.unison));
        setPlain (*rig.processor, "osc3warp", static_cast<float> (c.warp));
        setPlain (*rig.processor, "osc3lo", c.lo ? 1.0f : 0.0f);
        setPlain (*rig.processor, "osc3unison", static_cast<float> (c.unison));
        // Called after all three writes, so each case is checked against its full combination.
        page.update();

        for (const auto& [name, control] : controls)
            EXPECT_EQ (control->isEnabled(), c.greyed.count (name) == 0) << name;
    }
}

// The greying of the page in view is right in the first picture after what
// shows it or changes its parameters, not one panel tick later: a tick
// (page.update()) finds nothing to change. Each row changes the greying,
// so a page left as it was fails.
TEST (OrvanePanelPages, GreyingIsRightFromTheFirstPictureAfterAChange)
{
    PanelRig rig;
    // Takes the enabled flags of the eight controls the rules touch, in a fixed order, so two
    // snapshots compare directly.
    auto enabledOf = [] (OrvanePanel::OscillatorPage& page)
    {
        std::vector<bool> enabled;
        for (auto* c : std::initializer_list<juce::Component*> { &page.warpAmt, &page.fmFrom, &page.detune, &page.unison,
                                                                 &page.level, &page.coarse, &page.fine, &page.loRate })
            enabled.push_back (c->isEnabled());
        return enabled;
    };

    // Osc 2 waits with every rule the other way from osc 1's defaults.
    setPlain (*rig.processor, "osc2warp", 4.0f);
    setPlain (*rig.processor, "osc2lo", 1.0f);
    // The panel opens on osc 2's page, index 1.
    rig.processor->uiOscPage = 1;

    for (const auto theme : { ThemeName::night, ThemeName::vintage })
    {
        SCOPED_TRACE (ui::nameOf (theme));
        // Opening the panel again on the same rig is the theme switch that the first row names.
        auto& panel = rig.openPanel (theme);

        const auto click = [] (juce::Component& c) { Mouse (c).click (c.getLocalBounds().getCentre().toFloat()); };
        std::vector<bool> before;

        struct Row { const char* what; std::function<void()> change; int page; };
        // Each row makes a change and names the page that should be in view after it.
        const Row rows[] = {
            { "the panel made (at the start, after a theme switch)", [] {}, 1 },
            { "the oscillator's tab", [&] { click (panel.oscillatorTabs[0]); }, 0 },
            // No factory preset plays in the lo range: every one takes the
            // page out of it.
            { "a preset loaded from the arrow",
              [&]
              {
                  // Puts osc 1 into lo and refreshes its page, so the snapshot before the preset
                  // has lo on and the preset then has to change it.
                  setPlain (*rig.processor, "osc1lo", 1.0f);
                  panel.oscillatorPages[0]->update();
                  before = enabledOf (*panel.oscillatorPages[0]);
                  click (panel.presetBar.nextButton);
              },
              0 },
            { "LO pressed", [&] { click (panel.oscillatorPages[0]->lo); }, 0 },
        };

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.what);
            row.change();
            auto& page = *panel.oscillatorPages[static_cast<size_t> (row.page)];
            ASSERT_TRUE (page.isVisible());
            const auto shown = enabledOf (page);
            // The greying must already differ when the row returns, with no tick in between.
            EXPECT_NE (shown, before);
            page.update();
            // A tick afterwards must leave the flags unchanged, which shows the change itself
            // updated the greying.
            EXPECT_EQ (enabledOf (page), shown);
            before = shown;
        }
        // Reset so the next theme's panel also opens on osc 2.
        rig.processor->uiOscPage = 1;
    }
}

TEST (OrvanePanelPages, UserCaptionNamesTheLoadedTable)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& page = *panel.oscillatorPages[0];

    page.update();
    EXPECT_EQ (page.userCaption, "");

    // Plain 32 is User; with no table loaded for the page, the caption asks for LOAD.
    setPlain (*rig.processor, "osc1table", 32.0f);
    page.update();
    EXPECT_EQ (page.userCaption, "empty: press LOAD");

    // One frame holding a sine at amplitude 20000 with a period of 2048 samples, named so the
    // caption can show it.
    brim::wavetable::WavetableFrames frames;
    frames.name = "Glass Harp";
    frames.frames = 1;
    for (int i = 0; i < brim::wavetable::WavetableFrames::frameLength; ++i)
        frames.samples.push_back (static_cast<std::int16_t> (20000.0 * std::sin (juce::MathConstants<double>::twoPi * i / 2048.0)));
    rig.processor->loadedTables.set (0, frames, false);
    page.update();
    EXPECT_EQ (page.userCaption, "Glass Harp");
    // Loading into slot 0 changes osc 1's caption and leaves osc 2's empty.
    EXPECT_EQ (panel.oscillatorPages[1]->userCaption, "") << "another page is untouched";

    // With any table other than User, the caption is empty again.
    setPlain (*rig.processor, "osc1table", 4.0f);
    page.update();
    EXPECT_EQ (page.userCaption, "");
}

TEST (OrvanePanelPages, SkirtsAndLoLampInNight)
{
    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::night);
    auto& page = *panel.oscillatorPages[0];

    // The night skirt colour that every knob checked here shares; era has its own.
    const juce::Colour skirt (0xff9f702a);
    for (auto* knob : { &page.position, &page.coarse, &page.fine, &page.level, &page.warpAmt, &page.detune, &page.loRate,
                        &panel.noisePage->noiseLevel, &panel.noisePage->noiseColour })
        EXPECT_EQ (ui::skirtColourOf (knob->knob), skirt) << knob->paramId;
    EXPECT_EQ (ui::skirtColourOf (page.era.knob), juce::Colour (0xffbc372a));
    EXPECT_EQ (page.lo.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffc18732));
}

TEST (OrvanePanelPages, VintageCaptionsCarryTheUnit)
{
    // unitInValue says whether the value text ends in ct; in vintage the unit is in the caption
    // instead.
    struct Case { ThemeName theme; const char* fine; const char* detune; bool unitInValue; };
    const Case cases[] = {
        { ThemeName::night, "FINE", "DETUNE", true },
        { ThemeName::panel, "FINE", "DETUNE", true },
        { ThemeName::vintage, "FINE ct", "DETUNE ct", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fine);
        PanelRig rig;
        auto& page = *rig.openPanel (c.theme).oscillatorPages[0];
        EXPECT_EQ (page.fine.captionLabel.getText(), c.fine);
        EXPECT_EQ (page.detune.captionLabel.getText(), c.detune);
        for (auto* knob : { &page.fine, &page.detune })
        {
            // A value of 12 formatted as the knob shows it; a leading plus is allowed.
            const auto text = knob->knob.getTextFromValue (12.0);
            EXPECT_EQ (text.endsWith (" ct"), c.unitInValue) << text;
            EXPECT_TRUE (text.startsWith ("12") || text.startsWith ("+12")) << text;
        }
        EXPECT_EQ (page.coarse.captionLabel.getText(), "COARSE");
    }
}

// Paints only the component itself into a glyph-recording context and counts the glyphs;
// Component::paint does not draw children, so only the page's own text counts.
int glyphsDrawnBy (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    testing_helpers::GlyphRecorder recorder (image);
    juce::Graphics g (recorder);
    component.paint (g);
    return static_cast<int> (recorder.glyphs.size());
}

TEST (OrvanePanelPages, NoiseInstructionFollowsTheHelpRule)
{
    struct Case { ThemeName theme; bool help; bool shown; };
    const Case cases[] = {
        { ThemeName::night, false, true },
        { ThemeName::panel, false, true },
        { ThemeName::vintage, false, false },
        { ThemeName::vintage, true, true },
    };

    for (const auto& c : cases)
    {
        // The trace value is the theme's enum value times ten plus the help flag.
        SCOPED_TRACE (static_cast<int> (c.theme) * 10 + c.help);
        PanelRig rig;
        auto& panel = rig.openPanel (c.theme);
        // helpIsShown is a global set before painting; among these cases only vintage hides the
        // instruction when it is false.
        ui::helpIsShown = c.help;
        EXPECT_EQ (glyphsDrawnBy (*panel.noisePage) > 0, c.shown);
    }
}

TEST (OrvanePanelPages, DISABLED_Pictures)
{
    for (auto theme : { ThemeName::night, ThemeName::panel, ThemeName::vintage })
    {
        PanelRig rig (true);
        setPlain (*rig.processor, "osc1table", 32.0f);
        setPlain (*rig.processor, "osc1warp", 4.0f);
        auto& panel = rig.openPanel (theme);
        panel.oscillatorPages[0]->update();
        // Osc 1 is set to User with warp 4 before the panel opens and refreshed with update; the
        // picture keeps the top 1280 by 360.
        const auto osc = testing_helpers::paintToImage (panel).getClippedImage ({ 0, 0, 1280, 360 });

        // Index 3 shows the noise page.
        panel.showOscillatorPage (3);
        const auto noise = testing_helpers::paintToImage (panel).getClippedImage ({ 0, 40, 660, 280 });
        testing_helpers::writePng (osc, "panel-oscillator-" + ui::nameOf (theme));
        testing_helpers::writePng (noise, "panel-noise-" + ui::nameOf (theme));
    }
}
}
