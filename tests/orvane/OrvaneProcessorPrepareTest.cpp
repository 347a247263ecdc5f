/*
 * Tests preparation of OrvaneProcessor: buffer sizes for each rate and block, a second preparation
 * rebuilding the first one's state, silencing a sounding note, the latency reported per live mode,
 * seeding the smoothed controls, clamping rates, re-preparation after reset() without heap use,
 * and a block that arrives before any preparation. preparedState flattens the prepared state into
 * one vector of doubles, and firstDifference compares two such vectors. The fixture's render plays
 * a block with sine input and a note-on, so the engine holds state that a later preparation must
 * put back.
 */
#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"
#include "helpers/MessageLoop.h"
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Channel and sample counts go in ahead of the samples, so buffers of different shapes cannot
// flatten alike: a 2 by 3 buffer and a 3 by 2 one both hold six samples, but their headers differ.
void addBuffer (std::vector<double>& out, const juce::AudioBuffer<float>& buffer)
{
    out.push_back (buffer.getNumChannels());
    out.push_back (buffer.getNumSamples());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
}

// The size goes first for the same reason as in addBuffer, and each element is cast to double so
// any numeric element type fits.
template <typename Vector>
void addVector (std::vector<double>& out, const Vector& v)
{
    out.push_back (static_cast<double> (v.size()));
    for (const auto& x : v)
        out.push_back (static_cast<double> (x));
}

// Everything preparation sets, as numbers: sizes, counters, rates,
// coefficients and the contents of the buffers it clears.
std::vector<double> preparedState (OrvaneProcessor& p)
{
    // Both snapshots in a comparison must come from this function, so every value lands at the
    // same index in each, and an index from firstDifference points back to one entry here.
    std::vector<double> out;
    out.push_back (static_cast<double> (p.hostAutomation.samplesProcessed));
    for (const auto& runner : p.freeRunners)
    {
        out.push_back (runner.sampleRate);
        out.push_back (runner.envelope.sampleRate);
        out.push_back (static_cast<double> (runner.envelope.stage));
        out.push_back (runner.placed);
    }
    for (const auto& follower : p.followers)
        out.push_back (follower.getSampleRate());
    out.push_back (p.transportRate);
    out.push_back (p.midiClock.sinceMidiTick);
    out.push_back (p.clock.getSampleRate());
    out.push_back (p.clock.isValid());
    addVector (out, p.beatPositions);
    addVector (out, p.samplePositions);
    out.push_back (p.fxChain.getSampleRate());
    out.push_back (p.fxChain.getSplitterSize());
    out.push_back (p.fxChain.getFlangerLookAhead());
    out.push_back (p.fxChain.getRingLength());
    out.push_back (static_cast<double> (p.fxChain.getSampleClock()));
    out.push_back (static_cast<double> (p.fxModulation.size()));
    out.push_back (static_cast<double> (p.routeList.routes.size()));
    out.push_back (p.routeList.count);
    out.push_back (p.routeList.version);
    out.push_back (p.routeList.flagsVersion);
    addBuffer (out, p.voiceMix);
    addBuffer (out, p.globalSignals);
    addBuffer (out, p.followerInputs);
    addVector (out, p.globalRouter.outputs);
    out.push_back (p.globalRouter.tracking);
    addVector (out, p.globalSourceValues);
    out.push_back (p.macroSmoothing);
    addVector (out, p.smoothedControls);
    addVector (out, p.macroValues);
    // A ring or comb line of a different length changes the vector's size entry, not just its
    // contents, so a voice resized by an earlier preparation shows up as a difference.
    for (const auto& voice : p.voices)
    {
        out.push_back (voice->sampleRate);
        out.push_back (voice->active);
        out.push_back (voice->fading);
        out.push_back (static_cast<double> (voice->filterBuffer.size()));
        addVector (out, voice->splitRing);
        addVector (out, voice->filters.filter1.comb.buffer);
        addVector (out, voice->sources);
        addVector (out, voice->router.outputs);
    }
    const auto& a = p.voiceAllocator;
    addVector (out, a.notes.newest);
    addVector (out, a.notes.count);
    addVector (out, a.notes.frequencies);
    out.push_back (a.lastNote);
    out.push_back (static_cast<double> (a.noteStack.size()));
    // Six numbers per slot in a fixed order, so a slot still holding a note or an age after
    // preparation differs from a fresh one.
    for (const auto& slot : a.slots)
        out.insert (out.end(), { double (slot.note), double (slot.channel), double (slot.held), double (slot.sustained),
                                 double (slot.spread), double (slot.age) });
    const auto& controllers = p.channelState;
    out.insert (out.end(), { controllers.bend, controllers.modWheel, controllers.pressure, controllers.slide,
                             double (controllers.sustain), double (controllers.mpe) });
    return out;
}

// The index of the first entry that differs, or -1 when both are equal.
long firstDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    // When the lengths differ, the first index present in only one vector is returned, e.g. sizes
    // 10 and 12 give 10.
    if (a.size() != b.size())
        return static_cast<long> (std::min (a.size(), b.size()));
    // NaN never equals itself, so a NaN at the same place in both counts as equal; otherwise such
    // an entry would always report a difference.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && ! (std::isnan (a[i]) && std::isnan (b[i])))
            return static_cast<long> (i);
    return -1;
}

struct OrvaneProcessorPrepare : ::testing::Test
{
    // All four channels get a sine offset by channel, and a note-on for 60 starts at sample 0, so
    // voices, effects and followers all carry state into the next preparation. Each call sends the
    // note again.
    void render (OrvaneProcessor& p, int n)
    {
        juce::AudioBuffer<float> buffer (4, n);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, std::sin (0.01f * static_cast<float> (i + ch)));
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        // The fixture's processor is built new for each test, so every test starts unprepared.
        p.processBlock (buffer, midi);
    }

    OrvaneProcessor processor;
};
}

TEST_F (OrvaneProcessorPrepare, SizesEverythingForTheRateAndBlock)
{
    struct Case
    {
        double rate;
        int block;
        int b, n, l, r;
        std::size_t comb, split;   // a voice's comb line and odd/even line
    };
    // The fields b, n, l and r are compared below with the voice-mix length, the splitter size,
    // the flanger look-ahead and the ring length. The second and third rows expect the same
    // values, so a block of 0 is prepared as a block of 1.
    for (auto c : { Case { 48000.0, 512, 512, 256, 120, 1024, 16384, 4096 }, Case { 44100.0, 1, 1, 256, 110, 512, 16384, 4096 },
                    Case { 44100.0, 0, 1, 256, 110, 512, 16384, 4096 }, Case { 96000.0, 4096, 4096, 512, 240, 8192, 32768, 8192 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block));
        testing_helpers::prepareProcessor (processor, c.rate, c.block);
        const auto b = static_cast<std::size_t> (c.b);

        EXPECT_EQ (processor.fxChain.getSplitterSize(), c.n);
        EXPECT_EQ (processor.fxChain.getFlangerLookAhead(), c.l);
        EXPECT_EQ (processor.fxChain.getRingLength(), c.r);
        EXPECT_EQ (processor.voiceMix.getNumChannels(), 2);
        EXPECT_EQ (processor.voiceMix.getNumSamples(), c.b);
        EXPECT_EQ (processor.globalSignals.getNumChannels(), 13);
        EXPECT_EQ (processor.globalSignals.getNumSamples(), c.b);
        EXPECT_EQ (processor.followerInputs.getNumChannels(), 6);
        EXPECT_EQ (processor.followerInputs.getNumSamples(), c.b);
        EXPECT_EQ (processor.fxModulation.size(), b);
        // Beat and sample positions hold at least 8192 entries: blocks of 1, 512 and 4096 all give
        // 8192 here.
        EXPECT_EQ (processor.beatPositions.size(), std::max (b, std::size_t { 8192 }));
        EXPECT_EQ (processor.samplePositions.size(), std::max (b, std::size_t { 8192 }));
        EXPECT_EQ (processor.routeList.routes.size(), 2139u);
        EXPECT_EQ (processor.routeList.count, 0);
        EXPECT_EQ (processor.routeList.version, 0);
        EXPECT_EQ (processor.globalSourceValues.size(), 23u);
        EXPECT_EQ (processor.globalRouter.outputs.size(), 93u);
        EXPECT_EQ (processor.transportRate, c.rate);
        EXPECT_EQ (processor.clock.getSampleRate(), c.rate);
        EXPECT_EQ (processor.followers[2].getSampleRate(), c.rate);
        EXPECT_EQ (processor.freeRunners[3].sampleRate, c.rate);
        // A one-pole coefficient for a 0.02-second time constant: at 48000 Hz that is 960 samples,
        // giving 1 - exp(-1/960), about 0.00104.
        EXPECT_FLOAT_EQ (processor.macroSmoothing, static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * c.rate))));

        const auto& a = processor.voiceAllocator;
        EXPECT_EQ (a.notes.newest.size(), b);
        EXPECT_EQ (a.notes.count.size(), b);
        // Sixteen frequencies per sample of the block, e.g. 8192 for a block of 512.
        EXPECT_EQ (a.notes.frequencies.size(), 16 * b);
        for (const auto& voice : processor.voices)
        {
            ASSERT_EQ (voice->sampleRate, c.rate);
            ASSERT_EQ (voice->sources.size(), 23u);
            ASSERT_EQ (voice->router.outputs.size(), 93u);
            ASSERT_EQ (voice->leftGain.size(), b);
        }
        const auto& voice = *processor.voices[0];
        EXPECT_EQ (voice.filters.filter1.comb.buffer.size(), c.comb);
        EXPECT_EQ (voice.splitRing.size(), c.split);
    }
}

// Preparing again at the same rate and size, whatever ran in between,
// leaves the same state as preparing once.
TEST_F (OrvaneProcessorPrepare, ASecondPreparationEqualsTheFirst)
{
    testing_helpers::prepareProcessor (processor, 48000.0, 512);
    const auto once = preparedState (processor);

    for (int i = 0; i < 8; ++i)
        render (processor, 512);
    // A larger rate and block in between, with a block rendered there: returning to 48000 and 512
    // must shrink or clear everything they grew or filled.
    testing_helpers::prepareProcessor (processor, 96000.0, 2048);
    render (processor, 2048);
    testing_helpers::prepareProcessor (processor, 48000.0, 512);
    EXPECT_EQ (firstDifference (preparedState (processor), once), -1);

    // Through reset(), the preparation runs at the start of a block, whose
    // prologue then rebuilds the route list: compare with a fresh processor's
    // first empty block.
    OrvaneProcessor fresh;
    testing_helpers::prepareProcessor (fresh, 48000.0, 512);
    juce::AudioBuffer<float> empty (4, 0);
    juce::MidiBuffer midi;
    fresh.processBlock (empty, midi);

    for (int i = 0; i < 8; ++i)
        render (processor, 512);
    processor.reset();
    // reset() only asks for a re-preparation; this empty block carries it out and then runs the
    // prologue, as the fresh processor's empty block did.
    processor.processBlock (empty, midi);
    EXPECT_EQ (firstDifference (preparedState (processor), preparedState (fresh)), -1);
}

// Preparing at a new rate while a note sounds silences it.
TEST_F (OrvaneProcessorPrepare, ANoteSoundingBeforePreparationIsSilentAfter)
{
    testing_helpers::prepareProcessor (processor, 48000.0, 512);
    render (processor, 512);   // a note on
    // The note must be sounding first, or the zero counts below would prove nothing.
    ASSERT_EQ (processor.voiceCount.load(), 1);

    testing_helpers::prepareProcessor (processor, 44100.0, 512);
    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.voiceCount.load(), 0);
    EXPECT_EQ (processor.voiceAllocator.lastNote, -1);
    for (const auto& slot : processor.voiceAllocator.slots)
        EXPECT_EQ (slot.note, -1);
    // Silence over the whole left channel: the input is cleared, and no voice or effect tail
    // survives the change of rate.
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

// The host learns the latency of the mode in force: the effects' look-aheads
// and the limiter's window, none of them while live. A re-preparation on the
// audio thread tells it through the message thread, never from there.
TEST_F (OrvaneProcessorPrepare, ReportsTheLatencyOfTheLiveMode)
{
    auto& live = *processor.parameters.getParameter ("live");
    struct Case
    {
        float live;
        int latency;
    };
    // At 48000 Hz and block 512 the first test expects a splitter size of 256 and a flanger
    // look-ahead of 120, which with the limiter's 48 make 424. The third case checks that live
    // mode brings the latency back to 0.
    for (auto c : { Case { 1.0f, 0 }, Case { 0.0f, 256 + 120 + 48 }, Case { 1.0f, 0 } })
    {
        live.setValueNotifyingHost (c.live);
        testing_helpers::prepareProcessor (processor, 48000.0, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.live;
    }

    live.setValueNotifyingHost (0.0f);
    // reset() defers the re-preparation to render's block on the audio thread, so the new latency
    // stays unreported until the message loop runs.
    processor.reset();
    render (processor, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    testing_helpers::runMessageLoopFor (50);
    EXPECT_EQ (processor.getLatencySamples(), 424);
}

TEST_F (OrvaneProcessorPrepare, SmoothedControlsStartAtTheirParameters)
{
    struct Setting
    {
        const char* id;
        float value;
    };
    // These are normalised values set directly, not plain ones.
    for (auto s : { Setting { "joyX", 0.25f }, Setting { "joyY", 0.9f }, Setting { "macro1", 0.1f },
                    Setting { "macro2", 0.2f }, Setting { "macro3", 0.3f }, Setting { "macro4", 1.0f } })
        processor.parameters.getParameter (s.id)->setValueNotifyingHost (s.value);
    // Slot 2 is set by hand, and preparation is expected to leave it alone while slots 0 and 1
    // take the joystick parameters.
    processor.smoothedControls[2] = 0.5f;

    testing_helpers::prepareProcessor (processor, 48000.0, 512);
    EXPECT_EQ (processor.smoothedControls[0], processor.joyX->load());
    EXPECT_EQ (processor.smoothedControls[1], processor.joyY->load());
    EXPECT_EQ (processor.smoothedControls[2], 0.5f);   // the mod wheel keeps its value
    for (std::size_t m = 0; m < 4; ++m)
        EXPECT_EQ (processor.macroValues[m], processor.macros[m]->load()) << m;
    EXPECT_EQ (processor.macroValues[3], 1.0f);
}

// A rate is clamped to 8 to 768 kHz; one that is no rate at all keeps the
// last good one, said once. Nothing prepared from it is ever not a number.
TEST_F (OrvaneProcessorPrepare, AnyRateGivesFiniteCoefficients)
{
    struct Case
    {
        double rate, used;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The order matters, because a rate that is not a number keeps the last good one: the first
    // four fall back to 44100, 1e12 clamps to 768000, -inf after 22050 keeps 22050, and 100 clamps
    // up to 8000.
    const Case cases[] {
        { 0.0, 44100.0 },        // before any good rate
        { -1.0, 44100.0 },
        { std::nan (""), 44100.0 },
        { inf, 44100.0 },
        { 1.0e12, 768000.0 },
        { 22050.0, 22050.0 },
        { -inf, 22050.0 },       // the last good rate
        { 192000.0, 192000.0 },
        { 100.0, 8000.0 },
    };

    // Stderr is captured over all cases, so the single line expected at the end covers all five
    // bad rates.
    testing::internal::CaptureStderr();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        testing_helpers::prepareProcessor (processor, c.rate, 256);
        EXPECT_EQ (processor.transportRate, c.used);
        EXPECT_EQ (processor.fxChain.getSampleRate(), c.used);
        EXPECT_EQ (processor.followers[0].getSampleRate(), c.used);
        EXPECT_EQ (processor.clock.getSampleRate(), c.used);
        EXPECT_TRUE (std::isfinite (processor.macroSmoothing));
        EXPECT_GT (processor.macroSmoothing, 0.0f);
        EXPECT_LE (processor.macroSmoothing, 1.0f);
        EXPECT_TRUE (std::isfinite (processor.outputStage.getReleaseCoefficient()));
        for (const auto& voice : processor.voices)
        {
            ASSERT_TRUE (std::isfinite (voice->fastCoefficient));
            ASSERT_TRUE (std::isfinite (voice->slowCoefficient));
            ASSERT_TRUE (std::isfinite (voice->endStep));
        }

        juce::AudioBuffer<float> buffer (4, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        // A block rendered at each rate, even a clamped or kept one, must give only finite samples
        // on both output channels.
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    const auto said = juce::String (testing::internal::GetCapturedStderr());
    EXPECT_TRUE (said.startsWith ("Brimworth: ")) << said;
    EXPECT_EQ (juce::StringArray::fromLines (said.trimEnd()).size(), 1) << said;
}

// A re-preparation asked for by reset() runs at the next block's start, on
// the audio thread: at the same size it must not touch the heap.
TEST_F (OrvaneProcessorPrepare, AResetReprepareAllocatesNothingAtTheSameSize)
{
    testing_helpers::prepareProcessor (processor, 48000.0, 512);
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    // A wrong value that only a real re-preparation would replace.
    processor.macroSmoothing = 0.5f;   // something the re-preparation must put back

    processor.reset();
    // reset() only raises the flag, and the work waits for the next processBlock.
    EXPECT_TRUE (processor.rePrepare.load());
    {
        testing_helpers::AllocationCounter counter;
        buffer.clear();
        processor.processBlock (buffer, midi);
        EXPECT_NO_ALLOCATIONS (counter.allocations() + counter.frees());
    }
    EXPECT_FALSE (processor.rePrepare.load());
    // 960 is 0.02 s at 48000 Hz, the same coefficient the first test derives.
    EXPECT_FLOAT_EQ (processor.macroSmoothing, static_cast<float> (1.0 - std::exp (-1.0 / 960.0)));

    // A larger block may allocate, and still renders whole sub-blocks.
    processor.setRateAndBufferSizeDetails (48000.0, 1024);
    processor.reset();
    testing_helpers::SubBlockRecorder subBlocks (processor);
    juce::AudioBuffer<float> larger (4, 1024);
    larger.clear();
    processor.processBlock (larger, midi);
    EXPECT_EQ (processor.voiceMix.getNumSamples(), 1024);
    EXPECT_EQ (subBlocks.sizes(), (std::vector<int> { 1024 }));
}

// A host that sends a block without preparing first gets a prepared engine,
// not a crash: the block is sized for and rendered.
TEST_F (OrvaneProcessorPrepare, ABlockBeforeAnyPreparationPreparesFirst)
{
    juce::AudioBuffer<float> buffer (4, 300);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    // Whatever the unprepared call writes to stderr is captured and dropped, keeping it out of the
    // test's output.
    testing::internal::CaptureStderr();
    processor.processBlock (buffer, midi);
    testing::internal::GetCapturedStderr();

    EXPECT_EQ (processor.voiceMix.getNumSamples(), 300);
    // The note-on at sample 0 started a voice within this first, self-prepared block.
    EXPECT_EQ (processor.voiceCount.load(), 1);
    EXPECT_GT (buffer.getMagnitude (0, 0, 300), 0.0f);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}
