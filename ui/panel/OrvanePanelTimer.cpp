// The panel keeps in step with the engine by polling on the message thread:
// the MIDI LEARN key and status line, the output meter, the limiter lamp,
// the tempo, the voice count and the oscillator page in view. Also the
// MIDI-learn controls and the HELP key.
#include "ui/panel/OrvanePanel.h"
#include "ui/panel/OrvanePanelPages.h"

#include "brim/files/Utf8.h"
#include "ui/Palette.h"
#include "ui/Settings.h"
#include "ui/TempoReadout.h"
#include "ui/Theme.h"
#include "ui/panel/OrvaneEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// How long a message of MIDI learn stays on the status line.
constexpr juce::uint32 statusMilliseconds = 2999;

// A peak on the meter's 60 dB scale, 0 to 1; NaN and negative peaks read 0.
float meterTarget (float peak)
{
    // The negated test also catches NaN, since every comparison with NaN is false.
    if (! (peak > 0.0f))
        return 0.0f;
    // Converts to dB, floors at -60 and shifts to 0..60: a peak of 0.1 is -20 dB, giving 40 and a
    // target of about 0.667; peaks above 1 clamp to 1.
    const auto m = std::max (20.0f * std::log10 (peak), -60.0f) + 60.0f;
    return std::clamp (m / 60.0f, 0.0f, 1.0f);
}

juce::Colour limiterOnColour()
{
    const auto c = ui::palette().orange;
    // Scales each channel to five sixths and keeps alpha: 255 becomes 212 after truncation.
    const auto channel = [] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * (5.0f / 6.0f)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
}

void OrvanePanel::timerCallback()
{
    auto& learn = processor.midiLearn;
    const bool armed = learn.learning.load();
    // Synced without notification, so the poll doesn't run the key's click handling back into the
    // learn state.
    if (learnButton.getToggleState() != armed)
        learnButton.setToggleState (armed, juce::dontSendNotification);

    updateStatus();
    updateOutputMeter();

    // exchange resets the gain to 1 as it reads it, so the lamp shows whether the gain fell below
    // 0.999 since the last tick; the colour is set only when that changes.
    const bool lit = processor.limiterGain.exchange (1.0f) < 0.999f;
    if (lit != limiterLit)
    {
        limiterLit = lit;
        limiterToggle.setColour (juce::TextButton::buttonOnColourId, lit ? ui::palette().red : limiterOnColour());
    }

    if (ui::themeInUse == ui::ThemeName::vintage)
    {
        const float tempo = processor.editorTempo.load();
        const int source = processor.tempoSource.load();
        // The 0.04 threshold keeps small tempo jitter from repainting every tick.
        if (std::abs (tempo - lastTempo) > 0.04f || source != lastTempoSource)
        {
            lastTempo = tempo;
            lastTempoSource = source;
            repaint (tempoArea());
            if (performPage.tempoPainter)
            {
                ++ui::tempoReadoutRecord().generation;
                performPage.repaint (performPage.tempoStrip);
            }
        }
    }

    const int voices = processor.voiceCount.load();
    if (voices != lastVoiceCount)
    {
        lastVoiceCount = voices;
        repaint (tabRow);
    }

    updateShownOscillatorPage();
}

juce::String OrvanePanel::statusFor (const brim::MidiLearn& learn, juce::uint32 now)
{
    // Unsigned subtraction stays correct across a wrap of the millisecond counter; a status
    // younger than statusMilliseconds takes precedence over the learn prompt.
    if (learn.status.isNotEmpty() && now - learn.statusTime <= statusMilliseconds)
        return learn.status;

    if (! learn.learning.load())
        return {};

    const int pending = learn.pendingParameter.load();
    // An out-of-range pending index means no synth control has been touched yet.
    if (pending < 0 || pending >= static_cast<int> (learn.parameters.size()))
        return "MIDI Learn: touch a control in the synth";

    return juce::String (brim::files::Utf8Literal ("Now move a control on your MIDI controller for \xe2\x80\x9c"))
           + learn.parameters[static_cast<size_t> (pending)]->getName (40) + brim::files::Utf8Literal ("\xe2\x80\x9d");
}

void OrvanePanel::updateStatus()
{
    const auto text = statusFor (processor.midiLearn, juce::Time::getMillisecondCounter());
    if (text != statusText)
    {
        statusText = text;
        repaint (topBar);
    }
}

void OrvanePanel::updateOutputMeter()
{
    // Jumps straight up to a new peak but falls by at most 0.03 per tick: from 0.5 in silence the
    // meter reads 0.47, then 0.44.
    const auto next = [] (float previous, float peak) { return std::max (meterTarget (peak), previous - 0.03f); };
    const float left = next (outputMeter.left, processor.outputPeaks[0].load());
    const float right = next (outputMeter.right, processor.outputPeaks[1].load());

    // Repaints only for a change above 0.002 on either side.
    const bool moved = std::abs (left - outputMeter.left) > 0.002f || std::abs (right - outputMeter.right) > 0.002f;
    outputMeter.left = left;
    outputMeter.right = right;
    if (moved)
        outputMeter.repaint();
}

void OrvanePanel::learnClicked()
{
    processor.midiLearn.setLearning (learnButton.getToggleState());
}

void OrvanePanel::helpClicked()
{
    ui::helpIsShown = helpButton.getToggleState();
    ui::writeHelpSetting (OrvaneEditor::applicationName, ui::helpIsShown);
    repaint();
}

std::vector<brim::MidiLearn::Mapping> OrvanePanel::currentMappings() const
{
    std::vector<brim::MidiLearn::Mapping> list;
    for (const auto& [key, param] : processor.midiLearn.mappings)
        list.push_back (brim::MidiLearn::mappingOf (key, param));
    return list;
}

juce::PopupMenu OrvanePanel::mappingsMenu (const std::vector<brim::MidiLearn::Mapping>& list) const
{
    juce::PopupMenu menu;
    // Item IDs start at 1 because a dismissed menu returns 0.
    menu.addSectionHeader (list.empty() ? "No MIDI mappings yet" : "MIDI mappings (click one to remove it)");
    for (size_t i = 0; i < list.size(); ++i)
        menu.addItem (static_cast<int> (i) + 1, brim::MidiLearn::describe (list[i], processor.parameters));
    if (! list.empty())
    {
        menu.addSeparator();
        menu.addItem (clearAllItem, "Clear all mappings");
    }
    return menu;
}

void OrvanePanel::showMidiMappingsMenu()
{
    auto list = currentMappings();
    auto menu = mappingsMenu (list);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mappingsButton),
                        [safe = juce::Component::SafePointer<OrvanePanel> (this), list] (int result)
                        {
                            if (auto* panel = safe.getComponent())
                                applyMappingsChoice (panel->processor.midiLearn, result, list);
                        });
}

void OrvanePanel::applyMappingsChoice (brim::MidiLearn& learn, int result, const std::vector<brim::MidiLearn::Mapping>& list)
{
    // clearAllItem is checked first, so its value must lie outside 1 to list.size().
    if (result == clearAllItem)
    {
        learn.mappings.clear();
    }
    else if (result >= 1 && result <= static_cast<int> (list.size()))
    {
        const auto& m = list[static_cast<size_t> (result - 1)];
        learn.mappings.erase (brim::MidiLearn::keyOf (m.channel, m.cc));
    }
    else
    {
        // A dismissed menu or unknown ID returns without reporting any change.
        return;
    }

    learn.mappingsChanged (true);
}
