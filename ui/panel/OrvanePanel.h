#pragma once

#include "orvane/OrvaneProcessor.h"
#include "ui/AttachedToggle.h"
#include "ui/InstrumentPanel.h"
#include "ui/Joystick.h"
#include "ui/Keyboard.h"
#include "ui/LabelledKnob.h"
#include "ui/Meters.h"
#include "ui/NotTextPicks.h"
#include "ui/WavetableView.h"
#include "ui/matrix/MatrixModulationDisplay.h"
#include "ui/matrix/MatrixPanel.h"
#include "ui/pages/EffectsPage.h"
#include "ui/pages/EnvelopesPage.h"
#include "ui/pages/FilterSection.h"
#include "ui/pages/InputsPage.h"
#include "ui/pages/PerformPage.h"
#include "ui/pages/VoicePage.h"
#include "ui/presets/PresetBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// The instrument's one fixed-size panel: top bar, the oscillator pages with
// their wavetable view, filters, joystick, the five lower pages, the perform
// view and, in the standalone application, the on-screen keyboard. It is
// rebuilt on every theme switch; what must outlive that (the view state)
// lives in the processor and a new panel restores its view from it.
//
// Members are declared in the order they are built and are public: the pages
// reach the processor and the file dialog through the panel.
class OrvanePanel : public ui::InstrumentPanel, public juce::Timer
{
public:
    // The pages of the OSCILLATORS section (OrvanePanelPages.h).
    class OscillatorPage;
    class NoisePage;

    // The perform view's wavetable display (OrvanePanelPerform.h).
    class PerformWavetable;

    explicit OrvanePanel (OrvaneProcessor& processor);
    ~OrvanePanel() override;

    // Page 0 to 2 shows that oscillator's page, 3 the noise page.
    void showOscillatorPage (int page);

    // Switches between the edit view and the perform view.
    void showPerform (bool perform);

    // Both wavetable views take the viewed oscillator's table whole now: a
    // load may change it under the same name, which their regular snapshots
    // would only see at their next full one.
    void refreshWavetableViews();

    // The oscillator page in view takes its greying and caption from the
    // parameters now rather than at the next tick.
    void updateShownOscillatorPage();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // One section frame with its heading.
    void section (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, juce::Colour colour) const;

    // The tempo as slanted seven-segment digits on a 56 x 26 LCD at the left
    // of `area`, with the clock source beside it.
    void paintVintageTempo (juce::Graphics&, juce::Rectangle<int> area);

    // The tempo and its clock source as one line, right-aligned in `area`.
    void paintTempoLine (juce::Graphics&, juce::Rectangle<int> area);

    // The MIDI mappings, in key order, and the menu that lists them: item i
    // (from 1) removes entry i, clearAllItem removes every one.
    static constexpr int clearAllItem = 10000;
    std::vector<brim::MidiLearn::Mapping> currentMappings() const;
    juce::PopupMenu mappingsMenu (const std::vector<brim::MidiLearn::Mapping>& list) const;
    void showMidiMappingsMenu();

    // The status line's text at the millisecond counter `now`: MIDI learn's
    // last message for 3 s, else the learn prompts while learning, else empty.
    static juce::String statusFor (const brim::MidiLearn& learn, juce::uint32 now);

    // What a choice in the mappings menu does, over the list the menu showed.
    static void applyMappingsChoice (brim::MidiLearn& learn, int result, const std::vector<brim::MidiLearn::Mapping>& list);

    // Panel sizes with and without the on-screen keyboard.
    static constexpr int panelWidth = 1280, panelHeight = 940, keyboardHeight = 80;

    OrvaneProcessor& processor;
    ui::WavetableView oscillatorView;
    std::array<juce::TextButton, 4> oscillatorTabs;
    std::vector<std::unique_ptr<OscillatorPage>> oscillatorPages;
    std::unique_ptr<NoisePage> noisePage;
    ui::FilterSection filterSection;
    ui::LabelledKnob level, pan, eraOffset;
    juce::TextButton performButton;
    ui::PerformPage performPage;
    ui::Joystick joystick;
    std::array<juce::TextButton, 5> pageTabs;
    ui::MatrixPanel matrixPanel;
    ui::EnvelopesPage envelopesPage;
    ui::InputsPage inputsPage;
    ui::VoicePage voicePage;
    ui::EffectsPage effectsPage;
    ui::PresetBar presetBar;
    ui::PeakMeter outputMeter;
    juce::TextButton themeButton;
    ui::AttachedToggle limiterToggle, liveToggle;
    juce::TextButton learnButton, helpButton;
    juce::ArrowButton mappingsButton;
    juce::String statusText;
    bool limiterLit = false;
    ui::Keyboard keyboard;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<ui::NotTextPicks> notTextPicks;   // in fileChooser's dialog; gone before it
    juce::Rectangle<int> topBar, oscillatorsArea, filtersArea, joystickArea, tabRow, oscillatorPageArea;
    int lastVoiceCount = -1;
    float lastTempo = -1.0f;
    int lastTempoSource = -1;
    std::unique_ptr<ui::MatrixModulationDisplay> modulationDisplay;

    // Wavetable files of oscillator `index`: the dialogs, and what they do
    // with the file chosen.
    void loadTable (int index);
    void loadTableFrom (int index, const juce::File& file);
    void saveTable (int index);
    void saveTableTo (int index, const juce::File& chosen);

    // Where the load dialog opens: the folder of the last table file loaded
    // or saved while the application runs, else the home folder.
    static juce::File tableFolder();

    // The file the save dialog suggests: the table's name in the folder last
    // used, else in Documents.
    juce::File suggestedSaveFile (int index) const;

    // The five lower pages in tab order.
    std::array<juce::Component*, 5> lowerPages();

    // Tells the host that the state changed outside the parameters.
    void notifyHost();

private:
    void writeTable (int index, const juce::File& target);
    void showLowerPage (int tab);
    void updateOutputMeter();
    void updateStatus();
    void learnClicked();
    void helpClicked();

    // The tempo area of the vintage readout.
    juce::Rectangle<int> tempoArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvanePanel)
};
