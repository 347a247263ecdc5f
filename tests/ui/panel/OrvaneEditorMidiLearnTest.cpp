// MIDI learn as a player does it, with the processor and the whole editor in
// one process: the key, a knob drag, a controller through processBlock, the
// status line, the mappings file, the bound knob moving and the mappings menu.

#include "ui/panel/OrvaneEditor.h"
#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

namespace
{
using testing_helpers::Mouse;
using testing_helpers::PanelRig;
using testing_helpers::runMessageLoopFor;
using testing_helpers::runMessageLoopUntil;

void sendController (OrvaneProcessor& processor, int controller, int value)
{
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 10);
    processor.processBlock (buffer, midi);
}

// The knob's position along its travel, as the player sees it.
double knobPosition (juce::Slider& knob)
{
    return knob.valueToProportionOfLength (knob.getValue());
}

// The menu the editor opened: the window taking the clicks now.
juce::Component* openMenuWindow()
{
    return juce::Component::getCurrentlyModalComponent();
}
}

TEST (OrvaneEditorMidiLearn, LearnsMovesAndForgetsACutoffController)
{
    SKIP_WITHOUT_DISPLAY();
    PanelRig rig (true);
    testing_helpers::prepareProcessor (*rig.processor, 48000.0, 256);
    rig.mappingsFile.deleteFile();
    auto& editor = rig.openEditor (ui::ThemeName::vintage);
    editor.setVisible (true);
    editor.addToDesktop (0);   // the menu opens beside its key, on the screen
    auto& panel = rig.editorPanel();
    auto& learn = rig.processor->midiLearn;

    Mouse (panel.learnButton).click (panel.learnButton.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (learn.learning.load()) << "the MIDI LEARN key arms learning";

    auto& cutoff = panel.filterSection.cutoffs[0]->knob;
    const auto centre = cutoff.getLocalBounds().getCentre().toFloat();
    Mouse (cutoff).dragFromTo (centre, centre.translated (0.0f, -30.0f));
    runMessageLoopFor (80);
    ASSERT_EQ (learn.pendingParameter.load(), rig.processor->parameters.getParameter ("f1cutoff")->getParameterIndex())
        << "dragging the knob makes its parameter the target";

    sendController (*rig.processor, 74, 20);
    const juce::String mapped (juce::CharPointer_UTF8 ("Mapped CC 74 (ch 1) \xe2\x86\x92 Filter 1 Cutoff"));
    runMessageLoopUntil ([&] { return panel.statusText == mapped; });

    EXPECT_EQ (panel.statusText, juce::String (juce::CharPointer_UTF8 ("Mapped CC 74 (ch 1) \xe2\x86\x92 Filter 1 Cutoff")));
    ASSERT_TRUE (rig.mappingsFile.existsAsFile()) << rig.mappingsFile.getFullPathName();
    const auto written = juce::parseXML (rig.mappingsFile);
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (rig.mappingsFile.loadFileAsString().contains ("f1cutoff"));

    // Learning stays armed until the key is clicked again; the bound
    // controller now drives the knob.
    Mouse (panel.learnButton).click (panel.learnButton.getLocalBounds().getCentre().toFloat());
    ASSERT_FALSE (learn.learning.load());
    sendController (*rig.processor, 74, 64);
    runMessageLoopUntil ([&] { return std::abs (knobPosition (cutoff) - 64.0 / 127.0) < 1.0e-5; });
    EXPECT_NEAR (knobPosition (cutoff), 64.0 / 127.0, 1.0e-5);
    EXPECT_NEAR (knobPosition (cutoff), 0.503937, 1.0e-6);

    // The mappings menu lists the binding; choosing it removes it, from the
    // file too, and the controller no longer moves the knob.
    // Chosen with the keys at once: a screen with no window manager tells
    // the menu's own timer that the application is in the background, which
    // closes it.
    Mouse (panel.mappingsButton).click (panel.mappingsButton.getLocalBounds().getCentre().toFloat());
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr) << "the mappings key opens a menu";
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoopUntil ([&] { return learn.mappings.empty(); });
    runMessageLoopFor (150);

    EXPECT_TRUE (learn.mappings.empty());
    EXPECT_FALSE (rig.mappingsFile.loadFileAsString().contains ("f1cutoff"));
    sendController (*rig.processor, 74, 127);
    runMessageLoopFor (100);
    EXPECT_NEAR (knobPosition (cutoff), 0.503937, 1.0e-6);
}
