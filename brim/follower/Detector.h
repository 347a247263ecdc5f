#pragma once

#include <array>
#include <atomic>

namespace brim::follower
{
// One follower's settings for one call, read from its parameters.
struct Settings
{
    int filter = 0;             // 0 "Off", 1 "Low-pass", 2 "High-pass", 3 "Band-pass"
    float freq = 1000.0f;       // filter frequency, Hz
    float gainDb = 0.0f;        // input gain before the detector; -100 dB and below mute it
    float attack = 0.005f;      // rise time, seconds (10 to 90 %)
    float release = 0.15f;      // fall time, seconds (10 to 90 %)
};

// One external-input envelope follower: an optional state-variable band
// filter per input channel, an input gain, a peak detector that rises at once
// and falls exponentially, a map of -60..0 dB onto 0..1 and a one-pole smoother
// with separate rise and fall times. It runs on the audio thread and never
// allocates; the editor polls the two published atomics.
class Detector
{
public:
    static constexpr int maxChannels = 4;

    // The per-call coefficients of the level path at a sample rate.
    struct Coefficients
    {
        double decay = 0.0;     // peak detector fall per sample
        double up = 0.0;        // smoother coefficient while rising
        double down = 0.0;      // smoother coefficient while falling
    };

    static Coefficients coefficients (const Settings& settings, double sampleRate) noexcept;

    // Set up for 44100 Hz with the band filter at 1000 Hz until prepared.
    Detector() noexcept;

    // Takes the sample rate and returns the filters, the peak detector and the
    // output to rest.
    void prepare (double newSampleRate) noexcept;

    // channels: numChannels pointers (at most four are read) to numSamples
    // input samples each; a null pointer counts as a missing channel. Writes
    // numSamples values from 0 to 1 to out, then publishes peak and value.
    void process (const float* const* channels, int numChannels,
                  float* out, int numSamples, const Settings& settings) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // Largest input level of the last call, after the filter and before the gain.
    std::atomic<float> peak { 0.0f };
    // The follower's output at the end of the last call.
    std::atomic<float> value { 0.0f };

private:
    static double riseCoefficient (float attack, double rate) noexcept;
    static void fallCoefficients (float release, double rate, Coefficients& c) noexcept;
    void updateFilter() noexcept;

    double sampleRate = 44100.0;
    float freq = 1000.0f;
    float q = 0.7071f;
    float g = 0.0f, k = 0.0f, a = 0.0f;
    int outputSelect = 0;                 // 0 low-pass, 1 band-pass, 2 high-pass
    std::array<float, maxChannels> ic1 {}, ic2 {};
    double envelope = 0.0;
    double smoothed = 0.0;

    // The settings the gain and level coefficients were last made from.
    struct
    {
        bool valid = false;
        float gainDb = 0.0f, attack = 0.0f, release = 0.0f;
        float gain = 1.0f;
        Coefficients coefficients;
    } cache;
};
}
