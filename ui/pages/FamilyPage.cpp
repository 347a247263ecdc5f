#include "ui/pages/FamilyPage.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

namespace ui
{
FamilyPage::FamilyPage (juce::AudioProcessorValueTreeState& tree) : parameters (tree)
{
}

void FamilyPage::visibilityChanged()
{
    // The page's own flag, not whether it is on screen: the panel shows and
    // hides pages by their flags, and a page built hidden must stay quiet.
    if (isVisible())
    {
        update();
        startTimer (updateIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void FamilyPage::timerCallback()
{
    update();
}

void styleHelp (juce::Label& label, const juce::String& text)
{
    // Label's setters repaint only when something changes.
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::topLeft);
    label.setColour (juce::Label::textColourId, palette().textDim);
    label.setFont (fonts::legend (14.0f, false));
    label.setMinimumHorizontalScale (1.0f);
}

bool helpWanted (const juce::String& text)
{
    return text.isNotEmpty() && (themeInUse != ThemeName::vintage || helpIsShown);
}
} // namespace ui
