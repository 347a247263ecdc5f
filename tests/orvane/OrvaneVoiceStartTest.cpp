/*
 * Tests how an OrvaneVoice starts a note and feeds its modulation sources: the unison phase
 * layout, the seeded noise and drift generators, legato glides, velocity ramps, bend, pressure and
 * slide smoothing, keytrack, vibrato fade, free-running envelopes, and the starting state of a
 * VoiceAllocator. Most tests build a VoiceRig, start its voice with a note from VoiceRig::note,
 * then step it with updateSources or render and compare fields against values derived by hand. The
 * small hash helpers re-derive the expected generator states bit for bit, and sourceOf reads one
 * source out of the flat sources array through the rig's layout.
 */
#include "orvane/VoiceRig.h"

#include "brim/voice/VoiceAllocator.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <type_traits>

namespace
{
using testing_helpers::VoiceRig;

// Offsets within the block of sources starting at layout->productSources, used by sourceOf below.
constexpr int velocityOffset = 11;
constexpr int aftertouchOffset = 13;
constexpr int keyOffset = 14;

// Mixes all 32 bits by alternating right xor-shifts with multiplications, so that nearby inputs
// such as neighbouring notes give unrelated outputs.
std::uint32_t fmix (std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// One 32-bit xorshift step; an input of 0 stays 0, which is why the tests insist that no start
// leaves a generator at 0.
std::uint32_t xorshift (std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Reads the bits as a signed 32-bit integer and divides by 2^31, giving a value in [-1, 1):
// 0x80000000 gives -1.0 and 0x40000000 gives 0.5.
float signedUnit (std::uint32_t x)
{
    return static_cast<float> (static_cast<std::int32_t> (x)) / 2147483648.0f;
}

// One updateSources call per sample, so the sample counts in the tests below are times at the
// rig's rate.
void advance (OrvaneVoice& voice, int samples)
{
    for (int i = 0; i < samples; ++i)
        voice.updateSources (true);
}

float sourceOf (const VoiceRig& rig, const OrvaneVoice& voice, int familyOffset)
{
    return voice.sources[static_cast<std::size_t> (rig.layout->productSources + familyOffset)];
}

//==============================================================================
TEST (OrvaneVoiceStart, FreshStartPlacesEveryUnisonPhaseOnTheGoldenRatio)
{
    // Each entry is the fractional part of i times 0.61803398875: for i = 2, 1.2360679775 leaves
    // 0.2360679775.
    const double expected[8] { 0.0, 0.61803398875, 0.2360679775, 0.85410196625,
                               0.472135955, 0.09016994375, 0.7082039325, 0.32623792125 };

    VoiceRig rig;
    auto& voice = rig.voice();
    rig.set ("osc2level", 0.0f);
    rig.set ("osc3level", 0.0f);
    for (const auto* id : { "osc1unison", "osc2unison", "osc3unison" })
        rig.set (id, 7.0f);

    // Run a while first, so the start has something to put back.
    voice.start (VoiceRig::note (60));
    rig.render ({ &voice }, 700);
    voice.release();
    rig.render ({ &voice }, 100);
    voice.start (VoiceRig::note (64));

    // Both the normal and the 2x core of every oscillator must hold the same eight phases, even
    // with oscillators 2 and 3 silent.
    for (const auto& oscillator : voice.oscillators)
        for (const auto* core : { &oscillator.core, &oscillator.core2x })
            for (int i = 0; i < 8; ++i)
                EXPECT_NEAR (core->phase[i], expected[i], 1.0e-11) << "copy " << i;

    for (float output : voice.oscillatorOutputs)
        EXPECT_EQ (output, 0.0f);
    EXPECT_EQ (voice.glideOffset, 0.0);
    EXPECT_EQ (voice.glideLength, 0);
}

TEST (OrvaneVoiceStart, StreamsFollowTheSeedNoteAndSpreadAsDerivedByHand)
{
    VoiceRig rig;
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (60));

    // The state a fresh start gives for seed 1, note 60 and spread 0; it recurs in the legato test
    // below as the mark of a fresh start.
    EXPECT_EQ (voice.noiseState, 0x95F41134u);
    voice.updateSources (true);
    EXPECT_NEAR (sourceOf (rig, voice, 0), -0.571642f, 1.0e-6f);

    // The drift's generator, derived step by step from seed 1, note 60, spread 0.
    const std::uint32_t t = 1u ^ 0x5EEDu;
    // h1 mixes the note with the seed-derived t, h2 mixes h1 again, and three xorshift steps from
    // h2 give the offset, the resonance offset and the target in that order, with the generator
    // left at the third state.
    const std::uint32_t h1 = fmix ((7919u * 60u + (t << 6) + (t >> 2) + 0x7F4A7C15u) ^ (t * 0x9E3779B1u));
    const std::uint32_t h2 = fmix (((h1 << 6) + (h1 >> 2) + 0x8E5BEFFAu) ^ (h1 * 0x9E3779B1u));
    const std::uint32_t first = xorshift (h2), second = xorshift (first), third = xorshift (second);
    EXPECT_EQ (voice.filters.driftOffset, signedUnit (first));
    EXPECT_EQ (voice.filters.resonanceOffset, signedUnit (second));
    EXPECT_EQ (voice.filters.driftTarget, signedUnit (third));
    EXPECT_EQ (voice.filters.rng, third);
}

TEST (OrvaneVoiceStart, EveryVoiceOfAUnisonGroupDrawsItsOwnNoiseAndDrift)
{
    VoiceRig rig;
    auto& voice = rig.voice();

    std::set<std::uint32_t> noiseStates, driftStates;
    for (int i = 0; i < 8; ++i)
    {
        auto s = VoiceRig::note (60);
        // Spreads run from -1 to 1 in steps of 2/7 (i = 3 gives about -0.143), so every voice of
        // the group gets a different spread; the set sizes of 8 show that no two starts share a
        // state.
        s.spread = -1.0f + 2.0f * static_cast<float> (i) / 7.0f;
        voice.start (s);
        noiseStates.insert (voice.noiseState);
        driftStates.insert (voice.filters.rng);
    }
    EXPECT_EQ (noiseStates.size(), 8u);
    EXPECT_EQ (driftStates.size(), 8u);

    // Spread -1 counts as 2^32 - 1000, not as 0 like the centre voice.
    auto left = VoiceRig::note (60);
    left.spread = -1.0f;
    voice.start (left);
    // With seed 1, base is 0 + 64 = 64, and 31 * 60 = 1860 adds the note.
    const std::uint32_t base = (1u >> 2) + (1u << 6);
    EXPECT_EQ (voice.noiseState, fmix ((base + 31u * 60u + 0xFFFFFC18u + 0x7F4AEC26u) ^ 0x9E3779B1u));
    const auto leftDrift = voice.filters.rng;
    voice.start (VoiceRig::note (60));
    EXPECT_NE (voice.filters.rng, leftDrift);
}

TEST (OrvaneVoiceStart, EveryStartGetsALivingDrift)
{
    // A zero generator would leave a voice without drift for the whole note.
    VoiceRig rig;
    auto& voice = rig.voice();
    // Four seeds including 0 and all ones, notes 0, 7 up to 126 (19 notes) and four spreads: 76
    // starts per seed, none of which may leave either generator at 0.
    for (std::uint32_t seed : { 0u, 1u, 0x5EEDu, 0xFFFFFFFFu })
    {
        rig.shared.seed.store (seed);
        for (int n = 0; n < 128; n += 7)
            for (float spread : { -1.0f, -0.2f, 0.0f, 1.0f })
            {
                auto s = VoiceRig::note (n);
                s.spread = spread;
                voice.start (s);
                EXPECT_NE (voice.filters.rng, 0u);
                EXPECT_NE (voice.noiseState, 0u);
            }
    }

    // Compile-time check that the seed is a std::atomic<std::uint32_t>, so it can be stored from
    // one thread while a voice reads it on another.
    static_assert (std::is_same_v<decltype (OrvaneVoice::Shared::seed), std::atomic<std::uint32_t>>,
                   "the seed is handed between threads");
}

//==============================================================================
TEST (OrvaneVoiceStart, ALegatoNoteGlidesOnFromThePitchReached)
{
    VoiceRig rig;
    auto& voice = rig.voice();

    voice.start (VoiceRig::note (60));
    auto up = VoiceRig::note (72);
    up.legato = true;
    up.glide = 0.1f;
    voice.start (up);
    // The offset is the old note minus the new one, 60 - 72 = -12, over 0.1 s, which is 4800
    // samples at 48 kHz.
    EXPECT_EQ (voice.glideOffset, -12.0);
    EXPECT_EQ (voice.glideLength, 4800);

    rig.render ({ &voice }, 2400);
    ASSERT_EQ (voice.glidePosition, 2400);

    auto further = VoiceRig::note (77);
    further.legato = true;
    voice.start (further);
    // Half way through, the linear glide has reached 60 + 6 = 66, so the new glide starts from 66
    // - 77 = -11.
    EXPECT_DOUBLE_EQ (voice.glideOffset, -11.0);

    // A glide of 0 still takes 4 ms.
    auto quick = VoiceRig::note (70);
    quick.legato = true;
    quick.glide = 0.0f;
    voice.start (quick);
    // 192 samples is 4 ms at 48 kHz.
    EXPECT_EQ (voice.glideLength, 192);
    EXPECT_EQ (voice.glidePosition, 0);

    // The same note changes nothing of the glide.
    rig.render ({ &voice }, 10);
    auto same = quick;
    same.glide = 1.0f;
    voice.start (same);
    EXPECT_EQ (voice.glideLength, 192);
    // The position keeps counting from where the 10 rendered samples left it, and the larger glide
    // time is not taken up.
    EXPECT_EQ (voice.glidePosition, 10);
}

TEST (OrvaneVoiceStart, AReExcitedVoiceMovesItsVelocityOverTenMilliseconds)
{
    VoiceRig rig;
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (60, 0.5f));
    EXPECT_EQ (sourceOf (rig, voice, velocityOffset), 0.5f);

    auto again = VoiceRig::note (60, 1.0f);
    again.legato = true;
    voice.start (again);
    // A legato restart of the same note keeps the old velocity at first and ramps toward the new
    // one instead of jumping.
    EXPECT_EQ (sourceOf (rig, voice, velocityOffset), 0.5f);

    // The ramp is linear over 480 samples (10 ms at 48 kHz): at n = 240 the source reads 0.75, and
    // from n = 480 on it holds exactly 1.
    for (int n = 1; n <= 500; ++n)
    {
        voice.updateSources (true);
        const float v = sourceOf (rig, voice, velocityOffset);
        if (n >= 480)
            ASSERT_EQ (v, 1.0f) << n;
        else
            ASSERT_NEAR (v, 0.5f + 0.5f * static_cast<float> (n) / 480.0f, 1.0e-6f) << n;
    }

    // A fresh start jumps.
    voice.start (VoiceRig::note (62, 0.25f));
    EXPECT_EQ (sourceOf (rig, voice, velocityOffset), 0.25f);
}

//==============================================================================
struct ControllerCase
{
    const char* what;
    bool mpe;
    int channel;                  // the voice's
    float globalBend;
    int bendChannel;              // the member channel given a bend (0: none)
    float channelBend;
    // Bend ranges are set by index: index 1 gives 2 semitones for the global bend, and MPE index 2
    // gives 48 for a member channel.
    float expectedSemitones;      // after 50 ms
};

TEST (OrvaneVoiceStart, BendsReachTheirRangeAfterSmoothingOnTheirOwnChannels)
{
    // In the summing case, 0.5 of the 2-semitone master range gives +1 and -0.5 of the 48-semitone
    // member range gives -24, so -23 in all.
    const ControllerCase cases[] {
        { "full bend up, bend range index 1", false, 1, 1.0f, 0, 0.0f, 2.0f },
        { "full bend down", false, 5, -1.0f, 0, 0.0f, -2.0f },
        { "a member channel's own bend, MPE range index 2", true, 3, 0.0f, 3, 1.0f, 48.0f },
        { "another member channel's bend", true, 4, 0.0f, 3, 1.0f, 0.0f },
        { "channel 1 is the master, not a member", true, 1, 0.0f, 1, 1.0f, 0.0f },
        { "master bend and member bend add", true, 3, 0.5f, 3, -0.5f, 1.0f - 24.0f },
        { "without MPE a channel record is not read", false, 3, 0.0f, 3, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.set ("bendRange", 1.0f);
        rig.set ("mpeBendRange", 2.0f);
        rig.controllers.mpe = c.mpe;
        rig.controllers.bend = c.globalBend;
        if (c.bendChannel > 0)
            rig.controllers.channel[c.bendChannel].bend = c.channelBend;

        auto& voice = rig.voice();
        voice.start (VoiceRig::note (60, 1.0f, c.channel));
        advance (voice, 2400);
        // The tolerance is 1% of the expected bend, or 1e-6 when none is expected, since 2400
        // samples of smoothing leave a small remainder.
        EXPECT_NEAR (voice.bendSemitones, c.expectedSemitones, std::max (0.01 * std::abs (c.expectedSemitones), 1.0e-6)) << c.what;
        // Channel slot 0 must stay untouched in every case.
        EXPECT_EQ (rig.controllers.channel[0].bend, 0.0f) << c.what;
    }
}

TEST (OrvaneVoiceStart, ABendArrivingMidNoteIsSmoothedOverTenMilliseconds)
{
    VoiceRig rig;
    rig.set ("bendRange", 1.0f);
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (60));
    advance (voice, 10);
    rig.controllers.bend = 1.0f;

    // One time constant: 1 - 1/e of the way.
    advance (voice, 480);
    // The smoothing is one-pole with a 480-sample time constant; after 480 samples that gives 2 *
    // (1 - 1/e), about 1.264 semitones.
    EXPECT_NEAR (voice.bendSemitones, 2.0 * (1.0 - std::exp (-1.0)), 1.0e-3);
    advance (voice, 1920);
    // After 2400 samples in all, five time constants, 2 * (1 - e^-5) is about 1.987, within 0.02
    // of the full range.
    EXPECT_NEAR (voice.bendSemitones, 2.0, 0.02);
}

struct PressureCase
{
    const char* what;
    bool mpe;
    int channel;
    float globalPressure, channelPressure, keyPressure;
    float globalSlide, channelSlide;
    float expectedPressure, expectedSlide;
};

TEST (OrvaneVoiceStart, PressureAndSlideFollowTheMpeRules)
{
    // Without MPE the voice takes the larger of the global and key pressure (0.3 against 0.6 gives
    // 0.6); an MPE member adds master and own values and caps the sum at 1 (0.7 + 0.5 gives 1); on
    // channel 1 with MPE only the global values count.
    const PressureCase cases[] {
        { "no MPE: the larger of channel and key pressure", false, 1, 0.3f, 0.0f, 0.6f, 0.2f, 0.0f, 0.6f, 0.2f },
        { "no MPE: channel pressure above key pressure", false, 2, 0.8f, 0.0f, 0.1f, 0.0f, 0.0f, 0.8f, 0.0f },
        { "MPE member: own and master pressure add, up to 1", true, 2, 0.7f, 0.5f, 0.9f, 0.6f, 0.7f, 1.0f, 1.0f },
        { "MPE member: below 1", true, 16, 0.1f, 0.2f, 0.9f, 0.1f, 0.3f, 0.3f, 0.4f },
        { "MPE master channel ignores key pressure", true, 1, 0.25f, 0.5f, 0.9f, 0.4f, 0.5f, 0.25f, 0.4f },
    };

    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.controllers.mpe = c.mpe;
        rig.controllers.pressure = c.globalPressure;
        rig.controllers.slide = c.globalSlide;
        rig.controllers.keyPressure[60] = c.keyPressure;
        rig.controllers.channel[c.channel].pressure = c.channelPressure;
        rig.controllers.channel[c.channel].slide = c.channelSlide;

        auto& voice = rig.voice();
        voice.start (VoiceRig::note (60, 1.0f, c.channel));
        // The pressure and slide values are checked right after start, with no updates, so start
        // has to fill them at once rather than smoothing toward them.
        EXPECT_NEAR (voice.pressureSmoothed, c.expectedPressure, 1.0e-6f) << c.what;
        EXPECT_NEAR (voice.slideSmoothed, c.expectedSlide, 1.0e-6f) << c.what;
        EXPECT_NEAR (sourceOf (rig, voice, aftertouchOffset), c.expectedPressure, 1.0e-6f) << c.what;
    }
}

TEST (OrvaneVoiceStart, KeytrackIsTheNoteAroundMiddleC)
{
    VoiceRig rig;
    auto& voice = rig.voice();
    // Keytrack is (note - 60) / 60: note 0 gives -1, note 90 gives 0.5 and note 120 gives 1.
    for (const auto& [n, key] : { std::pair { 0, -1.0f }, std::pair { 60, 0.0f }, std::pair { 90, 0.5f }, std::pair { 120, 1.0f } })
    {
        voice.start (VoiceRig::note (n));
        EXPECT_FLOAT_EQ (sourceOf (rig, voice, keyOffset), key) << n;
    }
}

//==============================================================================
TEST (OrvaneVoiceStart, VibratoFadesInAndALegatoNoteDoesNotRestartIt)
{
    VoiceRig rig;
    rig.set ("vibOn", 1.0f);
    rig.set ("vibDepth", 25.0f);
    rig.set ("vibFade", 0.4f);
    rig.set ("vibRate", 6.25f);   // a quarter cycle past a whole one at 0.2 s
    auto& voice = rig.voice();

    voice.start (VoiceRig::note (60));
    advance (voice, 9601);   // the last value is that of t = 9600 / 48000 = 0.2 s
    // The checks imply a linear fade and a full depth of 0.25 semitones: at 0.2 s the fade of 0.4
    // s is half in and sin(2π · 6.25 · 0.2) = 1, so 0.125.
    EXPECT_NEAR (voice.vibratoSemitones, 0.125, 1.0e-6);

    auto legato = VoiceRig::note (67);
    legato.legato = true;
    legato.keepEnvelopes = true;
    voice.start (legato);
    // 9601 updates leave the clock at 9601/48000 s, and a legato start with kept envelopes leaves
    // it there.
    EXPECT_NEAR (voice.vibratoTime, 0.2 + 1.0 / 48000.0, 1.0e-9);
    // 0.2 + 0.24 = 0.44 s is 2.75 cycles at 6.25 Hz, where the sine is -1, and past 0.4 s the fade
    // is complete: -0.25.
    advance (voice, 11520);  // t = 0.44 s: fully in, at a trough
    EXPECT_NEAR (voice.vibratoSemitones, -0.25, 1.0e-6);

    // A note that restarts the envelopes restarts the fade.
    voice.start (VoiceRig::note (62));
    EXPECT_EQ (voice.vibratoTime, 0.0);
    advance (voice, 4801);
    // After 4801 updates t = 0.1 s: a quarter of the fade gives 0.0625 and 6.25 Hz gives 0.625
    // cycles.
    EXPECT_NEAR (std::abs (voice.vibratoSemitones), 0.0625 * std::abs (std::sin (juce::MathConstants<double>::twoPi * 0.625)), 1.0e-6);
}

//==============================================================================
TEST (OrvaneVoiceStart, ALegatoStartOfASilentOrFadingVoiceStartsAfresh)
{
    VoiceRig rig;
    auto& voice = rig.voice();

    auto legato = VoiceRig::note (60);
    legato.legato = true;
    legato.keepEnvelopes = true;
    legato.glide = 1.0f;
    // With no note sounding, a legato start behaves as a fresh one: no glide, envelopes in attack
    // and the fresh noise state.
    voice.start (legato);
    EXPECT_TRUE (voice.active);
    EXPECT_EQ (voice.glideLength, 0);
    EXPECT_EQ (voice.envelopes[0].stage, brim::ModEnvelope::Stage::attack);
    EXPECT_EQ (voice.noiseState, 0x95F41134u);

    rig.render ({ &voice }, 300);
    // steal puts the voice into its fade; a legato start must then end the fade and start the note
    // afresh.
    voice.steal();
    legato.note = 64;
    voice.start (legato);
    EXPECT_FALSE (voice.fading);
    EXPECT_EQ (voice.glideLength, 0);
    // Oscillators 0 and 2 share the fresh golden-ratio phase, so the phases were reset rather than
    // carried on.
    EXPECT_EQ (voice.oscillators[0].core.phase[1], voice.oscillators[2].core.phase[1]);
    EXPECT_NEAR (voice.oscillators[0].core.phase[1], 0.61803398875, 1.0e-11);
    EXPECT_EQ (voice.samplesSinceStart, 0);
    EXPECT_EQ (voice.envelopes[0].value, 0.0f);
}

TEST (OrvaneVoiceStart, AFreeTrapezoidJoinsItsRunner)
{
    VoiceRig rig;
    rig.set ("env2mode", 5.0f);
    rig.set ("env2trigger", 1.0f);
    rig.set ("env2sync", 0.0f);
    rig.set ("env2attack", 0.01f);
    rig.set ("env2hold", 0.005f);
    rig.set ("env2decay", 0.01f);
    rig.set ("env2off", 0.004f);
    // Mode 5 with trigger 1 and sync off runs envelope 2 from the rig's free runner, which is
    // placed at sample 0 here.
    auto& runner = rig.freeRunners[1];
    runner.placeAt (rig.parameters.envelopes[1], rig.tempo, 0);

    OrvaneVoice first (rig.shared), second (rig.shared);
    first.prepare (rig.rate, rig.block);
    second.prepare (rig.rate, rig.block);
    juce::AudioBuffer<float> out (2, rig.block);

    auto a = VoiceRig::note (60);
    a.startOffset = 100;
    first.start (a);
    // The first voice renders from its start offset of 100 to the block's end, 412 samples, and
    // the runner then moves on by the whole 512-sample block.
    OrvaneVoice::renderVoices ({ &first }, out, 100, 412);
    runner.advance (rig.parameters.envelopes[1], rig.tempo, 512);

    OrvaneVoice::renderVoices ({ &first }, out, 0, 200);
    auto b = VoiceRig::note (64);
    b.startOffset = 200;
    second.start (b);
    // A voice starting at offset 200 of the next block must pick up the runner's position there,
    // matching the voice that has been running since the previous block.
    EXPECT_EQ (second.envelopes[1].value, first.envelopes[1].value);

    for (int i = 200; i < 512; ++i)
    {
        // Rendering one sample at a time checks that the two voices stay in step at every sample,
        // not only at block ends.
        OrvaneVoice::renderVoices ({ &first, &second }, out, i, 1);
        ASSERT_EQ (second.envelopes[1].value, first.envelopes[1].value) << i;
    }
    EXPECT_GT (first.envelopes[1].value, 0.0f);
}

TEST (OrvaneVoiceStart, StartingAndFillingSourcesAllocateNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    VoiceRig rig;
    rig.set ("vibOn", 1.0f);
    rig.set ("env3mode", 5.0f);
    rig.set ("env3trigger", 1.0f);
    rig.freeRunners[2].placeAt (rig.parameters.envelopes[2], rig.tempo, 1000);
    auto& voice = rig.voice();
    // Pins a modulation of envelope 2 onto glide, so the legato start below also goes through a
    // modulated glide.
    rig.pin ("env2", "glide", 0.5f);

    // The counter spans a fresh start, a legato start with glide, an update with false, a release,
    // a steal and a restart.
    testing_helpers::AllocationCounter counter;
    voice.start (VoiceRig::note (60));
    advance (voice, 1000);
    auto legato = VoiceRig::note (72, 0.3f);
    legato.legato = true;
    legato.glide = 0.2f;
    voice.start (legato);
    voice.updateSources (false);
    advance (voice, 1000);
    voice.release();
    voice.steal();
    voice.start (legato);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

//==============================================================================
TEST (OrvaneVoiceStart, TheAllocatorOverAPoolStartsWithEverySlotEmpty)
{
    // A pool of 32 is limited to 16 voices, while a pool of 8 keeps all 8.
    for (const auto& [poolSize, limit] : { std::pair { 32, 16 }, std::pair { 8, 8 } })
    {
        VoiceRig rig (poolSize);
        for (auto& voice : rig.voices)
            voice->index = -1;
        brim::VoiceAllocator<OrvaneVoice> allocator (rig.voices);

        ASSERT_EQ (allocator.voices.size(), static_cast<std::size_t> (poolSize));
        for (int v = 0; v < poolSize; ++v)
        {
            EXPECT_EQ (allocator.voices[static_cast<std::size_t> (v)], &rig.voice (v));
            EXPECT_EQ (rig.voice (v).index, v);
            const auto& slot = allocator.slots[static_cast<std::size_t> (v)];
            EXPECT_TRUE (slot.note == -1 && slot.channel == 1 && ! slot.held && ! slot.sustained && slot.spread == 0.0f && slot.age == 0u) << v;
        }
        EXPECT_EQ (allocator.limit, limit);
        // The capacities show that the note stack and the per-voice lists are reserved at
        // construction, one entry per MIDI note for the stack.
        EXPECT_GE (allocator.noteStack.capacity(), 128u);
        EXPECT_GE (allocator.monoVoices.capacity(), static_cast<std::size_t> (poolSize));
        EXPECT_GE (allocator.noteVoices.capacity(), static_cast<std::size_t> (poolSize));
        EXPECT_GE (allocator.sounding.capacity(), static_cast<std::size_t> (poolSize));
        EXPECT_EQ (allocator.lastNote, -1);
        EXPECT_EQ (allocator.lastVelocity, 1.0f);
        EXPECT_EQ (allocator.lastChannel, 1);
        EXPECT_EQ (allocator.ageCounter, 0u);

        const auto& c = allocator.controllers;
        // Every controller value, including all 128 key pressures and every channel record, must
        // start at zero, with sustain and MPE off.
        bool zero = c.bend == 0.0f && c.modWheel == 0.0f && c.pressure == 0.0f && c.slide == 0.0f && ! c.sustain && ! c.mpe;
        for (float k : c.keyPressure)
            zero = zero && k == 0.0f;
        for (const auto& channel : c.channel)
            zero = zero && channel.bend == 0.0f && channel.pressure == 0.0f && channel.slide == 0.0f;
        EXPECT_TRUE (zero);
    }
}
}
