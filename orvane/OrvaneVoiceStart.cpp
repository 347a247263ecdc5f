/*
 * Starts, restarts, releases and steals voices, and computes each sample's modulation sources.
 * start takes a fresh snapshot, then either keeps the oscillators and envelopes for a legato glide
 * or resets them and seeds the noise and filter-drift streams from the shared seed, the note and
 * the unison spread. It then sets the controllers, velocity and fade state, restarts the
 * envelopes, and evaluates the sources and router once so that the first rendered sample sees
 * settled values. updateSources fills the source slots the router reads, and
 * updateEnvelopeSettings feeds the router's outputs back into the envelopes. release and steal
 * only set the flags and counters that rendering acts on.
 */
#include "orvane/OrvaneVoice.h"

#include "brim/voice/Xorshift.h"

#include <algorithm>
#include <cmath>

namespace
{
using brim::signedUnit;
using brim::xorshift;

namespace family = brim::matrix::family;

// Offsets of the family's sources behind the instrument's own.
enum SourceOffset
{
    // Offsets past productSources; the oscillators' outputs occupy slots 0 to 2 before them.
    noiseSource = 0,
    externalSource = 1,
    envelopeSource = family::envelopeSource,
    followerSource = 6,
    joystickSource = 9,
    velocitySource = family::velocitySource,
    wheelSource = 12,
    aftertouchSource = 13,
    keySource = 14,
    macroSource = 15,
    slideSource = 19
};

// Offsets of the envelope destinations behind the instrument's own: seven
// stage values per envelope, then its level.
constexpr int envelopeLevelStage = 7;

constexpr std::uint32_t goldenKey = 0x9E3779B1u;
// Nonzero, for streamState to return when mixing would give 0.
constexpr std::uint32_t emptyState = 0x9E3779B9u;

// Each step is invertible (an xor with a right shift, or a multiply by an odd number), so
// different inputs give different outputs and only 0 maps to 0.
std::uint32_t fmix (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// A stream's first state from its inputs and key; never 0, which would stop
// a xorshift stream for good.
std::uint32_t streamState (std::uint32_t x, std::uint32_t key) noexcept
{
    // x equal to key is the one case where x ^ key is 0, and fmix of 0 is 0.
    return x == key ? emptyState : fmix (x ^ key);
}



// The unison position as a whole number, so that every voice of a group draws
// its own streams: truncated toward zero as a signed number, then read
// unsigned (spread -1 gives 2^32 - 1000, not 0).
std::uint32_t spreadKey (float spread) noexcept
{
    // NaN and infinities give key 0; the clamp keeps the scaled value inside the int32 range, and
    // 0.5 gives 500.
    if (! std::isfinite (spread))
        return 0;
    const float scaled = std::clamp (spread, -2.0e6f, 2.0e6f) * 1000.0f;
    return static_cast<std::uint32_t> (static_cast<std::int32_t> (scaled));
}

float valueOf (const std::atomic<float>* value, float fallback = 0.0f) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// Like the render file's helper with first = 0: 2.9 gives 2 and NaN gives 0.
int truncatedIn (float value, int last) noexcept
{
    if (! (value > 0.0f))
        return 0;
    return value >= static_cast<float> (last) ? last : static_cast<int> (value);
}
}

//==============================================================================
void OrvaneVoice::start (const brim::VoiceStart& s) noexcept
{
    // Taken first, so that legatoStart's source update and the router read the current parameters.
    takeSnapshot();
    // Legato needs a sounding voice that is not being faded out by a steal.
    const bool legato = s.legato && active && ! fading;

    if (legato)
        legatoStart (s);
    else
        freshStart (s);

    // Kept envelopes belong to a voice that sounds: a fresh voice has none to keep.
    const bool keepEnvelopes = s.keepEnvelopes && legato;

    note = s.note;
    channel = s.channel;

    const auto& c = *shared->controllers;
    // Smoothed controllers jump to their current values, so a new note does not glide from stale
    // ones.
    bendSmoothed = c.bend;
    // A note on a channel that is not a member channel gets no per-channel bend.
    channelBendSmoothed = c.isMemberChannel (channel) ? c.channel[channel].bend : 0.0f;
    pressureTarget (pressureSmoothed, slideSmoothed);

    // With kept envelopes the vibrato keeps its phase and fade-in time.
    if (! keepEnvelopes)
    {
        vibratoPhase = 0.0;
        vibratoTime = 0.0;
        wheelSmoothed = c.modWheel;
    }
    vibratoSemitones = 0.0;

    velocity = velocityTarget = s.velocity;
    // A legato velocity change ramps from the current value over velocityRampLength samples; any
    // other start jumps straight to the new velocity.
    if (legato && velocityCurrent != s.velocity)
    {
        velocityFrom = velocityCurrent;
        velocityRampPosition = 0;
    }
    else
    {
        velocityCurrent = s.velocity;
        velocityRampPosition = velocityRampLength;
    }

    spread = s.spread;
    gain = s.gain;
    fading = false;
    stopAfterFade = false;
    fadePosition = 0;
    fadeGain = 1.0f;
    // A full end gain undoes any release fade of the voice's previous note.
    endGain = 1.0f;
    active = true;
    released = false;
    // -1 marks the voice as not released; renderVoices counts only from 0.
    samplesSinceRelease = -1;

    if (! keepEnvelopes)
    {
        // The start counter restarts only when the envelopes do.
        samplesSinceStart = 0;
        for (int i = 0; i < envelopeCount; ++i)
            startEnvelope (i, s.startOffset);
    }

    // Global sources are read at the note's offset within the block.
    sampleIndex = s.startOffset;
    const int b = shared->layout->productSources;
    sources[static_cast<std::size_t> (b + velocitySource)] = velocityCurrent;
    // Note 60 gives 0, note 120 gives 1 and note 0 gives -1.
    sources[static_cast<std::size_t> (b + keySource)] = static_cast<float> (note - 60) / 60.0f;

    // false means no stream or envelope is stepped, so the first rendered sample is not consumed
    // here; the countdown then restarts.
    updateSources (false);
    evaluateRouter();
    updateEnvelopeSettings();
    envelopeCountdown = settingsPeriod;
}

void OrvaneVoice::freshStart (const brim::VoiceStart& s) noexcept
{
    for (int n = 0; n < oscillatorCount; ++n)
    {
        oscillators[n].reset();
        oscillatorOutputs[n] = 0.0f;
    }

    seedStreams (s.note, s.spread);

    // Clearing the ring keeps the previous note's signal out of the split's delayed read.
    std::fill (splitRing.begin(), splitRing.end(), 0.0f);
    splitPosition = 0;
    noiseLowpass = 0.0f;

    glideOffset = 0.0;
    glidePosition = glideLength = 0;

    // Each envelope is reset while keeping its settings and sample rate.
    for (auto& envelope : envelopes)
    {
        const auto settings = envelope.settings;
        const double rate = envelope.sampleRate;
        envelope = brim::ModEnvelope {};
        envelope.settings = settings;
        envelope.sampleRate = rate;
    }
}

void OrvaneVoice::seedStreams (int forNote, float forSpread) noexcept
{
    // The same seed, note and spread give the same streams each time.
    const std::uint32_t seed = shared->seed.load (std::memory_order_relaxed);
    const std::uint32_t key = seed * goldenKey;
    const std::uint32_t base = (seed >> 2) + (seed << 6);
    const std::uint32_t m = spreadKey (forSpread);
    const auto n = static_cast<std::uint32_t> (forNote);

    noiseState = streamState (base + 31u * n + m + 0x7F4AEC26u, key);
    // This stream omits the spread key, so voices of one note that differ only in spread share the
    // noise source, while their audio noise and filter streams differ.
    noiseSourceState = streamState (base + n + 0x7F4B27E2u, key);

    const std::uint32_t t = seed ^ 0x5EEDu;
    const std::uint32_t h1 = streamState (7919u * n + (t << 6) + (t >> 2) + m + 0x7F4A7C15u, t * goldenKey);
    const std::uint32_t h2 = streamState ((h1 << 6) + (h1 >> 2) + 0x8E5BEFFAu, h1 * goldenKey);

    // A zero state would give the filters no drift at all.
    filters.start (h2 != 0 ? h2 : emptyState);
}

void OrvaneVoice::legatoStart (const brim::VoiceStart& s) noexcept
{
    // A repeat of the sounding note changes nothing, and any glide in progress continues.
    if (s.note == note)
        return;

    const double remaining = glidePosition < glideLength
                                 ? (1.0 - static_cast<double> (glidePosition) / static_cast<double> (glideLength)) * glideOffset
                                 : 0.0;
    // Keeps the pitch continuous: gliding from 60 with 6 semitones left to 55 gives 6 + 5 = 11, so
    // the pitch starts at 66 as before.
    glideOffset = remaining + static_cast<double> (note - s.note);

    sampleIndex = s.startOffset;
    updateSources (false);
    evaluateRouter();

    // The router was just evaluated at the note's offset, so the glide modulation is current.
    const float modulation = router.outputs[static_cast<std::size_t> (shared->layout->productDestinations + family::glideDestination)];
    const double glide = std::isfinite (s.glide) ? std::max (0.0, static_cast<double> (s.glide)) : 0.0;
    // A modulation of +0.25 doubles the glide time; a non-finite modulation leaves it unchanged.
    const double scaled = std::isfinite (modulation) ? glide * std::exp2 (4.0 * modulation) : glide;
    const double samples = std::min (sampleRate * scaled, 1.0e9);
    // At least 4 ms (192 samples at 48 kHz), and at most 1e9 samples.
    glideLength = std::max (static_cast<int> (samples), static_cast<int> (sampleRate * 0.004));
    glidePosition = 0;
}

void OrvaneVoice::pressureTarget (float& pressure, float& slide) const noexcept
{
    const auto& c = *shared->controllers;
    // On a member channel, the global and per-channel values add and are capped at 1; in MPE mode
    // without a member channel, the global values are capped alone; otherwise the channel and
    // polyphonic key pressure are combined by max.
    if (c.isMemberChannel (channel))
    {
        const auto& own = c.channel[channel];
        pressure = std::min (c.pressure + own.pressure, 1.0f);
        slide = std::min (own.slide + c.slide, 1.0f);
    }
    else if (c.mpe)
    {
        pressure = std::min (c.pressure, 1.0f);
        slide = std::min (c.slide, 1.0f);
    }
    else
    {
        pressure = std::max (c.pressure, c.keyPressure[std::clamp (note, 0, 127)]);
        slide = c.slide;
    }
}

//==============================================================================
void OrvaneVoice::startEnvelope (int envelopeIndex, int offset) noexcept
{
    if (envelopeIndex < 0 || envelopeIndex >= envelopeCount)
        return;

    const auto& parameters = shared->parameters->envelopes[envelopeIndex];
    auto& envelope = envelopes[envelopeIndex];
    const auto settings = parameters.settings (currentTempo(), nullptr);

    if (settings.freeTrigger && shared->freeRunners != nullptr)
    {
        // Join the shared runner: its state as of the sub-block's start,
        // carried to the note's sample.
        const auto& runner = shared->freeRunners[envelopeIndex];
        envelope = runner.envelope;
        // A runner not yet placed in this sub-block is started with the current settings.
        if (! runner.placed)
        {
            envelope.settings = settings;
            envelope.start();
        }
        // Carries the runner's state forward by the note's offset within the sub-block.
        envelope.skip (std::max (0, offset));
        return;
    }

    envelope.settings = settings;
    envelope.start();
}

// Rebuilds each envelope's unmodulated settings at the current tempo, then applies the router's
// stage offsets.
void OrvaneVoice::updateEnvelopeSettings() noexcept
{
    const double tempo = currentTempo();
    brim::envelope::Settings unmodulated[envelopeCount];
    for (int i = 0; i < envelopeCount; ++i)
        unmodulated[i] = shared->parameters->envelopes[i].unmodulated (tempo);
    updateEnvelopeSettings (unmodulated);
}

void OrvaneVoice::updateEnvelopeSettings (const brim::envelope::Settings* unmodulated) noexcept
{
    const auto first = static_cast<std::size_t> (shared->layout->productDestinations + family::envelopeStageDestination);
    for (int i = 0; i < envelopeCount; ++i)
    {
        // Envelope i's stage offsets start envelopeStageCount * i past the first envelope
        // destination.
        const float* offsets = router.outputs.data() + first + static_cast<std::size_t> (family::envelopeStageCount * i);
        envelopes[i].settings = brim::envelope::Parameters::withOffsets (unmodulated[i], offsets);
    }
    settingsChanged = false;
}

double OrvaneVoice::currentTempo() const noexcept
{
    // 120 when no tempo is shared.
    return shared->tempo != nullptr ? *shared->tempo : 120.0;
}

void OrvaneVoice::evaluateRouter() noexcept
{
    // Without routes, the router's outputs keep their previous values.
    if (shared->routes != nullptr)
        router.evaluate (*shared->routes, sources.data(), snapshot.morph);
}

void OrvaneVoice::takeSnapshot() noexcept
{
    const auto& p = *shared->parameters;
    // The parameters select entries of the range tables: 0 to 7 for the bend range, 0 to 3 for the
    // member-channel range.
    snapshot.bendRange = brim::bendRangeSemitones[truncatedIn (valueOf (p.bendRange), 7)];
    snapshot.memberBendRange = brim::mpeBendRangeSemitones[truncatedIn (valueOf (p.mpeBendRange), 3)];
    snapshot.vibratoOn = valueOf (p.vibOn) >= 0.5f;
    snapshot.vibratoByWheel = valueOf (p.vibWheel) > 0.5f;
    snapshot.vibratoRate = valueOf (p.vibRate);
    snapshot.vibratoDepth = valueOf (p.vibDepth);
    snapshot.vibratoFade = valueOf (p.vibFade);
    for (int i = 0; i < envelopeCount; ++i)
        snapshot.envelopeLevel[i] = valueOf (p.envelopes[i].level, 1.0f);
    snapshot.morph = valueOf (p.morph);

    // Missing channels read as silence (gains of 1 for the split).
    static const float silence[1] {};
    static const float unity[1] { 1.0f };
    const auto* globals = shared->globalSources;
    const bool present = globals != nullptr && globals->getNumChannels() >= globalChannelCount && globals->getNumSamples() >= 1;
    // updateSources clamps its index to globalLength - 1, so the one-float arrays are read at
    // index 0 for every sample.
    snapshot.globalLength = present ? globals->getNumSamples() : 1;
    for (int c = 0; c < globalChannelCount; ++c)
        snapshot.globals[c] = present ? globals->getReadPointer (c) : (c >= evenGain ? unity : silence);
}

//==============================================================================
void OrvaneVoice::updateSources (bool advance) noexcept
{
    const auto& c = *shared->controllers;
    const int b = shared->layout->productSources;
    float* const s = sources.data() + b;

    if (advance)
    {
        if (velocityRampPosition < velocityRampLength)
        {
            ++velocityRampPosition;
            // A linear ramp: from 0.2 to 0.8 over 4 samples gives 0.35, 0.5, 0.65 and 0.8.
            velocityCurrent = velocityRampPosition >= velocityRampLength
                                  ? velocityTarget
                                  : velocityFrom + (velocityTarget - velocityFrom) * static_cast<float> (velocityRampPosition)
                                                       / static_cast<float> (velocityRampLength);
        }
        s[velocitySource] = velocityCurrent;

        // Controllers.
        bendSmoothed = c.bend + fastCoefficient * (bendSmoothed - c.bend);
        if (c.isMemberChannel (channel))
        {
            const float target = c.channel[channel].bend;
            channelBendSmoothed = target + fastCoefficient * (channelBendSmoothed - target);
        }
        else
        {
            // Off a member channel, the per-channel bend decays toward 0.
            channelBendSmoothed *= fastCoefficient;
        }

        float pressure = 0.0f, slide = 0.0f;
        pressureTarget (pressure, slide);
        pressureSmoothed = pressure + slowCoefficient * (pressureSmoothed - pressure);
        slideSmoothed = slide + slowCoefficient * (slideSmoothed - slide);

        bendSemitones = static_cast<double> (bendSmoothed) * snapshot.bendRange
                        + static_cast<double> (channelBendSmoothed) * snapshot.memberBendRange;

        // Vibrato: depth in cents, rate in Hz, faded in over "vibFade".
        if (! snapshot.vibratoOn)
        {
            vibratoSemitones = 0.0;
        }
        else
        {
            wheelSmoothed = c.modWheel + slowCoefficient * (wheelSmoothed - c.modWheel);
            const double fadeTime = snapshot.vibratoFade;
            // vibratoTime counts seconds, so the depth fades in linearly over vibFade seconds; a
            // depth of 50 cents gives plus or minus 0.5 semitone at full fade.
            const double fade = fadeTime > 0.0 ? std::min (vibratoTime / fadeTime, 1.0) : 1.0;
            const double wheel = snapshot.vibratoByWheel ? static_cast<double> (wheelSmoothed) : 1.0;
            vibratoSemitones = fade * (snapshot.vibratoDepth / 100.0) * wheel
                               * std::sin (juce::MathConstants<double>::twoPi * vibratoPhase);
            vibratoPhase += snapshot.vibratoRate / sampleRate;
            // Keeps the phase in [0, 1).
            vibratoPhase -= std::floor (vibratoPhase);
            vibratoTime += 1.0 / sampleRate;
        }
    }

    // These hold the previous sample's outputs, since the oscillators run after the router.
    for (int n = 0; n < oscillatorCount; ++n)
        sources[static_cast<std::size_t> (n)] = oscillatorOutputs[n];

    // Envelope i's level destination is the eighth entry of its block, after its seven stage
    // values.
    const auto levels = static_cast<std::size_t> (shared->layout->productDestinations + family::envelopeStageDestination + envelopeLevelStage);
    if (advance)
    {
        // Advancing steps the noise and the envelopes; otherwise the current values are read
        // without stepping.
        noiseSourceState = xorshift (noiseSourceState);
        s[noiseSource] = signedUnit (noiseSourceState);
        for (int i = 0; i < envelopeCount; ++i)
            s[envelopeSource + i] = snapshot.envelopeLevel[i]
                                    * router.outputs[levels + static_cast<std::size_t> (family::envelopeStageCount * i)]
                                    * envelopes[i].next();
    }
    else
    {
        s[noiseSource] = 0.0f;
        for (int i = 0; i < envelopeCount; ++i)
            s[envelopeSource + i] = snapshot.envelopeLevel[i]
                                    * router.outputs[levels + static_cast<std::size_t> (family::envelopeStageCount * i)]
                                    * envelopes[i].value;
    }

    // Bad input (a NaN from the external input) reaches nothing it could poison.
    const int g = std::clamp (sampleIndex, 0, snapshot.globalLength - 1);
    const auto global = [this, g] (int which)
    {
        const float v = snapshot.globals[which][g];
        return std::isfinite (v) ? v : 0.0f;
    };
    s[externalSource] = global (externalInput);
    for (int f = 0; f < 3; ++f)
        s[followerSource + f] = global (follower1 + f);
    s[joystickSource] = global (joystickX);
    s[joystickSource + 1] = global (joystickY);
    s[wheelSource] = global (modWheel);
    for (int m = 0; m < 4; ++m)
        s[macroSource + m] = global (macro1 + m);

    // Both were smoothed above; a start with advance false uses the values set in start.
    s[aftertouchSource] = pressureSmoothed;
    s[slideSource] = slideSmoothed;
}

//==============================================================================
void OrvaneVoice::release() noexcept
{
    // The envelopes move to release, and the end gain starts falling in renderAlone once no level
    // envelope holds the voice.
    released = true;
    samplesSinceRelease = 0;
    for (auto& envelope : envelopes)
        envelope.noteOff();
}

void OrvaneVoice::steal() noexcept
{
    // An inactive voice is left alone; otherwise it fades over fadeLength samples and then stops.
    if (! active)
        return;
    fading = true;
    stopAfterFade = true;
    fadePosition = 0;
    fadeTotal = fadeLength;
}
