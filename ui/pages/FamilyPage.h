#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// The base of the tabbed pages of the edit view. A page shows its controls
// greyed or hidden as the parameters say; it re-derives all of that in
// update(), which runs as soon as the page is shown and every 66 ms while it
// stays visible. A hidden page costs nothing: its timer is stopped.
class FamilyPage : public juce::Component, public juce::Timer
{
public:
    static constexpr int updateIntervalMs = 66;

    explicit FamilyPage (juce::AudioProcessorValueTreeState& tree);

    void visibilityChanged() override;

    // Re-reads the parameters the page depends on and sets the visibility,
    // greying and texts of its controls. Message thread only.
    virtual void update() = 0;

    void timerCallback() override;

    juce::AudioProcessorValueTreeState& parameters;
};

// The look of every page's instruction label: dim legend text at 14, top
// left, never squeezed. Sets the text without notification.
void styleHelp (juce::Label& label, const juce::String& text);

// Whether an instruction label with this text is shown: the text is not
// empty and the theme is not vintage, or the instruction labels are on.
bool helpWanted (const juce::String& text);
} // namespace ui
