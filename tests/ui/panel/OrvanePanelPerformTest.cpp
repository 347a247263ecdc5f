/*
 * Tests the perform view: the wavetable strip's key and view layout, its keys' labels and radio
 * toggles, clicks that switch the viewed oscillator, drags and resets of Position from both
 * wavetable views, what the perform page holds in each theme, where its tempo readout sits, and
 * the tempo timer's repaints. SnapshotCounter wraps a view's source function to count the
 * snapshots it pulls. GestureLog listens to one parameter and folds runs of value changes into a
 * single entry, so a whole drag reads as begin, value, end. Parameter ids are 1-based
 * ("osc1position"), while viewedOscillator is 0-based.
 */
#include "ui/LookAndFeelProperties.h"
#include "ui/TempoReadout.h"
#include "ui/panel/OrvanePanel.h"
#include "ui/panel/OrvanePanelPerform.h"

#include "PanelRig.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::Mouse;
using testing_helpers::PanelRig;
using Strip = OrvanePanel::PerformWavetable;

juce::Rectangle<int> rect (int x, int y, int w, int h)
{
    return { x, y, w, h };
}

Strip& stripOf (OrvanePanel& panel)
{
    auto* strip = dynamic_cast<Strip*> (panel.performPage.display.get());
    EXPECT_NE (strip, nullptr);
    return *strip;
}

// Counts the snapshots a view pulls, passing them on to its own source.
struct SnapshotCounter
{
    // Keeps the view's own source so the wrapper can forward each call to it, and the destructor
    // can put it back before the lambda capturing this goes away.
    explicit SnapshotCounter (ui::WavetableView& v) : view (v), original (v.source)
    {
        view.source = [this] (ui::WavetableView::Snapshot& s, bool full)
        {
            ++count;
            original (s, full);
        };
    }

    ~SnapshotCounter() { view.source = original; }

    ui::WavetableView& view;
    ui::WavetableView::Source original;
    int count = 0;
};

// What one parameter went through, in order: "begin", "value", "end".
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and removes in the destructor, so the log only sees changes
    // made while it exists.
    explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        // Consecutive value changes collapse into one "value", so a drag with many moves logs the
        // same as a single change.
        if (events.empty() || events.back() != "value")
            events.push_back ("value");
    }

    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
    std::vector<juce::String> events;
};

float positionOf (OrvaneProcessor& processor, int oscillator)
{
    // getValue is the normalised 0 to 1 value, the same scale the drag tests compare against.
    return processor.parameters.getParameter ("osc" + juce::String (oscillator) + "position")->getValue();
}

void setPosition (OrvaneProcessor& processor, int oscillator, float value)
{
    processor.parameters.getParameter ("osc" + juce::String (oscillator) + "position")->setValueNotifyingHost (value);
}

TEST (PerformWavetable, KeysAndViewLayout)
{
    struct Case
    {
        int w, h;
        std::array<juce::Rectangle<int>, 3> keys;
        juce::Rectangle<int> view;
    };
    // At 584 wide, the 66 px keys sit 4 apart against the right edge (518 + 66 = 584, then 448 and
    // 378). The view starts at y 30 and takes the remaining 536. When the width is too small, the
    // keys start at 4 and are cut at the right edge, so the third key at 144 gets 36 of the 180. A
    // height under 30 leaves the view with zero height, and the keys shrink to the height.
    const Case cases[] = {
        { 584, 566, { rect (378, 0, 66, 24), rect (448, 0, 66, 24), rect (518, 0, 66, 24) }, rect (0, 30, 584, 536) },
        // Narrower than the row: the keys stay against the right edge.
        { 180, 100, { rect (4, 0, 66, 24), rect (74, 0, 66, 24), rect (144, 0, 36, 24) }, rect (0, 30, 180, 70) },
        { 100, 27, { rect (4, 0, 66, 24), rect (74, 0, 26, 24), rect (104, 0, 0, 24) }, rect (0, 27, 100, 0) },
        { 50, 10, { rect (4, 0, 46, 10), rect (54, 0, 0, 10), rect (54, 0, 0, 10) }, rect (0, 10, 50, 0) },
        { 2, 0, { rect (4, 0, 0, 0), rect (6, 0, 0, 0), rect (6, 0, 0, 0) }, rect (0, 0, 2, 0) },
    };

    PanelRig rig;
    // Built on its own, without a panel, so only the strip's own layout is measured.
    Strip strip (*rig.processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        strip.setSize (c.w, c.h);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (strip.buttons[i].getBounds(), c.keys[i]) << i;
        EXPECT_EQ (strip.view.getBounds(), c.view);
    }
}

TEST (PerformWavetable, KeysNameTheOscillatorsAndStartOnTheViewedOne)
{
    // The viewed oscillator is clamped: 7 lights the third key and -3 the first.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 7, 2 }, { -3, 0 } };
    for (const auto& [viewed, lit] : cases)
    {
        SCOPED_TRACE (viewed);
        PanelRig rig;
        rig.processor->viewedOscillator = viewed;
        Strip strip (*rig.processor);

        for (int i = 0; i < 3; ++i)
        {
            auto& key = strip.buttons[static_cast<size_t> (i)];
            EXPECT_EQ (key.getButtonText(), "OSC " + juce::String (i + 1));
            EXPECT_EQ (key.getTooltip(), "Show (and drag) oscillator " + juce::String (i + 1));
            // All three keys share group 93, so turning one on turns the others off.
            EXPECT_EQ (key.getRadioGroupId(), 93);
            EXPECT_TRUE (key.getClickingTogglesState());
            EXPECT_EQ (key.getToggleState(), i == lit) << i;
        }
        EXPECT_TRUE (strip.view.getTooltip().startsWith ("The oscillator shown: its table's frames in 3D"));
        EXPECT_EQ (strip.view.getTooltip(), rig.openPanel().oscillatorView.getTooltip());
    }
}

TEST (PerformWavetable, KeyShowsItsOscillatorAtOnce)
{
    PanelRig rig;
    Strip strip (*rig.processor);
    strip.setSize (584, 566);
    // Made after setSize, so that only the pulls caused by the clicks below are counted.
    SnapshotCounter snapshots (strip.view);

    Mouse (strip.buttons[1]).click ({ 10.0f, 10.0f });
    EXPECT_EQ (rig.processor->viewedOscillator.load(), 1);
    EXPECT_EQ (rig.processor->uiOscPage, 1);
    EXPECT_EQ (snapshots.count, 1);
    EXPECT_TRUE (strip.buttons[1].getToggleState());
    EXPECT_FALSE (strip.buttons[0].getToggleState());

    // A click on the key that is already on keeps it on and still refreshes.
    rig.processor->uiOscPage = 3;
    Mouse (strip.buttons[1]).click ({ 10.0f, 10.0f });
    EXPECT_TRUE (strip.buttons[1].getToggleState());
    EXPECT_EQ (rig.processor->uiOscPage, 1);
    EXPECT_EQ (snapshots.count, 2);

    Mouse (strip.buttons[2]).click ({ 10.0f, 10.0f });
    EXPECT_EQ (rig.processor->viewedOscillator.load(), 2);
    EXPECT_EQ (rig.processor->uiOscPage, 2);
    EXPECT_EQ (snapshots.count, 3);
    EXPECT_FALSE (strip.buttons[1].getToggleState());
}

// Both wavetable views of the panel drag the viewed oscillator's Position.
std::vector<std::pair<const char*, ui::WavetableView*>> wavetableViews (OrvanePanel& panel)
{
    return { { "perform strip", &stripOf (panel).view }, { "edit view", &panel.oscillatorView } };
}

TEST (PositionDrag, MovesOnlyTheViewedOscillatorInOneGesture)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    // The strip is sized so that the drag points fall inside its view.
    stripOf (panel).setSize (584, 566);
    auto& processor = *rig.processor;

    for (const auto& [name, view] : wavetableViews (panel))
    {
        SCOPED_TRACE (name);
        for (int o = 1; o <= 3; ++o)
            setPosition (processor, o, 0.5f);
        // Viewed oscillator 2 is the third oscillator, so only osc3position should move.
        processor.viewedOscillator = 2;

        GestureLog log (*processor.parameters.getParameter ("osc3position"));
        Mouse (*view).dragFromTo ({ 20.0f, 60.0f }, { 90.0f, 20.0f });

        EXPECT_GT (positionOf (processor, 3), 0.5f) << "up and right go further into the table";
        EXPECT_EQ (positionOf (processor, 1), 0.5f);
        EXPECT_EQ (positionOf (processor, 2), 0.5f);
        // The whole drag is a single gesture with its changes folded into one entry.
        EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value", "end" }));
    }
}

TEST (PositionDrag, StopsAtTheEndsOfTheRange)
{
    struct Case { float from, change, to; };
    // Each change is added to the normalised value and clamped: 0.9 + 0.5 stops at 1, 0.1 - 0.5
    // stops at 0, and 0.25 + 0.5 lands at 0.75.
    const Case cases[] = { { 0.9f, 0.5f, 1.0f }, { 0.1f, -0.5f, 0.0f }, { 0.25f, 0.5f, 0.75f } };

    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& processor = *rig.processor;
    for (const auto& [name, view] : wavetableViews (panel))
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (name) + " from " + juce::String (c.from) + " by " + juce::String (c.change));
            processor.viewedOscillator = 0;
            setPosition (processor, 1, c.from);
            // Calls the view's drag callbacks directly, so the case depends on no mouse-to-value
            // scaling.
            view->onDragStart();
            view->onDrag (c.change);
            view->onDragEnd();
            EXPECT_FLOAT_EQ (positionOf (processor, 1), c.to);
        }
    }
}

TEST (PositionDrag, DoubleClickAndAltClickResetInsideOneGesture)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    stripOf (panel).setSize (584, 566);
    auto& processor = *rig.processor;
    auto* parameter = processor.parameters.getParameter ("osc2position");

    for (const auto& [name, view] : wavetableViews (panel))
    {
        for (const bool alt : { false, true })
        {
            SCOPED_TRACE (juce::String (name) + (alt ? " alt-click" : " double-click"));
            processor.viewedOscillator = 1;
            setPosition (processor, 2, 0.8f);
            // Made after the setup change, so only the click's own events are logged.
            GestureLog log (*parameter);

            if (alt)
                Mouse (*view).click ({ 40.0f, 40.0f }, testing_helpers::altKey());
            else
                Mouse (*view).click ({ 40.0f, 40.0f }, {}, 2);

            EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue());
            // The click's own press makes an empty drag gesture first; the
            // reset's change sits inside a pair of its own.
            ASSERT_GE (log.events.size(), 3u);
            EXPECT_EQ (std::vector<juce::String> (log.events.end() - 3, log.events.end()),
                       (std::vector<juce::String> { "begin", "value", "end" }));
            // Every begin has a matching end, including the empty gesture made by the press.
            EXPECT_EQ (std::count (log.events.begin(), log.events.end(), "begin"),
                       std::count (log.events.begin(), log.events.end(), "end"));
        }
    }
}

TEST (PositionDrag, FollowsTheViewedOscillatorChangedBetweenDrags)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& processor = *rig.processor;
    auto& view = stripOf (panel).view;

    for (int o = 1; o <= 3; ++o)
        setPosition (processor, o, 0.5f);

    // An out-of-range oscillator reads as the nearest one.
    const std::pair<int, int> cases[] = { { 0, 1 }, { 2, 3 }, { 9, 3 }, { -4, 1 } };
    float expected[4] = { 0, 0.5f, 0.5f, 0.5f };
    for (const auto& [viewed, oscillator] : cases)
    {
        SCOPED_TRACE (viewed);
        processor.viewedOscillator = viewed;
        view.onDragStart();
        view.onDrag (0.1f);
        view.onDragEnd();
        expected[oscillator] += 0.1f;
        for (int o = 1; o <= 3; ++o)
            EXPECT_NEAR (positionOf (processor, o), expected[o], 1.0e-5f) << o;
    }
}

TEST (PerformPanel, HoldsTheStripJoystickAndMorphKnob)
{
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        SCOPED_TRACE (ui::nameOf (theme));
        PanelRig rig;
        auto& panel = rig.openPanel (theme);
        auto& page = panel.performPage;

        // The same bounds hold in all three themes.
        EXPECT_EQ (page.getBounds(), rect (16, 54, 1248, 878));
        EXPECT_EQ (stripOf (panel).getBounds(), rect (14, 32, 584, 566));
        EXPECT_EQ (page.tempoStrip, rect (14, 606, 584, 26));
        EXPECT_EQ (page.displayTitle, "WAVETABLE");
        EXPECT_EQ (page.knobHeading, "MACROS & MORPH");
        EXPECT_EQ (page.fifthKnob.paramId, "morph");
        EXPECT_EQ (page.fifthKnob.knob.getTooltip(), "Morph between pin sets A and B");

        // The Morph knob wears the look-and-feel's skirt in vintage only.
        const auto skirt = ui::skirtColourOf (page.fifthKnob.knob);
        // Only the vintage theme's Morph knob lacks a skirt, while every macro knob has one.
        EXPECT_EQ (skirt.has_value(), theme != ui::ThemeName::vintage);
        for (auto& knob : page.macros)
            EXPECT_TRUE (ui::skirtColourOf (knob->knob).has_value());

        // The perform joystick drives the processor's recorder.
        page.joystick.recButton.setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (rig.processor->joystickRecorder.armed.load());
        page.joystick.recButton.setToggleState (false, juce::sendNotificationSync);
        EXPECT_FALSE (rig.processor->joystickRecorder.armed.load());
    }
}

TEST (PerformPanel, TempoStripShowsTheThemesReadoutAtItsRightEnd)
{
    PanelRig rig;
    // Set before the panel opens, so it opens already in the perform view.
    rig.processor->uiPerform = true;

    {
        auto& panel = rig.openPanel (ui::ThemeName::vintage);
        ui::tempoReadoutRecord() = {};
        testing_helpers::writePng (testing_helpers::paintToImage (panel), "perform_panel_vintage");
        const auto& record = ui::tempoReadoutRecord();
        ASSERT_TRUE (record.valid);
        // The LCD at the left of the right-most 125 pixels, 473 to 598, and
        // the clock source after it.
        EXPECT_EQ (record.lcdBounds, juce::Rectangle<float> (473.0f, 606.0f, 56.0f, 26.0f));
        // The label starts 5 px after the LCD's right edge (473 + 56 = 529) and ends at the
        // strip's right end, 598.
        EXPECT_EQ (record.labelBounds, rect (534, 606, 64, 26));
    }
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel })
    {
        SCOPED_TRACE (ui::nameOf (theme));
        // Opening again on the same rig repaints the same processor state in another theme.
        auto& panel = rig.openPanel (theme);
        ui::tempoReadoutRecord() = {};
        testing_helpers::writePng (testing_helpers::paintToImage (panel), "perform_panel_" + ui::nameOf (theme));
        const auto& record = ui::tempoReadoutRecord();
        ASSERT_TRUE (record.valid);
        EXPECT_EQ (record.labelBounds, rect (398, 606, 200, 26));
    }
}

TEST (PerformPanel, OpeningThePerformViewShowsTheViewedOscillator)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& strip = stripOf (panel);
    // Made before the perform view opens, so the snapshot that opening pulls is counted.
    SnapshotCounter snapshots (strip.view);

    rig.processor->viewedOscillator = 2;
    panel.showPerform (true);
    EXPECT_TRUE (strip.buttons[2].getToggleState());
    EXPECT_FALSE (strip.buttons[0].getToggleState());
    EXPECT_EQ (snapshots.count, 1);

    // Choosing in the perform view carries over to the edit view's page.
    Mouse (strip.buttons[1]).click ({ 10.0f, 10.0f });
    // The oscillator chosen in the perform view stays chosen in the edit view's tabs and pages.
    panel.showPerform (false);
    EXPECT_TRUE (panel.oscillatorTabs[1].getToggleState());
    EXPECT_TRUE (panel.oscillatorPages[1]->isVisible());
}

TEST (PerformPanel, VintageTimerRepaintsTheTempoStrip)
{
    for (const auto theme : { ui::ThemeName::vintage, ui::ThemeName::night })
    {
        SCOPED_TRACE (ui::nameOf (theme));
        PanelRig rig;
        auto& panel = rig.openPanel (theme);
        // The first call settles lastTempo, so the changed tempo below is the only thing left to
        // notice.
        panel.timerCallback();
        const int before = ui::tempoReadoutRecord().generation;

        rig.processor->editorTempo = panel.lastTempo + 10.0f;
        panel.timerCallback();
        panel.timerCallback();
        // In vintage the second call sees the new tempo and the third sees nothing new, so
        // generation rises once. In night the timer leaves it unchanged.
        EXPECT_EQ (ui::tempoReadoutRecord().generation - before, theme == ui::ThemeName::vintage ? 1 : 0);
    }
}
} // namespace
