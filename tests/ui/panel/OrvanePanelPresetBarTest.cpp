#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "ui/panel/PanelAlerts.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::PanelRig;

struct HostNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
    int count = 0;
};

TEST (OrvanePanelPresetBar, BrowserLiesAboveEverythingAndLoadsReachTheHost)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& bar = panel.presetBar;

    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (346, 15, 270, 26));
    auto* browser = bar.browser.get();
    ASSERT_EQ (browser->getParentComponent(), &panel);
    EXPECT_EQ (panel.getChildComponent (panel.getNumChildComponents() - 1), browser);
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (browser->getBounds(), panel.getLocalBounds());
    EXPECT_EQ (browser->getCard(), juce::Rectangle<int> (346, 52, 660, 440));

    // The preset's own restore tells the host once; a load made through the
    // bar tells it once more, through the panel.
    HostNotices notices;
    rig.processor->addListener (&notices);
    rig.processor->presetManager.loadPreset (3);
    const auto byTheManager = notices.count;
    notices.count = 0;
    bar.load (2);
    EXPECT_EQ (notices.count, byTheManager + 1);
    EXPECT_EQ (bar.namePlate.getButtonText(), rig.processor->presetManager.getPresetName (2));

    auto saved = orvane::alertSink();
    orvane::alertSink() = [] (const orvane::Alert&) {};
    notices.count = 0;
    bar.save ("Panel Saved", "");
    orvane::alertSink() = saved;
    EXPECT_EQ (notices.count, 0);
    rig.processor->removeListener (&notices);
    rig.processor->presetManager.getUserPresetFolder().deleteRecursively();
}
}
