/*
 * Tests of what the panel's timer mirrors from the processor (MIDI learn status, the learn key,
 * output meters, the limiter light, voice count and tempo), and of the MIDI mappings menu and the
 * help key. Tests call timerCallback directly, so each tick's effect can be checked at once.
 * statusFor and applyMappingsChoice are static and take the MidiLearn state as an argument, so
 * they are exercised without going through the panel's menus.
 */
#include "ui/Settings.h"
#include "ui/panel/OrvaneEditor.h"
#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
using testing_helpers::Mouse;
using testing_helpers::PanelRig;
using ui::ThemeName;

void click (juce::Component& c)
{
    Mouse (c).click (c.getLocalBounds().getCentre().toFloat());
}

// The status text while learning is armed and nothing is pending and no recent message is held.
const juce::String touchPrompt { "MIDI Learn: touch a control in the synth" };

TEST (OrvanePanelTimer, StatusLineFollowsMidiLearn)
{
    PanelRig rig;
    auto& learn = rig.processor->midiLearn;
    // statusFor takes the current time as an argument, so the tests can pick any millisecond
    // count.
    const juce::uint32 now = 1000000;

    EXPECT_EQ (OrvanePanel::statusFor (learn, now), "");

    learn.learning = true;
    EXPECT_EQ (OrvanePanel::statusFor (learn, now), touchPrompt);

    const int index = rig.processor->parameters.getParameter ("eraOffset")->getParameterIndex();
    learn.pendingParameter = index;
    const auto name = learn.parameters[static_cast<size_t> (index)]->getName (40);
    EXPECT_EQ (OrvanePanel::statusFor (learn, now),
               juce::String (juce::CharPointer_UTF8 ("Now move a control on your MIDI controller for \xe2\x80\x9c")) + name
                   + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d")));

    // A message of MIDI learn stays for 2999 ms, even across the counter's wrap.
    learn.pendingParameter = -1;
    learn.status = juce::String (juce::CharPointer_UTF8 ("Mapped CC 74 (ch 1) \xe2\x86\x92 Era Offset"));
    struct Case { juce::uint32 stamped; bool shown; };
    // The window is 2999 ms: stamped 2999 ms ago shows, 3000 ms ago falls back to the prompt. The
    // last case is stamped 256 ms before the 32-bit counter wraps and read at 1000, so unsigned
    // subtraction gives 1000 + 256 = 1256 ms, inside the window.
    const Case cases[] = { { now, true }, { now - 2999, true }, { now - 3000, false }, { now - 100000, false },
                           { 0xffffff00u, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stamped);
        learn.statusTime = c.stamped;
        const juce::uint32 at = c.stamped == 0xffffff00u ? 1000u : now;
        EXPECT_EQ (OrvanePanel::statusFor (learn, at), c.shown ? learn.status : touchPrompt);
    }

    // With learning off and the status 5000 ms old, the line is empty again.
    learn.learning = false;
    learn.statusTime = now - 5000;
    EXPECT_EQ (OrvanePanel::statusFor (learn, now), "");

    // The panel's timer puts the choice on the top bar.
    auto& panel = rig.openPanel();
    learn.learning = true;
    // A direct tick puts statusFor's result into statusText.
    panel.timerCallback();
    EXPECT_EQ (panel.statusText, touchPrompt);
}

TEST (OrvanePanelTimer, LearnKeyArmsAndMirrorsMidiLearn)
{
    PanelRig rig;
    auto& learn = rig.processor->midiLearn;
    learn.learning = true;
    auto& panel = rig.openPanel();

    // The key's toggle is brought in line with learn.learning only by a timer tick, not when the
    // panel is built.
    EXPECT_FALSE (panel.learnButton.getToggleState());
    panel.timerCallback();
    EXPECT_TRUE (panel.learnButton.getToggleState()) << "a new panel shows learning still armed";

    learn.pendingParameter = 3;
    learn.pendingKey = 17;
    learn.status = "something";
    // Clicking while armed disarms learning and clears the pending parameter, the pending key and
    // the status together.
    click (panel.learnButton);
    EXPECT_FALSE (learn.learning.load());
    EXPECT_EQ (learn.pendingParameter.load(), -1);
    EXPECT_EQ (learn.pendingKey.load(), -1);
    EXPECT_TRUE (learn.status.isEmpty());

    click (panel.learnButton);
    EXPECT_TRUE (learn.learning.load());
    panel.timerCallback();
    EXPECT_EQ (panel.statusText, touchPrompt);
}

TEST (OrvanePanelTimer, OutputMeterOnSixtyDecibels)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float peak; float level; };
    // Level is the peak in decibels spread over 60 dB: 0 dBFS gives 1 and -60 dB gives 0. 0.5 is
    // about -6.02 dB, so 1 - 6.02/60 ≈ 0.8997; 0.001 is exactly -60 dB, so 0. Peaks over full
    // scale and +inf clamp to 1; zero, negative values, NaN and -inf give 0.
    const Case cases[] = {
        { 1.0f, 1.0f }, { 0.5f, 0.89966f }, { 0.001f, 0.0f }, { 2.0f, 1.0f }, { 0.0f, 0.0f }, { -0.5f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { inf, 1.0f }, { -inf, 0.0f },
    };

    PanelRig rig;
    auto& panel = rig.openPanel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        // The meter is reset each case so the level read comes from this tick's peak, not from a
        // decay of the case before. The right channel gets half the peak and is only checked for
        // not being NaN.
        panel.outputMeter.left = panel.outputMeter.right = 0.0f;
        rig.processor->outputPeaks[0] = c.peak;
        rig.processor->outputPeaks[1] = c.peak * 0.5f;
        panel.timerCallback();
        EXPECT_NEAR (panel.outputMeter.left, c.level, 1e-4f);
        EXPECT_FALSE (std::isnan (panel.outputMeter.right));
    }

    // From full scale the meter falls 0.03 a tick: still lit after 33 ticks, dark after 34.
    rig.processor->outputPeaks[0] = 1.0f;
    panel.timerCallback();
    rig.processor->outputPeaks[0] = 0.0f;
    // After tick 33 the level is 1 - 33 × 0.03 = 0.01, still above zero; tick 34 would go to -0.02
    // and is held at 0.
    for (int tick = 1; tick <= 34; ++tick)
    {
        panel.timerCallback();
        if (tick == 33)
        {
            EXPECT_GT (panel.outputMeter.left, 0.0f);
        }
    }
    EXPECT_EQ (panel.outputMeter.left, 0.0f);
}

TEST (OrvanePanelTimer, LimitKeyLightsRedWhileReducing)
{
    PanelRig rig;
    auto& panel = rig.openPanel (ThemeName::night);
    const auto colour = [&] { return panel.limiterToggle.findColour (juce::TextButton::buttonOnColourId); };

    // A gain below 1 is a reduction: one tick lights the key red and resets limiterGain to 1, so
    // the next tick sees no new reduction and restores the theme's usual on colour.
    rig.processor->limiterGain = 0.5f;
    panel.timerCallback();
    EXPECT_EQ (colour(), juce::Colour (0xffff4b3a));
    EXPECT_EQ (rig.processor->limiterGain.load(), 1.0f);
    EXPECT_TRUE (panel.limiterLit);

    panel.timerCallback();
    EXPECT_EQ (colour(), juce::Colour (0xffc18732));
    EXPECT_FALSE (panel.limiterLit);

    // 0.9991 is above the 0.999 threshold, so it counts as no reduction.
    rig.processor->limiterGain = 0.9991f;
    panel.timerCallback();
    EXPECT_EQ (colour(), juce::Colour (0xffc18732)) << "within 0.999 is no reduction";
}

TEST (OrvanePanelTimer, FirstTickTakesVoicesAndVintageTempo)
{
    struct Case { ThemeName theme; float tempo; int source; };
    // Both cases set the same tempo and source and differ only in theme; in night, lastTempo and
    // lastTempoSource stay -1, so only the vintage panel tracks tempo.
    const Case cases[] = { { ThemeName::vintage, 120.0f, 1 }, { ThemeName::night, 120.0f, 1 } };

    for (const auto& c : cases)
    {
        PanelRig rig;
        auto& panel = rig.openPanel (c.theme);
        // A count of zero must still be taken on the first tick.
        rig.processor->voiceCount = 0;
        rig.processor->tempoSource = c.source;
        panel.timerCallback();
        EXPECT_EQ (panel.lastVoiceCount, 0);

        const bool watched = c.theme == ThemeName::vintage;
        EXPECT_EQ (panel.lastTempo, watched ? c.tempo : -1.0f);
        EXPECT_EQ (panel.lastTempoSource, watched ? c.source : -1);

        if (watched)
        {
            // Changes under 0.04 BPM are not worth a repaint.
            rig.processor->editorTempo = 120.03f;
            panel.timerCallback();
            EXPECT_EQ (panel.lastTempo, 120.0f);
            rig.processor->editorTempo = 120.05f;
            panel.timerCallback();
            EXPECT_EQ (panel.lastTempo, 120.05f);
        }

        rig.processor->voiceCount = 9;
        panel.timerCallback();
        EXPECT_EQ (panel.lastVoiceCount, 9);
    }
}

// Keys 0, 130 and 300; as the list checks show, key 0 is CC 0 on channel 1 and key 130 is CC 2 on
// channel 2 (130 = 128 + 2).
std::map<int, juce::String> threeMappings()
{
    return { { 0, "level" }, { 130, "pan" }, { 300, "eraOffset" } };
}

TEST (OrvanePanelTimer, MappingsMenuChoices)
{
    struct Case { int result; std::vector<int> keysLeft; bool saved; };
    // Result n removes the n-th entry of the list in key order (1 removes 0, 2 removes 130, 3
    // removes 300), and clearAllItem empties the table. A result of 0, an unknown id or -1 changes
    // nothing and saves no file.
    const Case cases[] = {
        { 2, { 0, 300 }, true },
        { 1, { 130, 300 }, true },
        { 3, { 0, 130 }, true },
        { OrvanePanel::clearAllItem, {}, true },
        { 0, { 0, 130, 300 }, false },
        { 7777, { 0, 130, 300 }, false },
        { -1, { 0, 130, 300 }, false },
    };

    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& learn = rig.processor->midiLearn;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        learn.mappings = threeMappings();
        learn.mappingsChanged (false);
        // The file is deleted after mappingsChanged, so a saved file can only come from the
        // choice.
        rig.mappingsFile.deleteFile();

        const auto list = panel.currentMappings();
        ASSERT_EQ (list.size(), 3u);
        EXPECT_EQ (list[1].channel, 2);
        EXPECT_EQ (list[1].cc, 2);
        EXPECT_EQ (list[1].param, "pan");

        OrvanePanel::applyMappingsChoice (learn, c.result, list);

        std::vector<int> keys;
        for (const auto& entry : learn.mappings)
            keys.push_back (entry.first);
        EXPECT_EQ (keys, c.keysLeft);
        EXPECT_EQ (rig.mappingsFile.existsAsFile(), c.saved);

        for (const int key : { 0, 130, 300 })
        {
            const bool kept = std::find (keys.begin(), keys.end(), key) != keys.end();
            // The lookup table follows the choice: a kept key has an entry of 0 or more, a removed
            // key does not.
            EXPECT_EQ (learn.lookup[static_cast<size_t> (key)].load() >= 0, kept) << key;
        }
    }

    // A mapping removed while the menu was open is matched by key: nothing
    // else goes, and the table is still saved.
    learn.mappings = threeMappings();
    const auto list = panel.currentMappings();
    learn.mappings.erase (130);
    learn.mappings[131] = "pan";
    rig.mappingsFile.deleteFile();
    OrvanePanel::applyMappingsChoice (learn, 2, list);
    EXPECT_EQ (learn.mappings.size(), 3u);
    EXPECT_TRUE (rig.mappingsFile.existsAsFile());
}

TEST (OrvanePanelTimer, MappingsMenuLists)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& learn = rig.processor->midiLearn;

    struct Item { int id; juce::String text; bool header; bool separator; };
    // Flattens a popup menu into id, text and header and separator flags so its layout can be
    // compared.
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.itemID, item.text, item.isSectionHeader, item.isSeparator });
        }
        return items;
    };

    learn.mappings.clear();
    auto items = itemsOf (panel.mappingsMenu (panel.currentMappings()));
    ASSERT_EQ (items.size(), 1u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "No MIDI mappings yet");

    learn.mappings = threeMappings();
    const auto list = panel.currentMappings();
    items = itemsOf (panel.mappingsMenu (list));
    // A header, one item per mapping with ids 1 to 3 in list order, a separator and the clear-all
    // item make 6.
    ASSERT_EQ (items.size(), 6u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "MIDI mappings (click one to remove it)");
    for (int i = 1; i <= 3; ++i)
    {
        EXPECT_EQ (items[static_cast<size_t> (i)].id, i);
        EXPECT_EQ (items[static_cast<size_t> (i)].text,
                   brim::MidiLearn::describe (list[static_cast<size_t> (i - 1)], rig.processor->parameters));
    }
    EXPECT_TRUE (items[1].text.startsWith ("CC 0 (ch 1) "));
    EXPECT_TRUE (items[4].separator);
    EXPECT_EQ (items[5].id, OrvanePanel::clearAllItem);
    EXPECT_EQ (items[5].text, "Clear all mappings");
}

TEST (OrvanePanelTimer, HelpKeyRemembersTheChoice)
{
    PanelRig rig;
    ui::helpIsShown = false;
    auto& panel = rig.openPanel (ThemeName::vintage);
    ASSERT_TRUE (panel.helpButton.isVisible());
    EXPECT_FALSE (panel.helpButton.getToggleState());

    // Each click flips helpIsShown and writes "on" or "off" to the settings; "on" is the only
    // value the editor reads back as shown.
    for (const bool on : { true, false })
    {
        click (panel.helpButton);
        EXPECT_EQ (ui::helpIsShown, on);
        EXPECT_EQ (ui::openSettings (OrvaneEditor::applicationName)->getValue ("help"), on ? "on" : "off");
    }
}
}
