#pragma once

#include "ui/EnvelopeDisplay.h"

#include "brim/envelope/Telemetry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace ui::envelopeShapes
{
// How long a stage lasts, as the display shows it, and the parameter its
// time handle edits.
struct StageTiming
{
    float seconds = 0.0f;
    juce::String text;
    juce::RangedAudioParameter* parameter = nullptr;
};

// A stage's time: from its division at the tempo (beats per minute, at least
// 1) when synchronised, else from its seconds. Free times read "250 ms"
// below a second and "2.50 s" from there on; synchronised ones read as the
// division ("1/4 D").
StageTiming timing (juce::AudioProcessorValueTreeState& tree, const juce::String& secondsId,
                    const juce::String& divisionId, bool synced, double tempo);

// The shape of modulation envelope n (0 to 3), from the current values of
// its parameters ("env1attack" ...), at the given tempo.
EnvelopeShape modulationEnvelope (juce::AudioProcessorValueTreeState& tree, int n, double tempo);

// Where the newest note is in envelope n, from what the audio thread
// published; nothing while no note sounds.
std::optional<EnvelopePlayhead> playheadOf (const brim::envelope::Telemetry& telemetry, int n);
}
