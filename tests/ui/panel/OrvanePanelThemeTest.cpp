/*
 * Tests of the theme key and of the look an editor sets up. Each test builds a PanelRig and opens
 * either a bare panel or a full editor in a chosen theme. It then drives the panel with simulated
 * clicks and checks the shared ui state (themeInUse, helpIsShown, vintageKnob, the palette) and
 * the saved settings. A theme switch replaces the editor's panel only once the message loop runs,
 * so tests click, pump the loop, then fetch the new panel from the rig.
 */
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Settings.h"
#include "ui/panel/OrvaneEditor.h"
#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/MessageLoop.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::Mouse;
using testing_helpers::PanelRig;
using ui::ThemeName;

// Clicks the centre of the component's local bounds.
void click (juce::Component& c)
{
    Mouse (c).click (c.getLocalBounds().getCentre().toFloat());
}

// One row per theme: the key's text and tooltip in that theme, and the theme one click on the key
// moves to.
struct ThemeCase
{
    ThemeName theme;
    const char* name;
    const char* text;
    const char* tooltip;
    ThemeName next;
};

// Rows must stay in ThemeName's order, because the new panel's key text is looked up here by the
// next theme's integer value. The three nexts form the cycle night, panel, vintage, night.
const ThemeCase themes[] = {
    { ThemeName::night, "night", "NIGHT", "Theme: Night. Click for Panel, the light theme", ThemeName::panel },
    { ThemeName::panel, "panel", "PANEL", "Theme: Panel. Click for Vintage, the period cabinet", ThemeName::vintage },
    { ThemeName::vintage, "vintage", "VINTAGE", "Theme: Vintage. Click for Night, the dark theme", ThemeName::night },
};

TEST (OrvanePanelTheme, ThemeKeySwitchesAndTheNewPanelKeepsTheView)
{
    for (const auto& c : themes)
    {
        SCOPED_TRACE (c.name);
        PanelRig rig (true);
        auto& processor = *rig.processor;
        rig.openEditor (c.theme);

        auto* first = &rig.editorPanel();
        EXPECT_EQ (first->themeButton.getButtonText(), c.text);
        EXPECT_EQ (first->themeButton.getTooltip(), c.tooltip);

        // Picks lower tab 4, oscillator page 2 and matrix page 2 on the old panel so each can be
        // checked on the panel that replaces it.
        click (first->pageTabs[4]);
        click (first->oscillatorTabs[2]);
        processor.matrixView.page = 2;

        click (first->themeButton);
        // The click only schedules the switch: the editor still holds the same panel right after
        // it, and 50 ms of message loop let the new one be built.
        EXPECT_EQ (rig.editor->getPanel(), first) << "the switch waits for the message loop";
        testing_helpers::runMessageLoopFor (50);

        auto& second = rig.editorPanel();
        EXPECT_NE (&second, first);
        EXPECT_EQ (ui::themeInUse, c.next);
        // Besides the shared themeInUse, the new theme is written to the application's settings.
        EXPECT_EQ (ui::readThemeSetting (OrvaneEditor::applicationName), c.next);
        EXPECT_EQ (second.themeButton.getButtonText(), themes[static_cast<int> (c.next)].text);

        EXPECT_TRUE (second.pageTabs[4].getToggleState());
        EXPECT_TRUE (second.effectsPage.isVisible());
        EXPECT_TRUE (second.oscillatorTabs[2].getToggleState());
        EXPECT_TRUE (second.oscillatorPages[2]->isVisible());
        EXPECT_FALSE (second.performPage.isVisible());
        EXPECT_EQ (processor.matrixView.page, 2);

        // The perform view survives a switch too.
        click (second.performButton);
        // A second switch, made from the perform view; the processor's uiLowerTab and uiOscPage
        // must still hold 4 and 2 from the edit view.
        click (second.themeButton);
        testing_helpers::runMessageLoopFor (50);
        EXPECT_TRUE (rig.editorPanel().performPage.isVisible());
        EXPECT_TRUE (rig.editorPanel().performButton.getToggleState());
        EXPECT_EQ (processor.uiLowerTab, 4);
        EXPECT_EQ (processor.uiOscPage, 2);
    }
}

TEST (OrvanePanelTheme, ThemeKeyWithoutTheFrameDoesNothing)
{
    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::panel);

    // With openPanel there is no editor around the panel, so the key has nothing to rebuild: the
    // theme stays and no settings file is created.
    click (panel.themeButton);
    testing_helpers::runMessageLoopFor (20);

    EXPECT_EQ (ui::themeInUse, ThemeName::panel);
    EXPECT_FALSE (PanelRig::settings().exists());
}

TEST (OrvanePanelTheme, HelpKeyOnlyInTheVintageEditView)
{
    struct Case { ThemeName theme; bool perform; bool shown; };
    const Case cases[] = {
        { ThemeName::vintage, false, true },
        { ThemeName::vintage, true, false },
        { ThemeName::night, false, false },
        { ThemeName::panel, false, false },
    };

    for (const auto& c : cases)
    {
        // Trace value is the theme's integer times ten plus the perform flag, so each case gets a
        // distinct number.
        SCOPED_TRACE (static_cast<int> (c.theme) * 10 + c.perform);
        PanelRig rig;
        rig.processor->uiPerform = c.perform;
        auto& panel = rig.openPanel (c.theme);
        EXPECT_EQ (panel.helpButton.isVisible(), c.shown);
        EXPECT_EQ (panel.helpButton.getParentComponent(), &panel);

        // Leaving and re-entering the perform view follows the same rule.
        panel.showPerform (! c.perform);
        panel.showPerform (c.perform);
        EXPECT_EQ (panel.helpButton.isVisible(), c.shown);
    }
}

TEST (OrvanePanelTheme, EditorSetsTheLookBeforeTheFirstPanel)
{
    struct Case { const char* help; bool shown; };
    // Only the exact lower-case "on" turns help on; "ON", "off" and an absent key all leave it
    // off.
    const Case cases[] = { { "on", true }, { "off", false }, { "ON", false }, { nullptr, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.help != nullptr ? c.help : "absent");
        PanelRig rig;
        // Each global starts opposite to what the vintage editor should set, so the expectations
        // prove the editor set them itself.
        ui::vintageKnob = false;
        ui::familyMenuHeadingsEverywhere() = false;
        ui::helpIsShown = ! c.shown;
        if (c.help != nullptr)
        {
            auto settings = ui::openSettings (OrvaneEditor::applicationName);
            settings->setValue ("help", c.help);
            settings->saveIfNeeded();
        }

        rig.openEditor (ThemeName::vintage);

        EXPECT_EQ (ui::helpIsShown, c.shown);
        EXPECT_EQ (rig.editorPanel().helpButton.getToggleState(), c.shown);
        EXPECT_TRUE (ui::vintageKnob);
        EXPECT_TRUE (ui::familyMenuHeadingsEverywhere());
        EXPECT_EQ (ui::themeInUse, ThemeName::vintage);
    }
}

TEST (OrvanePanelTheme, VintageShowsTheInstrumentsCharacter)
{
    PanelRig rig;
    // An editor opened while vintage is already in use re-applies it with the hook.
    ui::vintageCharacter = nullptr;
    ui::setTheme (ThemeName::vintage);
    rig.openEditor (ThemeName::vintage);

    // The palette in use after opening; the values below are what the character hook sets over the
    // plain vintage palette.
    const auto& p = ui::palette();
    EXPECT_EQ (p.background, juce::Colour (0xff0f2347));
    EXPECT_EQ (p.surface, juce::Colour (0xff15305c));
    EXPECT_EQ (p.outline, juce::Colour (0xff5b6f93));
    EXPECT_EQ (p.text, juce::Colour (0xffeef2f7));
    EXPECT_EQ (p.textDim, juce::Colour (0xffcdd5e1));
    EXPECT_EQ (p.inset, juce::Colour (0xff0f2332));
    EXPECT_EQ (p.paper, juce::Colour (0xffded3bb));
    EXPECT_EQ (p.boardGrid, juce::Colour (0xffbfb298));
    EXPECT_EQ (p.keyboardDark, juce::Colour (0xff0b0c0e));
    EXPECT_TRUE (p.ruledHeaders && p.boxedNames && p.paperBoard && p.screenMeters && p.lcdEditors);
    EXPECT_EQ (p.wavetableStyle, 3);
    EXPECT_EQ (p.buttonStyle, 1);
    EXPECT_FLOAT_EQ (p.screenGlow, 0.55f);
    EXPECT_FLOAT_EQ (p.ledDim, 0.34f);
    EXPECT_FLOAT_EQ (p.greyedAlpha, 0.5f);
    EXPECT_FALSE (p.menuHeadings);
    EXPECT_FLOAT_EQ (p.boardShade, 0.3f);

    // Everything else is the plain vintage theme's.
    auto plain = ui::paletteOf (ThemeName::vintage);
    // withVintageCharacter returns a callable; applied to the plain vintage palette it must give
    // exactly the palette in use.
    OrvaneEditor::withVintageCharacter (*rig.processor) (plain);
    EXPECT_TRUE (plain == p);
}

TEST (OrvanePanelTheme, NightColoursOfTheTopBar)
{
    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::night);

    // In night only the eraOffset knob gets a skirt colour; level has none.
    EXPECT_EQ (ui::skirtColourOf (panel.eraOffset.knob), juce::Colour (0xffbc372a));
    EXPECT_FALSE (ui::skirtColourOf (panel.level.knob).has_value());
    EXPECT_EQ (panel.limiterToggle.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffc18732));
    EXPECT_EQ (panel.liveToggle.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffc18732));
    EXPECT_EQ (panel.learnButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffe8a33d));
    EXPECT_EQ (panel.liveToggle.getComponentID(), "liveKey");
    // performButton and learnButton carry the accent-key property as true, while the theme key
    // lacks the property altogether.
    EXPECT_TRUE (static_cast<bool> (panel.performButton.getProperties()[ui::accentKeyProperty]));
    EXPECT_TRUE (static_cast<bool> (panel.learnButton.getProperties()[ui::accentKeyProperty]));
    EXPECT_FALSE (panel.themeButton.getProperties().contains (ui::accentKeyProperty));
}
}
