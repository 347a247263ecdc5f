#pragma once

#include "helpers/TestProcessor.h"
#include "helpers/MessageLoop.h"
#include "helpers/UiTesting.h"
#include "orvane/OrvaneProcessor.h"
#include "ui/AttachedChoice.h"
#include "ui/AttachedToggle.h"
#include "ui/LabelledKnob.h"
#include "ui/Palette.h"
#include "ui/PanelLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

namespace testing_helpers
{
// The instrument's parameter tree, without the rest of the processor.
struct InstrumentTree
{
    TestProcessor processor { OrvaneProcessor::createParameterLayout(), "OrvaneQN5" };
    juce::AudioProcessorValueTreeState& tree = processor.tree;

    // Sets a parameter to a plain value the way a host would.
    void set (const juce::String& id, float plain)
    {
        auto* parameter = tree.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Writes the raw value only: for values no parameter would hold.
    void setRaw (const juce::String& id, float raw)
    {
        auto* value = tree.getRawParameterValue (id);
        ASSERT_NE (value, nullptr) << id;
        value->store (raw);
    }
};

// Every parameter-bound control among the component's descendants is bound:
// a misspelt identifier leaves a control that moves but changes nothing.
inline void expectEveryControlBound (juce::Component& parent)
{
    int controls = 0;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* knob = dynamic_cast<ui::LabelledKnob*> (&c))
        {
            ++controls;
            EXPECT_NE (knob->attachment, nullptr) << knob->paramId;
        }
        else if (auto* menu = dynamic_cast<ui::AttachedChoice*> (&c))
        {
            ++controls;
            EXPECT_NE (menu->attachment, nullptr) << menu->getTooltip();
        }
        else if (auto* toggle = dynamic_cast<ui::AttachedToggle*> (&c))
        {
            ++controls;
            EXPECT_NE (toggle->attachment, nullptr) << toggle->getButtonText();
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (parent);
    EXPECT_GT (controls, 0);
}

// The component as a player sees it in the current theme: on the panel's
// background, drawn by the panel look-and-feel.
inline juce::Image paintOnPanel (juce::Component& component)
{
    ui::PanelLookAndFeel look;
    look.applyPalette();
    component.setLookAndFeel (&look);
    auto image = paintToImage (component.getWidth(), component.getHeight(), [&] (juce::Graphics& g)
    {
        g.fillAll (ui::palette().background);
        component.paintEntireComponent (g, false);
    });
    component.setLookAndFeel (nullptr);
    return image;
}

// Sets each theme in turn (with the instrument's vintage look) for the body.
template <typename Body>
void forEachTheme (Body&& body)
{
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        if (theme == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());
        body (theme);
    }
}
} // namespace testing_helpers

namespace juce
{
// Readable bounds in test failures.
inline void PrintTo (const Rectangle<int>& r, std::ostream* os)
{
    *os << "(" << r.getX() << ", " << r.getY() << ", " << r.getWidth() << ", " << r.getHeight() << ")";
}
}
