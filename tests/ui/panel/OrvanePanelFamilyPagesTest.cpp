/*
 * Checks the panel's family pages on a panel opened through PanelRig. Only the page whose tab is
 * shown is visible with its timer running. The envelope display draws synced times from the
 * processor's editor tempo. Moving an effect sends the host one non-parameter notice per real
 * move. A disabled test writes pictures of the four family pages in three themes.
 */
#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/UiTesting.h"
#include "ui/PanelLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::PanelRig;

// Counts the host notifications that carry only the non-parameter flag.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Counts only notices with nonParameterStateChanged set and the other three flags clear, so a
    // notice that also reports parameter info, program or latency changes is not counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged && ! details.parameterInfoChanged && ! details.programChanged
            && ! details.latencyChanged)
            ++stateChanges;
    }
    int stateChanges = 0;
};

// sendNotificationSync runs the tab's click handling before this returns, so checks straight after
// see the new page.
void showTab (OrvanePanel& panel, int tab)
{
    panel.pageTabs[(std::size_t) tab].setToggleState (true, juce::sendNotificationSync);
}
} // namespace

TEST (OrvanePanelFamilyPages, FamilyPagesPollOnlyWhileTheirTabIsShown)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    // Slot 0 stays null because tab 0 has no family page; the loops start at 1.
    std::array<ui::FamilyPage*, 5> pages { nullptr, &panel.envelopesPage, &panel.inputsPage, &panel.voicePage,
                                           &panel.effectsPage };
    // Ending on tab 0 checks that leaving the family tabs hides and stops all four pages.
    for (int tab : { 1, 2, 3, 4, 0 })
    {
        showTab (panel, tab);
        for (int i = 1; i < 5; ++i)
        {
            EXPECT_EQ (pages[(std::size_t) i]->isVisible(), i == tab) << tab;
            EXPECT_EQ (pages[(std::size_t) i]->isTimerRunning(), i == tab) << tab;
        }
    }
    // The filter section polls whichever tab is shown.
    EXPECT_TRUE (panel.filterSection.isTimerRunning());
    EXPECT_EQ (panel.envelopesPage.help.getText().substring (0, 32), "Env 1 shapes each note's loudnes");
    EXPECT_EQ (panel.envelopesPage.help.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_TRUE (panel.voicePage.help.getText().startsWith ("Poly: each note has its own voice"));
    EXPECT_TRUE (panel.inputsPage.help.getText().startsWith ("Followers turn the loudness"));
}

TEST (OrvanePanelFamilyPages, EnvelopesAreDrawnAtTheProcessorsTempo)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    panel.setVisible (true);   // displays poll only while shown
    showTab (panel, 1);
    auto& tree = rig.processor->parameters;
    // Plain values are converted to 0..1 first, since setValueNotifyingHost takes normalised
    // values; this turns sync on for env 1's attack.
    for (const auto& [id, plain] : { std::pair<const char*, float> { "env1sync", 1.0f }, { "env1attackDiv", 9.0f } })
        tree.getParameter (id)->setValueNotifyingHost (tree.getParameter (id)->convertTo0to1 (plain));

    auto& display = panel.envelopesPage.columns[0]->display;
    // Halving the tempo from 120 to 60 doubles the synced attack from 0.5 to 1 second.
    for (const auto& [bpm, seconds] : { std::pair<float, float> { 120.0f, 0.5f }, { 60.0f, 1.0f } })
    {
        rig.processor->editorTempo.store (bpm);
        // The display is refreshed after each tempo store, so the shape read next uses the new
        // tempo.
        display.update();
        const auto& stages = display.getShape().stages;
        const auto attack = std::find_if (stages.begin(), stages.end(), [] (const auto& s) { return s.name == "A"; });
        ASSERT_NE (attack, stages.end());
        EXPECT_NEAR (attack->time, seconds, 1.0e-4f) << bpm;
    }
}

TEST (OrvanePanelFamilyPages, MovingAnEffectTellsTheHost)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    HostListener listener;
    rig.processor->addListener (&listener);

    // Pressing later on delay moves it one place later, here to the end of the order, which is one
    // host notice.
    panel.effectsPage.columns[brim::fx::Chain::delayId]->later.onClick();
    EXPECT_EQ (rig.processor->fxChain.orderToString(), "ht,tr,ch,fl,rv,dl");
    EXPECT_EQ (listener.stateChanges, 1);

    panel.effectsPage.columns[brim::fx::Chain::delayId]->later.onClick();   // already last
    EXPECT_EQ (listener.stateChanges, 1);
    rig.processor->removeListener (&listener);
}

TEST (OrvanePanelFamilyPages, DISABLED_PicturesOfEveryPageInEveryTheme)
{
    // Index 0 names the matrix tab, which the loop below never reaches.
    const char* names[] { "matrix", "envelopes", "inputs", "voice", "effects" };
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        PanelRig rig;
        auto& panel = rig.openPanel (theme);
        ui::PanelLookAndFeel look;
        look.applyPalette();
        panel.setLookAndFeel (&look);
        for (int tab = 1; tab < 5; ++tab)
        {
            showTab (panel, tab);
            testing_helpers::writePng (testing_helpers::paintToImage (panel),
                                       "panel-" + juce::String (names[tab]) + "-" + ui::nameOf (theme));
        }
        panel.setLookAndFeel (nullptr);
    }
}
