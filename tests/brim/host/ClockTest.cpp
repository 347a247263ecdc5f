/*
 * Drives the host-following Clock through scripted host reports and checks the verdicts, anchors,
 * positions and loop wraps it gives back. Each test prepares a clock at a sample rate and hands it
 * one HostBuffer per block through buffer(). It then walks the block with samplesUntilWrap and
 * advance, as the play helper does, before sending the next report. The next report is judged
 * against where that walk left the clock. Positions are read back with positionAt on the clock's
 * own sample axis, which in exact mode sits origin samples ahead of host time 0. The last tests
 * feed random hostile reports and count heap allocations during block work.
 */
#include "brim/host/Clock.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using brim::hostfollowing::BufferReport;
using brim::hostfollowing::Clock;
using brim::hostfollowing::HostBuffer;

namespace
{
// 120 BPM at 48 kHz: 24000 samples a quarter note, the exact origin 960000
// samples before host time 0.
constexpr double rate = 48000.0;
constexpr double bpm = 120.0;
constexpr double samplesPerQuarter = 24000.0;
// 960000 is 40 quarter notes of 24000 samples, i.e. 20 s at 48 kHz; at 96 kHz the same 20 s gives
// the 2 × origin checked in PreparationForgetsTheHost.
constexpr std::int64_t origin = 960000;

// Builds a valid report with host time, playing at tempo from position, in 512-sample blocks by
// default; the loop fields keep the HostBuffer defaults unless looped() sets them.
HostBuffer hostAt (std::int64_t time, double position, double tempo = bpm, int numSamples = 512)
{
    HostBuffer hb;
    hb.valid = true;
    hb.hasTime = true;
    hb.time = time;
    hb.numSamples = numSamples;
    hb.tempo = tempo;
    hb.position = position;
    return hb;
}

// Tests expect a report without time to put the clock in plain mode: verdict 5 on each later
// report, with anchorSample 0.
HostBuffer withoutTime (HostBuffer hb)
{
    hb.hasTime = false;
    hb.time = 0;
    return hb;
}

HostBuffer looped (HostBuffer hb, double loopStart, double loopEnd)
{
    hb.looping = true;
    hb.loopStart = loopStart;
    hb.loopEnd = loopEnd;
    return hb;
}

// The host's position at a host sample time when it plays from 0 at 120 BPM.
double positionOfTime (std::int64_t time) { return (double) time / samplesPerQuarter; }

// Returns by value, so each test starts from a clock that has seen no host; prepare on an existing
// clock resets it too (see PreparationForgetsTheHost).
Clock preparedClock (double sampleRate = rate)
{
    Clock clock;
    clock.prepare (sampleRate);
    return clock;
}

// One block as the processor walks it: runs cut at the loop end, each
// advanced in order. Returns the number of wraps.
int play (Clock& clock, int n)
{
    int wraps = 0;
    for (int left = n; left > 0;)
    {
        // samplesUntilWrap caps the run at left and, while looping, ends it on the loop end, so
        // each advance either stops short of the end or lands on it and reports the wrap.
        const int k = clock.samplesUntilWrap (left);
        wraps += clock.advance (k) ? 1 : 0;
        left -= k;
    }
    return wraps;
}
}

//==============================================================================
TEST (HostFollowingClock, ExactModeAt120BpmAnd48kHz)
{
    // 0 qn at 24000 samples a quarter, plus the 40-quarter lead, is 960000.
    EXPECT_EQ (Clock::sinceOf (0.0, bpm, rate), origin);

    auto clock = preparedClock();
    const auto report = clock.buffer (hostAt (0, 0.0));

    EXPECT_EQ (report.verdict, 1);
    EXPECT_TRUE (report.anchored);
    EXPECT_TRUE (report.exact);
    EXPECT_TRUE (report.timeMatches);
    // -40 qn is the position at clock sample 0: origin / 24000 quarter notes before host position
    // 0.
    EXPECT_EQ (report.anchorPosition, -40.0);
    EXPECT_EQ (report.anchorSample, origin);
    EXPECT_EQ (clock.getOriginOffset(), origin);

    EXPECT_EQ (clock.positionAt (origin), 0.0);
    EXPECT_EQ (clock.positionAt (origin + 48000), 2.0);
    EXPECT_EQ (clock.positionAt (0), -40.0);
    // 512 / 24000 qn times ticksPerQuarterNote gives 327.68, matching the 15360 ticks a quarter
    // used by the tick cases below.
    EXPECT_NEAR (clock.positionAt (origin + 512) * Clock::ticksPerQuarterNote, 327.68, 1e-9);
}

TEST (HostFollowingClock, VerdictsOfTheReportAfterTheFirst)
{
    // After one block the clock expects 512 / 24000 qn; in ticks that is 327.68, which the case
    // names round to 328.
    const double inStep = positionOfTime (512); // 327.68 ticks: the host says 328

    struct Case
    {
        const char* what;
        HostBuffer second;
        int verdict;
        bool tempoChangedInJump;
    };

    // These cases fix the verdicts: 2 keeps the anchor (ticks 327 and 328 both count, 329 gives
    // 5), 3 follows a time or position jump, 4 a tempo change whose position still lands in the
    // window, and tempoChangedInJump is set only when a tempo change came with a position jump.
    const Case cases[] = {
        { "continuing",                            hostAt (512, inStep),                    2, false },
        { "one tick before the expected tick",     hostAt (512, 327.0 / 15360.0),           2, false },
        { "on the expected tick",                  hostAt (512, 328.0 / 15360.0),           2, false },
        { "one tick after the expected tick",      hostAt (512, 329.0 / 15360.0),           5, false },
        { "a wrong host time, position in step",   hostAt (1000, inStep),                   3, false },
        { "the expected time, position far off",   hostAt (512, 1.0),                       3, false },
        { "a tempo change inside the window",      hostAt (512, inStep, 121.0),             4, false },
        { "a tempo change outside the window",     hostAt (512, 1.0, 121.0),                3, true },
        { "a tempo change with a time jump",       hostAt (5000, inStep, 121.0),            4, false },
        { "no host time, position in step",        withoutTime (hostAt (512, inStep)),      5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto clock = preparedClock();
        ASSERT_EQ (clock.buffer (hostAt (0, 0.0)).verdict, 1);
        // Walks the first 512 samples so the second report is judged against host time 512.
        play (clock, 512);

        const auto report = clock.buffer (c.second);
        EXPECT_EQ (report.verdict, c.verdict);
        EXPECT_EQ (report.tempoChangedInJump, c.tempoChangedInJump);
        // Every verdict but 2 re-anchors; verdict 2 keeps the old anchor, moved on to origin +
        // 512.
        EXPECT_EQ (report.anchored, c.verdict != 2);
        // Only verdict 0 leaves tickDifference NaN (see UnusableReportsGiveVerdictZero).
        EXPECT_FALSE (std::isnan (report.tickDifference));

        if (c.verdict == 2)
        {
            EXPECT_EQ (report.anchorSample, origin + 512);
            EXPECT_TRUE (report.exact);
        }
    }
}

TEST (HostFollowingClock, ContinuousHostKeepsTheAnchorBlockAfterBlock)
{
    auto clock = preparedClock();
    clock.buffer (hostAt (0, 0.0));

    // 200 blocks cover 102400 samples; the exact-mode clock must keep verdict 2 throughout, so its
    // sample arithmetic may not drift from the host's positions.
    for (int block = 1; block <= 200; ++block)
    {
        play (clock, 512);
        const std::int64_t time = 512 * block;
        const auto report = clock.buffer (hostAt (time, positionOfTime (time)));
        ASSERT_EQ (report.verdict, 2) << "block " << block;
        EXPECT_EQ (report.anchorSample, origin + time);
        // The anchor position has to equal the host's double exactly, not nearly.
        EXPECT_EQ (clock.positionAt (report.anchorSample), positionOfTime (time));
    }
}

TEST (HostFollowingClock, WithoutHostTimeEveryBlockReanchorsInPlainMode)
{
    auto clock = preparedClock();
    // Without host time the first report still anchors (verdict 1), at the host's position rather
    // than at an origin.
    EXPECT_EQ (clock.buffer (withoutTime (hostAt (0, 1.0))).verdict, 1);

    for (int block = 1; block <= 20; ++block)
    {
        play (clock, 512);
        const double position = 1.0 + positionOfTime (512 * block);
        const auto report = clock.buffer (withoutTime (hostAt (0, position)));
        EXPECT_EQ (report.verdict, 5);
        EXPECT_TRUE (report.anchored);
        EXPECT_FALSE (report.exact);
        EXPECT_FALSE (report.timeMatches);
        EXPECT_EQ (report.anchorPosition, position);
        // Across these 20 blocks the anchor sample stays 0 and the anchor position carries the
        // progress.
        EXPECT_EQ (report.anchorSample, 0);
    }
}

// A negative host time is used one lower: through a pre-roll the clock runs a
// sample behind the host, and where the host crosses time 0 the clock sees a
// jump (and re-anchors, sample-exact again).
TEST (HostFollowingClock, PreRollTakesNegativeHostTimesOneLower)
{
    auto clock = preparedClock();
    const auto first = clock.buffer (hostAt (-48000, -2.0));
    EXPECT_EQ (first.verdict, 1);
    EXPECT_TRUE (first.exact);
    // Host time -48000 is anchored one sample lower, at origin - 48001 = 911999, and the expected
    // host time follows at -48001.
    EXPECT_EQ (first.anchorSample, origin - 48000 - 1);
    EXPECT_EQ (clock.getExpectedHostTime(), -48001);
    EXPECT_EQ (clock.positionAt (first.anchorSample), -48001.0 / samplesPerQuarter);

    play (clock, 512);
    // -48001 + 512 = -47489 is expected; the host's -47488, read one lower, matches it, so verdict
    // 2.
    EXPECT_EQ (clock.buffer (hostAt (-47488, positionOfTime (-47488))).verdict, 2);

    auto crossing = preparedClock();
    ASSERT_EQ (crossing.buffer (hostAt (-256, positionOfTime (-256))).verdict, 1);
    EXPECT_TRUE (crossing.isExact());
    play (crossing, 512);
    // -256 is read as -257; 512 samples later the clock expects 255, one short of the host's 256.
    EXPECT_EQ (crossing.getExpectedHostTime(), 255);

    const auto atZero = crossing.buffer (hostAt (256, positionOfTime (256)));
    // That one-sample mismatch at the crossing counts as a jump (verdict 3), and the new anchor at
    // host time 256 lands on origin + 256, exact again.
    EXPECT_EQ (atZero.verdict, 3);
    EXPECT_FALSE (atZero.tempoChangedInJump);
    EXPECT_TRUE (atZero.exact);
    EXPECT_EQ (atZero.anchorSample, origin + 256);
}

//==============================================================================
TEST (HostFollowingClock, ExactLoopFromFourToEightQuarterNotes)
{
    // 100 samples before the loop end.
    const std::int64_t time = 1152000 - origin - 100;
    // time is 191900: the 8 qn loop end sits at 960000 + 8 × 24000 = 1152000, so the clock starts
    // 100 samples short of it.
    auto clock = preparedClock();
    const auto report = clock.buffer (looped (hostAt (time, positionOfTime (time)), 4.0, 8.0));

    ASSERT_TRUE (report.exact);
    EXPECT_TRUE (clock.isLooping());
    // 4 qn is 960000 + 96000 = 1056000, so the loop is 96000 samples long.
    EXPECT_EQ (clock.getLoopStartSample(), 1056000);
    EXPECT_EQ (clock.getLoopEndSample(), 1152000);

    const auto start = clock.getSample();
    // Only 100 of the block's 512 samples reach the loop end; the sample at 100 already reads 8.0
    // and is where the wrap lands.
    EXPECT_EQ (clock.samplesUntilWrap (512), 100);
    EXPECT_LT (clock.positionAt (start + 99), 8.0);
    EXPECT_EQ (clock.positionAt (start + 100), 8.0);

    EXPECT_TRUE (clock.advance (100));
    EXPECT_EQ (clock.getSample(), 1056000);
    EXPECT_EQ (start + 100 - clock.getSample(), 96000);
    EXPECT_EQ (clock.positionAt (clock.getSample()), 4.0);
    // After the wrap the clock expects host time 96000, the time of 4 qn, not the 192000 a
    // straight run would give.
    EXPECT_EQ (clock.getExpectedHostTime(), 96000);

    // The remaining 412 samples stay inside the loop, so they run in one piece without wrapping.
    EXPECT_EQ (clock.samplesUntilWrap (412), 412);
    EXPECT_FALSE (clock.advance (412));

    const auto next = clock.buffer (looped (hostAt (96412, 4.0 + positionOfTime (412)), 4.0, 8.0));
    EXPECT_EQ (next.verdict, 2);
    // Here the wrap fell inside the block, not at its end, so the next report does not flag it.
    EXPECT_FALSE (next.wrapped) << "the block did not end on the loop end";
}

TEST (HostFollowingClock, BlockEndingOnTheLoopEndReportsTheWrapNextBlock)
{
    const std::int64_t time = 1152000 - origin - 100;
    auto clock = preparedClock();
    // A 100-sample block ends exactly on the loop end, so play wraps once, at its last run.
    clock.buffer (looped (hostAt (time, positionOfTime (time), bpm, 100), 4.0, 8.0));
    EXPECT_EQ (play (clock, 100), 1);

    const auto report = clock.buffer (looped (hostAt (96000, 4.0), 4.0, 8.0));
    EXPECT_EQ (report.verdict, 2);
    // The wrap shows on the next report, which starts at the loop start (anchor 1056000);
    // wrapAtEdge stays false, unlike the plain-mode test below where the clock had not wrapped
    // itself.
    EXPECT_TRUE (report.wrapped);
    EXPECT_FALSE (report.wrapAtEdge);
    EXPECT_EQ (report.anchorSample, 1056000);
}

TEST (HostFollowingClock, UnadvancedSamplesAreAdvancedByTheNextReport)
{
    const std::int64_t time = 1152000 - origin - 100;
    auto clock = preparedClock();
    clock.buffer (looped (hostAt (time, positionOfTime (time)), 4.0, 8.0));
    // buffer leaves the block's 512 samples pending until advance consumes them.
    EXPECT_EQ (clock.getPending(), 512);

    // Nothing advanced: the report walks the block itself, wrap included.
    const auto report = clock.buffer (looped (hostAt (96412, 4.0 + positionOfTime (412)), 4.0, 8.0));
    EXPECT_EQ (report.verdict, 2);
    // 100 samples to the loop end plus 412 after the wrap put the anchor at 1056000 + 412.
    EXPECT_EQ (report.anchorSample, 1056000 + 412);
}

TEST (HostFollowingClock, PlainLoopWrapsAndCarriesItsOffsetExactly)
{
    // The host's time disagrees with its position: plain mode.
    auto clock = preparedClock();
    // Host time 0 would mean position 0, not 7.99, so time and position disagree and the clock
    // anchors in plain mode.
    const auto first = clock.buffer (looped (hostAt (0, 7.99), 4.0, 8.0));
    ASSERT_FALSE (first.exact);
    EXPECT_FALSE (first.timeMatches);
    EXPECT_TRUE (clock.isLooping());

    // The run ends on the first sample whose position reaches the loop end.
    const int k = clock.samplesUntilWrap (512);
    int firstReaching = 0;
    for (int j = 1; j <= 512 && firstReaching == 0; ++j)
        if (clock.positionAt (j) >= 8.0)
            firstReaching = j;
    EXPECT_EQ (k, firstReaching);
    // From 7.99 the loop end is 0.01 qn away: 0.01 × 24000 = 240 samples.
    EXPECT_EQ (k, 240);

    EXPECT_TRUE (clock.advance (k));
    // Plain mode is held to 1e-12 here, where exact mode met 4.0 exactly.
    EXPECT_NEAR (clock.positionAt (clock.getSample()), 4.0, 1e-12);
    EXPECT_FALSE (clock.advance (512 - k));

    // A host that follows in step keeps the clock block after block, through
    // many more wraps; the offset stays an exact multiple of the loop length.
    int wraps = 1;
    for (int block = 1; block <= 2000; ++block)
    {
        const std::int64_t time = 512 * block;
        // The host's position is taken from the clock itself, so every report is in step and only
        // the loop offset grows.
        const auto report = clock.buffer (looped (hostAt (time, clock.positionAt (clock.getSample())), 4.0, 8.0));
        ASSERT_EQ (report.verdict, 2) << "block " << block;
        // loopOffset counts the loop length, 4 qn, once for each wrap so far.
        EXPECT_EQ (report.loopOffset, 4.0 * wraps);
        EXPECT_FALSE (report.exact);
        wraps += play (clock, 512);
    }

    // 2000 × 512 = 1024000 samples at 96000 per loop is about ten more wraps.
    EXPECT_GE (wraps, 10);
    const double position = clock.positionAt (clock.getSample());
    EXPECT_GE (position, 4.0);
    EXPECT_LT (position, 8.0);
    // The exact 7.99 + s / 24000 - 4 × wraps, against the same sum in doubles.
    EXPECT_NEAR (position, 7.99 + clock.getSample() / samplesPerQuarter - 4.0 * wraps, 1e-9);
}

TEST (HostFollowingClock, PlainModeRecognisesAWrapAtTheBlockEdge)
{
    // The block ends half a tick short of the loop end; the host reports the
    // loop start for the next block.
    const double start = 8.0 - positionOfTime (512) - 0.5 / Clock::ticksPerQuarterNote;
    // start puts the block's end half a tick short of 8 qn, so play does not wrap and the host's
    // next report of 4 qn is a wrap at the block edge.
    auto clock = preparedClock();
    clock.buffer (looped (withoutTime (hostAt (0, start)), 4.0, 8.0));
    EXPECT_EQ (play (clock, 512), 0);

    const auto report = clock.buffer (looped (withoutTime (hostAt (0, 4.0)), 4.0, 8.0));
    EXPECT_TRUE (report.wrapped);
    EXPECT_TRUE (report.wrapAtEdge);
    // Without host time the report still re-anchors in plain mode (verdict 5), at the host's 4.0.
    EXPECT_EQ (report.verdict, 5);
    EXPECT_EQ (report.anchorPosition, 4.0);
}

TEST (HostFollowingClock, LoopShorterThanOneSampleIsNotLooped)
{
    for (const bool withTime : { true, false })
    {
        SCOPED_TRACE (withTime ? "exact" : "plain");
        // 0.00001 qn × 24000 = 0.24 samples, under one sample, so looping is refused and the whole
        // block runs unbroken.
        auto hb = looped (hostAt (0, 0.0), 4.0, 4.00001); // 0.24 samples long
        auto clock = preparedClock();
        clock.buffer (withTime ? hb : withoutTime (hb));
        EXPECT_EQ (clock.isExact(), withTime);
        EXPECT_FALSE (clock.isLooping());
        EXPECT_EQ (clock.samplesUntilWrap (512), 512);
    }
}

//==============================================================================
TEST (HostFollowingClock, UnusableReportsGiveVerdictZero)
{
    // Each variant breaks one thing: validity, a tempo that is not positive and finite, or a block
    // length under 1.
    const auto base = hostAt (0, 0.0);
    auto notValid = base;        notValid.valid = false;
    auto noTempo = base;         noTempo.tempo = 0.0;
    auto negativeTempo = base;   negativeTempo.tempo = -120.0;
    auto nanTempo = base;        nanTempo.tempo = std::nan ("");
    auto infiniteTempo = base;   infiniteTempo.tempo = INFINITY;
    auto emptyBlock = base;      emptyBlock.numSamples = 0;
    auto negativeBlock = base;   negativeBlock.numSamples = -3;

    for (const auto& hb : { notValid, noTempo, negativeTempo, nanTempo, infiniteTempo, emptyBlock, negativeBlock })
    {
        auto clock = preparedClock();
        clock.buffer (base);
        play (clock, 512);

        // One bad report stops the clock: no anchor, nothing pending, tickDifference NaN, and
        // advance no longer moves it.
        const auto report = clock.buffer (hb);
        EXPECT_EQ (report.verdict, 0);
        EXPECT_FALSE (report.anchored);
        EXPECT_TRUE (std::isnan (report.tickDifference));
        EXPECT_FALSE (clock.isValid());
        EXPECT_EQ (clock.getPending(), 0);
        EXPECT_FALSE (clock.advance (10)) << "a stopped clock does not move";

        // The next usable report starts over with verdict 1, as on a fresh clock.
        EXPECT_EQ (clock.buffer (hostAt (512, 0.0)).verdict, 1);
    }
}

// Exact mode needs a tempo in the exact range and a sample rate that gives an
// exact ratio (a whole number up to 10 MHz). At any other rate the clock stays
// in plain mode, even though the host's time and position agree.
TEST (HostFollowingClock, ExactModeNeedsAnExactTempoAndSampleRate)
{
    // Exact mode runs at the tempo as a whole number of 1/10000 BPM: 0.00005
    // BPM is taken as 0.0001.
    struct Case { double sampleRate, tempo; bool timeMatches, exact; double exactTempo; };
    // 0.00004 BPM and 1e9 BPM fall outside the exact range and also clear timeMatches; 44100.5 Hz
    // and 20 MHz keep timeMatches but not exact mode.
    const Case cases[] = {
        { 48000.0,    120.0,           true,  true,  120.0 },
        { 44100.0,    120.0,           true,  true,  120.0 },
        { 10000000.0, 120.0,           true,  true,  120.0 },
        { 48000.0,    0.00005,         true,  true,  0.0001 },
        { 48000.0,    0.00004,         false, false, 0.00004 },
        { 48000.0,    1000000000.0,    false, false, 1000000000.0 },
        { 44100.5,    120.0,           true,  false, 120.0 },
        { 20000000.0, 120.0,           true,  false, 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.tempo) + " BPM");
        auto clock = preparedClock (c.sampleRate);
        const auto report = clock.buffer (hostAt (0, 0.0, c.tempo));
        EXPECT_EQ (report.verdict, 1);
        EXPECT_EQ (report.timeMatches, c.timeMatches);
        EXPECT_EQ (report.exact, c.exact);

        // One second on, at the whole part of the sample rate, the position
        // has moved tempo / 60 quarter notes.
        const auto second = (std::int64_t) c.sampleRate;
        // Over one second of whole samples 120 BPM moves 2 qn; 0.00005 BPM moves as 0.0001 does,
        // since exact mode rounds the tempo to whole 1/10000 BPM.
        const double moved = clock.positionAt (report.anchorSample + second) - clock.positionAt (report.anchorSample);
        EXPECT_DOUBLE_EQ (moved, c.exactTempo / 60.0);
    }
}

TEST (HostFollowingClock, DisagreementKeepsPlainModeUntilTheTransportStops)
{
    auto clock = preparedClock();

    auto report = clock.buffer (hostAt (0, 0.0));
    EXPECT_TRUE (report.exact);
    EXPECT_FALSE (report.timeMatchChanged);

    play (clock, 512);
    // Host time 100000 would be about 4.17 qn, not 0.0.
    report = clock.buffer (hostAt (100000, 0.0)); // time and position disagree
    EXPECT_EQ (report.verdict, 3);
    EXPECT_FALSE (report.timeMatches);
    EXPECT_TRUE (report.timeMatchChanged);
    EXPECT_FALSE (report.exact);

    play (clock, 512);
    report = clock.buffer (hostAt (200000, positionOfTime (200000))); // agree again
    EXPECT_EQ (report.verdict, 3);
    EXPECT_TRUE (report.timeMatches);
    EXPECT_TRUE (report.timeMatchChanged);
    // Agreement alone does not bring exact mode back while the transport keeps running.
    EXPECT_FALSE (report.exact) << "a disagreement was seen while the transport ran";
    EXPECT_EQ (report.anchorPosition, positionOfTime (200000));

    // A default HostBuffer gives verdict 0, which counts as a stop and clears the remembered
    // disagreement.
    EXPECT_EQ (clock.buffer (HostBuffer {}).verdict, 0);

    report = clock.buffer (hostAt (300000, positionOfTime (300000)));
    EXPECT_EQ (report.verdict, 1);
    EXPECT_TRUE (report.exact);
    // timeMatchChanged is false on the first report after a stop, as on a fresh clock.
    EXPECT_FALSE (report.timeMatchChanged);
}

TEST (HostFollowingClock, PreparationForgetsTheHost)
{
    auto clock = preparedClock();
    clock.buffer (hostAt (0, 0.0));
    play (clock, 100);

    clock.prepare (96000.0);
    EXPECT_FALSE (clock.isValid());
    EXPECT_EQ (clock.getPending(), 0);
    EXPECT_EQ (clock.getSampleRate(), 96000.0);

    const auto report = clock.buffer (hostAt (0, 0.0));
    EXPECT_EQ (report.verdict, 1);
    EXPECT_FALSE (report.timeMatchChanged);
    // At 96 kHz the same 20-second lead is 1920000 samples.
    EXPECT_EQ (report.anchorSample, 2 * origin);

    for (const double nonsense : { 0.0, -48000.0, std::nan (""), (double) INFINITY })
    {
        clock.prepare (nonsense);
        // A rate that is not positive and finite falls back to 44100 Hz.
        EXPECT_EQ (clock.getSampleRate(), 44100.0) << nonsense;
    }
}

//==============================================================================
TEST (HostFollowingClock, PositionsFarFromTheOriginAreRoundedOnce)
{
    // Exact mode: (s - 960000) / 24000 - the quotient of two exact doubles,
    // which IEEE division rounds once.
    auto clock = preparedClock();
    clock.buffer (hostAt (0, 0.0));
    // Far from the origin the position must be the single IEEE rounding of far / 24000, e.g. 10^10
    // / 24000 = 1250000 / 3.
    for (const std::int64_t far : { std::int64_t (10000000000), std::int64_t (10000000001), std::int64_t (987654321987) })
        EXPECT_EQ (clock.positionAt (origin + far), (double) far / samplesPerQuarter) << far;
    EXPECT_EQ (clock.positionAt (origin + 10000000000), 1250000.0 / 3.0);

    // Plain mode: 0.5 + s / 24000 = (12000 + s) / 24000.
    auto plain = preparedClock();
    // 0.5 qn at sample 0, so position s is (12000 + s) / 24000, again one rounding.
    plain.buffer (withoutTime (hostAt (0, 0.5)));
    ASSERT_FALSE (plain.isExact());
    for (const std::int64_t far : { std::int64_t (10000000000), std::int64_t (123456789012) })
        EXPECT_EQ (plain.positionAt (far), (double) (far + 12000) / samplesPerQuarter) << far;
}

TEST (HostFollowingClock, SinceOfIsExact)
{
    struct Case { double position, tempo, sampleRate; std::int64_t expected; };
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // -41 qn gives 960000 - 41 × 24000 = -24000; a tiny negative position falls to the previous
    // sample, a tiny positive one stays; 44100.7 Hz uses 44100, so 40.5 × 22050 = 893025; zero
    // tempo or rate gives 0, huge results saturate, and NaN counts as 0 qn.
    const Case cases[] = {
        { 0.0,     120.0, 48000.0, 960000 },
        { 4.0,     120.0, 48000.0, 1056000 },
        { 8.0,     120.0, 48000.0, 1152000 },
        { -41.0,   120.0, 48000.0, -24000 },
        { -1e-300, 120.0, 48000.0, 959999 },   // a hair before a sample boundary
        { 1e-300,  120.0, 48000.0, 960000 },
        { 0.5,     120.0, 44100.7, 893025 },   // the whole part of the rate
        { 0.0,     0.0,   48000.0, 0 },
        { 0.0,     120.0, 0.0,     0 },
        { 1e300,   120.0, 48000.0, most },
        { -1e300,  120.0, 48000.0, least },
        { std::nan (""), 120.0, 48000.0, 960000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Clock::sinceOf (c.position, c.tempo, c.sampleRate), c.expected) << c.position << " qn";
}

//==============================================================================
TEST (HostFollowingClock, HostileReportsNeverBreakTheTimeline)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // These include values no host should send; the loop below must still get a verdict and finite
    // positions from every combination.
    const double positions[] = { 0.0, 1.0, -3.5, 1e300, -1e300, nan, (double) INFINITY, 1e-300, 7.99 };
    const double tempos[] = { 120.0, 1e300, 1e-300, 0.00005, 999999999.0, 87.3 };
    const std::int64_t times[] = { 0, 512, -1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min() };

    std::mt19937 rng (3);
    auto pick = [&rng] (const auto& list) { return list[rng() % std::size (list)]; };

    auto clock = preparedClock();
    for (int block = 0; block < 3000; ++block)
    {
        auto hb = hostAt (pick (times), pick (positions), pick (tempos), 1 + (int) (rng() % 1024));
        hb.hasTime = rng() % 4 != 0;
        hb.looping = rng() % 2 == 0;
        hb.loopStart = pick (positions);
        hb.loopEnd = pick (positions);

        const auto report = clock.buffer (hb);
        // Every report here is valid, has a positive tempo and at least one sample, so none meets
        // the conditions for verdict 0 seen earlier.
        ASSERT_NE (report.verdict, 0);
        ASSERT_TRUE (std::isfinite (report.anchorPosition));

        for (int left = hb.numSamples; left > 0;)
        {
            ASSERT_TRUE (std::isfinite (clock.positionAt (clock.getSample())));
            const int k = clock.samplesUntilWrap (left);
            // Each run must advance at least one sample and stay within the block, or the walk
            // would stall or overrun.
            ASSERT_GE (k, 1);
            ASSERT_LE (k, left);
            clock.advance (k);
            left -= k;
        }
    }
}

TEST (HostFollowingClock, BlockWorkAllocatesNothing)
{
    // Skips when allocations cannot be counted in this build.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    // Exact and plain mode, each with a loop the blocks run through.
    auto exactClock = preparedClock();
    auto plainClock = preparedClock();
    exactClock.buffer (looped (hostAt (0, 0.0), 1.0, 2.0));
    // Host time 7 disagrees with 0.3 qn (7200 samples), which puts this clock in plain mode.
    plainClock.buffer (looped (hostAt (7, 0.3), 1.0, 2.0));
    ASSERT_TRUE (exactClock.isExact());
    ASSERT_FALSE (plainClock.isExact());
    play (exactClock, 512);
    play (plainClock, 512);

    double sum = 0.0;
    int wraps = 0, kept = 0;

    // Only what follows is counted: reports and block walks, not the setup above.
    testing_helpers::AllocationCounter counter;

    for (int block = 0; block < 500; ++block)
    {
        for (auto* clock : { &exactClock, &plainClock })
        {
            // Each report is built from what the clock itself expects, so every one should be in
            // step.
            const auto report = clock->buffer (looped (hostAt (clock->getExpectedHostTime(),
                                                               clock->positionAt (clock->getSample())),
                                                       1.0, 2.0));
            kept += report.verdict == 2 ? 1 : 0;

            for (int left = 512; left > 0;)
            {
                const int k = clock->samplesUntilWrap (left);
                for (int j = 0; j < k; ++j)
                    sum += clock->positionAt (clock->getSample() + j);
                wraps += clock->advance (k) ? 1 : 0;
                left -= k;
            }
        }
    }

    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    // 500 blocks × 2 clocks: every report must keep its anchor.
    EXPECT_EQ (kept, 1000);
    // Each clock runs 256000 samples through a 24000-sample (1 qn) loop, about ten wraps apiece.
    EXPECT_GE (wraps, 16);
    // The summed positions keep positionAt inside the counted work and must stay finite.
    EXPECT_TRUE (std::isfinite (sum));
}
