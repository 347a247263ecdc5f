#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"
#include "ui/panel/PanelAlerts.h"

#include <gtest/gtest.h>

#include <tuple>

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

// The whole editor on the screen, a little way in from its corner as a
// window's content lies below its title, with a user preset called "Taken"
// saved through the bar.
class ReplaceQuestionRig : public ::testing::Test
{
protected:
    void open (ui::ThemeName theme, float scale)
    {
        rig.processor->uiScale = scale;
        editor = &rig.openEditor (theme);
        editor->setTopLeftPosition (40, 60);
        editor->setVisible (true);
        editor->addToDesktop (0);
        folder().deleteRecursively();
        bar().save ("Taken", "");
        ASSERT_TRUE (folder().getChildFile ("Taken.orvane").existsAsFile());
    }

    void TearDown() override
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        testing_helpers::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
        folder().deleteRecursively();
    }

    ui::PresetBar& bar() { return rig.editorPanel().presetBar; }
    juce::File folder() const { return rig.processor->presetManager.getUserPresetFolder(); }

    // Saves under the taken name through the save dialog, as the player
    // does, and returns the question that opens.
    juce::AlertWindow* ask()
    {
        bar().showSaveDialog();
        if (bar().saveDialog == nullptr)
            return nullptr;
        bar().saveDialog->getTextEditor ("name")->setText ("Taken", false);
        bar().saveDialog->exitModalState (1);
        juce::AlertWindow* question = nullptr;
        testing_helpers::runMessageLoopUntil ([&]
        {
            question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            return question != nullptr && question->getName() == "Replace Preset?";
        });
        return question;
    }

    PanelRig rig;
    ui::EditorShell* editor = nullptr;
};

// In each theme, at the smallest and the largest size of the editor.
class ReplaceQuestion : public ReplaceQuestionRig, public ::testing::WithParamInterface<std::tuple<ui::ThemeName, float>>
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        open (std::get<0> (GetParam()), std::get<1> (GetParam()));
    }
};

// Asked by the bar, the question still opens inside the instrument, as the
// other alerts do, and leaves the preset's name in view: centred on the bar
// at the panel's top edge it would reach up over the window's title.
TEST_P (ReplaceQuestion, OpensInsideTheInstrumentClearOfTheName)
{
    auto* question = ask();
    ASSERT_NE (question, nullptr);

    const auto box = question->getScreenBounds();
    const auto instrument = editor->getScreenBounds();
    const auto plate = bar().namePlate.getScreenBounds();
    EXPECT_TRUE (instrument.contains (box)) << "the question at " << box.toString() << ", the editor at " << instrument.toString();
    EXPECT_FALSE (box.intersects (plate)) << "the question at " << box.toString() << " covers the name at " << plate.toString();
}

// It belongs to the bar: when the bar goes (the editor closed, or the panel
// rebuilt) the question goes with it, and nothing is replaced.
TEST_F (ReplaceQuestionRig, ClosesWithTheBar)
{
    SKIP_WITHOUT_DISPLAY();
    open (ui::ThemeName::night, 1.0f);
    ASSERT_FALSE (HasFatalFailure());
    auto* question = ask();
    ASSERT_NE (question, nullptr);
    const auto file = folder().getChildFile ("Taken.orvane");
    ASSERT_TRUE (file.replaceWithText ("<OrvanePreset version=\"1\"/>"));

    juce::Component::SafePointer<juce::Component> shown (question);
    rig.editor.reset();
    EXPECT_TRUE (testing_helpers::runMessageLoopUntil ([&] { return shown == nullptr; })) << "the question is still open";
    EXPECT_EQ (file.loadFileAsString(), "<OrvanePreset version=\"1\"/>");
}

INSTANTIATE_TEST_SUITE_P (
    EveryThemeAtTheSmallestAndLargestSize, ReplaceQuestion,
    ::testing::Combine (::testing::Values (ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage),
                        ::testing::Values (0.7f, 1.5f)),
    [] (const auto& test)
    {
        return (ui::nameOf (std::get<0> (test.param)) + (std::get<1> (test.param) < 1.0f ? "_smallest" : "_largest"))
            .toStdString();
    });
}
