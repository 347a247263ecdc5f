// The panel's construction and destruction: what it owns, in which order it
// builds it, what each control is bound to and how the children are wired.
#include "ui/panel/OrvanePanel.h"

#include "brim/files/Utf8.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"
#include "ui/panel/MatrixPageHints.h"
#include "ui/panel/OrvanePanelControls.h"
#include "ui/panel/OrvanePanelPages.h"
#include "ui/panel/OrvanePanelPerform.h"

#include <algorithm>

namespace
{
using namespace orvane::panelcontrols;

// The colour with each of red, green and blue multiplied by `factor` and
// truncated; alpha kept.
juce::Colour scaled (juce::Colour c, float factor)
{
    // Each channel is multiplied and truncated by the cast: with factor 5/6, a channel of 240
    // becomes 200.
    const auto channel = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

const juce::String envelopesHelp = "Env 1 shapes each note's loudness. All four can move anything you pin them to on "
                                   "the MATRIX page. Drag the points to change a shape.";

const juce::String inputsHelp = "Followers turn the loudness of incoming audio into control signals for the matrix "
                                "(Follower 1-3 rows). Ext In is the input itself: a matrix source at audio rate, and "
                                "(Ext In to Filters) a signal into every sounding note's filters. Neither is heard "
                                "directly. Standalone: choose the audio input under Options and un-mute it. In a DAW: "
                                "route a track to the side-chain.";

const juce::String voiceHelp = "Poly: each note has its own voice (up to 16). Re-striking a note that still sounds "
                               "either restarts the same voice (Re-excite) or takes a new one while the old one fades "
                               "(New Voice). Mono: one voice, restarted by every note, gliding to it. Legato: a note "
                               "played while another key is held only glides the pitch (the envelopes carry on). "
                               "Unison plays each note on several detuned voices.";

// A latching button; with a radio group id it turns the group's other buttons off when it turns
// on.
void bindToggleKey (juce::TextButton& button)
{
    button.setClickingTogglesState (true);
}

// The top-bar knobs show no value box under the cap.
void dropValueBox (ui::LabelledKnob& knob)
{
    // LabelledKnob's own flag and the slider's text box are both turned off, then the knob lays
    // itself out again without the box.
    knob.showValueBox = false;
    knob.knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 14);
    knob.resized();
}
}

// Members are built in declaration order, so processor is set before the lambdas that capture this
// can run. The perform page owns its PerformWavetable display. The limiter and live toggles share
// the palette orange scaled by 5/6.
OrvanePanel::OrvanePanel (OrvaneProcessor& p)
    : processor (p),
      oscillatorView ([this] (ui::WavetableView::Snapshot& snapshot, bool full) { fillOscillatorView (processor, snapshot, full); }),
      filterSection (p.parameters),
      level (p.parameters, topKnobs[0].parameter, topKnobs[0].text, topKnobs[0].tooltip),
      pan (p.parameters, topKnobs[1].parameter, topKnobs[1].text, topKnobs[1].tooltip),
      eraOffset (p.parameters, topKnobs[2].parameter, topKnobs[2].text, topKnobs[2].tooltip),
      performButton (performText),
      performPage (p.parameters, std::make_unique<PerformWavetable> (p), performDisplayTitle,
                   { morphId, morphCaption, morphTooltip, morphHeading }),
      joystick (p.parameters, "joyX", "joyY"),
      matrixPanel (p.pinState, p.matrixView, p.parameters, "morph"),
      envelopesPage (p.parameters, p.newestVoice,
                     [&p] { return static_cast<double> (p.editorTempo.load (std::memory_order_acquire)); }),
      inputsPage (p.parameters, p.followers, p.extInputLevel, inputsHelp),
      voicePage (p.parameters, voiceHelp),
      effectsPage (p.parameters, p.fxChain, [this] { notifyHost(); }),
      presetBar (p.presetManager),
      limiterToggle (p.parameters, limiterRow.parameter, limiterRow.text, scaled (ui::palette().orange, 5.0f / 6.0f),
                     limiterRow.tooltip),
      liveToggle (p.parameters, liveRow.parameter, liveRow.text, scaled (ui::palette().orange, 5.0f / 6.0f), liveRow.tooltip),
      learnButton (learnText),
      helpButton (helpText),
      mappingsButton (mappingsName, 0.25f, ui::palette().text.withAlpha (static_cast<juce::uint8> (0xcc))),
      keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    // Indices 0 to 2 are the oscillator pages and the noise page comes last. All are added hidden,
    // and showOscillatorPage decides which one shows.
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
        tab.onClick = [this, i, &tab]
        {
            // The page switches only when the click leaves this tab on.
            if (tab.getToggleState())
                showOscillatorPage (i);
        };
        addAndMakeVisible (tab);
    }

    // Always-visible children. The perform page, help button and preset browser are added hidden
    // further down.
    for (auto* child : std::initializer_list<juce::Component*> {
             &oscillatorView, &filterSection, &eraOffset, &performButton, &level, &pan, &joystick, &matrixPanel,
             &envelopesPage, &inputsPage, &voicePage, &effectsPage, &presetBar, &outputMeter, &themeButton,
             &limiterToggle, &liveToggle, &learnButton, &mappingsButton })
        addAndMakeVisible (child);

    // Once every page exists: the envelopes page's instruction and, in the
    // vintage theme, its displays without the time line.
    envelopesPage.showInstruction (envelopesHelp);

    liveToggle.setComponentID (liveKeyId);
    oscillatorView.setTooltip (oscillatorViewTooltip);
    attachPositionDrag (oscillatorView, processor);
    addChildComponent (performPage);

    for (auto* knob : { &level, &pan, &eraOffset })
        dropValueBox (*knob);
    // A red channel of 216 becomes 160 at 20/27.
    ui::setSkirtColour (eraOffset.knob, scaled (ui::palette().red, 20.0f / 27.0f));

    bindToggleKey (performButton);
    performButton.setTooltip (performTooltip);
    performButton.onClick = [this] { showPerform (performButton.getToggleState()); };

    // The five lower-page tabs form their own radio group; showLowerPage shows the page for index
    // i.
    for (int i = 0; i < static_cast<int> (pageTabs.size()); ++i)
    {
        auto& tab = pageTabs[static_cast<size_t> (i)];
        tab.setButtonText (pageTabTexts[static_cast<size_t> (i)]);
        bindToggleKey (tab);
        tab.setRadioGroupId (pageTabGroup);
        tab.onClick = [this, i, &tab]
        {
            if (tab.getToggleState())
                showLowerPage (i);
        };
        addAndMakeVisible (tab);
    }

    // Both joysticks use the processor's one recorder.
    joystick.setRecorder (&processor.joystickRecorder);
    performPage.joystick.setRecorder (&processor.joystickRecorder);

    // The perform view's tempo strip takes the readout of the theme in use,
    // at the strip's right end.
    if (ui::themeInUse == ui::ThemeName::vintage)
        performPage.tempoPainter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
        { paintVintageTempo (g, area.removeFromRight (std::min (125, area.getWidth()))); };
    else
        performPage.tempoPainter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
        { paintTempoLine (g, area.removeFromRight (std::min (200, area.getWidth()))); };
    // Laid out again here because the tempo painter is set after the page was built, and the strip
    // exists only when a painter is set.
    performPage.resized();
    performPage.repaint();

    bindToggleKey (helpButton);
    // Takes the saved help setting without notification, so helpClicked does not run during
    // construction.
    helpButton.setToggleState (ui::helpIsShown, juce::dontSendNotification);
    helpButton.setTooltip (helpTooltip);
    helpButton.onClick = [this] { helpClicked(); };
    addChildComponent (helpButton);

    performButton.getProperties().set (ui::accentKeyProperty, true);
    learnButton.getProperties().set (ui::accentKeyProperty, true);

    // The vintage Morph knob wears the look-and-feel's own skirt.
    if (ui::themeInUse == ui::ThemeName::vintage)
        performPage.fifthKnob.knob.getProperties().remove (ui::skirtColourProperty);

    matrixPanel.onChanged = [this] { notifyHost(); };
    // One hint per matrix page, in page order, then the panel shows them.
    for (const auto& hint : orvane::matrixPageHints)
        matrixPanel.pageHints.add (hint);
    matrixPanel.updateHints();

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
        // The switch callback may be empty; the click then does nothing.
        if (onThemeSwitch)
            onThemeSwitch();
    };

    // The on-screen keyboard exists only when the processor asks for it, and then adds
    // keyboardHeight to the panel.
    if (processor.uiKeyboard)
    {
        keyboard.setOctaveForMiddleC (4);
        keyboard.setAvailableRange (lowestKey, highestKey);
        keyboard.setKeyWidth (static_cast<float> (keyWidth));
        addAndMakeVisible (keyboard);
    }

    addChildComponent (*presetBar.browser);
    // After a preset load: the host hears of the state change, and both wavetable views re-read a
    // table that may have changed under the same name. The shown oscillator page also refreshes
    // its greying now.
    presetBar.onPresetLoaded = [this]
    {
        notifyHost();
        refreshWavetableViews();
        updateShownOscillatorPage();
    };

    // The view state kept in the processor is restored. The lower tab is clamped to 0 to 4 and
    // written back, and the oscillator page is clamped to 0 to 3, where 3 is noise.
    processor.uiLowerTab = std::clamp (processor.uiLowerTab, 0, 4);
    showLowerPage (processor.uiLowerTab);
    showOscillatorPage (std::clamp (processor.uiOscPage, 0, 3));
    showPerform (processor.uiPerform);

    // 1280 by 940, or 1020 with the keyboard.
    setSize (panelWidth, processor.uiKeyboard ? panelHeight + keyboardHeight : panelHeight);

    // Created once the panel has its size, connected to this panel and the parameters, and ticking
    // on its own timer.
    modulationDisplay = std::make_unique<ui::MatrixModulationDisplay> (processor.modulationDisplay);
    modulationDisplay->connect (*this, processor.parameters);
    modulationDisplay->startTimer (ui::MatrixModulationDisplay::tickMilliseconds);

    // The panel's own tick, about 30 times a second.
    startTimer (33);
}

OrvanePanel::~OrvanePanel()
{
    // The timer stops first, so timerCallback cannot run while members are being destroyed. The
    // modulation display is released while the panel it is connected to is still whole.
    stopTimer();
    modulationDisplay.reset();
    fileChooser.reset();
}

void OrvanePanel::notifyHost()
{
    // Reports a change outside the parameters only, through the processor's host-display update.
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
