// The global modulation of a sub-block: everything that does not belong to a
// voice (the external input, the followers, the joystick, the mod wheel, the
// macros and the harmonic tremolo's odd/even gains) rendered sample by sample
// into globalSignals before any voice starts or renders, together with what
// the effects chain needs for the same sub-block.
#include "orvane/OrvaneProcessor.h"

#include "brim/follower/InputSelection.h"

#include <algorithm>
#include <cmath>

namespace
{
using Channel = OrvaneVoice::GlobalChannel;

// Positions in the shared source and destination lists, offset by the
// layout's own entries.
constexpr int extInSource = 1;
// Follower f reads source firstFollowerSource + f, so the three followers take 6, 7 and 8; like
// every source here, they are offset by the layout's productSources.
constexpr int firstFollowerSource = 6;
constexpr int joystickXSource = 9;
constexpr int joystickYSource = 10;
constexpr int wheelSource = 12;
// Macro m reads source firstMacroSource + m, so the four macros take 15 to 18.
constexpr int firstMacroSource = 15;
// Each follower takes two neighbouring destinations, so the three span 45 to 50 before the
// layout's productDestinations is added.
constexpr int firstFollowerTimeDestination = 45;    // attack, release of follower 1, then 2, 3
// Effect routes are detected in the range starting here and running for
// brim::fx::Modulation::fieldCount destinations, and each sample's record is copied from this same
// start.
constexpr int firstEffectDestination = 53;          // the 18 fields of brim::fx::Modulation

// An index into a voice router's own outputs, so unlike the constants above it is not offset by
// productDestinations.
constexpr std::size_t pitchDestination = 0;         // the whole voice's pitch, the layout's first

constexpr int followerCount = 3;
constexpr int macroCount = 4;

// A choice value as its index: truncated, clamped, NaN as the first.
int choiceOf (const std::atomic<float>* value, int last) noexcept
{
    const float v = value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    // Zero, negative values and NaN all fail this test, so each of them selects choice 0.
    if (! (v > 0.0f))
        return 0;
    // For example, 1.7 with last 3 gives 1, while 5.0 gives 3.
    return v >= static_cast<float> (last) ? last : static_cast<int> (v);
}

float valueOf (const std::atomic<float>* value, float fallback = 0.0f) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// Adds one bus's signal in an external-input mode: 0 sum, 1 left, 2 right,
// 3 difference.
void addExternal (float* out, const brim::follower::Bus& bus, int mode, int n) noexcept
{
    if (! bus.present())
        return;
    const float* l = bus.left;
    // A bus with no right channel reads its left twice, so sum and left agree and the difference
    // is zero.
    const float* r = bus.right != nullptr ? bus.right : bus.left;
    switch (mode)
    {
        case 0:  for (int i = 0; i < n; ++i) out[i] += (l[i] + r[i]) * 0.5f; break;
        case 1:  for (int i = 0; i < n; ++i) out[i] += l[i]; break;
        case 2:  for (int i = 0; i < n; ++i) out[i] += r[i]; break;
        // Mode 3 and any out-of-range mode both take the difference.
        default: for (int i = 0; i < n; ++i) out[i] += (l[i] - r[i]) * 0.5f; break;
    }
}

// Moves a one-pole from its state toward target over samples [from, to).
void smoothToward (float* out, int from, int to, float& state, float target, float k) noexcept
{
    float s = state;
    for (int i = from; i < to; ++i)
    {
        // With k 0.5, starting from 0 toward 1, the samples are 0.5, 0.75, 0.875; the state
        // carries over into the next sub-block, so there is no jump at its edge.
        s += (target - s) * k;
        out[i] = s;
    }
    state = s;
}

void smoothInPlace (float* channel, int n, float& state, float k) noexcept
{
    float s = state;
    for (int i = 0; i < n; ++i)
    {
        s += (channel[i] - s) * k;
        channel[i] = s;
    }
    state = s;
}

bool isWheel (const juce::MidiMessageMetadata& event) noexcept
{
    // A three-byte control change on any MIDI channel whose controller number is 1.
    return event.numBytes >= 3 && (event.data[0] & 0xF0) == 0xB0 && event.data[1] == 1;
}
}

void OrvaneProcessor::renderGlobals (const juce::AudioBuffer<float>& input, int start, int n)
{
    // No more samples are written than globalSignals holds.
    n = std::clamp (n, 0, globalSignals.getNumSamples());
    const double fs = transportRate;
    const float k = macroSmoothing;
    const auto* layout = matrixLayout.get();
    const int productDestinations = layout->productDestinations;
    auto channel = [this] (int c) { return globalSignals.getWritePointer (c); };

    const int busCount = getBusCount (true);
    const auto buses = brim::follower::inputBusesOf (input,
                                                    busCount > 0 ? getChannelCountOfBus (true, 0) : 0,
                                                    busCount > 1 ? getChannelCountOfBus (true, 1) : 0,
                                                    start);
    // The beat positions are passed on only when they cover the whole sub-block; otherwise the
    // joystick and the effects get null.
    const bool haveBeats = beatPositions.size() >= static_cast<std::size_t> (start) + static_cast<std::size_t> (n);
    const double* beats = haveBeats ? beatPositions.data() + start : nullptr;

    // External input.
    {
        float* ext = channel (Channel::externalInput);
        std::fill (ext, ext + n, 0.0f);
        const int bus = choiceOf (extBus, 2);
        const int mode = choiceOf (extChannels, 3);
        // Bus choice 0 reads the main bus only, 1 the sidechain only, and 2 adds both.
        if (bus != 1)
            addExternal (ext, buses.main, mode, n);
        if (bus >= 1)
            addExternal (ext, buses.sidechain, mode, n);

        const float g = valueOf (extGain);
        // Decibels to linear: -6 gives about 0.501, and -100 or lower gives silence.
        const float gain = g > -100.0f ? std::pow (10.0f, 0.05f * g) : 0.0f;
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            ext[i] *= gain;
            peak = std::max (peak, std::abs (ext[i]));
        }
        // The shared level is only ever raised here, to the largest peak seen so far.
        if (peak > extInputLevel.load (std::memory_order_relaxed))
            extInputLevel.store (peak, std::memory_order_release);
    }

    // Joystick: recorded or played back, then smoothed.
    joystickRecorder.process (fs, n, valueOf (joyX), valueOf (joyY), voiceTempo, beats,
                              contextFlag ? subBlockPosition : -1, channel (Channel::joystickX), channel (Channel::joystickY));
    // Both axes share the macro smoothing coefficient, and each keeps its own state across
    // sub-blocks.
    smoothInPlace (channel (Channel::joystickX), n, smoothedControls[0], k);
    smoothInPlace (channel (Channel::joystickY), n, smoothedControls[1], k);

    // Mod wheel: the target moves at each controller 1 of the sub-block.
    {
        float* wheel = channel (Channel::modWheel);
        // Samples before the first wheel event head toward the channel's stored wheel value.
        float target = channelState.modWheel;
        int p = 0;
        for (const auto event : blockMidi)
        {
            if (! isWheel (event))
                continue;
            // With n 32 and an event at 10, samples 0 to 9 head to the old target and 10 to 31 to
            // the new one; an event at or past n clamps to n and changes no sample of this
            // sub-block.
            const int t = std::clamp (event.samplePosition, 0, n);
            // An event at or before the last filled position only changes the target.
            if (t > p)
            {
                smoothToward (wheel, p, t, smoothedControls[2], target, k);
                p = t;
            }
            // The 7-bit controller value is scaled to 0..1, so 127 gives 1.
            target = static_cast<float> (event.data[2] & 0x7F) / 127.0f;
        }
        smoothToward (wheel, p, n, smoothedControls[2], target, k);
    }

    // Macros.
    for (int m = 0; m < macroCount; ++m)
    {
        const auto j = static_cast<std::size_t> (m);
        // Each macro glides from its previous value toward its parameter's current value.
        smoothToward (channel (Channel::macro1 + m), 0, n, macroValues[j], valueOf (macros[j]), k);
    }

    // Followers' inputs and settings.
    std::array<brim::follower::Selection, followerCount> inputs;
    std::array<brim::follower::Settings, followerCount> settings;
    for (int f = 0; f < followerCount; ++f)
    {
        const auto j = static_cast<std::size_t> (f);
        // Follower f writes its selected input into followerInputs channels 2f and 2f + 1.
        inputs[j] = brim::follower::selectInputs (followerParams[j], buses, followerInputs.getWritePointer (2 * f),
                                                  followerInputs.getWritePointer (2 * f + 1), n);
        settings[j] = brim::follower::settingsOf (followerParams[j]);
    }

    // Which global routes need the matrix per sample.
    bool followersModulated = false, effectsModulated = false;
    {
        // With productDestinations P, a route to any of P + 45 to P + 50 modulates a follower
        // time.
        const int followerFrom = productDestinations + firstFollowerTimeDestination;
        const int followerTo = followerFrom + 2 * followerCount;
        const int effectFrom = productDestinations + firstEffectDestination;
        const int effectTo = effectFrom + brim::fx::Modulation::fieldCount;
        for (int r = 0; r < routeList.count; ++r)
        {
            const int d = routeList.routes[static_cast<std::size_t> (r)].dst;
            followersModulated = followersModulated || (d >= followerFrom && d < followerTo);
            effectsModulated = effectsModulated || (d >= effectFrom && d < effectTo);
        }
    }

    // Without time routes, each follower runs over the whole sub-block at once; otherwise
    // evaluateGlobalRoutes runs it sample by sample, because every sample's times come from the
    // matrix.
    if (! followersModulated)
        for (int f = 0; f < followerCount; ++f)
        {
            const auto j = static_cast<std::size_t> (f);
            followers[j].process (inputs[j].channels.data(), inputs[j].count, channel (Channel::follower1 + f), n, settings[j]);
        }

    // The matrix is skipped entirely when no global route is active.
    if (followersModulated || effectsModulated || globalRoutesActive)
        evaluateGlobalRoutes (inputs.data(), settings.data(), n, followersModulated, effectsModulated);

    // The effects' context: timing and the held notes.
    fxContext.sampleRate = fs;
    fxContext.bpm = voiceTempo;
    fxContext.beats = beats;
    fxContext.playing = contextFlag;
    fxContext.position = subBlockPosition;
    fxContext.exactClock = clock.isExact();
    gatherHeldNotes();

    // The effect feeds: parameter events, modulation records, the harmonic
    // tremolo's LFO (which gives the voices their odd/even gains) and whether
    // anything must follow notes.
    fxChain.prime (fxParams);
    // The chain gets null when no route reaches an effect field.
    fxChain.recordModulation (effectsModulated ? fxModulation.data() : nullptr, n);
    fxChain.stepHarmonicTremolo (fxParams, n, fxContext, channel (Channel::evenGain), channel (Channel::oddGain));
    const bool notesNeeded = fxChain.needsNotes (fxParams);
    // Both the voices and the allocator follow frequencies only while some effect needs notes.
    voiceShared.trackFrequency = notesNeeded;
    voiceAllocator.tracking = notesNeeded;

    // The sub-block's last values are kept here so that the next call's first sample can read them
    // as the followers' previous outputs.
    for (int c = 0; c < globalSignalChannels; ++c)
        lastGlobalSignals[static_cast<std::size_t> (c)] = n > 0 ? globalSignals.getReadPointer (c)[n - 1] : 0.0f;
}

// The global matrix, one sample at a time: the effects' records and, when
// routes reach a follower's times, the followers themselves, each sample
// reading the followers' previous outputs.
void OrvaneProcessor::evaluateGlobalRoutes (const brim::follower::Selection* inputs, const brim::follower::Settings* settings,
                                            int n, bool followersModulated, bool effectsModulated) noexcept
{
    const auto* layout = matrixLayout.get();
    const auto p = static_cast<std::size_t> (layout->productDestinations);
    const auto s0 = static_cast<std::size_t> (layout->productSources);
    float* sources = globalSourceValues.data();
    const float* out = globalRouter.outputs.data();
    auto signal = [this] (int c) { return globalSignals.getReadPointer (c); };
    float* followerOut[followerCount] { globalSignals.getWritePointer (Channel::follower1),
                                        globalSignals.getWritePointer (Channel::follower1 + 1),
                                        globalSignals.getWritePointer (Channel::follower1 + 2) };
    float peaks[followerCount] {};

    for (int i = 0; i < n; ++i)
    {
        sources[s0 + extInSource] = signal (Channel::externalInput)[i];
        for (int f = 0; f < followerCount; ++f)
        {
            // Unmodulated followers have already run, so their current sample is used; modulated
            // ones have not run for sample i yet, so sample i - 1 is used, or, for i 0, the last
            // sample of the previous sub-block.
            const float previous = ! followersModulated ? followerOut[f][i]
                                 : i > 0 ? followerOut[f][i - 1]
                                         : lastGlobalSignals[static_cast<std::size_t> (Channel::follower1 + f)];
            sources[s0 + static_cast<std::size_t> (firstFollowerSource + f)] = previous;
        }
        sources[s0 + joystickXSource] = signal (Channel::joystickX)[i];
        sources[s0 + joystickYSource] = signal (Channel::joystickY)[i];
        sources[s0 + wheelSource] = signal (Channel::modWheel)[i];
        for (int m = 0; m < macroCount; ++m)
            sources[s0 + static_cast<std::size_t> (firstMacroSource + m)] = signal (Channel::macro1 + m)[i];

        // Evaluated once per sample, so followers and effect records see the sources as they
        // change within the sub-block.
        globalRouter.evaluate (routeList, sources, params.morph->load (std::memory_order_relaxed));

        if (followersModulated)
        {
            for (int f = 0; f < followerCount; ++f)
            {
                const auto time = p + static_cast<std::size_t> (firstFollowerTimeDestination + 2 * f);
                auto sampleSettings = settings[f];
                // Each output unit doubles the time four times: 1 gives 16 times, 0.5 gives 4
                // times and -1 gives a sixteenth.
                sampleSettings.attack *= std::exp2 (4.0f * out[time]);
                sampleSettings.release *= std::exp2 (4.0f * out[time + 1]);

                const auto& selection = inputs[f];
                // Each selected channel's pointer is advanced to sample i, so the detector
                // processes exactly that one sample.
                const float* advanced[brim::follower::Detector::maxChannels] {};
                for (int c = 0; c < selection.count; ++c)
                    advanced[c] = selection.channels[static_cast<std::size_t> (c)] + i;

                auto& detector = followers[static_cast<std::size_t> (f)];
                detector.process (advanced, selection.count, followerOut[f] + i, 1, sampleSettings);
                // Keeps the largest of the detector's per-sample peaks so it can be stored after
                // the loop.
                peaks[f] = std::max (peaks[f], detector.peak.load (std::memory_order_relaxed));
            }
        }

        if (effectsModulated)
        {
            auto& record = fxModulation[static_cast<std::size_t> (i)].values;
            // Copies as many outputs as one record holds, starting at the first effect
            // destination.
            std::copy (out + p + firstEffectDestination, out + p + firstEffectDestination + record.size(), record.begin());
        }
    }

    // The meters show the sub-block's peak, not the last sample's.
    if (followersModulated)
        for (int f = 0; f < followerCount; ++f)
            followers[static_cast<std::size_t> (f)].peak.store (peaks[f], std::memory_order_release);
}

// The notes the effects follow: the distinct pitches of the held (or
// sustained) voices, and the newest sounding voice's.
void OrvaneProcessor::gatherHeldNotes() noexcept
{
    const double coarse = valueOf (params.oscillators[0].coarse);
    const double fine = valueOf (params.oscillators[0].fine) / 100.0;
    const double detune = valueOf (params.unisonDetune) / 100.0;

    auto frequencyOf = [&] (const OrvaneVoice& v)
    {
        // The glide offset shrinks linearly: at position 25 of a length of 100, three quarters of
        // it remain, and at the end of the glide none does.
        const double glideNow = v.glidePosition < v.glideLength
                                 ? (1.0 - static_cast<double> (v.glidePosition) / static_cast<double> (v.glideLength)) * v.glideOffset
                                 : 0.0;
        const double pitchOutput = v.router.outputs.empty() ? 0.0 : static_cast<double> (v.router.outputs[pitchDestination]);
        // Semitones from note 69, so note 81 with everything else at zero gives 880 Hz; fine and
        // detune are read in hundredths of a semitone, and each unit of the pitch output counts as
        // 24 semitones.
        const double pitch = 24.0 * pitchOutput + static_cast<double> (v.note - 69) + coarse + fine
                             + static_cast<double> (v.spread) * detune + glideNow + v.bendSemitones + v.vibratoSemitones;
        return static_cast<float> (440.0 * std::exp2 (pitch / 12.0));
    };

    auto& context = fxContext;
    context.heldCount = 0;
    context.newestNote = 0.0f;
    std::uint64_t newestAge = 0;
    bool anyCounted = false;
    const auto& slots = voiceAllocator.slots;

    for (std::size_t v = 0; v < voices.size() && v < slots.size(); ++v)
    {
        const auto& voice = *voices[v];
        if (! voice.active || voice.fading)
            continue;

        const float f = frequencyOf (voice);
        // The voice with the largest age wins, and the first counted voice wins whatever its age.
        if (! anyCounted || slots[v].age > newestAge)
        {
            anyCounted = true;
            newestAge = slots[v].age;
            context.newestNote = f;
        }

        // Once held is full, or when a voice is neither held nor sustained, the voice can still be
        // the newest but is not listed.
        if (context.heldCount == static_cast<int> (context.held.size()) || ! (slots[v].held || slots[v].sustained))
            continue;
        bool distinct = true;
        for (int j = 0; j < context.heldCount && distinct; ++j)
            distinct = ! (std::abs (std::log2 (f / context.held[static_cast<std::size_t> (j)])) < 0.025f);
        if (distinct)
            context.held[static_cast<std::size_t> (context.heldCount++)] = f;
    }
}
