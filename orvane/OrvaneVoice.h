#pragma once

#include "brim/envelope/FreeRunner.h"
#include "brim/envelope/ModEnvelope.h"
#include "brim/filters/Bank.h"
#include "brim/filters/FilterParameters.h"
#include "brim/matrix/Router.h"
#include "brim/profile/StageProfile.h"
#include "brim/voice/ControllerState.h"
#include "brim/voice/VoiceParameters.h"
#include "brim/voice/VoiceStart.h"
#include "brim/wavetable/LoadedTables.h"
#include "orvane/OrvaneParameters.h"
#include "orvane/WavetableOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

// One voice of the instrument: three wavetable oscillators, noise, two filters
// at four times the sample rate, four envelopes and its own matrix router,
// recomputed sample by sample. The processor owns a pool of them; every voice
// reads the processor's shared objects through one `Shared` record.
//
// Audio thread only, except construction and `prepare`. Nothing a voice does
// after `prepare` allocates, locks or logs.
class OrvaneVoice
{
public:
    // The processor's record of what every voice reads, filled once when the
    // processor is built. Fields in this order.
    struct Shared
    {
        const OrvaneParameters* parameters = nullptr;
        const brim::filters::Parameters* filterParameters = nullptr;
        const brim::matrix::Layout* layout = nullptr;
        const brim::matrix::RouteList* routes = nullptr;
        const brim::ControllerState* controllers = nullptr;
        const brim::envelope::FreeRunner* freeRunners = nullptr;    // four, one per envelope section

        // 13 channels of the current sub-block: external input, followers 1
        // to 3, joystick X and Y, mod wheel, macros 1 to 4, and the harmonic
        // tremolo's gains of the even and odd harmonics. Its sample count is
        // the length the voices read.
        const juce::AudioBuffer<float>* globalSources = nullptr;

        const brim::wavetable::LoadedTables* userTables = nullptr;  // null: built-in tables only
        const double* tempo = nullptr;                              // BPM
        const std::uint32_t* envToLevel = nullptr;                  // bit i: envelope i + 1 holds a voice open
        const std::uint32_t* oscSources = nullptr;                  // bit i: oscillator i + 1 feeds a route

        // The project seed. Written by whichever thread restores the state,
        // read when a voice starts afresh.
        std::atomic<std::uint32_t> seed { 1 };

        bool trackFrequency = false;    // write each sample's played frequency
        brim::profile::Record* profile = nullptr;   // stage timing, null unless a profiler sets it
    };

    // The global channels, in order.
    enum GlobalChannel
    {
        externalInput = 0,
        follower1 = 1,
        joystickX = 4,
        joystickY = 5,
        modWheel = 6,
        macro1 = 7,
        evenGain = 11,
        oddGain = 12,
        globalChannelCount = 13
    };

    static constexpr int envelopeCount = 4;
    static constexpr int oscillatorCount = 3;
    static constexpr int settingsPeriod = 16;   // samples between envelope-settings refreshes

    explicit OrvaneVoice (const Shared& sharedRecord);

    OrvaneVoice (const OrvaneVoice&) = delete;
    OrvaneVoice& operator= (const OrvaneVoice&) = delete;

    // Sizes and coefficients for a sample rate and the longest stretch
    // (at least 1); leaves the voice inactive. Not for the audio thread,
    // except a second preparation of equal size, which allocates nothing.
    void prepare (double sampleRate, int maxBlockLength);

    // Starts or restarts the voice for a note.
    void start (const brim::VoiceStart& s) noexcept;

    // Starts envelope envelopeIndex (0 to 3) for a note offset samples into the
    // sub-block.
    void startEnvelope (int envelopeIndex, int offset) noexcept;

    // Fills the source vector for the current sample; advance moves the
    // envelopes, the noise, the controller smoothing and the vibrato.
    void updateSources (bool advance) noexcept;

    // The envelopes' settings from their parameters and this voice's matrix
    // outputs; stages, values and counters carry on.
    void updateEnvelopeSettings() noexcept;

    // The note ends: every envelope moves into its release.
    void release() noexcept;

    // Taken for another note: fades out over fadeLength samples, then stops.
    void steal() noexcept;

    // Renders every listed voice for samples start to start + length - 1 and
    // adds them into the output's first channel (left) and its second (right;
    // the first again for a mono buffer). Voices whose end has come are freed.
    static void renderVoices (const std::vector<OrvaneVoice*>& list, juce::AudioBuffer<float>& out,
                              int start, int length) noexcept;

    //==============================================================================
    int index = -1;                     // position in the pool
    const Shared* shared = nullptr;

    // The note.
    int note = 60;
    int channel = 1;
    float velocity = 1.0f;
    float spread = 0.0f;
    float gain = 1.0f;

    // Velocity glides over 10 ms when a legato note changes it.
    float velocityFrom = 0.0f, velocityTarget = 0.0f, velocityCurrent = 0.0f;
    int velocityRampPosition = 480, velocityRampLength = 480;

    // Glide: the pitch offset in semitones still to travel, and how far along.
    double glideOffset = 0.0;
    int glidePosition = 0, glideLength = 0;

    // Controllers, smoothed.
    float bendSmoothed = 0.0f, channelBendSmoothed = 0.0f, pressureSmoothed = 0.0f, slideSmoothed = 0.0f,
          wheelSmoothed = 0.0f;
    float fastCoefficient = 0.0f;       // retention per sample of a 10 ms smoothing
    float slowCoefficient = 0.0f;       // of a 20 ms one

    double bendSemitones = 0.0, vibratoSemitones = 0.0;
    double vibratoPhase = 0.0;          // 0 to 1
    double vibratoTime = 0.0;           // seconds since the vibrato's fade began

    int sampleIndex = 0;                // sample of the current sub-block
    int envelopeCountdown = settingsPeriod;
    bool settingsChanged = false;       // refresh the envelope settings at the next sample
    std::int64_t samplesSinceStart = 0;
    std::int64_t samplesSinceRelease = -1;

    bool active = false;                // rendered
    bool released = false;              // the note has ended
    bool fading = false;                // stolen, fading out

    brim::ModEnvelope envelopes[envelopeCount];
    brim::matrix::Router router;
    std::vector<float> sources;         // one value per matrix source, layout order

    // Random streams: the noise oscillator and the noise source.
    std::uint32_t noiseState = 0x9E3779B9u;
    std::uint32_t noiseSourceState = 0x9E3779B9u;

    // Oscillators, the settings they last played and their last outputs.
    orvane::WavetableOscillator oscillators[oscillatorCount];
    orvane::OscillatorSettings oscillatorSettings[oscillatorCount];
    float oscillatorOutputs[oscillatorCount] {};

    // The coloured noise.
    float noiseLowpass = 0.0f;
    float noiseCoefficient = 1.0f;
    float noiseColour = 2.0f;           // the colour the coefficient was made for
    bool noiseHighpass = false;

    // Filters and their per-sample controls.
    brim::filters::Bank filters;
    brim::filters::Controls controls;

    // Per-sample buffers of the current stretch.
    std::vector<float> filterBuffer;    // the filter input, then its output
    std::vector<float> leftGain, rightGain;
    std::vector<float> notePeriod;      // samples, for the odd/even split
    std::vector<float> frequency;       // Hz, the played pitch

    // The odd/even split's delay line.
    std::vector<float> splitRing;
    int splitMask = 0;
    int splitPosition = 0;
    bool splitActive = false;

    // Steal fade.
    int fadeLength = 192, fadeTotal = 192, fadePosition = 0;
    bool stopAfterFade = false;
    float fadeGain = 1.0f;

    // The end of a released note: 10 ms from 1 to 0 once its level envelopes end.
    float endGain = 1.0f;
    float endStep = 1.0f / 480.0f;

    int rendered = 0;                   // samples rendered in the current stretch
    double sampleRate = 48000.0;

private:
    struct Stretch;

    void freshStart (const brim::VoiceStart& s) noexcept;
    void legatoStart (const brim::VoiceStart& s) noexcept;
    void seedStreams (int forNote, float forSpread) noexcept;
    void pressureTarget (float& pressure, float& slide) const noexcept;
    double currentTempo() const noexcept;
    void evaluateRouter() noexcept;
    void takeSnapshot() noexcept;
    void renderAlone (const Stretch& stretch, int start, int length) noexcept;
    void sumInto (float* left, float* right, int start, int length) noexcept;

    // What the per-sample source step reads of the parameters and of the
    // global channels, taken at a start and once per stretch.
    struct Snapshot
    {
        double bendRange = 2.0, memberBendRange = 48.0;     // semitones
        bool vibratoOn = false, vibratoByWheel = false;
        double vibratoRate = 5.5, vibratoDepth = 25.0, vibratoFade = 0.4;
        float envelopeLevel[envelopeCount] { 1.0f, 1.0f, 1.0f, 1.0f };
        float morph = 0.0f;
        const float* globals[oddGain + 1] {};              // every channel; silence when missing
        int globalLength = 1;
    };

    Snapshot snapshot;

    // The pan's gains for the last pan position, and the frequency of the
    // last pitch, kept while they stay.
    float lastPan = 0.0f, panLeft = 1.0f, panRight = 1.0f;
    double lastPitch = 0.0, centre = 440.0;
};
