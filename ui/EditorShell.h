#pragma once

#include "ui/InstrumentPanel.h"
#include "ui/PanelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ui
{
// The editor frame: one fixed-size instrument panel between two wooden end
// cheeks, resizable from 0.7 to 1.5 times its design size at a fixed aspect
// ratio, the size remembered in the processor's scale value. It opens in the
// theme the settings file holds and rebuilds the panel on each theme switch.
class EditorShell : public juce::AudioProcessorEditor
{
public:
    using PanelFactory = std::function<std::unique_ptr<InstrumentPanel>()>;

    EditorShell (juce::AudioProcessor& processor, const juce::String& name, std::atomic<float>* scale, PanelFactory makePanel);
    ~EditorShell() override;

    // Replaces the panel by a new one from the factory.
    void createPanel();

    // Resize limits and aspect ratio from the panel's size; the window sized
    // from the stored scale.
    void updateSizeLimits();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    InstrumentPanel* getPanel() const { return panel.get(); }

    // Cheek width at scale 1, each side.
    static constexpr int cheekWidth = 44;

private:
    void switchTheme();
    int cheekWidthFor (int width) const;

    juce::SharedResourcePointer<DefaultLookAndFeel> lookAndFeel;
    juce::String name;
    std::atomic<float>* scale;
    PanelFactory makePanel;
    std::unique_ptr<InstrumentPanel> panel;
    juce::TooltipWindow tooltips { this, 600 };
};
}
