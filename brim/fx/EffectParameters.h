#pragma once

#include "brim/params/Builder.h"

#include <array>

namespace brim::fx
{
// The 82 host parameters of the six effects, in host order: harmonic tremolo
// ("ht"), tremolo ("tr"), chorus ("ch"), flanger ("fl"), delay ("dl") and
// reverb ("rv"). Their identifiers are stored in presets, the saved state and
// MIDI mappings, so they never change.
void addParameters (brim::params::Builder& builder);

inline constexpr int parameterCount = 82;

// A tempo division of the effects: its label and its note length in
// quarter-note beats. The division choices hold an index into this table.
struct EffectDivision
{
    const char* label;
    double beats;
};

inline constexpr std::array<EffectDivision, 17> effectDivisions { {
    { "1/32", 0.125 },
    { "1/16 T", 1.0 / 6.0 },
    { "1/16", 0.25 },
    { "1/16 D", 0.375 },
    { "1/8 T", 1.0 / 3.0 },
    { "1/8", 0.5 },
    { "1/8 D", 0.75 },
    { "1/4 T", 2.0 / 3.0 },
    { "1/4", 1.0 },
    { "1/4 D", 1.5 },
    { "1/2 T", 4.0 / 3.0 },
    { "1/2", 2.0 },
    { "1/2 D", 3.0 },
    { "1 bar", 4.0 },
    { "2 bars", 8.0 },
    { "4 bars", 16.0 },
    { "8 bars", 32.0 },
} };

// The labels of effectDivisions, in order.
juce::StringArray effectDivisionNames();

// Labels of the stereo settings, shared with the editor's menus. A new array
// on every call.
juce::StringArray stereoPhaseNames();     // "In phase", "90°", "180°"
juce::StringArray tremoloStereoNames();   // as above, then "3:2", "4:3", "2:1"

// Value texts of the effect parameters.
juce::String rateText (float x, int maximumLength);            // "4.00 Hz", "12.5 Hz"
juce::String millisecondsText (float x, int maximumLength);    // "2.0 ms", "375 ms"
juce::String splitText (float x, int maximumLength);           // "800 Hz", "6.00 kHz"
juce::String centsText (float x, int maximumLength);           // "8.0 ct"
juce::String semitonesText (float x, int maximumLength);       // "+7.00 st"
juce::String shiftText (float x, int maximumLength);           // "+50.0 Hz"
juce::String wholeSemitonesText (float x, int maximumLength);  // "+12 st"
}
