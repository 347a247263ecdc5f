/*
 * Checks the modulation matrix in a panel or editor opened through PanelRig. The knobs that get
 * modulation rings are exactly those that the layout's destinations show, and the display's timer
 * ticks every 33 ms and asks the processor for a reset. One mouse click on a pin cell sends one
 * host notice, sets the cell to 0.5, and after a process block appears as a route. A last test
 * writes pictures of the matrix page and the preset browser in three themes.
 */
#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/UiTesting.h"
#include "ui/panel/PanelAlerts.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using testing_helpers::PanelRig;
using Set = brim::matrix::PinState::Set;

// Walks the component tree depth first and collects each LabelledKnob without looking inside it;
// other components are searched through their children.
void collectKnobs (juce::Component& root, std::vector<ui::LabelledKnob*>& out)
{
    for (auto* child : root.getChildren())
    {
        if (auto* knob = dynamic_cast<ui::LabelledKnob*> (child))
            out.push_back (knob);
        else
            collectKnobs (*child, out);
    }
}

struct HostNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Counts only notices with nonParameterStateChanged set and the other three flags clear.
        if (details.nonParameterStateChanged && ! details.parameterInfoChanged && ! details.programChanged
            && ! details.latencyChanged)
            ++count;
    }
    int count = 0;
};

TEST (OrvanePanelMatrix, RingsReachExactlyTheKnobsDestinationsAreShownOn)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& layout = *rig.processor->matrixLayout;

    // A knob should carry a ring when any destination lists it with a display value other than
    // zero.
    std::set<juce::String> shownIds;
    for (const auto& d : layout.destinations)
        for (const auto& k : d.knobs)
            if (static_cast<int> (k.display) != 0)
                shownIds.insert (k.knobParamId);

    std::vector<ui::LabelledKnob*> knobs;
    collectKnobs (panel, knobs);
    ASSERT_FALSE (knobs.empty());

    std::set<const ui::Knob*> expected, found;
    // Only knobs whose parameter exists in the tree are expected, so an ID the layout names but
    // the tree lacks demands no ring.
    for (auto* k : knobs)
        if (shownIds.count (k->paramId) > 0 && rig.processor->parameters.getParameter (k->paramId) != nullptr)
            expected.insert (&k->knob);
    for (const auto& e : panel.modulationDisplay->connected)
        found.insert (e.knob);

    // Set equality fails both for a missing ring and for a ring on a knob no destination shows.
    EXPECT_EQ (found, expected);
    EXPECT_GT (found.count (&panel.level.knob), 0u);
    EXPECT_GT (found.count (&panel.matrixPanel.morph.knob), 0u);
    EXPECT_TRUE (panel.modulationDisplay->isTimerRunning());
    EXPECT_EQ (panel.modulationDisplay->getTimerInterval(), 33);

    const auto before = rig.processor->modulationDisplay.resetRequests.load();
    // One tick raises the processor's reset request counter by exactly one.
    panel.modulationDisplay->timerCallback();
    EXPECT_EQ (rig.processor->modulationDisplay.resetRequests.load(), before + 1);
}

TEST (OrvanePanelMatrix, OnePinEditIsOneHostNoticeAndReachesTheRoutes)
{
    PanelRig rig;
    auto& processor = *rig.processor;
    testing_helpers::prepareProcessor (processor, 48000.0, 256);
    // Set before the panel opens so it starts on the matrix page with perform off, which the
    // visibility ASSERT below relies on.
    processor.uiLowerTab = 0;
    processor.uiPerform = false;
    auto& panel = rig.openPanel();
    HostNotices notices;
    processor.addListener (&notices);

    auto& page = panel.matrixPanel;
    ASSERT_TRUE (page.isVisible());
    // d is the first destination column of the page the matrix view is on, and source is the last
    // row; that cell in set A must start empty.
    const auto d = processor.matrixLayout->pageColumns[(size_t) processor.matrixView.page][0];
    const int source = processor.matrixLayout->sourceCount() - 1;
    ASSERT_EQ (processor.pinState.cell (Set::A, source, d), 0.0f);

    const auto& xs = page.board.getColumnX();
    const auto& ys = page.board.getRowY();
    const auto size = page.board.getCellSize();
    // The centre of that cell, built from the board's own column and row coordinates and cell
    // size.
    const juce::Point<float> centre { xs[0] + size.width / 2, ys[(size_t) source] + size.height / 2 };
    testing_helpers::Mouse (page.board).click (centre);

    EXPECT_EQ (notices.count, 1);
    EXPECT_FLOAT_EQ (processor.pinState.cell (Set::A, source, d), 0.5f);

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;
    // After one process block, the edited pin must appear as a route; only the first count entries
    // are live, so the search stops there.
    processor.processBlock (buffer, midi);
    // Source, destination and the 0.5 amount set by the click, with 0 in the last field.
    const brim::matrix::Route expected { (std::uint16_t) source, (std::uint16_t) d, 0.5f, 0.0f };
    const auto& routes = processor.routeList.routes;
    EXPECT_NE (std::find (routes.begin(), routes.begin() + processor.routeList.count, expected),
               routes.begin() + processor.routeList.count);
    processor.removeListener (&notices);
}

// For the eye: the matrix page with a pin put in by the mouse and the level
// knob's ring from a forced read-out, then a preset saved through the bar,
// its name on the plate and the browser open over the page.
TEST (OrvanePanelMatrix, Pictures)
{
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        PanelRig rig;
        rig.processor->uiLowerTab = 0;
        rig.processor->uiPerform = false;
        auto& editor = rig.openEditor (theme);
        auto& panel = rig.editorPanel();
        auto& page = panel.matrixPanel;

        const auto& xs = page.board.getColumnX();
        const auto& ys = page.board.getRowY();
        const auto size = page.board.getCellSize();
        // Puts a pin at column 1, row 2 for the picture.
        testing_helpers::Mouse (page.board).click ({ xs[1] + size.width / 2, ys[2] + size.height / 2 });

        auto& readout = rig.processor->modulationDisplay;
        const auto level = rig.processor->matrixLayout->findDestination ("level");
        ASSERT_GE (level, 0);
        // The level destination's read-out slot is filled by hand and marked active and fresh, and
        // one timer tick then passes it to the level knob's tracker.
        auto& slot = readout.slots[(size_t) level];
        slot.value = 0.5f;
        slot.min = 0.25f;
        slot.max = 0.9f;
        slot.active = true;
        slot.fresh = true;
        panel.modulationDisplay->timerCallback();
        EXPECT_TRUE (panel.level.knob.tracker.hasValue);

        const auto editorImage = [&] { return testing_helpers::paintToImage (editor); };
        testing_helpers::writePng (editorImage(), "panel-matrix-" + ui::nameOf (theme));

        // While saving, the alert sink is swapped for one that drops alerts, and the old sink is
        // put back afterwards.
        auto saved = orvane::alertSink();
        orvane::alertSink() = [] (const orvane::Alert&) {};
        panel.presetBar.save ("My Pad", rig.processor->presetManager.config.categories.front().id);
        orvane::alertSink() = saved;
        panel.presetBar.browser->open();
        testing_helpers::writePng (editorImage(), "panel-preset-browser-" + ui::nameOf (theme));
        // Deletes the user preset folder after each theme so the saved preset does not carry into
        // the next rig.
        rig.processor->presetManager.getUserPresetFolder().deleteRecursively();
    }
}
}
