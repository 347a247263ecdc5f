#pragma once

#include "ui/AttachedChoice.h"
#include "ui/AttachedToggle.h"
#include "ui/LabelledKnob.h"
#include "ui/panel/OrvanePanel.h"

// One wavetable oscillator's page: its table with LOAD and SAVE, tuning,
// level, warp, unison and the lo range. Every control is bound to a
// parameter "osc" + N + key, N = index + 1.
class OrvanePanel::OscillatorPage : public juce::Component
{
public:
    OscillatorPage (OrvanePanel& owner, int oscillatorIndex);
    ~OscillatorPage() override;

    // Re-derives the greying and the user table's caption from the parameters.
    void update();

    void paint (juce::Graphics&) override;
    void resized() override;

    // The plain value of this oscillator's parameter `key`.
    float value (const char* key) const;

    OrvanePanel& panel;
    const int index;
    ui::AttachedChoice table;
    juce::TextButton loadButton { "LOAD" }, saveButton { "SAVE" };
    ui::LabelledKnob era, position, coarse, fine, level;
    ui::AttachedChoice warp, fmFrom, unison;
    ui::LabelledKnob warpAmt, detune, loRate;
    ui::AttachedToggle lo;
    juce::Rectangle<int> warpLabelArea, fmLabelArea, unisonLabelArea, userCaptionArea;
    juce::String userCaption;
};

// The noise source's page: level and colour.
class OrvanePanel::NoisePage : public juce::Component
{
public:
    explicit NoisePage (OrvanePanel& owner);

    void paint (juce::Graphics&) override;
    void resized() override;

    OrvanePanel& panel;
    ui::LabelledKnob noiseLevel, noiseColour;

    static constexpr const char* instruction =
        "White noise, tilted by Colour, into the filters with the oscillators. (The Noise row of the matrix is a "
        "separate noise for modulation.)";
};
