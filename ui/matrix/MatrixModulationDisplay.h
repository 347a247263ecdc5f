#pragma once

#include "brim/matrix/ModulationDisplay.h"
#include "ui/Knob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace ui
{
// Shows the matrix's modulation as rings on the panel's knobs: finds once
// the knobs whose parameters some destination is shown on, then every tick
// turns the engine's read-out into positions on each knob's own scale and
// feeds the knob's tracker. Only reads what the audio thread publishes.
class MatrixModulationDisplay : public juce::Timer
{
public:
    // One knob shown for one destination; a knob may have several.
    struct Connected
    {
        Knob* knob = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        int destination = 0;
        juce::String knobId;
        brim::matrix::KnobDisplay display = brim::matrix::KnobDisplay::Add;
        float amount = 1.0f;
        bool shown = false;   // this entry has given the knob a reading
    };

    static constexpr int tickMilliseconds = 33;

    explicit MatrixModulationDisplay (brim::matrix::ModulationDisplay& readout);
    ~MatrixModulationDisplay() override;

    // Appends an entry for every labelled knob under root that some
    // destination names, searching every other child in turn.
    void connect (juce::Component& root, juce::AudioProcessorValueTreeState& parameters);

    // The knob position (0 to 1) that a destination output x gives.
    float valueFor (const Connected& entry, float x) const;

    void timerCallback() override;

    brim::matrix::ModulationDisplay* readout;
    std::vector<Connected> connected;
    std::int32_t lastVersion = 0;

private:
    void connectKnob (juce::Component& child, juce::AudioProcessorValueTreeState& parameters);
};
}
