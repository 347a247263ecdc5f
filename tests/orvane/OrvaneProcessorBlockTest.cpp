#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using brim::hostautomation::TimedPoint;

// Records every value a parameter is given through the host path.
struct ValueRecorder : juce::AudioProcessorParameter::Listener
{
    ValueRecorder (OrvaneProcessor& p, const char* id) : parameter (*p.parameters.getParameter (id))
    {
        parameter.addListener (this);
    }
    ~ValueRecorder() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
};

struct OrvaneProcessorBlock : ::testing::Test
{
    OrvaneProcessorBlock() { testing_helpers::prepareProcessor (processor, 48000.0, 512); }

    void render (int n)
    {
        buffer.setSize (4, n, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }

    void learn (int channel, int controller, const char* id)
    {
        auto& learn = processor.midiLearn;
        learn.mappings[brim::MidiLearn::keyOf (channel, controller)] = id;
        learn.mappingsChanged (false);
    }

    OrvaneProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
}

// An empty block still runs the epilogue: the queued automation is dropped,
// the MIDI is consumed and the count is published.
TEST_F (OrvaneProcessorBlock, AnEmptyBlockStillPublishesAndClears)
{
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    render (512);
    ASSERT_EQ (processor.voiceCount.load(), 1);
    ASSERT_GT (processor.outputPeaks[0].load(), 0.0f);

    processor.voices[0]->active = false;   // the note has ended by the next block
    const auto processed = processor.hostAutomation.samplesProcessed;
    const TimedPoint point { 0, 0.5f };
    processor.hostParameterPoints (parameter ("macro1"), &point, 1);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 64), 0);

    testing_helpers::SubBlockRecorder subBlocks (processor);
    render (0);

    EXPECT_EQ (processor.voiceCount.load(), 0);
    EXPECT_EQ (processor.outputPeaks[0].load(), 0.0f);
    EXPECT_EQ (processor.outputPeaks[1].load(), 0.0f);
    EXPECT_TRUE (processor.hostAutomation.entries.empty());
    EXPECT_TRUE (processor.hostAutomation.segments.empty());
    EXPECT_EQ (processor.hostAutomation.samplesProcessed, processed);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_TRUE (subBlocks.lengths.empty());
    EXPECT_EQ (parameter ("macro1").getValue(), 0.0f);
}

// A host block longer than prepared runs in sub-blocks of the prepared size
// and sounds exactly as the same sub-blocks given one by one.
TEST_F (OrvaneProcessorBlock, ABlockLongerThanPreparedRunsInPreparedRuns)
{
    OrvaneProcessor separate;
    separate.projectSeed.store (processor.projectSeed.load());
    separate.voiceShared.seed.store (processor.voiceShared.seed.load());
    for (auto* p : { &processor, &separate })
        testing_helpers::prepareProcessor (*p, 48000.0, 64);

    testing_helpers::SubBlockRecorder subBlocks (processor);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 0);
    render (200);
    EXPECT_EQ (subBlocks.starts(), (std::vector<std::int64_t> { 0, 64, 128, 192 }));
    EXPECT_EQ (subBlocks.sizes(), (std::vector<int> { 64, 64, 64, 8 }));
    EXPECT_EQ (processor.hostAutomation.samplesProcessed, 200);

    juce::AudioBuffer<float> pieces (4, 200);
    for (int start : { 0, 64, 128, 192 })
    {
        const int length = std::min (64, 200 - start);
        juce::AudioBuffer<float> piece (4, length);
        piece.clear();
        juce::MidiBuffer events;
        if (start == 0)
            events.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 0);
        separate.processBlock (piece, events);
        for (int ch = 0; ch < 2; ++ch)
            pieces.copyFrom (ch, start, piece, ch, 0, length);
    }

    ASSERT_GT (buffer.getMagnitude (0, 0, 200), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), pieces.getSample (ch, i)) << ch << " " << i;
}

// A learned controller lands exactly at its sample: the sub-block is cut
// there and the parameter set once, at that cut.
TEST_F (OrvaneProcessorBlock, ALearnedControllerCutsTheBlockAtItsSample)
{
    learn (1, 20, "macro1");
    ValueRecorder macro (processor, "macro1");
    testing_helpers::SubBlockRecorder subBlocks (processor);

    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 100);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 5), 300);   // not learned: no cut
    render (512);

    EXPECT_EQ (subBlocks.starts(), (std::vector<std::int64_t> { 0, 100 }));
    ASSERT_EQ (macro.values.size(), 1u);
    EXPECT_EQ (macro.values[0], 100.0f / 127.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("macro1")->load(), 100.0f / 127.0f);

    // The same value again changes nothing and calls nothing.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 10);
    render (512);
    EXPECT_EQ (macro.values.size(), 1u);
}

// While learning with a target every controller gets its own sub-block and
// is captured, not applied; the last one at a sub-block start wins.
TEST_F (OrvaneProcessorBlock, WhileLearningControllersAreCapturedNotApplied)
{
    learn (1, 20, "macro1");
    auto& learn = processor.midiLearn;
    learn.setLearning (true);
    learn.pendingParameter.store (parameter ("pan").getParameterIndex());
    ValueRecorder macro (processor, "macro1");
    testing_helpers::SubBlockRecorder subBlocks (processor);

    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 50);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 30, 100), 200);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 31, 100), 200);
    render (512);

    EXPECT_EQ (subBlocks.starts(), (std::vector<std::int64_t> { 0, 50, 200 }));
    EXPECT_EQ (learn.pendingKey.load(), brim::MidiLearn::keyOf (3, 31));
    EXPECT_TRUE (macro.values.empty());
    EXPECT_EQ (parameter ("pan").getValue(), 0.5f);

    // Learning without a target cuts nothing for an unmapped controller.
    learn.pendingParameter.store (-1);
    learn.pendingKey.store (-1);
    subBlocks.lengths.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 30, 100), 200);
    render (512);
    EXPECT_EQ (subBlocks.sizes(), (std::vector<int> { 512 }));
    EXPECT_EQ (learn.pendingKey.load(), -1);
}

// A switch counts as the same value on the same side of the middle.
TEST_F (OrvaneProcessorBlock, ALearnedSwitchMovesOnlyWhenItFlips)
{
    learn (1, 22, "vibOn");
    ValueRecorder vibrato (processor, "vibOn");

    struct Step
    {
        int value;
        std::size_t calls;
    };
    for (auto step : { Step { 127, 1 }, Step { 70, 1 }, Step { 127, 1 }, Step { 10, 2 }, Step { 63, 2 }, Step { 64, 3 } })
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 22, step.value), 0);
        render (64);
        EXPECT_EQ (vibrato.values.size(), step.calls) << step.value;
    }
}

// A lookup entry is only trusted to name a parameter that exists.
TEST_F (OrvaneProcessorBlock, ALookupEntryOutsideTheParameterListIsIgnored)
{
    auto& lookup = processor.midiLearn.lookup;
    lookup[brim::MidiLearn::keyOf (1, 40)].store (100000);
    lookup[brim::MidiLearn::keyOf (1, 41)].store (processor.getParameters().size());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 40, 99), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 41, 99), 20);

    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (p->getValue());
    render (512);
    std::vector<float> after;
    for (auto* p : processor.getParameters())
        after.push_back (p->getValue());
    EXPECT_EQ (before, after);
}

// A ramp to 0.5 at sample 100 from 0.2: steps on the 8-sample grid, each at
// the ramp's value in the middle of its step, the end exactly at 100.
TEST_F (OrvaneProcessorBlock, AutomationStepsOnTheGridAndEndsOnItsSample)
{
    parameter ("macro1").setValueNotifyingHost (0.2f);
    ValueRecorder macro (processor, "macro1");
    testing_helpers::SubBlockRecorder subBlocks (processor);

    const TimedPoint point { 100, 0.5f };
    processor.hostParameterPoints (parameter ("macro1"), &point, 1);
    render (512);

    std::vector<std::int64_t> starts;
    std::vector<float> expected;
    for (int s = 0; s <= 96; s += 8)
    {
        starts.push_back (s);
        const double d = (s + 1) + 0.5 * (std::min (100, s + 8) - s - 1);
        expected.push_back (static_cast<float> (0.2f + (0.5 - 0.2f) * d / 101.0));
    }
    starts.push_back (100);
    expected.push_back (0.5f);

    EXPECT_EQ (subBlocks.starts(), starts);
    ASSERT_EQ (macro.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (macro.values[i], expected[i]) << starts[i];

    EXPECT_FLOAT_EQ (macro.values[0], 0.21336634f);
    EXPECT_FLOAT_EQ (macro.values[1], 0.23712871f);
    EXPECT_FLOAT_EQ (macro.values[12], 0.49257426f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("macro1")->load(), 0.5f);
}

// The grid is absolute: a ramp in a later block steps where the sample
// count since preparation is a multiple of 8.
TEST_F (OrvaneProcessorBlock, AutomationGridCountsFromPreparation)
{
    render (4);
    testing_helpers::SubBlockRecorder subBlocks (processor);
    const TimedPoint point { 18, 1.0f };
    processor.hostParameterPoints (parameter ("macro2"), &point, 1);
    render (64);
    EXPECT_EQ (subBlocks.starts(), (std::vector<std::int64_t> { 4, 8, 16, 22 }));
}

// Whatever a host sends, a parameter never leaves its range or becomes a
// number it cannot hold; points past the block land on its last sample.
TEST_F (OrvaneProcessorBlock, HostilePointsLeaveParametersInRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<TimedPoint> points;
        float expected;   // the value after the block
    };
    const Case cases[] {
        { "not a number", { { 10, nan } }, 0.3f },
        { "infinities", { { 10, inf }, { 20, -inf } }, 0.3f },
        { "too high", { { 10, 2.0f } }, 1.0f },
        { "too low", { { 10, -1.0f } }, 0.0f },
        { "NaN between", { { 10, 0.6f }, { 20, nan }, { 30, 0.8f } }, 0.8f },
        { "past the block", { { 100, 0.9f }, { 5000, 0.7f }, { 9000, 0.6f } }, 0.6f },
        { "before the block", { { -50, 0.4f } }, 0.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& macro = parameter ("macro3");
        macro.setValueNotifyingHost (0.3f);
        processor.hostParameterPoints (macro, c.points.data(), static_cast<int> (c.points.size()));
        render (256);

        const auto plain = processor.parameters.getRawParameterValue ("macro3")->load();
        EXPECT_TRUE (std::isfinite (plain));
        EXPECT_GE (plain, 0.0f);
        EXPECT_LE (plain, 1.0f);
        EXPECT_EQ (macro.getValue(), c.expected);
    }
}

// Steady state: ramps on every parameter a host may automate and a learned
// controller every 16 samples, for a thousand blocks, with no allocation.
TEST_F (OrvaneProcessorBlock, NoAllocationWithEveryParameterRampedAndLearnedControllers)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    learn (1, 20, "macro1");
    learn (1, 21, "f1cutoff");

    std::vector<juce::AudioProcessorParameter*> automatable;
    for (auto* p : processor.getParameters())
        if (p->isAutomatable())
            automatable.push_back (p);
    ASSERT_GT (automatable.size(), 200u);

    juce::MidiBuffer controllers;
    for (int t = 0; t < 512; t += 16)
        controllers.addEvent (juce::MidiMessage::controllerEvent (1, 20 + (t / 16) % 2, (t / 4) % 128), t);

    buffer.setSize (4, 512);
    auto block = [&] (int b)
    {
        for (std::size_t i = 0; i < automatable.size(); ++i)
        {
            const TimedPoint points[] { { 128, static_cast<float> ((static_cast<std::size_t> (b) + i) % 7) / 7.0f },
                                        { 511, static_cast<float> ((static_cast<std::size_t> (b) + i + 3) % 5) / 5.0f } };
            processor.hostParameterPoints (*automatable[i], points, 2);
        }
        midi = controllers;
        buffer.clear();
        processor.processBlock (buffer, midi);
    };

    for (int b = 0; b < 8; ++b)
        block (b);

    // The copies of the controller list are made outside the count.
    std::vector<juce::MidiBuffer> queued (1000, controllers);
    testing_helpers::AllocationCounter counter;
    for (int b = 0; b < 1000; ++b)
    {
        for (std::size_t i = 0; i < automatable.size(); ++i)
        {
            const TimedPoint points[] { { 128, static_cast<float> ((static_cast<std::size_t> (b) + i) % 7) / 7.0f },
                                        { 511, static_cast<float> ((static_cast<std::size_t> (b) + i + 3) % 5) / 5.0f } };
            processor.hostParameterPoints (*automatable[i], points, 2);
        }
        buffer.clear();
        processor.processBlock (buffer, queued[static_cast<std::size_t> (b)]);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

// A key clicked on the on-screen keyboard joins the host's notes though the
// host's buffer has room for its own events only: the callback reads the
// keyboard's events beside it and allocates nothing.
TEST_F (OrvaneProcessorBlock, AClickedKeyJoinsAHostBufferWithNoRoomToSpare)
{
    render (512);
    processor.keyboardState.noteOn (1, 72, 0.8f);
    juce::MidiBuffer host;
    host.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 100);

    std::size_t allocations = 0, bytes = 0, frees = 0;
    {
        testing_helpers::AllocationCounter counter;
        processor.processBlock (buffer, host);
        allocations = counter.allocations();
        bytes = counter.bytes();
        frees = counter.frees();
    }
    EXPECT_NO_ALLOCATIONS (allocations + frees) << bytes << " bytes";

    std::vector<int> held;
    for (const auto& slot : processor.voiceAllocator.slots)
        if (slot.held)
            held.push_back (slot.note);
    std::sort (held.begin(), held.end());
    EXPECT_EQ (held, (std::vector<int> { 60, 72 }));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60));
}

// A block crowded with the host's messages, more than the keyboard state is
// handed at once: the notes at its end light their keys all the same, and a
// key clicked meanwhile still plays, without the heap.
TEST_F (OrvaneProcessorBlock, EveryHostNoteOfACrowdedBlockLightsItsKey)
{
    render (512);
    processor.keyboardState.noteOn (1, 100, 0.8f);
    juce::MidiBuffer host;
    host.ensureSize (8192);
    for (int k = 0; k < 300; ++k)
        host.addEvent (juce::MidiMessage::controllerEvent (1 + k % 16, 1, k % 128), 0);
    for (int channel = 2; channel <= 11; ++channel)
        host.addEvent (juce::MidiMessage::noteOn (channel, 40, 0.8f), 0);

    std::size_t allocations = 0, frees = 0;
    {
        testing_helpers::AllocationCounter counter;
        buffer.clear();
        processor.processBlock (buffer, host);
        allocations = counter.allocations();
        frees = counter.frees();
    }
    EXPECT_NO_ALLOCATIONS (allocations + frees);

    for (int channel = 2; channel <= 11; ++channel)
        EXPECT_TRUE (processor.keyboardState.isNoteOn (channel, 40)) << channel;
    bool clickedPlays = false;
    for (const auto& slot : processor.voiceAllocator.slots)
        clickedPlays = clickedPlays || (slot.held && slot.note == 100);
    EXPECT_TRUE (clickedPlays);
}

// Keys clicked on the message thread, and the editor adding and removing
// itself as the keyboard's listener there, while blocks with the host's
// notes run, some of them more notes than the keyboard state is handed at
// once, and some on the clicked keys (on other channels, whose bits share
// a key's word in the state, read and written again by each change): the
// state is only ever changed under its lock (run it under scripts/tsan),
// and no click or release is lost on the way, so no note is left held and
// no key left lit.
// A click comes once a block, as a hand would: clicks as fast as a thread
// can make them would pile up hundreds of notes per block. The pace is read
// relaxed, so that it orders nothing between the threads: only the
// keyboard's lock may.
TEST_F (OrvaneProcessorBlock, KeysClickedOnAnotherThreadWhileBlocksWithHostNotesRun)
{
    // It does nothing when called: anything it shared between the threads
    // would order them, and hide what is written outside the lock.
    struct Editor : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override {}
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
    } editor;

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, clicks { 0 };
    std::thread messageThread ([&]
    {
        auto& keys = processor.keyboardState;
        int seen = 0;
        for (int i = 0; ! done.load (std::memory_order_relaxed); ++i)
        {
            while (blocks.load (std::memory_order_relaxed) == seen && ! done.load (std::memory_order_relaxed))
                std::this_thread::yield();
            seen = blocks.load (std::memory_order_relaxed);
            if (i % 16 == 0)
                keys.addListener (&editor);
            const int note = 72 + i % 12;
            keys.noteOn (1, note, 0.8f);
            std::this_thread::yield();
            keys.noteOff (1, note, 0.0f);
            if (i % 16 == 8)
                keys.removeListener (&editor);
            clicks.fetch_add (1, std::memory_order_relaxed);
        }
        keys.removeListener (&editor);
    });

    juce::MidiBuffer host;
    host.ensureSize (8192);
    for (int b = 0; b < 300 || clicks.load (std::memory_order_relaxed) < 100; ++b)
    {
        host.clear();
        const bool crowded = b % 10 == 0;
        for (int k = 0; k < (crowded ? 150 : 4); ++k)
        {
            const int channel = 2 + k % 15, note = 40 + (b + k) % 44;
            host.addEvent (k % 2 == 0 ? juce::MidiMessage::noteOn (channel, note, 0.7f) : juce::MidiMessage::noteOff (channel, note), k % 64);
        }
        buffer.setSize (4, 64, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, host);
        blocks.fetch_add (1, std::memory_order_relaxed);
    }
    done = true;
    messageThread.join();

    // What the host left on ends; the clicked keys' last releases are played.
    host.clear();
    for (int channel = 2; channel <= 16; ++channel)
        for (int note = 40; note < 84; ++note)
            host.addEvent (juce::MidiMessage::noteOff (channel, note), 0);
    for (int b = 0; b < 2; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, host);
        host.clear();
    }
    EXPECT_GE (clicks.load(), 100);
    for (const auto& slot : processor.voiceAllocator.slots)
        EXPECT_FALSE (slot.held) << "note " << slot.note;
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (processor.keyboardState.isNoteOnForChannels (0xFFFF, note)) << "key " << note;
}

// The host's positions jump inside the block (a loop): the sub-block ends
// there and the free-running envelope is placed at the new position, as if
// the song had started there.
TEST_F (OrvaneProcessorBlock, ATimelineJumpCutsTheBlockAndPlacesTheFreeRunners)
{
    parameter ("env2mode").setValueNotifyingHost (1.0f);      // Trapezoid
    parameter ("env2trigger").setValueNotifyingHost (1.0f);   // Free

    // A host looping beats 1 to 3 at 120 BPM (samples 24000 to 72000) whose
    // loop wraps 100 samples into the block: the positions jump back there.
    struct LoopingHost : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setTimeInSamples (71900);
            info.setPpqPosition (71900.0 / 24000.0);
            info.setIsPlaying (true);
            info.setIsLooping (true);
            info.setLoopPoints (LoopPoints { 1.0, 3.0 });
            return info;
        }
    } host;
    processor.setPlayHead (&host);
    testing_helpers::SubBlockRecorder subBlocks (processor);
    render (512);
    processor.setPlayHead (nullptr);

    EXPECT_EQ (subBlocks.starts(), (std::vector<std::int64_t> { 0, 100 }));

    brim::envelope::FreeRunner expected;
    expected.setSampleRate (48000.0);
    expected.placeAt (processor.params.envelopes[1], processor.voiceTempo, 24000);
    expected.advance (processor.params.envelopes[1], processor.voiceTempo, 412);
    const auto& runner = processor.freeRunners[1];
    EXPECT_TRUE (runner.placed);
    EXPECT_EQ (runner.envelope.stage, expected.envelope.stage);
    EXPECT_EQ (runner.envelope.value, expected.envelope.value);
    EXPECT_FALSE (processor.freeRunners[0].placed);   // envelope 1 is no free trapezoid
}

// End to end through the scheduler: a note from the host's MIDI sounds at its
// pitch from its sample on, and its voice returns to the pool after release.
TEST_F (OrvaneProcessorBlock, ANoteFromTheHostSoundsAtItsPitchAndEnds)
{
    constexpr int seconds = 48000;
    std::vector<float> out;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 300);
    for (int block = 0; block < seconds / 512; ++block)
    {
        render (512);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    EXPECT_EQ (processor.voiceCount.load(), 1);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (out[static_cast<std::size_t> (i)], 0.0f) << i;
    EXPECT_NE (out[301], 0.0f);

    // The period from the autocorrelation's peak, refined between lags.
    const float* x = out.data() + 20000;
    auto correlation = [x] (int lag)
    {
        double sum = 0.0;
        for (int i = 0; i < 8000; ++i)
            sum += static_cast<double> (x[i]) * x[i + lag];
        return sum;
    };
    int lag = 80;
    for (int l = 81; l < 150; ++l)
        if (correlation (l) > correlation (lag))
            lag = l;
    const double a = correlation (lag - 1), b = correlation (lag), c = correlation (lag + 1);
    const double period = lag + 0.5 * (a - c) / (a - 2.0 * b + c);
    EXPECT_NEAR (48000.0 / period, 440.0, 0.5);

    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
    for (int block = 0; block < seconds / 512 && processor.voiceCount.load() > 0; ++block)
        render (512);
    EXPECT_EQ (processor.voiceCount.load(), 0);
}
