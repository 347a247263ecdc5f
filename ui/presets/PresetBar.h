#pragma once

#include "brim/presets/Manager.h"
#include "ui/presets/PresetBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ui
{
// The preset strip of the top bar: the current preset's name on a plate that
// opens the browser, arrows that step through the presets, and SAVE. It owns
// the browser (which its owner adds to itself, above everything) and the save
// dialog, and follows loads, saves and restores made elsewhere by polling the
// manager. Draws nothing of its own between its controls.
class PresetBar : public juce::Component,
                  public juce::Timer
{
public:
    // The button that shows the preset's name.
    class NamePlate : public juce::Button
    {
    public:
        NamePlate();
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    static constexpr int pollMilliseconds = 250;

    explicit PresetBar (brim::presets::Manager& manager);
    ~PresetBar() override;

    // Loads the preset through the manager, shows it and runs onPresetLoaded.
    void load (int index);

    // The previous or next preset that loads (a user file that cannot be
    // loaded is passed over).
    void previous();
    void next();

    void showSaveDialog();

    // Writes the current sound as the user preset of that name and makes it
    // current; a failure is shown in an alert and changes nothing.
    void save (const juce::String& name, const juce::String& category);

    void resized() override;
    void timerCallback() override;

    // The index previous or next goes to from current among count presets;
    // -1 when there are none.
    static int previousIndex (int count, int current);
    static int nextIndex (int count, int current);

    // Run after every load made through the bar, not after a save.
    std::function<void()> onPresetLoaded;
    brim::presets::Manager& manager;
    NamePlate namePlate;
    juce::ArrowButton previousButton;
    juce::ArrowButton nextButton;
    juce::TextButton saveButton;
    std::unique_ptr<PresetBrowser> browser;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    int shownIndex = -2;
    juce::String shownName;

private:
    void synchronise();
    void step (int (*following) (int count, int current));
    void dialogFinished (int result);
    PresetBrowser::Source makeSource();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
}
