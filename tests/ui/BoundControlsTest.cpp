/*
 * Tests the parameter-bound controls LabelledKnob, AttachedChoice and AttachedToggle against a
 * TestProcessor that holds three parameters. Those are a float "cutoff" from 20 to 20000
 * defaulting to 1000, a three-way choice "mode" defaulting to index 1, and a bool "on". Each test
 * builds a control on processor.tree and checks three things: its layout or items, that driving
 * the control writes the parameter, and that changing the parameter moves the control back. A
 * Gestures listener counts the begin/end change gestures each interaction sends to the parameter.
 * An identifier the tree does not know leaves a control unattached but still usable.
 */
#include "ui/AttachedChoice.h"
#include "ui/AttachedToggle.h"
#include "ui/FineDrag.h"
#include "ui/LabelledKnob.h"
#include "ui/Theme.h"

#include "helpers/TestProcessor.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::Mouse;

// Each call creates new parameter objects, so every fixture instance starts from these defaults
// and no value carries over between tests.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    // A two-argument NormalisableRange is linear with no step, so the knob's minimum, maximum and
    // default read back as exactly 20, 20000 and 1000.
    list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "cutoff", 1 }, "Cutoff",
                                                                 juce::NormalisableRange<float> (20.0f, 20000.0f), 1000.0f));
    // Default index 1 shows as combo item id 2, because choice ids count from 1.
    list.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                  juce::StringArray { "a", "b", "c" }, 1));
    list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "on", 1 }, "On", false));
    return list;
}

// Counts the change gestures of one parameter.
struct Gestures : juce::AudioProcessorParameter::Listener
{
    // Registers itself in the constructor and unregisters in the destructor, so it must be
    // declared after the parameter it watches and destroyed before it; the tests declare it as a
    // local after the control.
    explicit Gestures (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~Gestures() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    // A gesture start bumps begins and an end bumps ends; plain value changes are ignored, so the
    // counts measure only gesture bracketing.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
};

struct BoundControls : ::testing::Test
{
    // Relies on "mode" being the AudioParameterChoice added by parameters(); the cast result is
    // dereferenced as is.
    juce::AudioParameterChoice& mode() { return *dynamic_cast<juce::AudioParameterChoice*> (processor.tree.getParameter ("mode")); }

    testing_helpers::ThemeGuard guard;
    // Members are built in declaration order, so the guard exists before the processor and
    // outlives it.
    testing_helpers::TestProcessor processor { parameters() };
};

TEST_F (BoundControls, LabelledKnobLaysOutCaptionKnobAndValueBox)
{
    // At 60x80 the caption takes the top 13 px and the knob the remaining 67. The value box is 56
    // wide at width 60 and 26 at width 30, but the full 20 at width 20. An empty caption hides the
    // label and gives the knob the whole area. At height 8 the caption uses all 8 px and the knob
    // is left 0 high.
    struct Case { int w, h; const char* caption; juce::Rectangle<int> captionBounds, knobBounds; int boxWidth; };
    const Case cases[] = {
        { 60, 80, "Cutoff", { 0, 0, 60, 13 }, { 0, 13, 60, 67 }, 56 },
        { 20, 40, "Q", { 0, 0, 20, 13 }, { 0, 13, 20, 27 }, 20 },
        { 60, 80, "", {}, { 0, 0, 60, 80 }, 56 },
        { 30, 8, "Tiny", { 0, 0, 30, 8 }, { 0, 8, 30, 0 }, 26 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        ui::LabelledKnob knob (processor.tree, "cutoff", c.caption, "tip");
        knob.setSize (c.w, c.h);
        // The caption label is shown exactly when the caption text is non-empty.
        EXPECT_EQ (knob.captionLabel.isVisible(), juce::String (c.caption).isNotEmpty());
        // Bounds are only compared for a visible caption; the empty-caption case gives no expected
        // rectangle.
        if (knob.captionLabel.isVisible())
        {
            EXPECT_EQ (knob.captionLabel.getBounds(), c.captionBounds);
        }
        EXPECT_EQ (knob.knob.getBounds(), c.knobBounds);
        EXPECT_EQ (knob.knob.getTextBoxWidth(), c.boxWidth);
        // Whatever the size, the value box stays 14 px high, sits below the knob and accepts
        // typing.
        EXPECT_EQ (knob.knob.getTextBoxHeight(), 14);
        EXPECT_EQ (knob.knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.knob.isTextBoxEditable());
    }

    ui::LabelledKnob knob (processor.tree, "cutoff", "Cutoff", "Cutoff frequency");
    // The caption is stored upper-cased, while the tooltip keeps the text as given.
    EXPECT_EQ (knob.captionLabel.getText(), "CUTOFF");
    EXPECT_EQ (knob.knob.getTooltip(), "Cutoff frequency");
    EXPECT_EQ (knob.knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    // Both flags start true, so a pass shows that the label itself reported false for clicks on
    // itself and on its children.
    bool clicks = true, childClicks = true;
    knob.captionLabel.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    // The flag is read during layout: clearing it and then calling setSize re-lays the knob out
    // with no text box.
    knob.showValueBox = false;
    knob.setSize (60, 80);
    EXPECT_EQ (knob.knob.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST_F (BoundControls, LabelledKnobIsBoundToItsParameter)
{
    ui::LabelledKnob knob (processor.tree, "cutoff", "Cutoff", "");
    knob.setSize (60, 80);
    // A known identifier produces an attachment, and the slider takes its range and current value
    // from the parameter.
    ASSERT_NE (knob.attachment, nullptr);
    EXPECT_EQ (knob.paramId, "cutoff");
    EXPECT_EQ (knob.knob.getMinimum(), 20.0);
    EXPECT_EQ (knob.knob.getMaximum(), 20000.0);
    EXPECT_EQ (knob.knob.getValue(), 1000.0);

    knob.knob.setPopupDisplayEnabled (false, false, nullptr); // the drag below runs without a desktop window

    auto* parameter = processor.tree.getParameter ("cutoff");
    Gestures gestures (*parameter);
    Mouse mouse (knob.knob, { &ui::fineDrag() });
    // Dragging up 20 px raises the value above the 1000 default. The attachment must copy the new
    // value exactly into the raw parameter value and wrap the whole drag in a single begin/end
    // gesture pair.
    mouse.dragFromTo ({ 30, 30 }, { 30, 10 });
    EXPECT_GT (knob.knob.getValue(), 1000.0);
    EXPECT_EQ (processor.tree.getRawParameterValue ("cutoff")->load(), static_cast<float> (knob.knob.getValue()));
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // This is the reverse direction: the host-side value is given normalised, and the knob follows
    // to within 0.01 after the round trip through the range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (5000.0f));
    EXPECT_NEAR (knob.knob.getValue(), 5000.0, 0.01);
    EXPECT_TRUE (knob.knob.isDoubleClickReturnEnabled());
    // A double-click returns the knob to the parameter's default, 1000, not to the range minimum.
    EXPECT_EQ (knob.knob.getDoubleClickReturnValue(), 1000.0);
}

TEST_F (BoundControls, AnUnknownIdentifierLeavesTheControlsUnboundAndMovable)
{
    // With no such parameter, attachment stays null and each control keeps whatever value is set
    // on it.
    ui::LabelledKnob knob (processor.tree, "nothing", "None", "");
    EXPECT_EQ (knob.attachment, nullptr);
    knob.knob.setValue (3.0);
    EXPECT_EQ (knob.knob.getValue(), 3.0);

    ui::AttachedChoice choice (processor.tree, "nothing", juce::StringArray { "a", "b" }, "");
    EXPECT_EQ (choice.attachment, nullptr);
    choice.setSelectedId (2);
    EXPECT_EQ (choice.getSelectedId(), 2);

    ui::AttachedToggle toggle (processor.tree, "nothing", "X", juce::Colours::red, "");
    EXPECT_EQ (toggle.attachment, nullptr);
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (toggle.getToggleState());
}

TEST_F (BoundControls, VintageKnobsShowTheirPopupInLcdInk)
{
    // Under the vintage theme, the knob gets its own TooltipWindow text colour equal to the
    // palette's lcdText. Under night the colour is left unspecified, so it falls back to the look
    // and feel.
    ui::setTheme (ui::ThemeName::vintage);
    ui::LabelledKnob vintage (processor.tree, "cutoff", "Cutoff", "");
    EXPECT_EQ (vintage.knob.findColour (juce::TooltipWindow::textColourId), ui::palette().lcdText);

    ui::setTheme (ui::ThemeName::night);
    ui::LabelledKnob night (processor.tree, "cutoff", "Cutoff", "");
    EXPECT_FALSE (night.knob.isColourSpecified (juce::TooltipWindow::textColourId));
}

// A flattened popup-menu row (header flag, item id, text); the defaulted == lets whole vectors be
// compared with EXPECT_EQ.
struct Entry
{
    bool heading;
    int id;
    juce::String text;
    bool operator== (const Entry&) const = default;
};

std::vector<Entry> entriesOf (juce::ComboBox& box)
{
    std::vector<Entry> entries;
    // The iterator is not told to search recursively, so only top-level rows of the root menu are
    // collected.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.isSectionHeader, item.itemID, item.text });
    }
    return entries;
}

TEST_F (BoundControls, SectionedChoicesKeepRunningIdentifiers)
{
    struct Case
    {
        const char* what;
        std::vector<ui::AttachedChoice::Section> sections;
        std::vector<Entry> expected;
    };
    // Ids run on across sections, and section headers appear with id 0. An empty item gets no row
    // but still uses its id, so "z" stays 3 after "x" = 1. An empty section title gives no header
    // row.
    const Case cases[] = {
        { "two sections", { { "A", { "x", "y" } }, { "B", { "z" } } },
          { { true, 0, "A" }, { false, 1, "x" }, { false, 2, "y" }, { true, 0, "B" }, { false, 3, "z" } } },
        { "an empty item", { { "A", { "x", "" } }, { "B", { "z" } } },
          { { true, 0, "A" }, { false, 1, "x" }, { true, 0, "B" }, { false, 3, "z" } } },
        { "no heading", { { "", { "x", "y" } }, { "B", { "z" } } },
          { { false, 1, "x" }, { false, 2, "y" }, { true, 0, "B" }, { false, 3, "z" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ui::AttachedChoice choice (processor.tree, "mode", c.sections, "Mode");
        EXPECT_EQ (entriesOf (choice), c.expected);
        EXPECT_EQ (choice.getTooltip(), "Mode");
    }

    ui::AttachedChoice choice (processor.tree, "mode", std::vector<ui::AttachedChoice::Section> { { "A", { "x", "y" } }, { "B", { "z" } } }, "");
    EXPECT_EQ (choice.getSelectedId(), 2); // the parameter's default, index 1
    // A selected id maps to parameter index id − 1, so id 3 selects index 2.
    choice.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (mode().getIndex(), 2);
}

TEST_F (BoundControls, PlainChoicesHaveAnItemPerChoiceEmptyOnesToo)
{
    // Unlike sections, a plain list keeps an item for an empty string, so ids and indices stay
    // one-to-one.
    ui::AttachedChoice choice (processor.tree, "mode", juce::StringArray { "a", "", "c" }, "");
    EXPECT_EQ (choice.getNumItems(), 3);
    EXPECT_EQ (entriesOf (choice), (std::vector<Entry> { { false, 1, "a" }, { false, 2, "" }, { false, 3, "c" } }));

    Gestures gestures (mode());
    choice.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (mode().getIndex(), 2);
    // A single synchronous selection counts as one gesture.
    EXPECT_EQ (gestures.begins, 1);

    // Normalised index 0 maps back to combo id 1.
    mode().setValueNotifyingHost (mode().convertTo0to1 (0.0f));
    EXPECT_EQ (choice.getSelectedId(), 1);
}

TEST_F (BoundControls, AToggleFollowsItsParameterAndAClickIsOneGesture)
{
    auto* on = processor.tree.getParameter ("on");
    ui::AttachedToggle toggle (processor.tree, "on", "LIVE", juce::Colours::green, "Live");
    toggle.setSize (60, 20);
    toggle.setVisible (true); // buttons take clicks only when visible
    EXPECT_EQ (toggle.getButtonText(), "LIVE");
    // The colour passed in is set as the button's on-colour.
    EXPECT_EQ (toggle.findColour (juce::TextButton::buttonOnColourId), juce::Colours::green);
    EXPECT_FALSE (toggle.getToggleState());

    // The toggle follows a host-side change to 1 at once.
    on->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (toggle.getToggleState());

    Gestures gestures (*on);
    Mouse mouse (toggle);
    // Each click flips the toggle, and the parameter goes 1 → 0 → 1; two clicks give two begin and
    // two end gestures, one pair per click.
    mouse.click ({ 30, 10 });
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (on->getValue(), 0.0f);
    mouse.click ({ 30, 10 });
    EXPECT_EQ (on->getValue(), 1.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
}
}
