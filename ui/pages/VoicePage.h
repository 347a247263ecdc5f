#pragma once

#include "ui/AttachedChoice.h"
#include "ui/AttachedToggle.h"
#include "ui/LabelledKnob.h"
#include "ui/pages/FamilyPage.h"

#include <memory>

namespace ui
{
// The VOICE page: how notes take voices (mode, re-strike, glide, bend
// range), unison, MPE and the built-in vibrato, in four boxes with the
// page's instruction label below them. Controls a setting makes pointless
// are greyed, never hidden.
class VoicePage : public FamilyPage
{
public:
    VoicePage (juce::AudioProcessorValueTreeState& tree, const juce::String& helpText);

    void update() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    std::unique_ptr<AttachedChoice> voiceMode, restrike, unison, bendRange, mpeBendRange;
    std::unique_ptr<LabelledKnob> glide, detune, width, vibRate, vibDepth, vibFade;
    std::unique_ptr<AttachedToggle> mpe, vibOn, vibWheel;
    juce::Label help;
    juce::Rectangle<int> voicesBox, unisonBox, mpeBox, vibratoBox;

private:
    const std::atomic<float>* raw (const char* id) const;
};
} // namespace ui
