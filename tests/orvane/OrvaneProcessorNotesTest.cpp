// Notes through the whole audio callback, live mode on: what a player hears
// and what the editor is shown.
#include "orvane/OrvaneProcessor.h"

#include "brim/wavetable/BuiltinTables.h"
#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace
{
struct Instrument
{
    // A plain path for measuring: the user slot's sine on oscillator 1, the
    // filters and effects off.
    explicit Instrument (bool plain = true)
    {
        set ("live", 1.0f);
        if (plain)
        {
            for (auto* id : { "htOn", "trOn", "chOn", "flOn", "dlOn", "rvOn" })
                set (id, 0.0f);
            set ("f1type", 0.0f);
            set ("f2type", 0.0f);
            set ("osc1table", 32.0f);
            set ("osc1position", 0.0f);
            set ("unisonWidth", 0.0f);
        }
        testing_helpers::prepareProcessor (processor, 48000.0, 512);
    }

    // A parameter's plain value, through the host path.
    void set (const char* id, float plain)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void send (const juce::MidiMessage& m, int at = 0) { midi.addEvent (m, at); }

    // n samples in host blocks of 512; returns the left output.
    std::vector<float> play (int n)
    {
        std::vector<float> left;
        left.reserve (static_cast<std::size_t> (n));
        for (int s = 0; s < n; s += 512)
        {
            const int c = std::min (512, n - s);
            buffer.setSize (4, c, false, false, true);
            buffer.clear();
            processor.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + c);
        }
        return left;
    }

    int active() const
    {
        int count = 0;
        for (auto& v : processor.voices)
            count += v->active ? 1 : 0;
        return count;
    }

    OrvaneProcessor processor;
    juce::AudioBuffer<float> buffer { 4, 512 };
    juce::MidiBuffer midi;
};

double measuredFrequency (const std::vector<float>& x, std::size_t from, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = static_cast<double> (i - 1) + static_cast<double> (x[i - 1]) / static_cast<double> (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

double rms (const std::vector<float>& x, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (x.size() - from));
}
}

TEST (OrvaneProcessorNotes, AHeldA4PlaysItsPitch)
{
    Instrument instrument;
    instrument.send (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (100)));
    const auto out = instrument.play (96000);
    const double expected = 440.0 * std::exp2 (brim::wavetable::getWavetables()[32].pitchOffset / 12.0);
    EXPECT_NEAR (measuredFrequency (out, 4800, 48000.0), expected, 0.01);
}

TEST (OrvaneProcessorNotes, VelocityAndLevel)
{
    auto level = [] (int velocity, float levelDb)
    {
        Instrument instrument;
        instrument.set ("level", levelDb);
        instrument.send (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (velocity)));
        return rms (instrument.play (48000), 24000);
    };
    const double full = level (127, 0.0f);
    ASSERT_GT (full, 0.01);
    EXPECT_NEAR (level (64, 0.0f) / full, 64.0 / 127.0, 1e-3);
    EXPECT_NEAR (level (127, -6.0f) / full, 0.501, 1e-3);
}

// Twenty notes: sixteen sound, each new one past them takes the oldest.
// Unison 8 and five notes at once: 3 and 4 take 1's and 2's voices, 5 none.
TEST (OrvaneProcessorNotes, VoiceCountAndStealing)
{
    {
        Instrument instrument (false);
        for (int n = 0; n < 20; ++n)
            instrument.send (juce::MidiMessage::noteOn (1, 40 + n, static_cast<juce::uint8> (100)), n * 10);
        instrument.play (512);
        EXPECT_EQ (instrument.processor.voiceCount.load(), 16);
        const auto& slots = instrument.processor.voiceAllocator.slots;
        for (int n = 0; n < 20; ++n)
        {
            const bool sounds = std::any_of (slots.begin(), slots.end(), [&] (const auto& s) { return s.note == 40 + n; });
            EXPECT_EQ (sounds, n >= 4) << n;
        }
    }
    {
        Instrument instrument (false);
        instrument.set ("unison", 7.0f);
        for (int n = 0; n < 5; ++n)
            instrument.send (juce::MidiMessage::noteOn (1, 60 + n, static_cast<juce::uint8> (100)), 0);
        instrument.play (64);
        EXPECT_EQ (instrument.processor.voiceCount.load(), 16);
        EXPECT_EQ (instrument.active(), 32);
        const auto& slots = instrument.processor.voiceAllocator.slots;
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ (std::count_if (slots.begin(), slots.end(), [&] (const auto& s) { return s.note == 60 + n; }),
                       n == 2 || n == 3 ? 8 : 0) << n;

        // 4 ms later the stolen voices are gone.
        instrument.play (192);
        EXPECT_EQ (instrument.active(), 16);
    }
}

TEST (OrvaneProcessorNotes, ControllerValuesReachTheVoices)
{
    struct Case
    {
        bool mpe;
        int channel, value;
        float global, member;
    };
    for (const auto& c : { Case { false, 1, 0x2000, 0.0f, 0.0f }, Case { false, 1, 0x3FFF, 1.0f, 0.0f }, Case { false, 1, 0x0000, -1.0f, 0.0f },
                           Case { true, 1, 0x3FFF, 1.0f, 0.0f }, Case { true, 5, 0x3FFF, 0.0f, 1.0f } })
    {
        Instrument instrument (false);
        instrument.set ("mpe", c.mpe ? 1.0f : 0.0f);
        instrument.send (juce::MidiMessage::pitchWheel (c.channel, c.value));
        instrument.play (64);
        EXPECT_EQ (instrument.processor.channelState.bend, c.global) << c.channel << " " << c.value;
        EXPECT_EQ (instrument.processor.channelState.channel[c.channel].bend, c.member) << c.channel << " " << c.value;
    }

    // Pedal: 63 is up, 64 down; sustained voices go exactly at pedal up; all
    // notes off goes through the pedal.
    Instrument instrument (false);
    instrument.send (juce::MidiMessage::controllerEvent (1, 64, 64));
    instrument.send (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)));
    instrument.send (juce::MidiMessage::noteOff (1, 60), 100);
    instrument.play (512);
    auto& voice = *instrument.processor.voices[0];
    EXPECT_FALSE (voice.released);
    instrument.send (juce::MidiMessage::controllerEvent (1, 64, 63), 200);
    instrument.play (512);
    EXPECT_TRUE (voice.released);

    instrument.send (juce::MidiMessage::controllerEvent (1, 64, 127));
    instrument.send (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)));
    instrument.send (juce::MidiMessage::controllerEvent (1, 123, 0), 50);
    instrument.play (512);
    const auto& slots = instrument.processor.voiceAllocator.slots;
    for (std::size_t v = 0; v < slots.size(); ++v)
        if (slots[v].note == 62)
        {
            EXPECT_TRUE (instrument.processor.voices[v]->released);
        }
}

// Ten seconds of dense MIDI: notes, controllers, bend and pressure every 8
// samples, with data bytes past 127 among them. (Messages too short for their
// kind are the allocator's own test: JUCE's debug build asserts on each as
// the keyboard state reads it.)
TEST (OrvaneProcessorNotes, DenseMidiAllocatesNothing)
{
    Instrument instrument (false);
    std::mt19937 rng (3);
    auto byte = [&] (int top) { return static_cast<juce::uint8> (std::uniform_int_distribution<int> (0, top) (rng)); };

    auto dense = [&]
    {
        std::vector<juce::MidiBuffer> perBlock (48000 * 10 / 512);
        for (auto& b : perBlock)
        {
            b.ensureSize (8192);
            for (int t = 0; t < 512; t += 8)
            {
                const juce::uint8 channel = byte (3);
                juce::uint8 m[3] { 0, byte (127), byte (127) };
                int size = 3;
                switch (byte (6))
                {
                    case 0: case 1: m[0] = static_cast<juce::uint8> (0x90 | channel); break;
                    case 2: m[0] = static_cast<juce::uint8> (0x80 | channel); break;
                    case 3: m[0] = static_cast<juce::uint8> (0xB0 | channel); m[1] = std::array<juce::uint8, 5> { 1, 64, 74, 123, 7 }[byte (4)]; break;
                    case 4: m[0] = static_cast<juce::uint8> (0xE0 | channel); break;
                    case 5: m[0] = static_cast<juce::uint8> (0xD0 | channel); size = 2; break;
                    default: m[0] = static_cast<juce::uint8> (0x90 | channel); m[1] = byte (255); m[2] = byte (255); break;   // bytes past 127
                }
                b.addEvent (m, size, t);
            }
        }
        return perBlock;
    };

    auto& p = instrument.processor;
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    juce::AudioBuffer<float> buffer (4, 512);
    instrument.play (512);   // the first block primes the effects

    int notFinite = 0;
    auto run = [&] (const std::vector<juce::MidiBuffer>& blocks)
    {
        for (const auto& b : blocks)
        {
            midi.clear();
            midi.addEvents (b, 0, 512, 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    notFinite += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
        }
    };

    const auto blocks = dense();
    testing_helpers::AllocationCounter counter;
    run (blocks);
    EXPECT_NO_ALLOCATIONS (counter.allocations() + counter.frees());
    EXPECT_EQ (notFinite, 0);
    EXPECT_LE (p.voiceCount.load(), 16);
}

// Hosts send blocks of no samples. A chord sent in one plays at the next
// block's first sample, ahead of that block's own events (here the release of
// one of its notes), just as if it had come at that sample; and the two
// blocks allocate nothing, though the host's buffers have room for their own
// events only.
TEST (OrvaneProcessorNotes, AChordInABlockOfNoSamplesPlaysAtTheNextBlocksFirstSample)
{
    Instrument carried, direct;
    carried.play (512);
    direct.play (512);
    const int chord[] { 60, 64, 67 };

    juce::MidiBuffer chordBlock, nextBlock;
    for (const int note : chord)
        chordBlock.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    nextBlock.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    juce::AudioBuffer<float> empty (4, 0);
    std::size_t allocations = 0, bytes = 0, frees = 0;
    {
        testing_helpers::AllocationCounter counter;
        carried.processor.processBlock (empty, chordBlock);
        EXPECT_EQ (carried.active(), 0) << "no sample to start at yet";
        carried.buffer.clear();
        carried.processor.processBlock (carried.buffer, nextBlock);
        allocations = counter.allocations();
        bytes = counter.bytes();
        frees = counter.frees();
    }
    EXPECT_NO_ALLOCATIONS (allocations + frees) << bytes << " bytes";
    const std::vector<float> first (carried.buffer.getReadPointer (0), carried.buffer.getReadPointer (0) + 512);

    for (const int note : chord)
        direct.send (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    direct.send (juce::MidiMessage::noteOff (1, 60), 0);
    const auto reference = direct.play (512);

    // The released note is over within the block and the other two hold; had
    // the release come first, all three would still sound.
    EXPECT_EQ (direct.active(), 2);
    EXPECT_EQ (carried.active(), 2) << "the release came before the note";

    // Sounding from the first sample as the direct chord does.
    const auto head = [] (const std::vector<float>& x) { return rms (std::vector<float> (x.begin(), x.begin() + 64), 0); };
    EXPECT_GT (head (first), 0.5 * head (reference));
    EXPECT_NEAR (rms (first, 0), rms (reference, 0), 0.1 * rms (reference, 0));
}

// A host that sends block after block of no samples fills what is kept for
// the next block. More note-ons than it holds, then what ends them: the
// oldest note-ons give way, never the end of a note, and no voice is left
// sounding.
TEST (OrvaneProcessorNotes, WhatEndsNotesSurvivesACarryOverflowedWithNoteOns)
{
    using Message = juce::MidiMessage;
    const int noteOns = OrvaneProcessor::carriedMidiBytes / 9 + 64;
    struct Case
    {
        const char* name;
        int keys;                                   // distinct channel and note pairs played
        bool pedalDown;                             // held down in a block before
        std::function<Message (int, int)> ending;   // sent for every key, after the note-ons
        std::vector<Message> last;
    };
    const Case cases[] {
        { "note-offs of eight notes", 8, false, [] (int c, int n) { return Message::noteOff (c, n); }, {} },
        { "note-offs of every note", 2048, false, [] (int c, int n) { return Message::noteOff (c, n); }, {} },
        { "note-ons at velocity 0", 2048, false, [] (int c, int n) { return Message::noteOn (c, n, static_cast<juce::uint8> (0)); }, {} },
        { "all notes off", 2048, false, nullptr, { Message::controllerEvent (1, 123, 0) } },
        { "all sound off", 2048, false, nullptr, { Message::controllerEvent (16, 120, 0) } },
        { "the pedal's release", 8, true, [] (int c, int n) { return Message::noteOff (c, n); }, { Message::controllerEvent (1, 64, 0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instrument instrument;
        auto& p = instrument.processor;
        if (c.pedalDown)
            instrument.send (Message::controllerEvent (1, 64, 127));
        instrument.play (512);

        // Key k is channel 1 + k / 128, note (60 + k) % 128; sixty-four
        // events a block, in buffers with no room to spare.
        std::vector<Message> sent;
        for (int i = 0; i < noteOns; ++i)
            sent.push_back (Message::noteOn (1 + (i % c.keys) / 128, (60 + i % c.keys) % 128, 0.8f));
        if (c.ending)
            for (int k = 0; k < c.keys; ++k)
                sent.push_back (c.ending (1 + k / 128, (60 + k) % 128));
        sent.insert (sent.end(), c.last.begin(), c.last.end());
        std::vector<juce::MidiBuffer> blocks ((sent.size() + 63) / 64);
        for (std::size_t i = 0; i < sent.size(); ++i)
            blocks[i / 64].addEvent (sent[i], 0);

        juce::AudioBuffer<float> empty (4, 0);
        std::size_t allocations = 0, bytes = 0, frees = 0;
        {
            testing_helpers::AllocationCounter counter;
            for (auto& block : blocks)
                p.processBlock (empty, block);
            instrument.buffer.clear();
            p.processBlock (instrument.buffer, instrument.midi);
            allocations = counter.allocations();
            bytes = counter.bytes();
            frees = counter.frees();
        }
        EXPECT_NO_ALLOCATIONS (allocations + frees) << bytes << " bytes";
        EXPECT_GT (p.voiceAllocator.ageCounter, 0u) << "the newest note-ons play";

        int stillDown = 0;
        for (const auto& slot : p.voiceAllocator.slots)
            stillDown += slot.held || slot.sustained ? 1 : 0;
        EXPECT_EQ (stillDown, 0);
        for (int block = 0; block < 48000 * 4 / 512 && p.voiceCount.load() > 0; ++block)
            instrument.play (512);
        EXPECT_EQ (p.voiceCount.load(), 0);
    }
}

// Unison 3 spreads its voices -1, 0, 1 at 1/sqrt(3) each; striking the note
// again with "Re-excite" restarts the same three voices.
TEST (OrvaneProcessorNotes, UnisonAndReExcite)
{
    Instrument instrument (false);
    instrument.set ("unison", 2.0f);
    instrument.set ("restrike", 0.0f);
    instrument.send (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)));
    instrument.play (512);

    auto& p = instrument.processor;
    std::vector<std::size_t> group;
    for (std::size_t v = 0; v < p.voices.size(); ++v)
        if (p.voices[v]->active)
            group.push_back (v);
    ASSERT_EQ (group.size(), 3u);
    const float spreads[] { -1.0f, 0.0f, 1.0f };
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (p.voices[group[i]]->spread, spreads[i]);
        EXPECT_EQ (p.voices[group[i]]->gain, 0.57735026f);
    }

    instrument.send (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (90)), 100);
    instrument.play (512);
    EXPECT_EQ (instrument.active(), 3);
    for (auto v : group)
    {
        EXPECT_TRUE (p.voices[v]->active);
        EXPECT_EQ (p.voices[v]->samplesSinceStart, 412) << "restarted at the second strike";
        EXPECT_EQ (p.voices[v]->velocity, 90.0f / 127.0f);
    }
}

// 60, then 64, then 64 up: back to 60 with 64's velocity. Mono starts the
// envelopes again at each change, Legato keeps them running.
TEST (OrvaneProcessorNotes, MonoAndLegato)
{
    for (const float mode : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode == 1.0f ? "Mono" : "Legato");
        Instrument instrument (false);
        instrument.set ("voiceMode", mode);
        instrument.set ("glide", 0.05f);
        auto& voice = *instrument.processor.voices[0];

        instrument.send (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (50)));
        instrument.play (512);
        instrument.send (juce::MidiMessage::noteOn (1, 64, static_cast<juce::uint8> (110)));
        instrument.play (512);
        EXPECT_EQ (voice.note, 64);
        EXPECT_EQ (voice.samplesSinceStart, mode == 1.0f ? 512 : 1024);

        instrument.send (juce::MidiMessage::noteOff (1, 64));
        instrument.play (512);
        EXPECT_EQ (voice.note, 60);
        EXPECT_EQ (voice.velocity, 110.0f / 127.0f);
        EXPECT_EQ (voice.samplesSinceStart, mode == 1.0f ? 512 : 1536);
        EXPECT_FALSE (voice.released);
        EXPECT_EQ (instrument.active(), 1);
    }
}

namespace
{
// Left and right RMS of a held A4 over its last quarter second, after the
// instrument's settings were made.
struct Sides
{
    double left, right;
};

Sides heldNoteSides (const std::function<void (Instrument&)>& setUp, int samples = 24000)
{
    Instrument instrument;
    setUp (instrument);
    instrument.send (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (127)));
    instrument.play (samples - 12000);
    std::vector<float> left, right;
    for (int s = 0; s < 12000; s += 512)
    {
        instrument.play (512);
        left.insert (left.end(), instrument.buffer.getReadPointer (0), instrument.buffer.getReadPointer (0) + 512);
        right.insert (right.end(), instrument.buffer.getReadPointer (1), instrument.buffer.getReadPointer (1) + 512);
    }
    return { rms (left, 0), rms (right, 0) };
}

// The pan position that gives these two sides under the constant-power law.
double panOf (const Sides& s)
{
    return std::atan2 (s.right, s.left) * 4.0 / juce::MathConstants<double>::pi - 1.0;
}
}

// An envelope's "Level" scales what the envelope gives every route: env 1 on
// the voice's Level (the one that holds a released voice) sets the loudness,
// env 2 on Pan (nowhere near Level) the place. Both hold at 1 ("ASR").
TEST (OrvaneProcessorNotes, AnEnvelopesLevelScalesWhatItGives)
{
    const auto envelopeAt = [] (const char* env, float level)
    {
        return [=] (Instrument& instrument)
        {
            for (const char* e : { "env1", "env2" })
            {
                instrument.set ((juce::String (e) + "mode").toRawUTF8(), 1.0f);
                instrument.set ((juce::String (e) + "attack").toRawUTF8(), 0.001f);
            }
            auto& pins = instrument.processor.pinState;
            const auto& layout = *instrument.processor.matrixLayout;
            for (auto set : { brim::matrix::PinState::Set::A, brim::matrix::PinState::Set::B })
                pins.setCell (set, layout.findSource ("env2"), layout.findDestination ("pan"), 1.0f);
            instrument.set ((juce::String (env) + "level").toRawUTF8(), level);
        };
    };

    const auto full = heldNoteSides (envelopeAt ("env1", 1.0f));
    ASSERT_GT (full.right, 0.1);
    ASSERT_LT (full.left, 1.0e-4) << "env 2 at 1 pans fully right";

    for (const float level : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (level);
        const auto loudness = heldNoteSides (envelopeAt ("env1", level));
        EXPECT_NEAR (loudness.right / full.right, level, 1.0e-3) << "env 1 on Level";

        const auto place = heldNoteSides (envelopeAt ("env2", level));
        EXPECT_NEAR (panOf (place), level, 1.0e-3) << "env 2 on Pan";
    }
}

// A unison group shares out one voice's power (1/sqrt(n) each), so turning
// Unison up does not make the note louder. The voices' own detune (12 cents
// at most) keeps them apart, so their powers add; at A6 the closest two beat
// 3.5 times a second, and two seconds average the beats to within 0.02 dB.
TEST (OrvaneProcessorNotes, UnisonKeepsTheLoudnessOfOneVoice)
{
    const auto loudness = [] (int voices)
    {
        Instrument instrument;
        instrument.set ("unison", static_cast<float> (voices - 1));
        instrument.send (juce::MidiMessage::noteOn (1, 93, static_cast<juce::uint8> (127)));
        return rms (instrument.play (48000 * 3), 48000);
    };

    const double one = loudness (1);
    ASSERT_GT (one, 0.01);
    for (const int voices : { 2, 8 })
        EXPECT_NEAR (juce::Decibels::gainToDecibels (loudness (voices) / one), 0.0, 0.5) << voices << " voices";
}
