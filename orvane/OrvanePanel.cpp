// The panel's construction and destruction: what it owns, in which order it
// builds it, what each control is bound to and how the children are wired.
#include "orvane/OrvanePanel.h"

#include "orvane/OrvanePanelControls.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <algorithm>

namespace
{
using namespace orvane::panelcontrols;

// The colour with each of red, green and blue multiplied by `factor` and
// truncated; alpha kept.
juce::Colour scaled (juce::Colour c, float factor)
{
    // Each colour channel is multiplied as a float and cast back, which truncates: 240 × 20/27 is
    // 177.7 and becomes 177. Alpha is passed through untouched.
    const auto channel = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

void bindToggleKey (juce::TextButton& button)
{
    // The tabs and keys rely on this: a click flips the toggle state before onClick runs, so their
    // handlers read the new state.
    button.setClickingTogglesState (true);
}

// The top-bar knobs show no value box under the cap.
void dropValueBox (ui::LabelledKnob& knob)
{
    knob.showValueBox = false;
    // Setting the flag alone leaves the slider's own text box in place, so the slider's style is
    // changed as well.
    knob.knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 14);
    // The knob is laid out again so that the change takes effect without waiting for a parent
    // resize.
    knob.resized();
}
}

OrvanePanel::OscillatorPage::OscillatorPage (OrvanePanel& owner, int index) : panel (owner), oscillator (index) {}

// Does nothing. The page keeps its owner and oscillator index for other code.
void OrvanePanel::OscillatorPage::update() {}

OrvanePanel::NoisePage::NoisePage (OrvanePanel& owner) : panel (owner) {}

// Each top-bar knob takes the parameter, text and tooltip from its row of topKnobs (0 level, 1
// pan, 2 eraOffset). The view's lambda fills a snapshot from the processor, fully when full is
// true. Both toggles use orange scaled by 5/6, so a red of 240 becomes 200.
OrvanePanel::OrvanePanel (OrvaneProcessor& p)
    : processor (p),
      oscillatorView ([this] (ui::WavetableView::Snapshot& snapshot, bool full) { fillOscillatorView (processor, snapshot, full); }),
      level (p.parameters, topKnobs[0].parameter, topKnobs[0].text, topKnobs[0].tooltip),
      pan (p.parameters, topKnobs[1].parameter, topKnobs[1].text, topKnobs[1].tooltip),
      eraOffset (p.parameters, topKnobs[2].parameter, topKnobs[2].text, topKnobs[2].tooltip),
      performButton (performText),
      joystick (p.parameters, "joyX", "joyY"),
      limiterToggle (p.parameters, limiterRow.parameter, limiterRow.text, scaled (ui::palette().orange, 5.0f / 6.0f),
                     limiterRow.tooltip),
      liveToggle (p.parameters, liveRow.parameter, liveRow.text, scaled (ui::palette().orange, 5.0f / 6.0f), liveRow.tooltip),
      learnButton (learnText),
      helpButton (helpText),
      mappingsButton (mappingsName, 0.25f, ui::palette().text.withAlpha (static_cast<juce::uint8> (0xcc))),
      keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    // The three oscillator pages and the noise page are added hidden. showOscillatorPage, called
    // near the end, decides which one is shown.
    for (int i = 0; i < 3; ++i)
    {
        oscillatorPages.push_back (std::make_unique<OscillatorPage> (*this, i));
        addChildComponent (*oscillatorPages.back());
    }
    noisePage = std::make_unique<NoisePage> (*this);
    addChildComponent (*noisePage);

    for (int i = 0; i < static_cast<int> (oscillatorTabs.size()); ++i)
    {
        auto& tab = oscillatorTabs[static_cast<size_t> (i)];
        tab.setButtonText (oscillatorTabTexts[static_cast<size_t> (i)]);
        bindToggleKey (tab);
        tab.setRadioGroupId (oscillatorTabGroup);
        // The tab is captured by reference, which stays valid because the tabs are fixed elements
        // of a member array. Only a tab that ends up on switches the page, so a tab turned off
        // does nothing.
        tab.onClick = [this, i, &tab]
        {
            if (tab.getToggleState())
                showOscillatorPage (i);
        };
        addAndMakeVisible (tab);
    }

    // These children are visible from the start. The pages, performPage and helpButton are added
    // hidden instead.
    for (auto* child : std::initializer_list<juce::Component*> {
             &oscillatorView, &filterSection, &eraOffset, &performButton, &level, &pan, &joystick, &matrixPanel,
             &envelopesPage, &inputsPage, &voicePage, &effectsPage, &presetBar, &outputMeter, &themeButton,
             &limiterToggle, &liveToggle, &learnButton, &mappingsButton })
        addAndMakeVisible (child);

    liveToggle.setComponentID (liveKeyId);
    oscillatorView.setTooltip (oscillatorViewTooltip);
    addChildComponent (performPage);

    for (auto* knob : { &level, &pan, &eraOffset })
        dropValueBox (*knob);
    // The era-offset knob's skirt is red scaled by 20/27.
    ui::setSkirtColour (eraOffset.knob, scaled (ui::palette().red, 20.0f / 27.0f));

    bindToggleKey (performButton);
    performButton.setTooltip (performTooltip);
    performButton.onClick = [this] { showPerform (performButton.getToggleState()); };

    for (int i = 0; i < static_cast<int> (pageTabs.size()); ++i)
    {
        auto& tab = pageTabs[static_cast<size_t> (i)];
        tab.setButtonText (pageTabTexts[static_cast<size_t> (i)]);
        bindToggleKey (tab);
        tab.setRadioGroupId (pageTabGroup);
        // As with the oscillator tabs, only the tab that ends up on calls showLowerPage, with its
        // index.
        tab.onClick = [this, i, &tab]
        {
            if (tab.getToggleState())
                showLowerPage (i);
        };
        addAndMakeVisible (tab);
    }

    joystick.setRecorder (&processor.joystickRecorder);

    bindToggleKey (helpButton);
    // The help key starts in the shared ui::helpIsShown state without running helpClicked, because
    // notification is suppressed.
    helpButton.setToggleState (ui::helpIsShown, juce::dontSendNotification);
    helpButton.setTooltip (helpTooltip);
    helpButton.onClick = [this] { helpClicked(); };
    addChildComponent (helpButton);

    performButton.getProperties().set (ui::accentKeyProperty, true);
    learnButton.getProperties().set (ui::accentKeyProperty, true);

    bindToggleKey (learnButton);
    learnButton.setColour (juce::TextButton::buttonOnColourId, ui::palette().orange);
    learnButton.onClick = [this] { learnClicked(); };
    learnButton.setTooltip (learnTooltip);

    mappingsButton.onClick = [this] { showMidiMappingsMenu(); };
    mappingsButton.setTooltip (mappingsTooltip);
    outputMeter.setTooltip (outputMeterTooltip);

    const auto& theme = themeRowOf (ui::themeInUse);
    themeButton.setButtonText (theme.text);
    themeButton.setTooltip (theme.tooltip);
    themeButton.onClick = [this]
    {
        // The theme key does nothing until the owner sets onThemeSwitch.
        if (onThemeSwitch)
            onThemeSwitch();
    };

    // The on-screen keyboard is only added when processor.uiKeyboard is set. Otherwise it stays
    // unparented and the panel is keyboardHeight shorter.
    if (processor.uiKeyboard)
    {
        keyboard.setOctaveForMiddleC (4);
        keyboard.setAvailableRange (lowestKey, highestKey);
        keyboard.setKeyWidth (static_cast<float> (keyWidth));
        addAndMakeVisible (keyboard);
    }

    // Saved view state may be out of range. The lower tab is clamped to 0..4 and written back; the
    // oscillator page is clamped to 0..3 but not stored. This must run after every page and tab
    // exists, because the show calls reach them.
    processor.uiLowerTab = std::clamp (processor.uiLowerTab, 0, 4);
    showLowerPage (processor.uiLowerTab);
    showOscillatorPage (std::clamp (processor.uiOscPage, 0, 3));
    showPerform (processor.uiPerform);

    setSize (panelWidth, processor.uiKeyboard ? panelHeight + keyboardHeight : panelHeight);

    // The timer polls the engine about every 33 ms, roughly 30 times a second, on the message
    // thread.
    startTimer (33);
}

OrvanePanel::~OrvanePanel()
{
    // The timer is stopped first so that no callback runs while members are being torn down. The
    // file chooser is then released before the rest of the panel.
    stopTimer();
    fileChooser.reset();
}

void OrvanePanel::notifyHost()
{
    // Tells the host that state outside the parameters changed, so it can mark the project as
    // modified.
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
