#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Set = brim::matrix::PinState::Set;
using Route = brim::matrix::Route;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// A prepared processor, played block by block.
struct OrvaneProcessorReadout : ::testing::Test
{
    OrvaneProcessorReadout() { testing_helpers::prepareProcessor (processor, fs, blockSize); }

    int source (const char* id) const { return processor.matrixLayout->findSource (id); }
    int destination (const char* id) const { return processor.matrixLayout->findDestination (id); }

    void pin (const char* from, const char* to, float a, float b)
    {
        processor.pinState.setCell (Set::A, source (from), destination (to), a);
        processor.pinState.setCell (Set::B, source (from), destination (to), b);
    }

    void clearPins()
    {
        auto& pins = processor.pinState;
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d)
                for (auto set : { Set::A, Set::B })
                    if (pins.cell (set, s, d) != 0.0f)
                        pins.setCell (set, s, d, 0.0f);
    }

    void set (const char* id, float plain) { processor.parameters.getRawParameterValue (id)->store (plain); }

    void block (int n = blockSize)
    {
        buffer.setSize (4, n, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    void noteOn (int note, float velocity) { midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), 0); }

    const brim::matrix::ModulationDisplay::Slot& slot (const char* id) const
    {
        return processor.modulationDisplay.slots[static_cast<std::size_t> (destination (id))];
    }

    OrvaneProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// The list a rebuild from scratch makes of the current pins.
brim::matrix::RouteList rebuilt (const OrvaneProcessor& processor)
{
    brim::matrix::RouteList list;
    list.prepare (*processor.matrixLayout);
    brim::matrix::updateRouteList (list, processor.pinState);
    return list;
}
}

//==============================================================================
// The default pins: two routes into Level, and the masks the voices read.
TEST_F (OrvaneProcessorReadout, FirstBlockHasTheDefaultRoutes)
{
    block();

    const auto& list = processor.routeList;
    ASSERT_EQ (list.count, 2);
    const int level = destination ("level");
    EXPECT_EQ (list.routes[0], (Route { static_cast<std::uint16_t> (source ("env1")), static_cast<std::uint16_t> (level), 1.0f, 1.0f }));
    EXPECT_EQ (list.routes[1], (Route { static_cast<std::uint16_t> (source ("vel")), static_cast<std::uint16_t> (level), 1.0f, 1.0f }));
    EXPECT_EQ (list.envToLevel, 0b0001u);
    EXPECT_EQ (list.oscSources, 0u);
    EXPECT_EQ (list.morphBegin, list.morphEnd);
    EXPECT_EQ (list.version, processor.pinState.version.load());
}

// Pins that cannot act make no route: a negative zero in both sets, and a
// depth on a blank cell (written behind the pin state's back). A negative
// envelope-to-Level depth is a route but does not hold a voice open.
TEST_F (OrvaneProcessorReadout, PinsThatCannotActMakeNoRoute)
{
    clearPins();
    pin ("macro2", "f1cutoff", -0.0f, -0.0f);
    pin ("env3", "level", -0.5f, -0.25f);

    // A per-voice source into a follower time is blank.
    const int blankSource = source ("env2"), blankDestination = destination ("fol1attack");
    ASSERT_TRUE (processor.pinState.isBlank (blankSource, blankDestination));
    const auto cell = static_cast<std::size_t> (blankSource * processor.pinState.destinationCount() + blankDestination);
    processor.pinState.setA[cell].store (0.7f);
    processor.pinState.setB[cell].store (0.7f);
    pin ("macro3", "f1res", 0.0f, 0.0f);   // a later edit moves the version on

    block();

    const auto& list = processor.routeList;
    ASSERT_EQ (list.count, 1);
    EXPECT_EQ (list.routes[0].src, source ("env3"));
    EXPECT_EQ (list.envToLevel, 0u);
}

//==============================================================================
// Which destinations are active follows the depth at the Matrix Morph knob;
// every recomputation moves the version.
TEST_F (OrvaneProcessorReadout, ActiveSetFollowsTheRoutesAndTheMorphKnob)
{
    auto& display = processor.modulationDisplay;
    clearPins();
    const auto before = display.version.load();
    block();
    EXPECT_EQ (display.version.load(), before + 1) << "the first block always refreshes";
    for (const auto& s : display.slots)
        ASSERT_FALSE (s.active.load() || s.fresh.load());

    pin ("macro1", "f1cutoff", 0.5f, 0.0f);
    set ("morph", 1.0f);
    block();
    const auto atOne = display.version.load();
    EXPECT_FALSE (slot ("f1cutoff").active.load()) << "depth 0 at the knob's position";

    block();
    EXPECT_EQ (display.version.load(), atOne) << "nothing moved";

    set ("morph", 0.0f);
    block();
    EXPECT_TRUE (slot ("f1cutoff").active.load());
    EXPECT_EQ (display.version.load(), atOne + 1);
}

// With no voice, only destinations a global source reaches are written, from
// the global router, with the range the block swept merged over blocks.
TEST_F (OrvaneProcessorReadout, WithoutAVoiceGlobalRoutesShowTheirSweep)
{
    pin ("macro1", "f1cutoff", 0.5f, 0.5f);
    set ("macro1", 1.0f);   // macro 1's smoother ramps from 0 toward 1

    for (int b = 0; b < 25; ++b)
        block();

    const auto& cutoff = slot ("f1cutoff");
    EXPECT_EQ (destination ("f1cutoff"), 22);
    EXPECT_TRUE (cutoff.active.load());
    EXPECT_TRUE (cutoff.fresh.load());
    EXPECT_NEAR (cutoff.min.load(), 0.0f, 0.001f);
    EXPECT_NEAR (cutoff.max.load(), 0.5f, 0.001f);
    EXPECT_NEAR (cutoff.value.load(), 0.5f, 0.001f);

    EXPECT_EQ (destination ("level"), 33);
    EXPECT_TRUE (slot ("level").active.load());
    EXPECT_FALSE (slot ("level").fresh.load()) << "env1 and vel need a voice";

    // A reset request limits the range to the next block.
    set ("macro1", 0.0f);
    processor.modulationDisplay.resetRequests.fetch_add (1);
    block();
    EXPECT_GT (cutoff.min.load(), 0.25f) << "the range since the request, not since the start";
    EXPECT_NEAR (cutoff.max.load(), 0.5f, 0.001f);
}

// With a voice, a follower time still comes from the global router, a
// voice destination from the voice; a new note starts its range afresh.
TEST_F (OrvaneProcessorReadout, AVoiceShowsItsOwnDestinations)
{
    pin ("fol1", "fol1attack", 0.5f, 0.5f);
    pin ("vel", "f1cutoff", 0.5f, 0.5f);

    noteOn (60, 0.2f);
    block();
    block();

    auto& display = processor.modulationDisplay;
    const auto attack = static_cast<std::size_t> (destination ("fol1attack"));
    const auto cutoff = static_cast<std::size_t> (destination ("f1cutoff"));
    EXPECT_EQ (display.lastRouter[attack], &processor.globalRouter);
    EXPECT_TRUE (display.slots[attack].fresh.load());
    ASSERT_NE (display.voiceRouter, nullptr);
    EXPECT_EQ (display.lastRouter[cutoff], display.voiceRouter);
    EXPECT_NEAR (display.slots[cutoff].value.load(), 0.5f * 0.2f, 0.01f);
    EXPECT_TRUE (display.slots[cutoff].fresh.load());

    const auto* first = display.voiceRouter;
    noteOn (64, 1.0f);
    block();
    block();
    EXPECT_NE (display.voiceRouter, first);
    EXPECT_NEAR (display.slots[cutoff].value.load(), 0.5f, 0.01f);
    EXPECT_NEAR (display.slots[cutoff].min.load(), 0.5f, 0.01f) << "the older note's range is gone";
}

// The editor polls the slots while blocks write them: each field is read
// whole, with a relaxed load, and the audio thread never waits for it.
TEST_F (OrvaneProcessorReadout, EditorReadsSlotsWhileBlocksWriteThem)
{
    pin ("macro1", "f1cutoff", 0.5f, 0.5f);
    pin ("joyx", "fol2release", -0.25f, -0.25f);
    pin ("vel", "osc2pos", 0.5f, 0.5f);
    noteOn (48, 0.5f);

    std::atomic<bool> running { true };
    std::atomic<int> looks { 0 }, broken { 0 };
    std::thread editor ([&]
    {
        auto& display = processor.modulationDisplay;
        while (running.load())
        {
            for (const auto& s : display.slots)
            {
                const float value = s.value.load (std::memory_order_relaxed);
                const float lo = s.min.load (std::memory_order_relaxed);
                const float hi = s.max.load (std::memory_order_relaxed);
                if (s.fresh.load (std::memory_order_relaxed) && ! (std::isfinite (value) && std::isfinite (lo) && std::isfinite (hi)))
                    broken.fetch_add (1);
            }
            display.resetRequests.fetch_add (1);
            looks.fetch_add (1);
        }
    });

    for (int b = 0; b < 200 || looks.load() < 10; ++b)
    {
        set ("macro1", static_cast<float> (b % 10) / 10.0f);
        set ("joyX", static_cast<float> (b % 7) / 7.0f);
        block (128);
    }
    running = false;
    editor.join();

    EXPECT_EQ (broken.load(), 0);
    EXPECT_TRUE (slot ("f1cutoff").fresh.load());
    EXPECT_TRUE (slot ("osc2pos").fresh.load());
}

//==============================================================================
// The newest voice's telemetry and drawn cycle, and both gone in the block
// in which the last voice ends.
TEST_F (OrvaneProcessorReadout, TelemetryAndCycleFollowTheNewestVoice)
{
    set ("env1attack", 0.0f);
    set ("env1release", 0.0f);
    noteOn (57, 0.9f);
    block();

    ASSERT_TRUE (processor.newestVoice.valid.load());
    EXPECT_NEAR (processor.newestVoice.sinceStart.load(), blockSize / fs, 1.0e-3);
    EXPECT_EQ (processor.newestVoice.sinceRelease.load(), -1.0);
    ASSERT_EQ (processor.publishedCycle.count.load(), OrvaneProcessor::cyclePoints);
    float peak = 0.0f;
    for (const auto& p : processor.publishedCycle.points)
        peak = std::max (peak, std::abs (p.load()));
    EXPECT_GT (peak, 0.1f);

    // A viewed oscillator beyond the three and a table beyond the list are clamped.
    processor.viewedOscillator = 9;
    set ("osc3table", 1000.0f);
    block();
    ASSERT_EQ (processor.publishedCycle.count.load(), OrvaneProcessor::cyclePoints);
    for (const auto& p : processor.publishedCycle.points)
        ASSERT_TRUE (std::isfinite (p.load()));

    midi.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
    for (int b = 0; b < 400; ++b)
    {
        block();
        if (processor.voiceAllocator.aliveCount() == 0)
        {
            EXPECT_FALSE (processor.newestVoice.valid.load());
            EXPECT_EQ (processor.publishedCycle.count.load(), 0);
            return;
        }
        ASSERT_TRUE (processor.newestVoice.valid.load());
        ASSERT_EQ (processor.publishedCycle.count.load(), OrvaneProcessor::cyclePoints);
    }
    FAIL() << "the voice never ended";
}

// A reader on another thread gets the points of one cycle or none, never a
// count with points of another cycle, while the audio thread never waits.
TEST (OrvaneProcessorCycle, ReaderNeverSeesTwoCyclesMixed)
{
    OrvaneProcessor::PublishedCycle published;
    std::atomic<bool> done { false };
    std::atomic<int> mixed { 0 }, seen { 0 };

    std::thread reader ([&]
    {
        std::vector<float> points (OrvaneProcessor::cyclePoints);
        while (! done.load())
        {
            const int n = published.read (points.data());
            if (n == 0)
                continue;
            if (n != OrvaneProcessor::cyclePoints || std::any_of (points.begin(), points.end(), [&] (float p) { return p != points[0]; }))
                mixed.fetch_add (1);
            seen.fetch_add (1);
        }
    });

    std::vector<float> cycle (OrvaneProcessor::cyclePoints);
    for (int k = 1; k <= 20000 || seen.load() < 100; ++k)
    {
        if (k % 97 == 0)
        {
            published.clear();
            continue;
        }
        std::fill (cycle.begin(), cycle.end(), static_cast<float> (k));
        published.publish (cycle.data(), 0.5f);
    }
    done = true;
    reader.join();

    EXPECT_EQ (mixed.load(), 0);
    EXPECT_GT (seen.load(), 0);
}

//==============================================================================
// Pin edits from the editor's thread while blocks run: whatever a rebuild
// overlapped, the list ends at the pins' final state.
TEST_F (OrvaneProcessorReadout, ConcurrentPinEditsEndInTheFinalRoutes)
{
    std::atomic<bool> editing { true };
    std::atomic<bool> running { false };
    std::thread editor ([&]
    {
        // Edits start once blocks run, so a busy machine cannot let the
        // editor finish before the audio side has begun.
        while (! running.load())
            std::this_thread::yield();
        std::mt19937 random (7);
        auto& pins = processor.pinState;
        std::uniform_int_distribution<int> src (0, pins.sourceCount() - 1), dst (0, pins.destinationCount() - 1);
        std::uniform_real_distribution<float> depth (-1.0f, 1.0f);
        for (int i = 0; i < 10000; ++i)
        {
            const float d = i % 3 == 0 ? 0.0f : depth (random);
            if (i % 500 == 499)
                pins.copySet (Set::A, Set::B);
            else
                pins.setCell (i % 2 == 0 ? Set::A : Set::B, src (random), dst (random), d);
        }
        editing = false;
    });

    int blocks = 0;
    do
    {
        block (64);
        ++blocks;
        running = true;
    } while (editing.load());
    editor.join();
    block (64);

    const auto expected = rebuilt (processor);
    const auto& list = processor.routeList;
    ASSERT_EQ (list.count, expected.count);
    EXPECT_GT (list.count, 20);
    for (int r = 0; r < list.count; ++r)
        ASSERT_EQ (list.routes[static_cast<std::size_t> (r)], expected.routes[static_cast<std::size_t> (r)]) << r;
    EXPECT_EQ (list.morphBegin, expected.morphBegin);
    EXPECT_EQ (list.morphEnd, expected.morphEnd);
    EXPECT_EQ (list.envToLevel, expected.envToLevel);
    EXPECT_EQ (list.oscSources, expected.oscSources);
    EXPECT_GT (blocks, 0);
}

// The wiring allocates nothing: route rebuilds, read-out with a voice and
// global routes, telemetry and the drawn cycle.
TEST_F (OrvaneProcessorReadout, ReadOutNeverAllocates)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    pin ("macro1", "f1cutoff", 0.5f, 0.2f);
    pin ("vel", "osc1pos", 0.5f, 0.5f);
    set ("macro1", 0.8f);
    noteOn (60, 0.7f);
    block();

    testing_helpers::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
    {
        if (b == 3)
            processor.modulationDisplay.resetRequests.fetch_add (1);
        if (b == 5)
            set ("morph", 0.5f);
        block();
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_TRUE (slot ("osc1pos").fresh.load());
}
