/*
 * Registers the voice parameters with the builder, in a fixed order: voice mode, glide, unison
 * with its detune and width, re-strike, the two bend ranges, MPE and vibrato. The unison and
 * bend-range choice lists are built as text from numbers.
 */
#include "brim/voice/VoiceParameters.h"

#include "brim/fx/EffectParameters.h"
#include "brim/params/Builder.h"
#include "brim/params/SectionTexts.h"
#include "brim/params/ValueTexts.h"

namespace brim
{
namespace
{
// The allocator adds one to the chosen index, so index 0 plays one voice per note and index 7
// plays eight.
const juce::StringArray unisonCounts { "1", "2", "3", "4", "5", "6", "7", "8" };

// Keeps table order, so choice index i names entry i; { 12, 24, 48, 96 } gives "12", "24", "48",
// "96".
template <std::size_t n>
juce::StringArray labelsOf (const int (&semitones)[n])
{
    juce::StringArray labels;
    for (auto s : semitones)
        labels.add (juce::String (s));
    return labels;
}
}

void addVoiceParameters (params::Builder& builder)
{
    // The allocator reads the index as 0 Poly, 1 Mono, 2 Legato, so the order of these entries
    // matters.
    builder.addChoice ("voiceMode", "Voice Mode", { "Poly", "Mono", "Legato" }, 0);
    builder.addSeconds ("glide", "Glide", { 0.0f, 2.0f, 0.0f, 0.4f }, 0.0f);
    builder.addChoice ("unison", "Unison", unisonCounts, 0);
    builder.add ("unisonDetune", "Unison Detune", { 0.0f, 100.0f, 0.0f, 1.0f }, 12.0f, fx::centsText);
    builder.add ("unisonWidth", "Unison Width", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.6f, params::percentText);
    builder.addChoice ("restrike", "Re-strike", { "Re-excite", "New Voice" }, 0);
    // The value is the entry's index, not the number of semitones.
    builder.addChoice ("bendRange", "Pitch Bend Range", labelsOf (bendRangeSemitones), 1);
    builder.addBool ("mpe", "MPE", false);
    // Default index 2 is 48 semitones.
    builder.addChoice ("mpeBendRange", "MPE Note Bend Range", labelsOf (mpeBendRangeSemitones), 2);
    builder.addBool ("vibOn", "Vibrato On", false);
    builder.addBool ("vibWheel", "Vibrato Mod Wheel", false);
    builder.add ("vibRate", "Vibrato Rate", { 3.0f, 9.0f, 0.0f, 1.0f }, 5.5f, params::vibratoRateText);
    builder.add ("vibDepth", "Vibrato Depth", { 0.0f, 100.0f, 0.0f, 0.6f }, 25.0f, params::wholeCentsText);
    builder.addSeconds ("vibFade", "Vibrato Fade", { 0.0f, 2.0f, 0.0f, 0.6f }, 0.4f);
}
}
