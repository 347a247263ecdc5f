/*
 * Tests followTransport, which each block chooses a tempo source and fills per-sample
 * beatPositions and samplePositions. The sources are the processor's own count (tempoSource 0), a
 * host play head (1) or a MIDI clock (2), with ticks winning over a host. ScriptedPlayHead returns
 * whatever position the test set before the block. TransportRig prepares at 48 kHz for 512-sample
 * blocks, makes all four envelopes free runners, records every sample's beat and position, and
 * reads the runners' placed flags and five LFO relock flags to see when a block realigns them. A
 * test clears the flags, runs a block, then checks whether all or none were set.
 */
#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

// A play head a test sets before each block.
struct ScriptedPlayHead : juce::AudioPlayHead
{
    // While left empty, the processor gets no position, which is how the tests without a host run.
    juce::Optional<PositionInfo> info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    // A playing host at a tempo; the position follows the sample time.
    void play (double bpm, std::int64_t time)
    {
        PositionInfo p;
        p.setBpm (bpm);
        p.setTimeInSamples (time);
        // The beat follows the sample time; at 120 BPM, 24000 samples give beat 1.0.
        p.setPpqPosition (static_cast<double> (time) / fs * bpm / 60.0);
        p.setIsPlaying (true);
        info = p;
    }
};

// The transport step of a processor prepared at 48 kHz for 512-sample
// blocks, run block by block; every sample's beat and position is kept.
struct TransportRig
{
    OrvaneProcessor processor;
    ScriptedPlayHead head;
    juce::MidiBuffer midi;
    std::vector<double> beats;
    std::vector<std::int64_t> positions;

    // Every envelope a free-running Trapezoid, so that each free runner
    // shows when it is placed.
    TransportRig()
    {
        for (int k = 1; k <= 4; ++k)
        {
            // Mode 5 with trigger 1 makes each envelope a free runner, so it appears in
            // freeRunners and shows placement.
            setPlain ("env" + juce::String (k) + "mode", 5.0f);
            setPlain ("env" + juce::String (k) + "trigger", 1.0f);
        }
        // Prepared before the play head is attached, so the first block already sees the head.
        processor.prepareToPlay (fs, blockSize);
        processor.setPlayHead (&head);
    }

    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One block; messages given at absolute sample times are handed to
    // the block they fall in.
    void block (int n = blockSize)
    {
        // followTransport reads the messages' offsets within this block, so the buffer is cleared
        // afterwards to keep them out of the next block.
        processor.followTransport (midi, n);
        midi.clear();
        // Only the first n entries belong to this block; the arrays are copied so later tests can
        // index by absolute sample.
        for (int i = 0; i < n; ++i)
        {
            beats.push_back (processor.beatPositions[static_cast<std::size_t> (i)]);
            positions.push_back (processor.samplePositions[static_cast<std::size_t> (i)]);
        }
    }

    // Absolute time continues from beats.size(), so ticks keep their spacing across calls. With
    // interval 1000, the second block (samples 512..1023) gets its tick at offset 488. Whole
    // blocks are always run, so samples is rounded up to a multiple of 512. An interval and first
    // tick of 1 << 30 are never reached, which stops the clock.
    void runWithTicks (int samples, int interval, int firstTick = 0)
    {
        const auto done = static_cast<int> (beats.size());
        for (int at = done; at < done + samples; at += blockSize)
        {
            for (int t = 0; t < blockSize; ++t)
                if (at + t >= firstTick && (at + t - firstTick) % interval == 0)
                    midi.addEvent (juce::MidiMessage::midiClock(), t);
            block();
        }
    }

    // Clears every flag so the next block's setting shows whether that block placed them.
    void placedNowhere()
    {
        for (auto& runner : processor.freeRunners)
            runner.placed = false;
        for (auto* lfo : relockFlags())
            *lfo = false;
    }

    // A block that places only some runners reads as neither all nor none.
    bool allPlaced()
    {
        bool all = true;
        for (auto& runner : processor.freeRunners)
            all = all && runner.placed;
        for (auto* lfo : relockFlags())
            all = all && *lfo;
        return all;
    }

    bool nonePlaced()
    {
        bool none = true;
        for (auto& runner : processor.freeRunners)
            none = none && ! runner.placed;
        for (auto* lfo : relockFlags())
            none = none && ! *lfo;
        return none;
    }

    std::vector<bool*> relockFlags()
    {
        auto& chain = processor.fxChain;
        // The five relock flags: three chain LFOs and the two delay shifters.
        return { &chain.harmonicTremolo.lfo.relock, &chain.tremolo.lfo.relock, &chain.flanger.lfo.relock,
                 &chain.delay.shifters[0].relock, &chain.delay.shifters[1].relock };
    }
};
}

TEST (OrvaneProcessorTransport, FollowsAMidiClockOfATickEvery1000Samples)
{
    TransportRig rig;
    // Seeded with a different tempo so the clock's 120 can be seen replacing it.
    rig.processor.tempo = 97.0;
    // One tick per 1000 samples at 24 ticks per beat is 24000 samples per beat, i.e. 120 BPM at 48
    // kHz.
    rig.runWithTicks (48 * blockSize, 1000);

    EXPECT_EQ (rig.processor.tempoSource.load(), 2);
    EXPECT_DOUBLE_EQ (rig.processor.tempo, 120.0);
    EXPECT_FLOAT_EQ (rig.processor.editorTempo.load(), 120.0f);
    EXPECT_DOUBLE_EQ (rig.processor.voiceTempo, 120.0);
    EXPECT_FALSE (rig.processor.contextFlag);

    for (std::size_t k = 0; k * 1000 < rig.beats.size(); ++k)
    {
        SCOPED_TRACE (k);
        // The tick at sample 0 already counts as 1/24, so tick k lands on (k + 1)/24; between
        // ticks the count never passes the next tick's beat.
        EXPECT_DOUBLE_EQ (rig.beats[k * 1000], static_cast<double> (k + 1) / 24.0);
        for (std::size_t i = k * 1000; i < std::min (rig.beats.size(), (k + 1) * 1000); ++i)
            ASSERT_LE (rig.beats[i], static_cast<double> (k + 2) / 24.0) << i;
    }
    // From the second tick on the count runs at 120 BPM between ticks.
    EXPECT_NEAR (rig.beats[1500] - rig.beats[1499], 120.0 / 60.0 / fs, 1.0e-15);
}

TEST (OrvaneProcessorTransport, SongPositionPointerThenATickStaysOnTheBeat)
{
    TransportRig rig;
    // A song position pointer counts sixteenths, so 16 is beat 4. The tick that follows it stays
    // on that beat instead of adding 1/24.
    rig.midi.addEvent (juce::MidiMessage::songPositionPointer (16), 100);
    rig.midi.addEvent (juce::MidiMessage::midiClock(), 300);
    rig.block();
    EXPECT_DOUBLE_EQ (rig.beats[100], 4.0);
    EXPECT_DOUBLE_EQ (rig.beats[300], 4.0);
    EXPECT_EQ (rig.processor.tempoSource.load(), 2);

    // A start message resets the count to 0 at its own offset within the block.
    rig.midi.addEvent (juce::MidiMessage::midiStart(), 10);
    rig.block();
    EXPECT_DOUBLE_EQ (rig.beats[blockSize + 10], 0.0);
}

TEST (OrvaneProcessorTransport, WhenTheTicksStopTheHostOrTheOwnCountTakesOver)
{
    // No host: the own count goes on at the clock's last tempo.
    {
        TransportRig rig;
        // Six blocks (3072 samples) carry ticks at 0, 1000, 2000 and 3000.
        rig.runWithTicks (6 * blockSize, 1000);
        const double lastTick = 3000;   // the fourth tick: beat 4/24
        // Seventy blocks without ticks, long enough to pass the hold and then run free.
        rig.runWithTicks (70 * blockSize, 1 << 30, 1 << 30);
        EXPECT_EQ (rig.processor.tempoSource.load(), 0);
        EXPECT_DOUBLE_EQ (rig.processor.tempo, 120.0);

        // Held at the next tick while the clock counts, then free after 24000 samples.
        const auto heldUntil = static_cast<std::size_t> (lastTick + 24000);
        // Until 24000 samples after the last tick, the beat is held at the tick the clock would
        // give next (5/24). After that, the own count runs at the clock's last tempo.
        EXPECT_DOUBLE_EQ (rig.beats[heldUntil - 1], 5.0 / 24.0);
        EXPECT_GT (rig.beats[heldUntil + 1], 5.0 / 24.0);
        EXPECT_NEAR (rig.beats.back() - rig.beats[heldUntil + 1000],
                     static_cast<double> (rig.beats.size() - 1 - heldUntil - 1000) * 120.0 / 60.0 / fs, 1.0e-9);
    }

    // A playing host: followed once the clock has gone quiet, at its tempo.
    {
        TransportRig rig;
        rig.head.play (90.0, 0);
        // While ticks arrive, the clock outranks the playing host, and no host context is
        // reported.
        rig.runWithTicks (4 * blockSize, 1000);
        EXPECT_EQ (rig.processor.tempoSource.load(), 2);
        EXPECT_FALSE (rig.processor.contextFlag);

        std::int64_t time = 4 * blockSize;
        for (int b = 0; b < 60; ++b, time += blockSize)
        {
            rig.head.play (90.0, time);
            rig.block();
        }
        // Once the ticks have stopped, the host takes over, and contextFlag shows the host's
        // position is being followed.
        EXPECT_EQ (rig.processor.tempoSource.load(), 1);
        EXPECT_TRUE (rig.processor.contextFlag);
        EXPECT_DOUBLE_EQ (rig.processor.tempo, 90.0);
        // At 90 BPM a sample is 90/60 / 48000 beats, so the last sample sits at (time - 1)/48000 ·
        // 1.5.
        EXPECT_NEAR (rig.beats.back(), static_cast<double> (time - 1) / fs * 1.5, 1.0e-9);
        EXPECT_EQ (rig.positions.back(), time - 1);
    }
}

TEST (OrvaneProcessorTransport, AHostAtZeroBpmIsNotFollowed)
{
    TransportRig rig;
    rig.processor.tempo = 100.0;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (0.0);
    info.setPpqPosition (8.0);
    info.setTimeInSamples (96000);
    info.setIsPlaying (true);
    // A playing host at 0 BPM with a position is ignored, so the own count runs from beat 0 at the
    // seeded 100 BPM.
    rig.head.info = info;
    rig.block();
    rig.block();

    EXPECT_EQ (rig.processor.tempoSource.load(), 0);
    EXPECT_FALSE (rig.processor.contextFlag);
    EXPECT_DOUBLE_EQ (rig.processor.tempo, 100.0);
    EXPECT_DOUBLE_EQ (rig.beats[0], 0.0);
    EXPECT_NEAR (rig.beats.back(), (2 * blockSize - 1) * 100.0 / 60.0 / fs, 1.0e-12);
    // Positions come only from a host, so the own count leaves them at 0.
    EXPECT_EQ (rig.positions[blockSize], 0);   // the own count has no host position

    // A stopped host with a tempo sets the tempo and the source only.
    info.setBpm (133.0);
    info.setIsPlaying (false);
    rig.head.info = info;
    rig.block();
    // A stopped host is still taken as the tempo source, but its position is not followed.
    EXPECT_EQ (rig.processor.tempoSource.load(), 1);
    EXPECT_FALSE (rig.processor.contextFlag);
    EXPECT_DOUBLE_EQ (rig.processor.tempo, 133.0);
}

TEST (OrvaneProcessorTransport, AHostLoopRestartsThePositionsAtItsStart)
{
    TransportRig rig;
    // 120 BPM: a beat is 24000 samples; the loop 1 to 5 ends at sample 120000.
    const std::int64_t firstTime = 120000 - 256;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (120.0);
    info.setTimeInSamples (firstTime - blockSize);
    info.setPpqPosition (static_cast<double> (firstTime - blockSize) / 24000.0);
    info.setIsPlaying (true);
    info.setIsLooping (true);
    info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 1.0, 5.0 });
    rig.head.info = info;
    // A first block just before the loop block, so the next one counts as continuing rather than
    // as a jump.
    rig.block();

    info.setTimeInSamples (firstTime);
    info.setPpqPosition (static_cast<double> (firstTime) / 24000.0);
    rig.head.info = info;
    rig.placedNowhere();
    rig.block();
    // Wrapping at the loop end inside a block does not place the runners.
    EXPECT_TRUE (rig.nonePlaced());

    const std::size_t wrap = blockSize + 256;
    EXPECT_NEAR (rig.beats[wrap - 1], 5.0 - 1.0 / 24000.0, 1.0e-9);
    // The sample at the loop end is written as the loop start, beat 1.0, and counting goes on from
    // there.
    EXPECT_DOUBLE_EQ (rig.beats[wrap], 1.0);
    EXPECT_NEAR (rig.beats[wrap + 100], 1.0 + 100.0 / 24000.0, 1.0e-9);

    // The next block starts where the loop went on: the runners are placed there.
    info.setTimeInSamples (firstTime + blockSize);
    // The host's ppq now follows the wrapped beat while its sample time kept rising; this block
    // still places every runner.
    info.setPpqPosition (1.0 + 256.0 / 24000.0);
    rig.head.info = info;
    rig.block();
    EXPECT_TRUE (rig.allPlaced());
    EXPECT_NEAR (rig.beats[2 * blockSize], 1.0 + 256.0 / 24000.0, 1.0e-9);
}

TEST (OrvaneProcessorTransport, AHostTimeJumpPlacesTheFreeRunnersAgain)
{
    TransportRig rig;
    rig.head.play (120.0, 0);
    rig.block();
    // The first block in which the host is followed always places the runners.
    EXPECT_TRUE (rig.allPlaced());   // the first block the host is followed

    rig.placedNowhere();
    rig.head.play (120.0, blockSize);
    rig.block();
    // A block that follows on from the previous one, 512 samples later, places none.
    EXPECT_TRUE (rig.nonePlaced());

    rig.head.play (120.0, 480000);
    rig.block();
    EXPECT_TRUE (rig.allPlaced());
    EXPECT_EQ (rig.processor.samplePositions[0], 480000);
    // 480000 samples at 120 BPM is 480000 / 24000 = 20 beats.
    EXPECT_DOUBLE_EQ (rig.processor.beatPositions[0], 20.0);
    EXPECT_EQ (rig.processor.blockSamplePosition, 480000);
}

// A negative host time is counted one lower, so a pre-roll that runs
// through 0 is seen as one jump there, and the runners are placed once.
TEST (OrvaneProcessorTransport, APreRollThroughZeroIsOneJump)
{
    TransportRig rig;
    std::vector<bool> placed;
    // Seven blocks at -2048, -1536, -1024, -512, 0, 512 and 1024: the first is placed as the first
    // followed block, the one at 0 as the jump, and no others.
    for (std::int64_t time = -2048; time <= 1024; time += blockSize)
    {
        rig.placedNowhere();
        rig.head.play (120.0, time);
        rig.block();
        placed.push_back (rig.allPlaced());
        // A block places either every runner or none, never some of them.
        EXPECT_TRUE (rig.allPlaced() || rig.nonePlaced());
    }
    EXPECT_EQ (placed, (std::vector<bool> { true, false, false, false, true, false, false }));
}

TEST (OrvaneProcessorTransport, HostilePlayHeadsGiveFiniteBeatsAndTempos)
{
    struct Case
    {
        const char* name;
        double bpm;
        double ppq;
        std::int64_t time;
        std::int64_t timeStep;
        double loopStart;
        double loopEnd;
    };
    constexpr auto longest = std::numeric_limits<std::int64_t>::max();
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    // Each row feeds NaN, infinite, huge, tiny, backwards, extreme or inverted values into the
    // tempo, position, time or loop.
    const Case cases[] {
        { "NaN tempo", notANumber, 4.0, 0, blockSize, 0.0, 0.0 },
        { "infinite tempo", infinite, 4.0, 0, blockSize, 0.0, 0.0 },
        { "NaN position", 120.0, notANumber, 0, blockSize, 0.0, 0.0 },
        { "infinite position", 120.0, -infinite, 0, blockSize, 0.0, 0.0 },
        { "huge position", 120.0, 1.0e300, 0, blockSize, 0.0, 0.0 },
        { "huge tempo", 1.0e300, 1.0e300, 0, blockSize, 0.0, 0.0 },
        { "tiny tempo", 1.0e-300, -1.0e300, 0, blockSize, 0.0, 0.0 },
        { "time going backwards", 120.0, 4.0, 1000000, -3000, 0.0, 0.0 },
        { "time at the end of the range", 120.0, 4.0, longest - 10, blockSize, 0.0, 0.0 },
        { "time at the start of the range", 120.0, 4.0, lowest, blockSize, 0.0, 0.0 },
        { "loop end before start", 120.0, 4.0, 0, blockSize, 8.0, 2.0 },
        { "loop of NaN", 120.0, 4.0, 0, blockSize, notANumber, infinite },
        { "loop of nothing", 120.0, 0.0, 0, blockSize, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportRig rig;
        for (int b = 0; b < 8; ++b)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (c.bpm);
            info.setPpqPosition (c.ppq);
            if (b != 5)   // one block without a sample time
                info.setTimeInSamples (c.time + (c.time > 0 && c.timeStep > 0 ? 0 : b * c.timeStep));
            // Block 6 reports a stopped host and block 3 is a single sample, so the hostile values
            // also meet these paths.
            info.setIsPlaying (b != 6);
            info.setIsLooping (true);
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { c.loopStart, c.loopEnd });
            rig.head.info = info;
            rig.block (b == 3 ? 1 : blockSize);
        }
        for (std::size_t i = 0; i < rig.beats.size(); ++i)
            ASSERT_TRUE (std::isfinite (rig.beats[i])) << i;
        EXPECT_TRUE (std::isfinite (rig.processor.tempo));
        EXPECT_TRUE (std::isfinite (rig.processor.voiceTempo));
        EXPECT_TRUE (std::isfinite (rig.processor.editorTempo.load()));
        EXPECT_TRUE (std::isfinite (rig.processor.beatPosition));
    }
}

TEST (OrvaneProcessorTransport, BlocksLongerThanThePositionArraysAreFollowedButNotStored)
{
    TransportRig rig;
    rig.head.play (120.0, 0);
    const auto size = static_cast<int> (rig.processor.beatPositions.size());
    // A block one sample longer than the arrays is still counted: at 120 BPM the beat advances
    // (size + 1)/24000.
    rig.processor.followTransport (rig.midi, size + 1);
    EXPECT_TRUE (rig.processor.contextFlag);
    EXPECT_NEAR (rig.processor.beatPosition, (size + 1) / 24000.0, 1.0e-9);

    // An empty block clears contextFlag.
    rig.processor.followTransport (rig.midi, 0);
    EXPECT_FALSE (rig.processor.contextFlag);
}

TEST (OrvaneProcessorTransport, NothingAllocatesForAnySource)
{
    // Skips the test where allocations cannot be counted.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    struct Source
    {
        const char* name;
        bool host;
        bool ticks;
    };
    for (auto s : { Source { "own count", false, false }, Source { "host", true, false }, Source { "MIDI clock", false, true },
                    Source { "MIDI clock over a host", true, true } })
    {
        SCOPED_TRACE (s.name);
        TransportRig rig;
        // Room for the block's messages before counting starts.
        juce::MidiBuffer midi;
        // Reserved before the loop, so adding messages cannot grow the buffer.
        midi.ensureSize (4096);

        std::size_t allocations = 0;
        for (int b = 0; b < 1000; ++b)
        {
            midi.clear();
            if (s.ticks)
                for (int t = (b * blockSize) % 1000 == 0 ? 0 : 1000 - (b * blockSize) % 1000; t < blockSize; t += 1000)
                    midi.addEvent (juce::MidiMessage::midiClock(), t);
            if (s.host)
                rig.head.play (120.0, static_cast<std::int64_t> (b) * blockSize + (b == 500 ? 7777 : 0));

            // Counts only within followTransport; the messages were added before the counter
            // exists.
            testing_helpers::AllocationCounter counter;
            rig.processor.followTransport (midi, blockSize);
            allocations += counter.allocations() + counter.frees();
        }
        EXPECT_EQ (allocations, 0u);
        // The final source shows that ticks outrank a host and that a host outranks the own count.
        EXPECT_EQ (rig.processor.tempoSource.load(), s.ticks ? 2 : s.host ? 1 : 0);
    }
}
