/*
 * Tests open the instrument's editor through PanelRig and check how the matrix ties into it. They
 * check which knobs carry modulation rings, and that the display's 33 ms timer asks the processor
 * for a reset. They also check that a click on an empty cell sends exactly one non-parameter host
 * notice, stores 0.5 in pin set A, and shows up in the route list after one processed block.
 */
#include "orvane/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using testing_helpers::PanelRig;
using Set = brim::matrix::PinState::Set;

// Searches depth first, stopping at each LabelledKnob rather than searching inside it.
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

// Counts only the notices that flag non-parameter state and nothing else, so a pin edit must not
// also show up as a parameter, program or latency change.
struct HostNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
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

    // Collects the ids of knobs that carry a ring; a display value of 0 is treated as not shown.
    std::set<juce::String> shownIds;
    for (const auto& d : layout.destinations)
        for (const auto& k : d.knobs)
            if (static_cast<int> (k.display) != 0)
                shownIds.insert (k.knobParamId);

    std::vector<ui::LabelledKnob*> knobs;
    collectKnobs (panel, knobs);
    ASSERT_FALSE (knobs.empty());

    // The sets of knob pointers are compared, so neither order nor duplicates matter.
    std::set<const ui::Knob*> expected, found;
    for (auto* k : knobs)
        if (shownIds.count (k->paramId) > 0 && rig.processor->parameters.getParameter (k->paramId) != nullptr)
            expected.insert (&k->knob);
    for (const auto& e : panel.modulationDisplay->connected)
        found.insert (e.knob);

    EXPECT_EQ (found, expected);
    EXPECT_GT (found.count (&panel.level.knob), 0u);
    EXPECT_GT (found.count (&panel.matrixPanel.morph.knob), 0u);
    EXPECT_TRUE (panel.modulationDisplay->isTimerRunning());
    EXPECT_EQ (panel.modulationDisplay->getTimerInterval(), 33);

    // Calling the timer callback directly must raise the processor's reset request count by
    // exactly one.
    const auto before = rig.processor->modulationDisplay.resetRequests.load();
    panel.modulationDisplay->timerCallback();
    EXPECT_EQ (rig.processor->modulationDisplay.resetRequests.load(), before + 1);
}

TEST (OrvanePanelMatrix, OnePinEditIsOneHostNoticeAndReachesTheRoutes)
{
    PanelRig rig;
    auto& processor = *rig.processor;
    testing_helpers::prepareProcessor (processor, 48000.0, 256);
    // The lower tab and the perform flag are set before opening, so the matrix page is the one
    // shown.
    processor.uiLowerTab = 0;
    processor.uiPerform = false;
    auto& panel = rig.openPanel();
    HostNotices notices;
    processor.addListener (&notices);

    auto& page = panel.matrixPanel;
    ASSERT_TRUE (page.isVisible());
    // d is the first column of the current page and source is the last row; that cell must start
    // empty.
    const auto d = processor.matrixLayout->pageColumns[(size_t) processor.matrixView.page][0];
    const int source = processor.matrixLayout->sourceCount() - 1;
    ASSERT_EQ (processor.pinState.cell (Set::A, source, d), 0.0f);

    const auto& xs = page.board.getColumnX();
    const auto& ys = page.board.getRowY();
    const auto size = page.board.getCellSize();
    // The click lands in the middle of the cell: the column's x plus half the cell width, and the
    // row's y plus half its height.
    const juce::Point<float> centre { xs[0] + size.width / 2, ys[(size_t) source] + size.height / 2 };
    testing_helpers::Mouse (page.board).click (centre);

    EXPECT_EQ (notices.count, 1);
    EXPECT_FLOAT_EQ (processor.pinState.cell (Set::A, source, d), 0.5f);

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // The route is expected among the first count entries only.
    const brim::matrix::Route expected { (std::uint16_t) source, (std::uint16_t) d, 0.5f, 0.0f };
    const auto& routes = processor.routeList.routes;
    EXPECT_NE (std::find (routes.begin(), routes.begin() + processor.routeList.count, expected),
               routes.begin() + processor.routeList.count);
    processor.removeListener (&notices);
}
}
