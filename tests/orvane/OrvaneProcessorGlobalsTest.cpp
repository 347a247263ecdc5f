#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Set = brim::matrix::PinState::Set;
using Channel = OrvaneVoice::GlobalChannel;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// A processor prepared at 48 kHz, driven one sub-block at a time through the
// global render, with the callback's input in `input` (main bus on channels 0
// and 1, side-chain on 2 and 3 unless the layout says otherwise).
struct Rig
{
    Rig()
    {
        testing_helpers::prepareProcessor (processor, fs, blockSize);
        brim::matrix::updateRouteList (processor.routeList, processor.pinState);
        input.clear();
    }

    void set (const char* id, float plain) { processor.parameters.getRawParameterValue (id)->store (plain); }

    // A pin in both sets, then the route list as the block's prologue makes it.
    void pin (const char* source, const char* destination, float depth)
    {
        const auto& layout = *processor.matrixLayout;
        const int s = layout.findSource (source), d = layout.findDestination (destination);
        ASSERT_GE (s, 0) << source;
        ASSERT_GE (d, 0) << destination;
        processor.pinState.setCell (Set::A, s, d, depth);
        processor.pinState.setCell (Set::B, s, d, depth);
        brim::matrix::updateRouteList (processor.routeList, processor.pinState);
    }

    void render (int n, int start = 0)
    {
        if (input.getNumSamples() < start + n)
            input.setSize (input.getNumChannels(), start + n, true, true, true);
        processor.renderGlobals (input, start, n);
    }

    const float* signal (int channel) const { return processor.globalSignals.getReadPointer (channel); }

    // Source positions as the global render writes them.
    int sourceSlot (const char* id) const { return processor.matrixLayout->findSource (id); }

    OrvaneProcessor processor;
    juce::AudioBuffer<float> input { 4, blockSize };
};

void fillSine (juce::AudioBuffer<float>& buffer, int channel, float amplitude, double hz, int from = 0)
{
    auto* d = buffer.getWritePointer (channel);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        d[i] = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * hz * (from + i) / fs));
}
}

// The fixed positions the render writes and reads are the layout's.
TEST (OrvaneProcessorGlobals, FixedPositionsAreTheLayouts)
{
    Rig rig;
    const auto& layout = *rig.processor.matrixLayout;
    const int s0 = layout.productSources, d0 = layout.productDestinations;
    EXPECT_EQ (s0, 3);
    EXPECT_EQ (d0, 22);

    struct Source { const char* id; int shared; };
    for (auto [id, shared] : { Source { "ext", 1 }, { "fol1", 6 }, { "fol3", 8 }, { "joyx", 9 }, { "joyy", 10 },
                               { "wheel", 12 }, { "macro1", 15 }, { "macro4", 18 } })
        EXPECT_EQ (layout.findSource (id), s0 + shared) << id;

    struct Destination { const char* id; int shared; };
    for (auto [id, shared] : { Destination { "fol1attack", 45 }, { "fol1release", 46 }, { "fol3release", 50 },
                               { "htdepth", 53 }, { "htrate", 54 }, { "rvshimmer", 70 } })
        EXPECT_EQ (layout.findDestination (id), d0 + shared) << id;
}

//==============================================================================
// Channel 0 from the buses in every bus choice and mode, through the gain,
// with the block's peak published.
TEST (OrvaneProcessorGlobals, ExternalInputMixesTheChosenBusesAndModes)
{
    constexpr float mL = 0.5f, mR = -0.25f, sL = 0.125f, sR = 0.375f;

    struct Case { const char* name; bool monoMain; float bus, mode, gainDb; float expected; };
    const Case cases[] = {
        { "both, sum", false, 2, 0, 6.0f, ((mL + mR) + (sL + sR)) / 2.0f * std::pow (10.0f, 0.05f * 6.0f) },
        { "input, left", false, 0, 1, 0.0f, mL },
        { "sidechain, right", false, 1, 2, 0.0f, sR },
        { "input, difference", false, 0, 3, 0.0f, (mL - mR) / 2.0f },
        { "both, difference", false, 2, 3, -6.0f, ((mL - mR) + (sL - sR)) / 2.0f * std::pow (10.0f, 0.05f * -6.0f) },
        { "gain at -100 dB silences", false, 2, 0, -100.0f, 0.0f },
        { "mode beyond the list is difference", false, 0, 7, 0.0f, (mL - mR) / 2.0f },
        { "mono main, difference", true, 0, 3, 0.0f, 0.0f },
        { "mono main, sum", true, 0, 0, 0.0f, mL },
        { "mono main, side-chain right", true, 1, 2, 0.0f, sR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (c.monoMain)
        {
            auto layout = rig.processor.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (rig.processor.setBusesLayout (layout));
            testing_helpers::prepareProcessor (rig.processor, fs, blockSize);
        }

        // Main first, the side-chain after it.
        const std::vector<float> values = c.monoMain ? std::vector<float> { mL, sL, sR } : std::vector<float> { mL, mR, sL, sR };
        rig.input.setSize (static_cast<int> (values.size()), 64);
        for (int ch = 0; ch < rig.input.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (rig.input.getWritePointer (ch), values[static_cast<std::size_t> (ch)], 64);

        rig.processor.extInputLevel.store (0.0f);
        rig.set ("extBus", c.bus);
        rig.set ("extChannels", c.mode);
        rig.processor.extGain->store (c.gainDb);   // below the knob's range, as a hostile value would come
        rig.render (32, 16);

        for (int i = 0; i < 32; ++i)
            ASSERT_FLOAT_EQ (rig.signal (Channel::externalInput)[i], c.expected) << i;
        EXPECT_FLOAT_EQ (rig.processor.extInputLevel.load(), std::abs (c.expected));
        EXPECT_FLOAT_EQ (rig.processor.lastGlobalSignals[0], c.expected);
    }
}

// The published level is the block's peak: it only grows over the block's
// sub-blocks (the callback starts it again with each block).
TEST (OrvaneProcessorGlobals, ExternalInputLevelHoldsTheBlocksPeak)
{
    Rig rig;
    rig.set ("extBus", 0);
    rig.set ("extChannels", 1);
    auto* left = rig.input.getWritePointer (0);
    left[10] = -0.75f;
    left[100] = 0.25f;

    rig.render (64, 0);
    EXPECT_FLOAT_EQ (rig.processor.extInputLevel.load(), 0.75f);
    rig.render (64, 64);
    EXPECT_FLOAT_EQ (rig.processor.extInputLevel.load(), 0.75f);
    rig.processor.extInputLevel.store (0.0f);   // a new block
    rig.render (64, 64);
    EXPECT_FLOAT_EQ (rig.processor.extInputLevel.load(), 0.25f);
}

//==============================================================================
// The wheel's target moves at each controller 1 of the sub-block, whatever its
// channel; the channel always moves through the one-pole.
TEST (OrvaneProcessorGlobals, ModWheelFollowsControllerOneThroughTheSmoother)
{
    Rig rig;
    const float k = rig.processor.macroSmoothing;
    EXPECT_FLOAT_EQ (k, static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * fs))));

    rig.processor.channelState.modWheel = 0.5f;
    rig.processor.smoothedControls[2] = 0.25f;
    auto& midi = rig.processor.blockMidi;
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 2, 99), 15);    // another controller
    midi.addEvent (juce::MidiMessage::controllerEvent (7, 1, 127), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 500);   // beyond the sub-block

    rig.render (64);

    float s = 0.25f;
    for (int i = 0; i < 64; ++i)
    {
        const float target = i < 10 ? 0.5f : i < 20 ? 0.0f : 1.0f;
        s += (target - s) * k;
        ASSERT_EQ (rig.signal (Channel::modWheel)[i], s) << i;
    }
    EXPECT_EQ (rig.processor.smoothedControls[2], s);
    EXPECT_EQ (rig.processor.channelState.modWheel, 0.5f) << "the note handling owns the stored target";
}

TEST (OrvaneProcessorGlobals, MacrosAndJoystickAreSmoothedTowardTheirValues)
{
    Rig rig;
    const float k = rig.processor.macroSmoothing;
    rig.set ("macro3", 0.8f);
    rig.set ("joyY", -0.6f);

    rig.render (100);

    float macro = 0.0f, joy = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        macro += (0.8f - macro) * k;
        joy += (-0.6f - joy) * k;
        ASSERT_EQ (rig.signal (Channel::macro1 + 2)[i], macro) << i;
        ASSERT_EQ (rig.signal (Channel::joystickY)[i], joy) << i;
        ASSERT_EQ (rig.signal (Channel::macro1)[i], 0.0f);
    }
    EXPECT_EQ (rig.processor.lastGlobalSignals[Channel::macro1 + 2], macro);

    rig.render (0);
    for (float last : rig.processor.lastGlobalSignals)
        EXPECT_EQ (last, 0.0f);
}

//==============================================================================
// Without a route to a follower's times, an effect or the read-out, the global
// matrix is not evaluated at all and the effects' records stay as they were.
// A route to a follower's time runs the followers sample by sample; with the
// modulation at 0 that gives exactly the whole-sub-block result.
TEST (OrvaneProcessorGlobals, FollowerTimesRouteRunsPerSampleAndMatchesTheWholeSubBlock)
{
    Rig plain, routed;
    routed.pin ("macro1", "fol1attack", 0.5f);
    routed.pin ("macro2", "fol2release", -0.5f);

    for (auto* rig : { &plain, &routed })
    {
        fillSine (rig->input, 0, 0.5f, 220.0);
        fillSine (rig->input, 1, 0.25f, 330.0);
        fillSine (rig->input, 2, 0.7f, 50.0);
        rig->set ("fol2bus", 1);
        rig->set ("fol3channels", 3);
        rig->set ("fol1attack", 0.002f);
    }

    const int slot = plain.sourceSlot ("ext");
    plain.processor.globalSourceValues[static_cast<std::size_t> (slot)] = 42.0f;
    routed.processor.globalSourceValues[static_cast<std::size_t> (slot)] = 42.0f;
    plain.processor.fxModulation[0].values[3] = 7.0f;

    for (int start : { 0, 100, 300 })
    {
        const int n = start == 300 ? 212 : start == 0 ? 100 : 200;
        plain.render (n, start);
        routed.render (n, start);
        for (int f = 0; f < 3; ++f)
        {
            SCOPED_TRACE (f);
            ASSERT_EQ (0, std::memcmp (plain.signal (Channel::follower1 + f), routed.signal (Channel::follower1 + f),
                                       sizeof (float) * static_cast<std::size_t> (n)));
            EXPECT_EQ (plain.processor.followers[static_cast<std::size_t> (f)].peak.load(),
                       routed.processor.followers[static_cast<std::size_t> (f)].peak.load());
        }
    }

    EXPECT_EQ (plain.processor.globalSourceValues[static_cast<std::size_t> (slot)], 42.0f) << "no per-sample evaluation";
    EXPECT_EQ (plain.processor.fxModulation[0].values[3], 7.0f);
    EXPECT_NE (routed.processor.globalSourceValues[static_cast<std::size_t> (slot)], 42.0f);
    EXPECT_GT (routed.signal (Channel::follower1)[211], 0.5f);
    EXPECT_GT (routed.processor.followers[0].peak.load(), 0.49f) << "the sub-block's peak, not the last sample's";
}

// Macro 1 at full stretches follower 1's attack 2^(4 * 0.5) = 4 times: the
// stretched follower equals an unrouted one with four times the attack.
TEST (OrvaneProcessorGlobals, RoutedFollowerTimeScalesTheAttack)
{
    Rig stretched, reference;
    stretched.set ("macro1", 1.0f);
    testing_helpers::prepareProcessor (stretched.processor, fs, blockSize);   // the macro's smoother starts at 1
    stretched.pin ("macro1", "fol1attack", 0.5f);
    stretched.set ("fol1attack", 0.01f);
    reference.set ("fol1attack", 0.04f);

    for (auto* rig : { &stretched, &reference })
    {
        rig->set ("fol1bus", 0);
        fillSine (rig->input, 0, 0.9f, 440.0);
        fillSine (rig->input, 1, 0.9f, 440.0);
        rig->render (blockSize);
    }

    for (int i = 0; i < blockSize; i += 37)
        EXPECT_NEAR (stretched.signal (Channel::follower1)[i], reference.signal (Channel::follower1)[i], 1.0e-5f) << i;
}

// Every effect destination lands in its own field of the sub-block's records.
TEST (OrvaneProcessorGlobals, EffectRoutesFillTheModulationRecords)
{
    using M = brim::fx::Modulation;
    struct Case { const char* destination; M::Field field; float depth; };
    const Case cases[] = {
        { "htdepth", M::htDepth, 0.25f },
        { "trrate", M::trRate, -0.5f },
        { "flfeedback", M::flFeedback, 0.75f },
        { "rvshimmer", M::rvShimmer, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.destination);
        Rig rig;
        rig.set ("macro4", 1.0f);
        testing_helpers::prepareProcessor (rig.processor, fs, blockSize);
        rig.pin ("macro4", c.destination, c.depth);
        rig.render (64);

        for (int i = 0; i < 64; ++i)
            for (int f = 0; f < M::fieldCount; ++f)
                ASSERT_FLOAT_EQ (rig.processor.fxModulation[static_cast<std::size_t> (i)].values[static_cast<std::size_t> (f)],
                                 f == c.field ? c.depth : 0.0f) << "sample " << i << " field " << f;
    }
}

//==============================================================================
TEST (OrvaneProcessorGlobals, OddEvenGainsAreOneUnlessTheTremoloSplitsOddAndEven)
{
    struct Case { const char* name; float on, mode; bool split; };
    const Case cases[] = {
        { "off", 0.0f, 0.0f, false },
        { "crossover", 1.0f, 1.0f, false },
        { "scan", 1.0f, 2.0f, false },
        { "odd / even", 1.0f, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.set ("htOn", c.on);
        rig.set ("htMode", c.mode);
        rig.set ("htDepth", 0.8f);
        rig.set ("htRate", 20.0f);
        rig.render (blockSize);

        const float* even = rig.signal (Channel::evenGain);
        const float* odd = rig.signal (Channel::oddGain);
        for (int i = 0; i < blockSize; ++i)
        {
            if (! c.split)
            {
                ASSERT_EQ (even[i], 1.0f);
                ASSERT_EQ (odd[i], 1.0f);
            }
            else
            {
                // 1 - d/2 (1 - s) and 1 - d/2 (1 + s) add up to 2 - d.
                ASSERT_NEAR (even[i] + odd[i], 2.0f - 0.8f, 1.0e-5f);
            }
        }
        if (c.split)
        {
            EXPECT_GT (std::abs (even[blockSize - 1] - odd[blockSize - 1]), 0.05f);
        }
    }
}

// The rate modulation m multiplies the LFO's rate by 2^(4m): counted as the
// odd/even gains' crossings over two seconds of an 8 Hz LFO.
TEST (OrvaneProcessorGlobals, RateRouteScalesTheTremoloRate)
{
    struct Case { float m; int crossings; };
    for (auto [m, crossings] : { Case { 0.0f, 32 }, Case { 0.25f, 64 }, Case { -1.0f, 2 } })
    {
        SCOPED_TRACE (m);
        Rig rig;
        rig.set ("macro1", 1.0f);
        testing_helpers::prepareProcessor (rig.processor, fs, blockSize);
        if (m != 0.0f)
            rig.pin ("macro1", "htrate", m);
        rig.set ("htOn", 1.0f);
        rig.set ("htMode", 0.0f);
        rig.set ("htDepth", 1.0f);
        rig.set ("htRate", 8.0f);

        int counted = 0;
        float previous = 0.0f;
        for (int b = 0; b < 2 * 48000 / 480; ++b)
        {
            rig.render (480);
            rig.processor.fxChain.process (rig.processor.voiceMix, 480, rig.processor.fxContext, nullptr);
            for (int i = 0; i < 480; ++i)
            {
                const float s = rig.signal (Channel::evenGain)[i] - rig.signal (Channel::oddGain)[i];
                if ((s > 0.0f) != (previous > 0.0f) && (b > 0 || i > 0))
                    ++counted;
                previous = s;
            }
        }
        EXPECT_NEAR (counted, crossings, 1);
    }
}

//==============================================================================
// The held notes the effects follow: unison copies a quarter semitone apart
// count once, a semitone apart twice; the newest is the last note's.
TEST (OrvaneProcessorGlobals, HeldNotesCountDistinctPitchesOnce)
{
    struct Case { float detuneCents; int held; };
    for (auto [detune, held] : { Case { 12.5f, 1 }, Case { 50.0f, 2 } })
    {
        SCOPED_TRACE (detune);
        Rig rig;
        rig.set ("unison", 1.0f);   // two voices a note
        rig.set ("unisonDetune", detune);
        juce::AudioBuffer<float> out (4, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
        out.clear();
        rig.processor.processBlock (out, midi);
        ASSERT_EQ (rig.processor.voiceAllocator.aliveCount(), 2);

        rig.render (64);
        const auto& context = rig.processor.fxContext;
        EXPECT_EQ (context.heldCount, held);
        EXPECT_NEAR (context.held[0], 440.0f * std::exp2 (-detune / 1200.0f), 0.01f);
        EXPECT_GT (context.newestNote, 400.0f);
        EXPECT_LT (context.newestNote, 480.0f);

        // Released: still sounding, no longer held.
        midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
        rig.processor.processBlock (out, midi);
        rig.render (64);
        EXPECT_EQ (context.heldCount, 0);
        EXPECT_GT (context.newestNote, 0.0f);
    }
}

// The timing the effects get is the sub-block's.
TEST (OrvaneProcessorGlobals, EffectsContextCarriesTheSubBlocksTiming)
{
    Rig rig;
    rig.processor.voiceTempo = 97.0;
    rig.processor.contextFlag = true;
    rig.processor.subBlockPosition = 12345;
    rig.render (64, 128);

    const auto& context = rig.processor.fxContext;
    EXPECT_EQ (context.sampleRate, fs);
    EXPECT_EQ (context.bpm, 97.0);
    EXPECT_EQ (context.beats, rig.processor.beatPositions.data() + 128);
    EXPECT_TRUE (context.playing);
    EXPECT_EQ (context.position, 12345);
}

// A parameter that moves in every sub-block reaches the effect as one event
// per sub-block, at the sub-block's first sample; several moves within one
// sub-block are one event.
TEST (OrvaneProcessorGlobals, ParameterEventsComeOncePerSubBlock)
{
    struct Seen : brim::fx::Chain::PieceListener
    {
        void piece (int effect, const brim::fx::Piece& piece) override
        {
            if (effect != brim::fx::Chain::harmonicTremoloId)
                return;
            const float v = piece.parameters.htSplit->load();
            if (changes.empty() || changes.back().second != v)
                changes.emplace_back (piece.context.clock, v);
        }
        std::vector<std::pair<std::int64_t, float>> changes;
    } seen;

    OrvaneProcessor processor;
    testing_helpers::prepareProcessor (processor, fs, 64);
    processor.fxChain.setPieceListener (&seen);
    auto* split = processor.parameters.getRawParameterValue ("htSplit");

    juce::AudioBuffer<float> buffer (4, 64);
    juce::MidiBuffer midi;
    const float values[] = { 200.0f, 300.0f, 400.0f, 500.0f, 600.0f };
    for (int b = 0; b < 30; ++b)
    {
        if (b < 5)
        {
            split->store (1000.0f);   // overwritten before the block: never seen
            split->store (values[b]);
        }
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    processor.fxChain.setPieceListener (nullptr);

    ASSERT_GE (seen.changes.size(), 5u);
    const auto tail = seen.changes.end() - 5;
    for (int b = 0; b < 5; ++b)
    {
        EXPECT_EQ (tail[b].second, values[b]);
        if (b > 0)
        {
            EXPECT_EQ (tail[b].first - tail[b - 1].first, 64) << "one sub-block apart";
        }
    }
}

//==============================================================================
// The joystick through the processor: a two-second gesture at 48 kHz.
TEST (OrvaneProcessorGlobals, JoystickRecordsAtTheProcessorsRateAndTempo)
{
    Rig rig;
    auto& recorder = rig.processor.joystickRecorder;
    recorder.armed = true;
    rig.render (480);
    rig.set ("joyX", 0.5f);
    for (int done = 0; done < 96000; done += 480)
        rig.render (480);
    recorder.armed = false;
    rig.render (480);

    ASSERT_EQ (recorder.count.load(), 400);
    for (int i = 0; i < 400; i += 57)
        EXPECT_FLOAT_EQ (recorder.points[static_cast<std::size_t> (i)].time, static_cast<float> (i * 240 / fs));
    EXPECT_DOUBLE_EQ (recorder.length.load(), 2.0);
    EXPECT_DOUBLE_EQ (recorder.beats.load(), 4.0);
    EXPECT_DOUBLE_EQ (recorder.bpm.load(), 120.0);
    EXPECT_TRUE (recorder.playing.load());
}

namespace
{
// A restored ramp of 4 s (x = t / 4) that plays from the next sub-block on.
void loadRamp (brim::JoystickRecorder& recorder, bool synced)
{
    juce::MemoryBlock data;
    for (float v : { 0.0f, 0.0f, 0.0f, 4.0f, 1.0f, -1.0f })
        data.append (&v, 4);
    juce::ValueTree tree (brim::JoystickRecorder::treeType);
    tree.setProperty ("length", 4.0, nullptr);
    tree.setProperty ("beats", 2.0, nullptr);
    tree.setProperty ("bpm", 120.0, nullptr);
    tree.setProperty ("synced", synced, nullptr);
    tree.setProperty ("playing", true, nullptr);
    tree.setProperty ("data", data.toBase64Encoding(), nullptr);
    recorder.fromValueTree (tree);
}
}

// A synced 2-beat loop recorded at 120 BPM, at host beat 2.25, reads loop time
// fmod (2.25, 2) * 60 / 120 = 0.125 s; the smoother, already there, passes it on.
TEST (OrvaneProcessorGlobals, SyncedJoystickLoopFollowsTheBeat)
{
    Rig rig;
    loadRamp (rig.processor.joystickRecorder, true);
    std::fill (rig.processor.beatPositions.begin() + 64, rig.processor.beatPositions.begin() + 96, 2.25);
    const float x = 0.125f / 4.0f;
    rig.processor.smoothedControls[0] = x;
    rig.processor.smoothedControls[1] = -x;

    rig.render (32, 64);

    for (int i = 0; i < 32; ++i)
    {
        ASSERT_FLOAT_EQ (rig.signal (Channel::joystickX)[i], x) << i;
        ASSERT_FLOAT_EQ (rig.signal (Channel::joystickY)[i], -x) << i;
    }
}

// While another thread holds the recording, the live joystick passes and the
// play command waits for the next sub-block.
TEST (OrvaneProcessorGlobals, HeldRecorderLockPassesTheJoystickThrough)
{
    Rig rig;
    auto& recorder = rig.processor.joystickRecorder;
    loadRamp (recorder, false);
    rig.set ("joyX", 0.3f);
    rig.processor.smoothedControls[0] = 0.3f;

    {
        const juce::SpinLock::ScopedLockType hold (recorder.lock);
        rig.render (64);
    }
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (rig.signal (Channel::joystickX)[i], 0.3f);
    EXPECT_FALSE (recorder.playing.load());
    EXPECT_EQ (recorder.playCommand.load(), 1);

    rig.render (64);
    EXPECT_TRUE (recorder.playing.load());
    EXPECT_EQ (recorder.playCommand.load(), -1);
}

//==============================================================================
// Every path of the render at once (followers per sample, effect records, a
// playing joystick, wheel events, notes followed by an effect) allocates nothing.
TEST (OrvaneProcessorGlobals, RenderNeverAllocates)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    Rig rig;
    rig.pin ("macro1", "fol1attack", 0.5f);
    rig.pin ("ext", "rvmix", 0.5f);
    rig.pin ("fol2", "htrate", 0.25f);
    rig.set ("macro1", 0.7f);
    rig.set ("htOn", 1.0f);
    rig.set ("htKeyTrack", 1.0f);
    loadRamp (rig.processor.joystickRecorder, false);
    fillSine (rig.input, 0, 0.5f, 100.0);
    fillSine (rig.input, 3, 0.5f, 150.0);
    rig.processor.blockMidi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 30);
    rig.processor.globalRoutesActive = true;

    juce::AudioBuffer<float> out (4, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);

    testing_helpers::AllocationCounter counter;
    for (int b = 0; b < 4; ++b)
    {
        rig.render (200, 0);
        rig.render (blockSize - 200, 200);
    }
    rig.processor.processBlock (out, midi);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_TRUE (rig.processor.voiceShared.trackFrequency);
}
