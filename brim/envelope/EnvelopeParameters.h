#pragma once

namespace brim::params { class Builder; }

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace brim::envelope
{
// The defaults the instrument wants for one envelope section.
struct Defaults
{
    int mode = 0;                 // index into modeNames()
    float delay = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f, off = 0.0f;
    int divisions[6] {};          // delay, attack, hold, decay, release, off
    bool loop = false;
};

// A note length the synced stages can take.
struct Division
{
    const char* label;
    double beats;                 // quarter notes
};

inline constexpr int divisionCount = 20;

// "0", "1/32", ... "32 bars", with their lengths in beats.
extern const Division divisions[divisionCount];

// The keys of the division parameters of the stages that can follow the
// tempo, in stage order; an envelope's is "env", its number and the key.
inline constexpr const char* syncStageIds[6] { "delayDiv", "attackDiv", "holdDiv", "decayDiv", "releaseDiv", "offDiv" };

// "AD", "ASR", "ADSR", "AHDSR", "DADSR", "Trapezoid"
const juce::StringArray& modeNames();
const juce::StringArray& divisionNames();
const juce::StringArray& syncNames();      // "Free", "Sync"
const juce::StringArray& triggerNames();   // "Key", "Free"

// Appends 20 parameters per envelope, envelope by envelope; defaults (index)
// is called once per envelope, in order.
void addParameters (params::Builder& builder, int count, const std::function<Defaults (int)>& defaults);

struct Settings;

// One envelope section's value pointers into the parameter tree.
struct Parameters
{
    bool precise = true;   // straight segments accumulate in double precision

    std::atomic<float>* mode = nullptr;
    std::atomic<float>* delay = nullptr;
    std::atomic<float>* attack = nullptr;
    std::atomic<float>* hold = nullptr;
    std::atomic<float>* decay = nullptr;
    std::atomic<float>* sustain = nullptr;
    std::atomic<float>* release = nullptr;
    std::atomic<float>* off = nullptr;
    std::atomic<float>* curve = nullptr;
    std::atomic<float>* attackCurve = nullptr;
    std::atomic<float>* sync = nullptr;
    std::atomic<float>* level = nullptr;
    std::atomic<float>* loop = nullptr;
    std::atomic<float>* trigger = nullptr;
    std::atomic<float>* delayDiv = nullptr;
    std::atomic<float>* attackDiv = nullptr;
    std::atomic<float>* holdDiv = nullptr;
    std::atomic<float>* decayDiv = nullptr;
    std::atomic<float>* releaseDiv = nullptr;
    std::atomic<float>* offDiv = nullptr;

    // Binds envelope index + 1 ("env1attack" for index 0); the flag is left as it is.
    void attach (juce::AudioProcessorValueTreeState& tree, int index);

    // The section's settings at a tempo in BPM. offsets, when not null, points to
    // the seven matrix outputs delay, attack, hold, decay, sustain, release, off.
    Settings settings (double tempo, const float* offsets) const;

    // settings() in two steps, for callers that refresh often at one tempo:
    // the parameters' part (sustain not yet cleaned) ...
    Settings unmodulated (double tempo) const;

    // ... and the matrix offsets on it. withOffsets (unmodulated (t), o)
    // equals settings (t, o) bit for bit.
    static Settings withOffsets (Settings s, const float* offsets) noexcept;
};
}
