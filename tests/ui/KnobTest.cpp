/*
 * Tests the fine-drag mouse listener together with the rotary knob. With Shift held, wheel steps
 * and drags become ten times finer, done by multiplying the knob's drag sensitivity while the
 * button is down and restoring it on release. The fixture attaches the listener from
 * ui::fineDrag() and removes it in the destructor, because that one object is reused across tests
 * and its active and reanchoring state are checked afterwards.
 */
#include "ui/FineDrag.h"
#include "ui/Knob.h"

#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::Mouse;
using testing_helpers::shiftKey;

// Counts value changes and gesture starts and ends, so a test can check that each wheel event
// forms exactly one gesture.
struct GestureCount : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++changes; }
    void sliderDragStarted (juce::Slider*) override { ++starts; }
    void sliderDragEnded (juce::Slider*) override { ++ends; }
    int changes = 0, starts = 0, ends = 0;
};

struct Knob : ::testing::Test
{
    Knob()
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.5, juce::dontSendNotification);
        knob.setBounds (0, 0, 100, 100);
        knob.addListener (&gestures);
        knob.addMouseListener (&ui::fineDrag(), false);
    }

    ~Knob() override { knob.removeMouseListener (&ui::fineDrag()); }

    ui::Knob knob;
    GestureCount gestures;
    Mouse mouse { knob, { &ui::fineDrag() } };
};

TEST_F (Knob, ShiftWheelStepsFinelyAsOneGesture)
{
    struct Case { float deltaX, deltaY; bool reversed; double expected; };
    // A wheel delta of 0.1 with Shift moves 0.0015 on the 0-to-1 range, a tenth of the slider's
    // own 0.015. When deltaX outweighs deltaY it decides the direction, and a positive deltaX
    // lowers the value. Reversed flips the sign, and a delta of 40 overshoots and clamps at 1.
    const Case cases[] = {
        { 0.0f, 0.1f, false, 0.5015 },
        { 0.0f, -0.1f, false, 0.4985 },
        { 0.1f, 0.05f, false, 0.4985 },  // mostly sideways: positive deltaX lowers
        { -0.1f, 0.0f, false, 0.5015 },
        { 0.0f, 0.1f, true, 0.4985 },
        { 0.0f, 40.0f, false, 1.0 },     // clamped to the travel
    };
    for (const auto& c : cases)
    {
        knob.setValue (0.5, juce::dontSendNotification);
        // Resets the counters so that each case sees only its own gesture.
        gestures = {};
        juce::MouseWheelDetails wheel { c.deltaX, c.deltaY, c.reversed, false, false };
        mouse.wheel ({ 50, 50 }, wheel, shiftKey());
        EXPECT_NEAR (knob.getValue(), c.expected, 1e-9) << c.deltaX << " " << c.deltaY;
        EXPECT_EQ (gestures.starts, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
}

TEST_F (Knob, OneWheelEventDeliveredTwiceMovesOnce)
{
    const juce::MouseWheelDetails wheel { 0.0f, 0.1f, false, false, false };
    const auto event = mouse.event ({ 50, 50 }, shiftKey(), 0, false);
    // The same event object delivered twice moves the knob once; a fresh event from mouse.wheel
    // moves it again, to 0.503.
    knob.mouseWheelMove (event, wheel);
    knob.mouseWheelMove (event, wheel);
    EXPECT_NEAR (knob.getValue(), 0.5015, 1e-9);

    mouse.wheel ({ 50, 50 }, wheel, shiftKey()); // a new event moves again
    EXPECT_NEAR (knob.getValue(), 0.503, 1e-9);
}

TEST_F (Knob, WithoutShiftOrWhenDisabledTheSlidersOwnWheelRules)
{
    mouse.wheel ({ 50, 50 }, 0.0f, 0.1f);
    EXPECT_NEAR (knob.getValue(), 0.515, 1e-9); // the slider's own, coarser step

    juce::Component parent;
    parent.addAndMakeVisible (knob);
    // A disabled parent disables the knob, after which even Shift with the wheel leaves the value
    // at 0.5.
    parent.setEnabled (false);
    knob.setValue (0.5, juce::dontSendNotification);
    mouse.wheel ({ 50, 50 }, 0.0f, 0.1f, shiftKey());
    EXPECT_EQ (knob.getValue(), 0.5);
    // The knob belongs to the fixture, so it is detached before the local parent is destroyed.
    parent.removeChildComponent (&knob);
}

TEST_F (Knob, TheTrackerRepaintsItsKnob)
{
    ASSERT_TRUE (knob.tracker.onChange != nullptr);
    knob.tracker.update (ui::ModulationTracker::Reading { 0.5f, 0.4f, 0.6f }, false); // must not crash off screen
    EXPECT_TRUE (knob.tracker.hasValue);
}

TEST_F (Knob, ShiftDragIsTenTimesFiner)
{
    const auto sensitivity = knob.getMouseDragSensitivity();

    // 50 pixels up move the value by 50 / sensitivity; with Shift the same drag moves it by 5 /
    // sensitivity.
    mouse.dragFromTo ({ 50, 60 }, { 50, 10 });
    EXPECT_NEAR (knob.getValue(), 0.5 + 50.0 / sensitivity, 1e-9);

    knob.setValue (0.5, juce::dontSendNotification);
    mouse.dragFromTo ({ 50, 60 }, { 50, 10 }, shiftKey());
    EXPECT_NEAR (knob.getValue(), 0.5 + 5.0 / sensitivity, 1e-9);
    EXPECT_EQ (knob.getMouseDragSensitivity(), sensitivity);
    EXPECT_EQ (ui::fineDrag().active, nullptr);
}

TEST_F (Knob, ShiftChangedMidDragReanchorsWithoutAJump)
{
    // Trace with sensitivity s: 10 pixels plain give 10/s, and the drag that presses Shift still
    // adds a full 10/s. The next 10 pixels add 1/s. The drag that releases Shift adds another
    // tenth, 2/s in all, and after it 10 pixels add 10/s again.
    const double s = knob.getMouseDragSensitivity();

    mouse.down ({ 50, 60 });
    mouse.drag ({ 50, 50 });
    EXPECT_NEAR (knob.getValue(), 0.5 + 10 / s, 1e-9);

    // Shift pressed: this movement still counts in full, the next ones a tenth.
    mouse.drag ({ 50, 40 }, shiftKey());
    const auto atPress = knob.getValue();
    EXPECT_NEAR (atPress, 0.5 + 20 / s, 1e-9);
    mouse.drag ({ 50, 30 }, shiftKey());
    EXPECT_NEAR (knob.getValue(), atPress + 1 / s, 1e-9);

    // Shift released: back to full steps from where the knob stands.
    mouse.drag ({ 50, 20 });
    const auto atRelease = knob.getValue();
    EXPECT_NEAR (atRelease, atPress + 2 / s, 1e-9);
    mouse.drag ({ 50, 10 });
    EXPECT_NEAR (knob.getValue(), atRelease + 10 / s, 1e-9);
    mouse.up ({ 50, 10 });

    EXPECT_EQ (knob.getMouseDragSensitivity(), static_cast<int> (s));
    EXPECT_FALSE (ui::fineDrag().reanchoring);

    // The next plain drag has normal sensitivity.
    knob.setValue (0.5, juce::dontSendNotification);
    mouse.dragFromTo ({ 50, 60 }, { 50, 35 });
    EXPECT_NEAR (knob.getValue(), 0.5 + 25 / s, 1e-9);
}

TEST_F (Knob, APressWithoutReleaseKeepsTheSavedSensitivity)
{
    // The second press must not save the already multiplied sensitivity; otherwise the release
    // would restore ten times the original value instead of the original.
    const auto sensitivity = knob.getMouseDragSensitivity();
    mouse.down ({ 50, 50 }, shiftKey());
    EXPECT_EQ (knob.getMouseDragSensitivity(), sensitivity * 10);
    mouse.down ({ 50, 50 }, shiftKey()); // the release was lost
    EXPECT_EQ (knob.getMouseDragSensitivity(), sensitivity * 10);
    mouse.up ({ 50, 50 }, shiftKey());
    EXPECT_EQ (knob.getMouseDragSensitivity(), sensitivity);
}

// Shift on a linear slider or on a disabled knob leaves the drag sensitivity unchanged and sets no
// active knob.
TEST (FineDrag, LeavesOtherAndDisabledSlidersAlone)
{
    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setBounds (0, 0, 100, 20);
    Mouse onLinear (linear, { &ui::fineDrag() });
    const auto sensitivity = linear.getMouseDragSensitivity();
    onLinear.down ({ 10, 10 }, shiftKey());
    EXPECT_EQ (linear.getMouseDragSensitivity(), sensitivity);
    EXPECT_EQ (ui::fineDrag().active, nullptr);
    onLinear.up ({ 10, 10 }, shiftKey());

    ui::Knob knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setEnabled (false);
    Mouse onKnob (knob, { &ui::fineDrag() });
    onKnob.down ({ 10, 10 }, shiftKey());
    EXPECT_EQ (knob.getMouseDragSensitivity(), sensitivity);
    onKnob.up ({ 10, 10 }, shiftKey());
}
}
