/*
 * Tests that render OrvaneVoice objects through the VoiceRig helper and check the samples, gains
 * and internal fields they leave behind. The areas covered are stealing and release fades,
 * panning, filter bypass and limits, oscillator pitch and modulation order, the odd/even split,
 * noise, envelope settings, allocation, preparation sizes and bad input. Each test builds a fresh
 * rig, sets parameters by id, pins modulation sources to destinations and starts a voice with a
 * note. It then calls OrvaneVoice::renderVoices directly or through rig.render. Several tests
 * render one sample at a time so they can read voice fields between samples. Two free helpers
 * measure a frequency from zero crossings and the size of one frequency with a Hann-windowed DFT
 * bin.
 */
#include "orvane/VoiceRig.h"

#include "brim/wavetable/BuiltinTables.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using testing_helpers::VoiceRig;

// Expected loud-side gain at full pan. With unity at the centre, constant power means 1² + 1² =
// √2² + 0² = 2.
constexpr double sqrt2 = 1.4142135623730951;

// Frequency from the rising zero crossings of a signal, interpolated between
// samples.
double measuredFrequency (const float* x, int count, double rate)
{
    // -1 marks "no crossing yet". A real crossing position is at least 0, so it is never negative.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < count; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation puts the zero a fraction x[i-1] / (x[i-1] - x[i]) past sample
            // i-1. For example, -0.25 then 0.75 gives 0.25, so the crossing is 0.25 samples after
            // i-1.
            const double at = (i - 1) + static_cast<double> (x[i - 1]) / static_cast<double> (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // crossings - 1 whole periods span last - first samples. For example, 11 crossings spread over
    // 1000 samples at 48000 Hz give 10 * 48000 / 1000 = 480 Hz. Fewer than two crossings give 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Magnitude of one frequency in a signal (a single DFT bin, Hann window).
double magnitudeAt (const float* x, int count, double frequency, double rate)
{
    std::complex<double> sum;
    for (int i = 0; i < count; ++i)
    {
        // Hann window: 0 at the first sample and 1 at the middle. It keeps neighbouring harmonics
        // from leaking into the bin.
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / count);
        // Correlates with e^(-j·2π·f·i/rate), so the frequency need not fall on a bin of count.
        sum += window * static_cast<double> (x[i]) * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / rate);
    }
    // Because the window averages 0.5, a sine of amplitude A reads about A/4 here, not A/2.
    return std::abs (sum) / count;
}

//==============================================================================
TEST (OrvaneVoiceRender, AStolenVoiceFadesOverFourMillisecondsAndIsFreed)
{
    VoiceRig rig;
    rig.plainPath();
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (69));
    // 1000 samples are rendered first, so the steal happens mid-note rather than at the start.
    rig.render ({ &voice }, 1000);

    voice.steal();
    juce::AudioBuffer<float> out (2, rig.block);
    out.clear();
    OrvaneVoice::renderVoices ({ &voice }, out, 0, rig.block);

    // 192 samples is 4 ms at the rig's 48 kHz.
    ASSERT_EQ (voice.fadeLength, 192);
    // The fade covers 191 samples with gains 191/192 down to 1/192. The next step would be zero,
    // so the voice ends there.
    ASSERT_EQ (voice.rendered, 191);
    for (int k = 0; k < 191; ++k)
    {
        ASSERT_FLOAT_EQ (voice.leftGain[static_cast<std::size_t> (k)], static_cast<float> (191 - k) / 192.0f) << k;
        ASSERT_FLOAT_EQ (voice.rightGain[static_cast<std::size_t> (k)], static_cast<float> (191 - k) / 192.0f) << k;
    }
    // From sample 191 to the end of the block the freed voice adds nothing.
    for (int k = 191; k < rig.block; ++k)
        ASSERT_TRUE (out.getSample (0, k) == 0.0f && out.getSample (1, k) == 0.0f) << k;
    EXPECT_FALSE (voice.active);
    EXPECT_FALSE (voice.fading);

    // A second block checks that a freed voice stays silent and is not restarted.
    out.clear();
    OrvaneVoice::renderVoices ({ &voice }, out, 0, rig.block);
    for (int k = 0; k < rig.block; ++k)
        ASSERT_TRUE (out.getSample (0, k) == 0.0f && out.getSample (1, k) == 0.0f) << k;
}

// One release scenario and the number of samples expected between the release and the start of the
// end ramp.
struct ReleaseCase
{
    const char* what;
    // False clears the rig's default pins, so no envelope drives Level.
    bool defaultPins;
    int heldSamples;        // after release, before the end ramp
};

TEST (OrvaneVoiceRender, AReleasedVoiceEndsWithATenMillisecondRampOnceItsLevelEnvelopesEnd)
{
    const ReleaseCase cases[] {
        { "env 1 on Level: its 0.3 s release first", true, 14400 },
        { "nothing on Level: the ramp starts at the release", false, 0 },
    };

    for (const auto& c : cases)
    {
        VoiceRig rig;
        if (! c.defaultPins)
            rig.clearPins();
        auto& voice = rig.voice();
        voice.start (VoiceRig::note (60));
        // A full second at 48 kHz lets the envelopes settle before the release.
        rig.render ({ &voice }, 48000);
        voice.release();

        // A one-sample buffer lets endGain be read after every sample.
        juce::AudioBuffer<float> out (2, 1);
        int held = 0, ramp = 0;
        // Starts above any value the shaped curve can take, so the first ramp sample always
        // passes.
        float lastAmplitude = 2.0f;
        bool smooth = true;
        // The 30000 cap stops the loop if the voice never ends.
        while (voice.active && held + ramp < 30000)
        {
            OrvaneVoice::renderVoices ({ &voice }, out, 0, 1);
            // While endGain is still 1 the end ramp has not begun, so the sample counts as held.
            if (voice.endGain >= 1.0f)
            {
                ++held;
                continue;
            }
            ++ramp;
            const float e = voice.endGain;
            // Smoothstep of endGain; for example, e = 0.5 gives 0.25 * 2 = 0.5. The ramp passes
            // only if this never rises from one sample to the next.
            const float amplitude = e * e * (3.0f - 2.0f * e);
            smooth = smooth && amplitude <= lastAmplitude;
            lastAmplitude = amplitude;
        }

        EXPECT_NEAR (held, c.heldSamples, 1) << c.what;
        // 480 samples is 10 ms at 48 kHz, matching endStep = 1 / (0.01 * rate).
        EXPECT_EQ (ramp, 480) << c.what;
        EXPECT_TRUE (smooth) << c.what;
        EXPECT_FALSE (voice.active) << c.what;
        // samplesSinceRelease counts both the held part and the ramp.
        EXPECT_EQ (voice.samplesSinceRelease, held + ramp) << c.what;
    }
}

//==============================================================================
struct PanCase
{
    // pan, spread, width and gain are inputs. left and right are the expected gains.
    float pan, spread, width, gain;
    double left, right;
};

TEST (OrvaneVoiceRender, PanKeepsConstantPowerWithUnityAtTheCentre)
{
    // The expected gains fit √2·cos and √2·sin of (place + 1)·π/4. Pan 0.5 gives 3π/8: 0.541196
    // and 1.306563. The place is pan + spread * width, so spread 0.5 at width 1 lands at 0.5 too.
    // -0.7 + (-1)(0.6) = -1.3 is held at the left edge, and gain 0.5 scales the centre's 1 to 0.5.
    const PanCase cases[] {
        { 0.0f, 0.0f, 0.6f, 1.0f, 1.0, 1.0 },
        { -1.0f, 0.0f, 0.6f, 1.0f, sqrt2, 0.0 },
        { 1.0f, 0.0f, 0.6f, 1.0f, 0.0, sqrt2 },
        { 0.5f, 0.0f, 0.6f, 1.0f, 0.541196, 1.306563 },
        { -0.7f, -1.0f, 0.6f, 1.0f, sqrt2, 0.0 },          // beyond the left edge
        { 0.0f, 0.5f, 1.0f, 1.0f, 0.541196, 1.306563 },     // a unison voice's own place
        { 0.0f, 0.0f, 0.6f, 0.5f, 0.5, 0.5 },               // one of a group of four
    };

    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.plainPath();
        rig.set ("pan", c.pan);
        rig.set ("unisonWidth", c.width);
        auto& voice = rig.voice();
        auto s = VoiceRig::note (69);
        s.spread = c.spread;
        s.gain = c.gain;
        voice.start (s);
        rig.render ({ &voice }, 4);
        // The gain of the last of the four rendered samples is compared.
        EXPECT_NEAR (voice.leftGain[3], c.left, 1.0e-6) << c.pan << " " << c.spread << " " << c.gain;
        EXPECT_NEAR (voice.rightGain[3], c.right, 1.0e-6) << c.pan << " " << c.spread << " " << c.gain;
    }
}

// Two identical voices at pan 0.5: the single channel of a mono buffer must equal left plus right
// of the stereo one exactly.
TEST (OrvaneVoiceRender, AMonoBufferReceivesBothSides)
{
    VoiceRig rig;
    rig.plainPath();
    rig.set ("pan", 0.5f);
    auto& a = rig.voice();
    // A second voice on the same shared state, prepared like the rig's own, so both start from the
    // same conditions.
    OrvaneVoice b (rig.shared);
    b.prepare (rig.rate, rig.block);
    a.start (VoiceRig::note (57));
    b.start (VoiceRig::note (57));

    juce::AudioBuffer<float> stereo (2, 256), mono (1, 256);
    stereo.clear();
    mono.clear();
    OrvaneVoice::renderVoices ({ &a }, stereo, 0, 256);
    OrvaneVoice::renderVoices ({ &b }, mono, 0, 256);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ (mono.getSample (0, k), stereo.getSample (0, k) + stereo.getSample (1, k)) << k;
}

//==============================================================================
TEST (OrvaneVoiceRender, WithBothFiltersOffTheOscillatorReachesTheOutputUntouched)
{
    VoiceRig rig;
    rig.plainPath();
    rig.set ("osc1table", 0.0f);
    rig.set ("osc1position", 1.0f);   // a saw: peaks well beyond 1 with the input added
    rig.set ("filterExtIn", 1.0f);
    for (int i = 0; i < rig.block; ++i)
        rig.globals.setSample (OrvaneVoice::externalInput, i, 0.9f);

    auto& voice = rig.voice();
    voice.start (VoiceRig::note (45));
    // The reference is fed the voice's own settings each sample. The expected output is its sample
    // plus 0.9, compared with exact equality, so nothing else may touch the signal.
    orvane::WavetableOscillator reference;
    reference.prepare (rig.rate);
    reference.reset();

    juce::AudioBuffer<float> out (2, 1);
    float peak = 0.0f;
    for (int k = 0; k < 2000; ++k)
    {
        out.clear();
        OrvaneVoice::renderVoices ({ &voice }, out, 0, 1);
        const float expected = reference.nextSample (voice.oscillatorSettings[0]) + 0.9f;
        ASSERT_EQ (out.getSample (0, 0), expected) << k;
        ASSERT_EQ (out.getSample (1, 0), expected) << k;
        peak = std::max (peak, std::abs (expected));
    }
    // A peak above 1.5 shows that no limiting runs on this path.
    EXPECT_GT (peak, 1.5f);
    // Note 45 is 440 · 2^((45 - 69) / 12) = 110 Hz.
    EXPECT_NEAR (voice.oscillatorSettings[0].frequency, 110.0, 1.0e-9);
}

TEST (OrvaneVoiceRender, AFilterOnKeepsEveryVoiceWithinTwo)
{
    // The curve itself (4 to 2, 1.5 to 1.465812) belongs to the shaping; here
    // it is shown to stand after every filter type, whatever comes in.
    for (float type : { 1.0f, 2.0f, 3.0f, 4.0f })
        for (float input : { 1.5f, 4.0f, -4.0f, 100.0f, -1.0e4f })
        {
            VoiceRig rig;
            rig.plainPath();
            // -60 silences oscillator 1, so only the external input feeds the filter.
            rig.set ("osc1level", -60.0f);
            rig.set ("f1type", type);
            rig.set ("f1cutoff", 20000.0f);
            rig.set ("f1res", 0.9f);
            rig.set ("f1drive", 1.0f);
            rig.set ("filterExtIn", 1.0f);
            for (int i = 0; i < rig.block; ++i)
                rig.globals.setSample (OrvaneVoice::externalInput, i, i % 100 < 50 ? input : -0.5f * input);

            auto& voice = rig.voice();
            voice.start (VoiceRig::note (60));
            const auto out = rig.render ({ &voice }, 4800);
            float peak = 0.0f;
            for (int k = 0; k < 4800; ++k)
                peak = std::max (peak, std::abs (out.getSample (0, k)));
            EXPECT_LE (peak, 2.0f) << type << " " << input;
            // Even the 1.5 input must come out smaller.
            EXPECT_LT (peak, std::abs (input)) << type << " " << input;
        }
}

TEST (OrvaneVoiceRender, BothFiltersTurnedOffForgetTheirState)
{
    VoiceRig rig;
    // No plainPath here, so the default pins stay and filter 1 (type 1) runs its ladder.
    rig.set ("f1type", 1.0f);
    rig.set ("f2type", 2.0f);
    rig.set ("f1res", 0.8f);
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (48));
    rig.render ({ &voice }, 2048);
    // Guards that the ladder really ran, so the zero checks below mean something.
    ASSERT_NE (voice.filters.filter1.ladder.s1, 0.0f);

    rig.set ("f1type", 0.0f);
    rig.set ("f2type", 0.0f);
    // After 64 samples with both types at 0, the ladder, the state-variable filter and the stages'
    // up and down histories must all be zero.
    rig.render ({ &voice }, 64);
    const auto& ladder = voice.filters.filter1.ladder;
    EXPECT_EQ (ladder.s1, 0.0f);
    EXPECT_EQ (ladder.s4, 0.0f);
    EXPECT_EQ (voice.filters.filter2.stateVariable.ic1, 0.0f);
    EXPECT_EQ (voice.filters.stages[0].up[0], 0.0f);
    EXPECT_EQ (voice.filters.stages[1].down[0], 0.0f);
}

TEST (OrvaneVoiceRender, SeventeenVoicesAreFilteredInGroupsOfFourInListOrder)
{
    VoiceRig rig (17);
    for (auto* voice : rig.list())
        voice->start (VoiceRig::note (60));
    // The same note rendered alone forms a group of one, as a reference for the last group.
    OrvaneVoice alone (rig.shared);
    alone.prepare (rig.rate, rig.block);
    alone.start (VoiceRig::note (60));

    rig.render (rig.list(), rig.block);
    rig.render ({ &alone }, rig.block);

    // A group works in its first voice's scratch: 0, 4, 8, 12 and 16.
    for (int v = 0; v < 17; ++v)
    {
        bool used = false;
        for (const auto& lanes : rig.voice (v).filters.scratch)
            used = used || lanes.sum() != 0.0f;
        // Only voices 0, 4, 8, 12 and 16 may have written to their scratch lanes.
        EXPECT_EQ (used, v % 4 == 0) << v;
    }

    // The last group's three silent lanes change nothing of its one voice.
    for (int k = 0; k < rig.block; ++k)
        ASSERT_EQ (rig.voice (16).filterBuffer[static_cast<std::size_t> (k)], alone.filterBuffer[static_cast<std::size_t> (k)]) << k;
}

//==============================================================================
struct PitchCase
{
    // coarse is in semitones and fine in cents; semitones is their expected sum, e.g. -7 and -25
    // give -7.25.
    float coarse, fine;
    double semitones;
};

TEST (OrvaneVoiceRender, TheOscillatorPlaysTheNotesPitch)
{
    const auto& table = brim::wavetable::getWavetables()[0];
    for (const auto& c : { PitchCase { 0.0f, 0.0f, 0.0 }, PitchCase { 12.0f, 0.0f, 12.0 },
                           PitchCase { 0.0f, 50.0f, 0.5 }, PitchCase { -7.0f, -25.0f, -7.25 } })
    {
        VoiceRig rig;
        rig.plainPath();
        rig.set ("osc1table", 0.0f);
        rig.set ("osc1position", 0.0f);
        rig.set ("osc1coarse", c.coarse);
        rig.set ("osc1fine", c.fine);
        auto& voice = rig.voice();
        voice.start (VoiceRig::note (69));
        const auto out = rig.render ({ &voice }, 96000);

        // Before the table's pitchOffset, coarse 12 doubles 440 Hz to 880 Hz.
        const double expected = 440.0 * std::exp2 ((c.semitones + table.pitchOffset) / 12.0);
        // The first 4800 samples (0.1 s) are skipped before measuring, and the result must be
        // within 0.01 Hz.
        EXPECT_NEAR (measuredFrequency (out.getReadPointer (0) + 4800, 96000 - 4800, rig.rate), expected, 0.01) << c.coarse << " " << c.fine;
    }
}

TEST (OrvaneVoiceRender, ALowRateOscillatorIsSilentButModulates)
{
    VoiceRig rig;
    rig.plainPath();
    // The low-rate mode at 5 Hz, pinned to pan with amount 1.
    rig.set ("osc1lo", 1.0f);
    rig.set ("osc1loRate", 5.0f);
    rig.pin ("osc1", "pan", 1.0f);
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (60));

    const int panDestination = rig.destination ("pan");
    juce::AudioBuffer<float> out (2, 1);
    float lowest = 1.0f, highest = -1.0f;
    // 9600 samples is 0.2 s, one full 5 Hz cycle at 48 kHz.
    for (int k = 0; k < 9600; ++k)
    {
        out.clear();
        OrvaneVoice::renderVoices ({ &voice }, out, 0, 1);
        ASSERT_TRUE (out.getSample (0, 0) == 0.0f && out.getSample (1, 0) == 0.0f) << k;
        const float pan = voice.router.outputs[static_cast<std::size_t> (panDestination)];
        lowest = std::min (lowest, pan);
        highest = std::max (highest, pan);
    }
    // A swing wider than 1 shows the oscillator drives pan even though its audio is silent.
    EXPECT_GT (highest - lowest, 1.0f);
    // The frequency is the low rate itself; the note does not enter.
    EXPECT_EQ (voice.oscillatorSettings[0].frequency, 5.0);
}

TEST (OrvaneVoiceRender, EveryModulatorIsReadAsItWasAtThePreviousSample)
{
    VoiceRig rig;
    rig.plainPath();
    rig.set ("osc2level", 0.0f);
    rig.set ("osc3level", 0.0f);
    // Oscillator 2 is frequency-modulated from oscillator 1 (index 0), and oscillator 3 from
    // oscillator 2 (index 1).
    rig.set ("osc2warp", 4.0f);
    rig.set ("osc2fmFrom", 0.0f);
    rig.set ("osc3warp", 4.0f);
    rig.set ("osc3fmFrom", 1.0f);
    rig.set ("osc3warpAmt", 0.8f);
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (52));

    juce::AudioBuffer<float> out (2, 1);
    for (int k = 0; k < 500; ++k)
    {
        const float before[3] { voice.oscillatorOutputs[0], voice.oscillatorOutputs[1], voice.oscillatorOutputs[2] };
        OrvaneVoice::renderVoices ({ &voice }, out, 0, 1);
        // Each fmInput must equal the source's output from before this sample. No oscillator sees
        // a value made in the same sample, whatever order they run in.
        ASSERT_EQ (voice.oscillatorSettings[1].fmInput, before[0]) << k;
        ASSERT_EQ (voice.oscillatorSettings[2].fmInput, before[1]) << k;
    }
    // Oscillator 2 must have produced output, so the equality checks did not pass on zeros alone.
    EXPECT_NE (voice.oscillatorOutputs[1], 0.0f);
}

TEST (OrvaneVoiceRender, AnOscillatorSilentButModulatingRunsForItsListener)
{
    VoiceRig rig;
    rig.plainPath();
    rig.set ("osc1level", -60.0f);
    rig.set ("osc2level", 0.0f);
    rig.set ("osc2warp", 4.0f);
    rig.set ("osc2fmFrom", 2.0f);     // Osc 3, silent
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (52));
    rig.render ({ &voice }, 64);
    // Oscillator 1 at -60 stays at 0, while oscillator 3 must have run to feed oscillator 2.
    EXPECT_EQ (voice.oscillatorOutputs[0], 0.0f);
    EXPECT_NE (voice.oscillatorOutputs[2], 0.0f);
}

TEST (OrvaneVoiceRender, TheOddEvenSplitKeepsOnlyTheOddHarmonics)
{
    // One voice at 48 kHz with a 48000-sample block, so the whole second is one render.
    VoiceRig rig (1, 48000.0, 48000);
    rig.plainPath();
    rig.set ("osc1table", 0.0f);
    rig.set ("osc1position", 1.0f);   // a saw: every harmonic
    for (int i = 0; i < rig.block; ++i)
    {
        // Even harmonics at gain 0, odd at 1.
        rig.globals.setSample (OrvaneVoice::evenGain, i, 0.0f);
        rig.globals.setSample (OrvaneVoice::oddGain, i, 1.0f);
    }
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (45));
    const auto out = rig.render ({ &voice }, 48000);

    // Only the second half is analysed, 24000 samples.
    const float* x = out.getReadPointer (0) + 24000;
    double odd = 0.0, even = 0.0;
    for (int h = 1; h <= 6; ++h)
        (h % 2 == 0 ? even : odd) += magnitudeAt (x, 24000, 110.0 * h, rig.rate);
    EXPECT_GT (odd, 0.05);
    // What is left of the even harmonics must be under 1% of the odd.
    EXPECT_LT (even, 0.01 * odd);
    EXPECT_TRUE (voice.splitActive);
}

TEST (OrvaneVoiceRender, ASplitStartingMidNoteReadsTheHistoryKeptWithoutIt)
{
    // The same note twice: split from the start, and split only from the
    // fifth stretch on. Once both split, they must be the same to the bit.
    const auto splitFrom = [] (VoiceRig& rig, float gain)
    {
        for (int i = 0; i < rig.block; ++i)
            rig.globals.setSample (OrvaneVoice::evenGain, i, gain);
    };

    // Both rigs render in stretches of 1000 samples.
    VoiceRig always (1, 48000.0, 1000), later (1, 48000.0, 1000);
    for (auto* rig : { &always, &later })
    {
        rig->plainPath();
        rig->set ("osc1table", 0.0f);
        rig->set ("osc1position", 1.0f);
        rig->voice().start (VoiceRig::note (40));
    }
    splitFrom (always, 0.25f);

    for (int stretch = 0; stretch < 8; ++stretch)
    {
        // From stretch 4 on, both rigs split. Equality then shows that the later voice kept the
        // history the split reads before it was turned on.
        if (stretch == 4)
            splitFrom (later, 0.25f);
        const auto a = always.render ({ &always.voice() }, 1000);
        const auto b = later.render ({ &later.voice() }, 1000);
        for (int k = 0; k < 1000 && stretch >= 4; ++k)
            ASSERT_EQ (a.getSample (0, k), b.getSample (0, k)) << stretch << " " << k;
    }
}

TEST (OrvaneVoiceRender, TheNoiseHasNoOffset)
{
    VoiceRig rig;
    rig.plainPath();
    rig.set ("osc1level", -60.0f);
    // Only noise is heard: oscillator 1 is silenced and the noise is at level 0.
    rig.set ("noiseLevel", 0.0f);
    rig.set ("noiseColour", 0.0f);
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (60));
    const auto out = rig.render ({ &voice }, 48000);

    double sum = 0.0, squares = 0.0;
    for (int k = 0; k < 48000; ++k)
    {
        sum += out.getSample (0, k);
        squares += out.getSample (0, k) * out.getSample (0, k);
    }
    EXPECT_LT (std::abs (sum / 48000.0), 0.01);
    // 0.5/√3 ≈ 0.2887 is the RMS of a signal spread evenly over -0.5 to 0.5.
    EXPECT_NEAR (std::sqrt (squares / 48000.0), 0.5 / std::sqrt (3.0), 0.01);
}

//==============================================================================
// The voices refresh their envelopes from settings read once per stretch and
// shared by all of them; each voice's settings must still be exactly what
// its own matrix offsets on the parameters at this tempo give, also after
// the parameters, the tempo or the offsets moved between stretches.
TEST (OrvaneVoiceRender, EnvelopeSettingsFromTheStretchEqualAFreshReadingBitForBit)
{
    VoiceRig rig (2);
    rig.pin ("vel", "env1attack", 0.5f);
    rig.pin ("key", "env2decay", -0.25f);
    rig.pin ("vel", "env3sustain", 0.3f);
    rig.pin ("macro1", "env4off", 0.4f);
    rig.set ("env2sync", 1.0f);
    rig.set ("env4mode", 5.0f);
    rig.set ("env4loop", 1.0f);
    rig.voice (0).start (VoiceRig::note (48, 0.7f));
    rig.voice (1).start (VoiceRig::note (72, 0.3f));

    struct Change
    {
        const char* what;
        const char* id;
        float value;
        double tempo;
        float macro;
    };
    // Each entry is applied on top of the ones before it, so tempo and parameter changes add up.
    const Change changes[] {
        { "as started", nullptr, 0.0f, 120.0, 0.0f },
        { "attack moved", "env1attack", 0.37f, 120.0, 0.0f },
        { "tempo moved", nullptr, 0.0f, 97.5, 0.0f },
        { "sustain moved", "env3sustain", 0.2f, 97.5, 0.0f },
        { "offset moved", nullptr, 0.0f, 97.5, 0.8f },
    };

    // Every field is compared with ==, so any rounding difference fails.
    const auto same = [] (const brim::envelope::Settings& a, const brim::envelope::Settings& b)
    {
        return a.mode == b.mode && a.delay == b.delay && a.attack == b.attack && a.hold == b.hold && a.decay == b.decay
               && a.sustain == b.sustain && a.release == b.release && a.off == b.off && a.curve == b.curve
               && a.attackCurve == b.attackCurve && a.loop == b.loop && a.freeTrigger == b.freeTrigger
               && a.precise == b.precise;
    };

    for (const auto& change : changes)
    {
        if (change.id != nullptr)
            rig.set (change.id, change.value);
        rig.tempo = change.tempo;
        for (int i = 0; i < rig.block; ++i)
            rig.globals.setSample (OrvaneVoice::macro1, i, change.macro);

        // Odd stretch lengths, so refreshes fall anywhere in them.
        rig.render (rig.list(), 3 * 37 + OrvaneVoice::settingsPeriod, 37);

        for (int v = 0; v < 2; ++v)
        {
            auto& voice = rig.voice (v);
            // Index in router.outputs of the first envelope-stage offset. Each envelope has
            // envelopeStageCount of them in a row, e.g. envelope e = 2 starts 2 *
            // envelopeStageCount further on.
            const auto first = static_cast<std::size_t> (rig.layout->productDestinations + brim::matrix::family::envelopeStageDestination);
            for (int e = 0; e < OrvaneVoice::envelopeCount; ++e)
            {
                const float* offsets = voice.router.outputs.data() + first + static_cast<std::size_t> (brim::matrix::family::envelopeStageCount * e);
                // A fresh reading from the current parameters, the current tempo and this voice's
                // own offsets.
                const auto fresh = rig.parameters.envelopes[e].settings (rig.tempo, offsets);
                EXPECT_TRUE (same (voice.envelopes[e].settings, fresh)) << change.what << ", voice " << v << ", envelope " << e + 1;
            }
        }
    }
}

//==============================================================================
TEST (OrvaneVoiceRender, RenderingAndPreparingAgainAllocateNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    VoiceRig rig (17);
    rig.set ("f2type", 3.0f);
    rig.set ("noiseLevel", -6.0f);
    rig.set ("osc2level", -6.0f);
    rig.set ("osc2warp", 1.0f);
    rig.set ("vibOn", 1.0f);
    rig.pin ("env2", "f1cutoff", 0.3f);
    rig.pin ("osc2", "osc1pitch", 0.1f);
    // Frequency tracking is switched on so its path is counted too.
    rig.shared.trackFrequency = true;
    for (int i = 0; i < rig.block; ++i)
        rig.globals.setSample (OrvaneVoice::evenGain, i, 0.5f);
    for (int v = 0; v < 17; ++v)
    {
        auto s = VoiceRig::note (40 + v);
        // Spread runs evenly from -1 to 1: voice 0 gets -1, voice 8 gets 0 and voice 16 gets 1.
        s.spread = -1.0f + 2.0f * static_cast<float> (v) / 16.0f;
        rig.voice (v).start (s);
    }
    juce::AudioBuffer<float> out (2, rig.block);
    const auto all = rig.list();

    // Counting starts after setup, so only rendering, the steal, the release and preparing again
    // are counted.
    testing_helpers::AllocationCounter counter;
    for (int b = 0; b < 20; ++b)
    {
        OrvaneVoice::renderVoices (all, out, 0, rig.block);
        // The steal and release happen inside the counted loop, so the fade and release paths
        // render under the counter.
        if (b == 5)
            rig.voice (2).steal();
        if (b == 8)
            rig.voice (3).release();
    }
    // Preparing again at the same rate and block must reuse the existing buffers.
    for (auto* voice : all)
        voice->prepare (rig.rate, rig.block);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

//==============================================================================
struct PreparationCase
{
    // rate and block go into prepare. The other fields are the expected rate used and the expected
    // sizes.
    double rate;
    int block;
    double rateUsed;
    int bufferLength, fadeLength, velocityRamp, ringSize;
};

TEST (OrvaneVoiceRender, PreparationSizesEverythingForTheRateAndBlock)
{
    // fadeLength is 0.004 * rate rounded, e.g. 44100 gives 176.4 → 176. velocityRamp is 0.01 *
    // rate, e.g. 22050 gives 220.5 → 221. NaN and negative rates fall back to 48000, and block 0
    // gives 1. ringSize is a power of two, which makes splitMask = ringSize - 1.
    const PreparationCase cases[] {
        { 48000.0, 512, 48000.0, 512, 192, 480, 4096 },
        { 44100.0, 441, 44100.0, 441, 176, 441, 4096 },
        { 22050.0, 64, 22050.0, 64, 88, 221, 2048 },        // 220.5 rounds away from zero
        { 96000.0, 2048, 96000.0, 2048, 384, 960, 8192 },
        { 192000.0, 1, 192000.0, 1, 768, 1920, 16384 },
        { 48000.0, 0, 48000.0, 1, 192, 480, 4096 },          // no block still gets one sample
        { std::nan (""), 128, 48000.0, 128, 192, 480, 4096 },
        { -44100.0, 128, 48000.0, 128, 192, 480, 4096 },
    };

    for (const auto& c : cases)
    {
        VoiceRig rig;
        auto& voice = rig.voice();
        voice.start (VoiceRig::note (60));
        // The voice is started first to show that preparing clears the active, released and fading
        // flags.
        voice.prepare (c.rate, c.block);

        EXPECT_EQ (voice.sampleRate, c.rateUsed) << c.rate;
        EXPECT_FALSE (voice.active || voice.released || voice.fading) << c.rate;
        for (const auto* buffer : { &voice.filterBuffer, &voice.leftGain, &voice.rightGain, &voice.notePeriod, &voice.frequency })
            EXPECT_EQ (buffer->size(), static_cast<std::size_t> (c.bufferLength)) << c.rate;
        EXPECT_EQ (voice.controls.capacity(), c.bufferLength) << c.rate;
        EXPECT_EQ (voice.fadeLength, c.fadeLength) << c.rate;
        EXPECT_EQ (voice.velocityRampLength, c.velocityRamp) << c.rate;
        EXPECT_EQ (voice.velocityRampPosition, c.velocityRamp) << c.rate;
        EXPECT_EQ (voice.splitRing.size(), static_cast<std::size_t> (c.ringSize)) << c.rate;
        EXPECT_EQ (voice.splitMask, c.ringSize - 1) << c.rate;
        // endStep 1 / (0.01 * rate) is 1/480 at 48 kHz, the 480-sample end ramp. The two
        // coefficients are exp(-1 / (t * rate)) with t of 10 ms and 20 ms.
        EXPECT_FLOAT_EQ (voice.endStep, static_cast<float> (1.0 / (0.01 * c.rateUsed))) << c.rate;
        EXPECT_FLOAT_EQ (voice.fastCoefficient, static_cast<float> (std::exp (-1.0 / (0.01 * c.rateUsed)))) << c.rate;
        EXPECT_FLOAT_EQ (voice.slowCoefficient, static_cast<float> (std::exp (-1.0 / (0.02 * c.rateUsed)))) << c.rate;
        // Filter 1 runs at four times the rate, and oscillator 3's reader2x at twice.
        EXPECT_EQ (voice.filters.filter1.rate, 4.0 * c.rateUsed) << c.rate;
        EXPECT_EQ (voice.oscillators[2].reader2x.rate, 2.0 * c.rateUsed) << c.rate;
        for (const auto& envelope : voice.envelopes)
            EXPECT_EQ (envelope.sampleRate, c.rateUsed) << c.rate;
        EXPECT_EQ (voice.sources.size(), static_cast<std::size_t> (rig.layout->sourceCount())) << c.rate;
    }
}

TEST (OrvaneVoiceRender, BadInputAndOddStretchesNeverReachTheOutputAsGarbage)
{
    VoiceRig rig;
    rig.set ("filterExtIn", 1.0f);
    for (int i = 0; i < rig.block; ++i)
        rig.globals.setSample (OrvaneVoice::externalInput, i, i % 3 == 0 ? std::nanf ("") : (i % 3 == 1 ? INFINITY : 0.5f));
    auto& voice = rig.voice();
    voice.start (VoiceRig::note (60));

    juce::AudioBuffer<float> out (2, rig.block);
    out.clear();
    // Zero samples, then a negative start: samplesSinceStart shows that neither renders anything.
    OrvaneVoice::renderVoices ({ &voice }, out, 0, 0);
    OrvaneVoice::renderVoices ({ &voice }, out, -5, 10);
    OrvaneVoice::renderVoices ({ &voice }, out, 500, 100);      // only the 12 that fit
    // 12 + 300 = 312 samples rendered in all.
    OrvaneVoice::renderVoices ({ &voice }, out, 0, 300);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < rig.block; ++k)
            ASSERT_TRUE (std::isfinite (out.getSample (c, k))) << k;
    EXPECT_EQ (voice.samplesSinceStart, 312);

    // A buffer with no channels renders nothing, so the count stays at 312.
    juce::AudioBuffer<float> none (0, 0);
    OrvaneVoice::renderVoices ({ &voice }, none, 0, 16);
    EXPECT_EQ (voice.samplesSinceStart, 312);
}
}
