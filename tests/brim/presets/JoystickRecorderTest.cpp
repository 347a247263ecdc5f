/*
 * Exercises the joystick recorder that the processor calls once per sub-block. REC arms it, a move
 * away from the reference position starts a take, and the take is then kept or thrown away. A kept
 * take loops free-running, against a host sample position, or in step with host beat positions. A
 * shared Driver fills its output buffers with -9 before each call, and treeWith writes points as
 * little-endian float bytes into a JOYSTICK_MOTION tree. Later tests cover looking up a position
 * by time, restoring and clamping saved trees, the behaviour while another thread holds the lock,
 * and that the audio step never allocates.
 */
#include "brim/presets/JoystickRecorder.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using brim::JoystickRecorder;
using Point = JoystickRecorder::Point;

namespace
{
// At this rate points are spaced 240 samples apart, which is 200 points per second.
constexpr double fs = 48000.0;

// Drives a recorder the way the processor does: one call per sub-block, with
// the joystick parameters read once per call.
struct Driver
{
    // Held by reference, so every run drives the same recorder that the test inspects.
    JoystickRecorder& recorder;
    double sampleRate = fs;
    // Passed on each call. A kept take stores it as its bpm after clamping, and synced playback
    // advances at this tempo when no beat positions are given.
    double tempo = 120.0;
    std::vector<float> outX {}, outY {};

    explicit Driver (JoystickRecorder& r) : recorder (r) {}

    void run (int n, float x, float y, const double* beatPositions = nullptr, juce::int64 hostPosition = -1)
    {
        // -9 lies outside the clamped joystick range of -1 to 1, so any sample the recorder leaves
        // unwritten fails the comparisons.
        outX.assign (static_cast<std::size_t> (n), -9.0f);
        outY.assign (static_cast<std::size_t> (n), -9.0f);
        // A null beatPositions and a host position of -1 mean the host supplied neither; the free
        // and synced playback tests rely on this.
        recorder.process (sampleRate, n, x, y, tempo, beatPositions, hostPosition, outX.data(), outY.data());
    }

    // REC on and a first sub-block to take the reference position at (0, 0),
    // then a move to (x, y) that starts the recording: `samples` samples in
    // sub-blocks of `block`, then REC off.
    void record (juce::int64 samples, int block, float x = 0.5f, float y = -0.5f)
    {
        recorder.armed = true;
        run (block, 0.0f, 0.0f);
        // The last sub-block is cut to whatever remains, so 96000 samples in blocks of 480 run
        // exactly 200 moved blocks.
        for (juce::int64 done = 0; done < samples; done += block)
            run (static_cast<int> (std::min<juce::int64> (block, samples - done)), x, y);
        // With REC cleared, the closing call ends the take and, if the take is long enough, keeps
        // it and starts playing it.
        recorder.armed = false;
        run (block, x, y);
    }
};

std::vector<Point> recordedPoints (const JoystickRecorder& r)
{
    // Only the first count entries form the recording; points always has room for the maximum.
    return { r.points.begin(), r.points.begin() + r.count.load() };
}

// A "JOYSTICK_MOTION" tree holding the given points as their stored bytes.
juce::ValueTree treeWith (const std::vector<Point>& pts)
{
    juce::MemoryBlock data;
    for (auto& p : pts)
        for (float v : { p.time, p.x, p.y })
        {
            juce::uint32 bits;
            std::memcpy (&bits, &v, 4);
            // The stored bytes are little-endian, so on a big-endian machine the bits are swapped
            // before they are appended.
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            data.append (&bits, 4);
        }

    juce::ValueTree tree (JoystickRecorder::treeType);
    // These defaults describe a 2 s take of 4 beats at 120 BPM, free-running and playing.
    // loadPlaying and the restore cases overwrite single properties.
    tree.setProperty ("length", 2.0, nullptr);
    tree.setProperty ("beats", 4.0, nullptr);
    tree.setProperty ("bpm", 120.0, nullptr);
    tree.setProperty ("synced", false, nullptr);
    tree.setProperty ("playing", true, nullptr);
    tree.setProperty ("data", data.toBase64Encoding(), nullptr);
    return tree;
}

// x follows time: x = t / 4, y = -x, over 0 to 4 s.
std::vector<Point> ramp() { return { { 0.0f, 0.0f, 0.0f }, { 2.0f, 0.5f, -0.5f }, { 4.0f, 1.0f, -1.0f } }; }

// A recorder holding `pts`, playing from the next sub-block on.
void loadPlaying (JoystickRecorder& r, const std::vector<Point>& pts, double length, double beats, double bpm, bool synced)
{
    auto tree = treeWith (pts);
    tree.setProperty ("length", length, nullptr);
    tree.setProperty ("beats", beats, nullptr);
    tree.setProperty ("bpm", bpm, nullptr);
    tree.setProperty ("synced", synced, nullptr);
    r.fromValueTree (tree);
}
}

//==============================================================================
TEST (JoystickRecorderTest, SpacingAndLimitFollowTheSampleRate)
{
    // Spacing is the rate divided by 200, rounded away from zero, with a minimum of one sample.
    // The limit is the smaller of 11999 spacings and 60 s of samples. At 100 Hz: 1 x 11999 = 11999
    // is more than 6000, so 6000 wins.
    struct Case { double rate; juce::int64 spacing, limit; };
    const Case cases[] = {
        { 48000.0, 240, 2879760 },   // 240 x 11999: 59.995 s
        { 44100.0, 221, 2646000 },   // 220.5 rounds away from zero; 60 s is the shorter
        { 96000.0, 480, 5759520 },
        { 100.0, 1, 6000 },          // 0.5 rounds up to one sample
        { 0.0, 1, 60 },              // below 1 Hz counts as 1 Hz
        { std::nan (""), 1, 60 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (JoystickRecorder::pointSpacing (c.rate), c.spacing);
        EXPECT_EQ (JoystickRecorder::sampleLimit (c.rate), c.limit);
    }
}

TEST (JoystickRecorderTest, StartsEmptyWithRoomForEveryPoint)
{
    JoystickRecorder r;
    // A fresh recorder has its 12000-point store ready but empty, with no pending command (-1),
    // length 0, and one beat at 120 BPM. It saves as an invalid tree, meaning there is nothing to
    // store.
    EXPECT_EQ (r.points.size(), 12000u);
    EXPECT_EQ (r.count.load(), 0);
    EXPECT_EQ (r.playCommand.load(), -1);
    EXPECT_EQ (r.length.load(), 0.0);
    EXPECT_EQ (r.beats.load(), 1.0);
    EXPECT_EQ (r.bpm.load(), 120.0);
    EXPECT_FALSE (r.toValueTree().isValid());
}

TEST (JoystickRecorderTest, TwoSecondGestureKeepsFourHundredPointsAndPlays)
{
    JoystickRecorder r;
    Driver d { r };
    // 96000 samples at 48 kHz is 2 s. One point every 240 samples gives 400 points, and 2 s at 120
    // BPM is 4 beats.
    d.record (96000, 480);

    EXPECT_FALSE (r.recording.load());
    EXPECT_FALSE (r.armed.load());
    EXPECT_TRUE (r.playing.load());
    // generation rises with each kept take and with each restore, whether the restore keeps or
    // clears, but not with a discarded take.
    EXPECT_EQ (r.generation.load(), 1);
    ASSERT_EQ (r.count.load(), 400);
    EXPECT_EQ (r.length.load(), 2.0);
    EXPECT_EQ (r.beats.load(), 4.0);
    EXPECT_EQ (r.bpm.load(), 120.0);

    const auto pts = recordedPoints (r);
    // The first point already holds the moved x at time 0, because the take starts on the move
    // rather than at the reference.
    EXPECT_EQ (pts[0].time, 0.0f);
    EXPECT_EQ (pts[0].x, 0.5f);
    for (int i = 1; i < 400; ++i)
        ASSERT_FLOAT_EQ (pts[static_cast<std::size_t> (i)].time, static_cast<float> (i * 240 / fs)) << i;
    // The last point lies at 399 x 240 / 48000 = 1.995 s. The 2 s length comes from the samples
    // recorded, not from the last point.
    EXPECT_FLOAT_EQ (pts.back().time, 1.995f);
}

TEST (JoystickRecorderTest, KeptRecordingTakesTempoAndWholeBeats)
{
    struct Case { juce::int64 samples; double tempo; double bpm, beats; };
    // beats is seconds x tempo / 60, rounded away from zero, with a minimum of one. For 1 s at
    // 1000 BPM, the tempo clamps to 400 and 400 / 60 = 6.67 rounds to 7.
    const Case cases[] = {
        { 96000, 120.0, 120.0, 4.0 },
        { 48000, 20.0, 20.0, 1.0 },    // 0.333 beats rounds to 0: at least one
        { 72000, 100.0, 100.0, 3.0 },  // 2.5 beats round away from zero
        { 48000, 1000.0, 400.0, 7.0 }, // tempo clamped before the beats are counted
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.tempo);
        JoystickRecorder r;
        Driver d { r };
        d.tempo = c.tempo;
        // Blocks of 480 samples make 1 s, 1.5 s and 2 s whole numbers of blocks.
        d.record (c.samples, 480);
        EXPECT_EQ (r.bpm.load(), c.bpm);
        EXPECT_EQ (r.beats.load(), c.beats);
    }
}

// A take too short to keep (0.01 s) is thrown away and the take before it
// stays whole: it plays again and it is what is saved.
TEST (JoystickRecorderTest, ADiscardedTakeKeepsThePreviousOne)
{
    JoystickRecorder r;
    Driver d { r };
    d.record (96000, 480);
    ASSERT_EQ (r.count.load(), 400);
    // Copies of the kept points and of the saved XML, to compare against once the new take is
    // thrown away.
    const auto kept = recordedPoints (r);
    const auto saved = r.toValueTree().toXmlString();

    // True only when the count, points, 2 s length and generation 1 all still match the first
    // take.
    const auto keptWhole = [&]
    {
        const auto now = recordedPoints (r);
        if (now.size() != kept.size() || r.length.load() != 2.0 || r.generation.load() != 1)
            return false;
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (! (now[i].time == kept[i].time && now[i].x == kept[i].x && now[i].y == kept[i].y))
                return false;
        return true;
    };

    // REC, a move, 0.01 s of recording, REC off.
    r.armed = true;
    d.run (240, 0.0f, 0.0f);
    // This move away from the (0, 0) reference starts the new take, yet the kept points must still
    // read whole while it records.
    d.run (240, -0.7f, 0.3f);
    ASSERT_TRUE (r.recording.load());
    EXPECT_TRUE (keptWhole()) << "while the new take is being recorded";
    d.run (240, -0.7f, 0.3f);
    r.armed = false;
    // With REC off after 480 recorded samples (0.01 s), the take is too short to keep: nothing
    // plays, and the output is the live joystick.
    d.run (240, -0.7f, 0.3f);

    EXPECT_FALSE (r.recording.load());
    EXPECT_FALSE (r.playing.load());
    EXPECT_EQ (d.outX.front(), -0.7f) << "the live joystick";
    EXPECT_TRUE (keptWhole()) << "after the new take was thrown away";

    // It plays again, away from where the joystick now rests...
    r.playCommand = 1;
    // The kept take held x = 0.5, y = -0.5 throughout, so any sample of its loop reads that rather
    // than the resting joystick at (-0.7, 0.3).
    d.run (480, -0.7f, 0.3f);
    EXPECT_TRUE (r.playing.load());
    EXPECT_EQ (d.outX.back(), 0.5f);
    EXPECT_EQ (d.outY.back(), -0.5f);

    // ...and saves as it did before the thrown-away take, into a fresh one.
    EXPECT_EQ (r.toValueTree().toXmlString(), saved);
    JoystickRecorder copy;
    // A round trip through XML into a fresh recorder brings back the kept 400 points and the 2 s
    // length.
    copy.fromValueTree (juce::ValueTree::fromXml (r.toValueTree().toXmlString()));
    EXPECT_EQ (copy.count.load(), 400);
    EXPECT_EQ (copy.length.load(), 2.0);
}

TEST (JoystickRecorderTest, ArmingWithoutMovementKeepsThePreviousRecording)
{
    JoystickRecorder r;
    Driver d { r };
    d.record (96000, 480);
    d.run (480, 0.2f, 0.2f); // moving stops playback
    ASSERT_FALSE (r.playing.load());

    r.armed = true;
    d.run (480, 0.2f, 0.2f);
    // Nudging y by 0.00005 after arming stays within the movement threshold. No take starts, and
    // the previous one keeps its count and generation.
    d.run (480, 0.2f, 0.20005f); // within the threshold
    r.armed = false;
    d.run (480, 0.2f, 0.2f);

    EXPECT_FALSE (r.recording.load());
    EXPECT_EQ (r.count.load(), 400);
    EXPECT_FALSE (r.playing.load());
    EXPECT_EQ (r.generation.load(), 1);

    // The same while the recording plays: it plays on.
    r.playCommand = 1;
    d.run (480, 0.2f, 0.2f);
    ASSERT_TRUE (r.playing.load());
    // Arming with a still joystick while the loop plays leaves the loop playing, and the output
    // stays on the loop's x of 0.5.
    r.armed = true;
    d.run (480, 0.2f, 0.2f);
    d.run (480, 0.2f, 0.2f);
    r.armed = false;
    d.run (480, 0.2f, 0.2f);
    EXPECT_TRUE (r.playing.load());
    EXPECT_EQ (r.count.load(), 400);
    EXPECT_EQ (d.outX.front(), 0.5f) << "the loop, not the live joystick";
}

TEST (JoystickRecorderTest, PlayCommands)
{
    for (int points : { 0, 1 })
    {
        SCOPED_TRACE ("no recording, or a single point");
        JoystickRecorder r;
        Driver d { r };
        // With 0 or 1 points there is nothing to loop. The play command is consumed back to -1,
        // and the joystick passes straight through.
        r.count = points;
        r.playCommand = 1;
        d.run (64, 0.3f, 0.4f);
        EXPECT_FALSE (r.playing.load());
        EXPECT_EQ (r.playCommand.load(), -1);
        EXPECT_EQ (d.outX.back(), 0.3f);
        EXPECT_EQ (d.outY.back(), 0.4f);
    }
    {
        SCOPED_TRACE ("refused while recording");
        JoystickRecorder r;
        Driver d { r };
        d.record (96000, 480);
        r.armed = true;
        d.run (480, 0.5f, -0.5f);
        d.run (480, 0.1f, 0.1f);
        // A new take is recording here: the move from (0.5, -0.5) to (0.1, 0.1) after the
        // reference block started it.
        ASSERT_TRUE (r.recording.load());
        r.playCommand = 1;
        d.run (480, 0.1f, 0.1f);
        EXPECT_FALSE (r.playing.load());
        EXPECT_TRUE (r.recording.load());
    }
    {
        SCOPED_TRACE ("stop, replay, and PLAY while playing restarts the loop");
        JoystickRecorder r;
        Driver d { r };
        // The ramp plays over a 4 s loop, so every output x is the playback time divided by 4.
        loadPlaying (r, ramp(), 4.0, 8.0, 120.0, false);
        d.run (480, 0.0f, 0.0f);
        ASSERT_TRUE (r.playing.load());
        for (int i = 0; i < 100; ++i)
            d.run (480, 0.0f, 0.0f);
        EXPECT_GT (d.outX.front(), 0.2f); // about a second in

        // PLAY while playing restarts at time 0. The block's first sample reads x = 0, and its
        // last sample, 479 samples on, reads 479 / 48000 / 4.
        r.playCommand = 1;
        d.run (480, 0.0f, 0.0f);
        EXPECT_EQ (d.outX.front(), 0.0f); // back at time 0
        EXPECT_FLOAT_EQ (d.outX.back(), 479.0f / 48000.0f / 4.0f);

        // 0 is the stop command; it ends playback but leaves the stored points.
        r.playCommand = 0;
        d.run (480, 0.0f, 0.0f);
        EXPECT_FALSE (r.playing.load());
        EXPECT_EQ (r.count.load(), 3); // the recording stays
    }
}

TEST (JoystickRecorderTest, MovingTheJoystickTakesOver)
{
    JoystickRecorder r;
    Driver d { r };
    loadPlaying (r, ramp(), 4.0, 8.0, 120.0, false);
    // Movement is measured from the joystick's (0.1, 0.1) here. A change of 0.00005 stays inside
    // the threshold.
    d.run (480, 0.1f, 0.1f);
    ASSERT_TRUE (r.playing.load());

    d.run (480, 0.10005f, 0.1f); // inside the threshold: still playing
    EXPECT_TRUE (r.playing.load());

    // A 0.1 move in x stops playback within this same block. The first output sample is already
    // the live x, and shownX follows it.
    d.run (480, 0.2f, 0.1f);
    EXPECT_FALSE (r.playing.load());
    EXPECT_EQ (d.outX.front(), 0.2f);
    EXPECT_EQ (r.shownX.load(), 0.2f);
}

TEST (JoystickRecorderTest, FreePlaybackLoopsOverTheLength)
{
    JoystickRecorder r;
    Driver d { r };
    // A 3 s loop over the 4 s ramp, so x reaches only 0.75 before it wraps back to 0.
    loadPlaying (r, ramp(), 3.0, 6.0, 120.0, false);

    // Without a host position the loop starts where PLAY was taken and runs
    // on from one sub-block to the next.
    d.run (24000, 0.0f, 0.0f);
    EXPECT_EQ (d.outX[0], 0.0f);
    d.run (24000, 0.0f, 0.0f);
    // The second block starts 24000 samples (0.5 s) in, so x = 0.5 / 4. The seventh block starts
    // at 3 s and wraps.
    EXPECT_FLOAT_EQ (d.outX[0], 0.5f / 4.0f);
    for (int i = 0; i < 5; ++i)
        d.run (24000, 0.0f, 0.0f);
    EXPECT_EQ (d.outX[0], 0.0f); // 3 s in the loop wraps
    // shownX and shownY hold the last sample written in the block.
    EXPECT_EQ (r.shownX.load(), d.outX.back());
    EXPECT_EQ (r.shownY.load(), d.outY.back());

    // With a host position, playback follows the host timeline.
    const juce::int64 host = 48000 * 7 + 12000; // 7.25 s: 1.25 s into the loop
    // 7.25 s modulo the 3 s length leaves 1.25 s, so x = 0.3125 and y = -0.3125.
    d.run (16, 0.0f, 0.0f, nullptr, host);
    EXPECT_FLOAT_EQ (d.outX[0], 1.25f / 4.0f);
    EXPECT_FLOAT_EQ (d.outY[0], -1.25f / 4.0f);
}

// A host may report any position, up to the ends of the 64-bit range: the
// playback counts samples on from it without overflowing, free or synced,
// and stays on the recorded path.
TEST (JoystickRecorderTest, HostPositionsNearThe64BitLimitsPlayWithinRange)
{
    // Counting 64 samples on from ten below the maximum, or from the maximum itself, would pass
    // the int64 limit. Every output must still lie in [0, 1] with y = -x, as on the ramp.
    constexpr auto highest = std::numeric_limits<juce::int64>::max();
    constexpr auto lowest = std::numeric_limits<juce::int64>::min();
    for (const auto synced : { false, true })
        for (const auto host : { highest - 10, lowest + 10, highest, juce::int64 (1) << 62 })
        {
            SCOPED_TRACE (juce::String (host) + (synced ? " synced" : " free"));
            JoystickRecorder r;
            Driver d { r };
            loadPlaying (r, ramp(), 3.0, 6.0, 120.0, synced);
            for (int block = 0; block < 3; ++block)
            {
                // The same host position is passed for all three blocks.
                d.run (64, 0.0f, 0.0f, nullptr, host);
                for (std::size_t i = 0; i < d.outX.size(); ++i)
                {
                    ASSERT_TRUE (d.outX[i] >= 0.0f && d.outX[i] <= 1.0f) << i << ": " << d.outX[i];
                    ASSERT_EQ (d.outY[i], -d.outX[i]) << i;
                }
            }
            EXPECT_TRUE (r.playing.load());
        }
}

TEST (JoystickRecorderTest, SyncedPlaybackFollowsTheBeat)
{
    // Synced playback takes the beat position modulo the loop's beats and converts it to seconds
    // at the recorded bpm. For example, 5.5 mod 2 = 1.5 beats, which at 120 BPM is 0.75 s, so x =
    // 0.1875.
    struct Case { double recordedBpm, beat, expectedSeconds; };
    const Case cases[] = {
        { 60.0, 2.25, 0.25 },   // fmod (2.25, 2) beats at 60 BPM
        { 120.0, 2.25, 0.125 },
        { 120.0, 5.5, 0.75 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.beat);
        JoystickRecorder r;
        Driver d { r };
        loadPlaying (r, ramp(), 4.0, 2.0, c.recordedBpm, true);
        // Two samples whose beat positions differ by 0.001; only the first output is checked.
        const double beats[] = { c.beat, c.beat + 0.001 };
        d.run (2, 0.0f, 0.0f, beats);
        EXPECT_FLOAT_EQ (d.outX[0], static_cast<float> (c.expectedSeconds / 4.0));
    }

    // Without beat positions the phase runs on from the last one at the
    // current tempo.
    JoystickRecorder r;
    Driver d { r };
    d.tempo = 60.0;
    loadPlaying (r, ramp(), 4.0, 2.0, 60.0, true);
    // 4801 positions rising by one sample's worth of beats at 60 BPM, starting from 1.4.
    std::vector<double> beats (4801);
    for (std::size_t i = 0; i < beats.size(); ++i)
        beats[i] = 1.4 + static_cast<double> (i) / 48000.0; // the last one is 1.5
    d.run (4801, 0.0f, 0.0f, beats.data());
    d.run (36000, 0.0f, 0.0f); // three quarters of a beat later, past the loop's end
    // The first sample after the beat positions stop is at 1.5 + 1/48000 beats, which is that many
    // seconds at the recorded 60 BPM. The last sample, 36000 samples on, reaches 2.25 beats and
    // wraps past the 2-beat loop to 0.25.
    EXPECT_NEAR (d.outX[0], (1.5 + 1.0 / 48000.0) / 4.0, 1.0e-6);
    EXPECT_NEAR (d.outX.back(), (1.5 + 0.75 - 2.0) / 4.0, 1.0e-6);
}

// The limit at 48 kHz is 2879760 samples. 5759 full blocks of 500 reach 2879500, so the 5760th
// block hits the limit 260 samples in, and 2880000 samples are fed in all.
TEST (JoystickRecorderTest, RecordingThatReachesItsLimitPlaysFromTheLimitOn)
{
    JoystickRecorder r;
    Driver d { r };
    r.armed = true;
    d.run (500, 0.0f, 0.0f);

    // Sub-blocks of 500 reach 2879760 samples inside the last one, 260
    // samples in; the first records x = 0.25, the others their own x.
    d.run (500, 0.25f, 0.0f);
    juce::int64 recorded = 500;
    float x = 0.25f;
    while (r.recording.load())
    {
        // Blocks alternate x between -0.5 and 0.75, which tells the live joystick apart from the
        // loop's first point at 0.25. x keeps the last block's value.
        x = (recorded / 500) % 2 == 0 ? -0.5f : 0.75f;
        d.run (500, x, 0.0f);
        recorded += 500;
    }

    EXPECT_EQ (recorded, 2880000);
    EXPECT_TRUE (r.playing.load());
    // 11999 points span 11998 spacings of 240 samples. The 59.995 s length is held at float
    // precision, hence the cast for an exact comparison.
    EXPECT_EQ (r.count.load(), 11999);
    EXPECT_EQ (r.length.load(), static_cast<double> (59.995f));
    EXPECT_EQ (r.points[11998].time, static_cast<float> (2879520 / fs));
    // Within the last block, samples before 260 pass the joystick through; from sample 260 on, the
    // take plays from loop time 0.
    EXPECT_EQ (d.outX[259], x);      // the live joystick before the limit
    EXPECT_EQ (d.outX[260], 0.25f);  // loop time 0: the first point
    EXPECT_EQ (d.outX[261], 0.25f);
}

TEST (JoystickRecorderTest, BusyLockPassesTheJoystickThroughAndKeepsTheCommand)
{
    JoystickRecorder r;
    Driver d { r };
    loadPlaying (r, ramp(), 4.0, 8.0, 120.0, false);
    d.run (48000, 0.0f, 0.0f);
    ASSERT_TRUE (r.playing.load());
    ASSERT_GT (d.outX.back(), 0.2f);

    std::atomic<bool> held { false }, release { false };
    // A second thread holds the recorder's spin lock until it is told to release it.
    std::thread other ([&]
    {
        const juce::SpinLock::ScopedLockType hold (r.lock);
        held = true;
        while (! release.load())
            std::this_thread::yield();
    });
    while (! held.load())
        std::this_thread::yield();

    r.playCommand = 0;
    // While the lock is busy, the call neither waits nor plays. The block passes the joystick's 0
    // through, and the stop command stays pending with playing unchanged.
    d.run (64, 0.0f, 0.0f);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (d.outX[static_cast<std::size_t> (i)], 0.0f);
    EXPECT_EQ (r.playCommand.load(), 0);
    EXPECT_TRUE (r.playing.load());

    release = true;
    other.join();

    // Once the lock is free, the next call consumes the held stop command.
    d.run (64, 0.0f, 0.0f);
    EXPECT_EQ (r.playCommand.load(), -1);
    EXPECT_FALSE (r.playing.load());
}

TEST (JoystickRecorderTest, AudioStepNeverAllocates)
{
    // Skips the test where allocations cannot be counted.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    JoystickRecorder r;
    Driver d { r };
    // The buffers are sized before counting starts, so only allocations made by the recorder
    // itself are seen.
    d.outX.resize (512);
    d.outY.resize (512);
    std::vector<double> beats (512);
    for (std::size_t i = 0; i < beats.size(); ++i)
        beats[i] = static_cast<double> (i) / 512.0;

    auto step = [&] (float x, float y, const double* b = nullptr, juce::int64 host = -1)
    {
        r.process (fs, 512, x, y, 120.0, b, host, d.outX.data(), d.outY.data());
    };

    // Counting covers arming, 200 recorded blocks, the kept take playing, host-timed playback,
    // synced playback with and without beat positions, both commands, and a call made while the
    // lock is held.
    testing_helpers::AllocationCounter counter;
    r.armed = true;
    step (0.0f, 0.0f);
    for (int i = 0; i < 200; ++i)
        step (0.5f * std::sin (static_cast<float> (i) * 0.1f), 0.3f);
    r.armed = false;
    step (0.1f, 0.3f); // kept and playing
    for (int i = 0; i < 50; ++i)
        step (0.1f, 0.3f, nullptr, i * 512);
    r.synced = true;
    for (int i = 0; i < 50; ++i)
        step (0.1f, 0.3f, i % 2 == 0 ? beats.data() : nullptr);
    r.playCommand = 1;
    step (0.1f, 0.3f);
    r.playCommand = 0;
    step (0.1f, 0.3f);
    r.lock.enter();
    step (0.1f, 0.3f);
    r.lock.exit();

    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    // More than two points shows that a take really was recorded during the counted steps.
    EXPECT_GT (r.count.load(), 2);
}

//==============================================================================
TEST (JoystickRecorderTest, PositionLookup)
{
    // Two points share time 1.0, so the path jumps from (1, 0) to (-1, 0). The late array begins
    // at 0.5.
    const Point pts[] = { { 0.0f, 0.0f, 1.0f }, { 1.0f, 1.0f, 0.0f }, { 1.0f, -1.0f, 0.0f }, { 3.0f, 0.0f, 0.5f } };
    const Point late[] = { { 0.5f, 0.4f, 0.4f }, { 1.0f, 0.8f, 0.8f } };

    struct Case { const Point* pts; int count; double t; float x, y; };
    // Between points the position is interpolated linearly. t = 2 lies halfway from (-1, 0) at 1 s
    // to (0, 0.5) at 3 s, giving (-0.5, 0.25). NaN and far-negative times give the first point.
    const Case cases[] = {
        { pts, 0, 1.0, 0.0f, 0.0f },          // no points
        { pts, 1, 0.0, 0.0f, 1.0f },          // one point holds everywhere
        { pts, 1, 5.0, 0.0f, 1.0f },
        { pts, 4, 0.5, 0.5f, 0.5f },
        { pts, 4, 1.0, -1.0f, 0.0f },         // equal times: the later point
        { pts, 4, 2.0, -0.5f, 0.25f },
        { pts, 4, 3.0, 0.0f, 0.5f },          // at or after the end: the last point
        { pts, 4, 99.0, 0.0f, 0.5f },
        { pts, 4, -5.0e30, 0.0f, 1.0f },      // far before the start: the first point
        { pts, 4, std::nan (""), 0.0f, 1.0f },
        { late, 2, 0.1, 0.4f, 0.4f },         // before a late first point
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.t);
        // Seeded with 9, so a lookup that left x or y unwritten would fail, including the no-point
        // case that expects (0, 0).
        float x = 9.0f, y = 9.0f;
        JoystickRecorder::positionAt (c.pts, c.count, c.t, x, y);
        EXPECT_FLOAT_EQ (x, c.x);
        EXPECT_FLOAT_EQ (y, c.y);
    }
}

//==============================================================================
TEST (JoystickRecorderTest, TreeHoldsTheRecordingInItsOrder)
{
    JoystickRecorder r;
    r.fromValueTree (treeWith ({ { 0.0f, 0.25f, -0.75f }, { 0.5f, 1.0f, -1.0f } }));
    const auto tree = r.toValueTree();

    ASSERT_TRUE (tree.hasType (JoystickRecorder::treeType));
    EXPECT_EQ (JoystickRecorder::treeType.toString(), "JOYSTICK_MOTION");
    // Properties come out in this fixed order, which lets saved trees be compared as XML text.
    const char* order[] = { "length", "beats", "bpm", "synced", "playing", "data" };
    ASSERT_EQ (tree.getNumProperties(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), order[i]);

    // A MemoryBlock's base64 text begins with its byte count: two points of three 4-byte floats
    // make 24.
    EXPECT_TRUE (tree["data"].toString().startsWith ("24."));
    EXPECT_TRUE (tree["length"].isDouble());
    EXPECT_TRUE (tree["synced"].isBool());

    // Restored into a fresh recorder and saved again, it is the same tree.
    JoystickRecorder copy;
    copy.fromValueTree (tree);
    EXPECT_TRUE (copy.toValueTree().isEquivalentTo (tree));
    // One restore raises generation once, and saving again yields an equivalent tree.
    EXPECT_EQ (copy.generation.load(), 1);
}

TEST (JoystickRecorderTest, RecordingSurvivesTheTreeBitForBit)
{
    JoystickRecorder r;
    Driver d { r };
    // synced is set before recording; it is saved and restored along with the points.
    r.synced = true;
    r.armed = true;
    d.run (480, 0.0f, 0.0f);
    // Fifty blocks around a circle of radius 0.9 give a varied path whose float bits must come
    // back exactly.
    for (int i = 0; i < 50; ++i)
        d.run (480, std::sin (static_cast<float> (i)) * 0.9f, std::cos (static_cast<float> (i)) * 0.9f);
    r.armed = false;
    d.run (480, 0.0f, 0.0f);
    ASSERT_TRUE (r.playing.load());

    JoystickRecorder copy;
    copy.fromValueTree (juce::ValueTree::fromXml (r.toValueTree().toXmlString()));
    ASSERT_EQ (copy.count.load(), r.count.load());
    for (int i = 0; i < r.count.load(); ++i)
    {
        const auto& a = r.points[static_cast<std::size_t> (i)];
        const auto& b = copy.points[static_cast<std::size_t> (i)];
        ASSERT_TRUE (a.time == b.time && a.x == b.x && a.y == b.y) << i;
    }
    EXPECT_EQ (copy.length.load(), r.length.load());
    EXPECT_EQ (copy.beats.load(), r.beats.load());
    EXPECT_EQ (copy.bpm.load(), r.bpm.load());
    EXPECT_TRUE (copy.synced.load());
    // A tree saved while playing restores with a pending play command (1) rather than playing
    // straight away.
    EXPECT_EQ (copy.playCommand.load(), 1);
}

TEST (JoystickRecorderTest, TreeIsReadWithClampsAndDamageClears)
{
    const auto twoPoints = std::vector<Point> { { 0.0f, 0.1f, 0.2f }, { 1.5f, 0.3f, 0.4f } };
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* what;
        std::function<juce::ValueTree()> tree;
        // A count of 0 marks trees that must clear the recorder; otherwise check tests the clamped
        // or defaulted fields.
        int count;                          // 0: cleared
        std::function<void (const JoystickRecorder&)> check;
    };
    // Builds a tree from pts with one property set to value, or removed when value is void, as the
    // {} arguments are.
    auto with = [&] (std::vector<Point> pts, const char* property, juce::var value)
    {
        return [=] { auto t = treeWith (pts); if (value.isVoid()) t.removeProperty (property, nullptr); else t.setProperty (property, value, nullptr); return t; };
    };
    // JUCE reads "nan" and "inf" in a property as non-finite numbers.
    const auto nanXml = "<JOYSTICK_MOTION length=\"nan\" beats=\"inf\" bpm=\"-inf\" data=\""
                      + treeWith (twoPoints)["data"].toString() + "\"/>";

    // 12005 points 5 ms apart, five more than the store holds; reading keeps the first 12000.
    std::vector<Point> tooMany (12005);
    for (std::size_t i = 0; i < tooMany.size(); ++i)
        tooMany[i] = { static_cast<float> (i) * 0.005f, 0.0f, 0.0f };

    // Reading clamps length to between 0.01 s (as a float) and 60 s, bpm to 20..400 with a default
    // of 120, and beats to at least 1. A missing or NaN length falls back to the last point's
    // time, and a missing playing means play. Fewer than two points, NaN or infinite values,
    // backward times, the wrong type, or malformed data all clear the recorder.
    const Case cases[] = {
        { "length 0.001", with (twoPoints, "length", 0.001), 2, [] (auto& r) { EXPECT_EQ (r.length.load(), static_cast<double> (0.01f)); } },
        { "length 100", with (twoPoints, "length", 100.0), 2, [] (auto& r) { EXPECT_EQ (r.length.load(), 60.0); } },
        { "length rounded to float", with (twoPoints, "length", 0.1), 2, [] (auto& r) { EXPECT_EQ (r.length.load(), static_cast<double> (0.1f)); } },
        { "no length: the last time", with (twoPoints, "length", {}), 2, [] (auto& r) { EXPECT_EQ (r.length.load(), 1.5); } },
        { "bpm 1000", with (twoPoints, "bpm", 1000.0), 2, [] (auto& r) { EXPECT_EQ (r.bpm.load(), 400.0); } },
        { "bpm 5", with (twoPoints, "bpm", 5.0), 2, [] (auto& r) { EXPECT_EQ (r.bpm.load(), 20.0); } },
        { "no bpm", with (twoPoints, "bpm", {}), 2, [] (auto& r) { EXPECT_EQ (r.bpm.load(), 120.0); } },
        { "beats 0.5", with (twoPoints, "beats", 0.5), 2, [] (auto& r) { EXPECT_EQ (r.beats.load(), 1.0); } },
        { "no beats", with (twoPoints, "beats", {}), 2, [] (auto& r) { EXPECT_EQ (r.beats.load(), 1.0); } },
        { "no playing: plays", with (twoPoints, "playing", {}), 2, [] (auto& r) { EXPECT_EQ (r.playCommand.load(), 1); } },
        { "playing false", with (twoPoints, "playing", false), 2, [] (auto& r) { EXPECT_EQ (r.playCommand.load(), 0); } },
        { "synced", with (twoPoints, "synced", true), 2, [] (auto& r) { EXPECT_TRUE (r.synced.load()); } },
        { "coordinates clamped", [] { return treeWith ({ { 0.0f, 3.0f, -3.0f }, { 1.0f, -3.0f, 0.5f } }); }, 2,
          [] (auto& r) { EXPECT_EQ (r.points[0].x, 1.0f); EXPECT_EQ (r.points[0].y, -1.0f); EXPECT_EQ (r.points[1].x, -1.0f); EXPECT_EQ (r.points[1].y, 0.5f); } },
        { "equal times kept", [] { return treeWith ({ { 0.0f, 0.0f, 0.0f }, { 0.0f, 1.0f, 1.0f } }); }, 2, [] (auto&) {} },
        { "more than 12000 points", [=] { return treeWith (tooMany); }, 12000,
          [] (auto& r) { EXPECT_EQ (r.points[11999].time, 11999 * 0.005f); } },
        { "a trailing partial point is ignored",
          [=] { auto t = treeWith (twoPoints); juce::MemoryBlock m; m.fromBase64Encoding (t["data"].toString()); m.append ("abcd", 4);
                // Appending 4 bytes makes 28, leaving a trailing partial point after the two whole
                // ones.
                t.setProperty ("data", m.toBase64Encoding(), nullptr); return t; }, 2, [] (auto&) {} },
        { "nan length from XML: the last time",
          [=] { return juce::ValueTree::fromXml (nanXml); }, 2,
          [] (auto& r) { EXPECT_EQ (r.length.load(), 1.5); EXPECT_EQ (r.beats.load(), 1.0); EXPECT_EQ (r.bpm.load(), 120.0); } },

        { "one point", [=] { return treeWith ({ twoPoints[0] }); }, 0, nullptr },
        { "no points", [=] { return treeWith ({}); }, 0, nullptr },
        { "nan time", [=] { return treeWith ({ { 0.0f, 0.0f, 0.0f }, { nan, 0.0f, 0.0f } }); }, 0, nullptr },
        { "infinite x", [=] { return treeWith ({ { 0.0f, inf, 0.0f }, { 1.0f, 0.0f, 0.0f } }); }, 0, nullptr },
        { "nan y", [=] { return treeWith ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, nan } }); }, 0, nullptr },
        { "times run backwards", [] { return treeWith ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f }, { 0.5f, 0.0f, 0.0f } }); }, 0, nullptr },
        { "another type", [=] { auto t = treeWith (twoPoints); juce::ValueTree other ("MATRIX"); other.copyPropertiesFrom (t, nullptr); return other; }, 0, nullptr },
        { "invalid tree", [] { return juce::ValueTree(); }, 0, nullptr },
        { "no data", with (twoPoints, "data", {}), 0, nullptr },
        { "data without a count", with (twoPoints, "data", "garbage"), 0, nullptr },
        { "data with a word for a count", with (twoPoints, "data", "abc.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 0, nullptr },
        { "negative count", with (twoPoints, "data", "-24.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 0, nullptr },
        { "count beyond the text", with (twoPoints, "data", "2000000000.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 0, nullptr },
        { "count beyond the text, small", with (twoPoints, "data", "24.AAAA"), 0, nullptr },
        { "count beyond the points",
          [] { auto t = treeWith ({ { 0.0f, 0.5f, 0.5f }, { 0.0f, 0.5f, 0.5f } });
               // The stated count becomes 36 bytes while the encoded data still holds 24.
               t.setProperty ("data", t["data"].toString().replace ("24.", "36."), nullptr); return t; }, 0, nullptr },
        { "short data", with (twoPoints, "data", "12.AAAAAAAAAAAAAAAA"), 0, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        JoystickRecorder r;
        // Each case starts from a three-point recording at generation 1 with REC and recording
        // forced on. This shows the restore raising generation to 2 and clearing both flags,
        // whether it keeps the tree or clears.
        r.fromValueTree (treeWith ({ { 0.0f, 0.0f, 0.0f }, { 0.5f, 0.5f, 0.5f }, { 1.0f, 1.0f, 1.0f } }));
        r.armed = true;
        r.recording = true;
        r.fromValueTree (c.tree());

        EXPECT_EQ (r.count.load(), c.count);
        EXPECT_EQ (r.generation.load(), 2);
        EXPECT_FALSE (r.armed.load());
        EXPECT_FALSE (r.recording.load());
        if (c.count == 0)
        {
            EXPECT_EQ (r.length.load(), 0.0);
            EXPECT_EQ (r.playCommand.load(), -1);
            EXPECT_FALSE (r.playing.load());
            // A cleared recorder saves as an invalid tree, the same as a fresh one.
            EXPECT_FALSE (r.toValueTree().isValid());
        }
        else
        {
            c.check (r);
        }
    }
}

TEST (JoystickRecorderTest, RestoreWhilePlayingRestartsOrStops)
{
    JoystickRecorder r;
    Driver d { r };
    loadPlaying (r, ramp(), 4.0, 8.0, 120.0, false);
    for (int i = 0; i < 10; ++i)
        d.run (4800, 0.0f, 0.0f);
    // Ten blocks of 4800 samples put playback about 1 s into the ramp.
    ASSERT_GT (d.outX.front(), 0.1f);

    // Restoring a playing tree mid-loop restarts playback at time 0 on the next block.
    r.fromValueTree (treeWith (ramp())); // "playing" true
    d.run (480, 0.0f, 0.0f);
    EXPECT_TRUE (r.playing.load());
    EXPECT_EQ (d.outX.front(), 0.0f);

    auto stopped = treeWith (ramp());
    stopped.setProperty ("playing", false, nullptr);
    r.fromValueTree (stopped);
    // Restoring a stopped tree ends playback, so the next block passes the joystick's 0.3 through.
    d.run (480, 0.3f, 0.0f);
    EXPECT_FALSE (r.playing.load());
    EXPECT_EQ (d.outX.front(), 0.3f);
}

//==============================================================================
namespace
{
// The walk from the proportional guess, unbounded: the segment every lookup
// must agree with.
int linearSegment (const std::vector<Point>& pts, double t)
{
    const int count = static_cast<int> (pts.size());
    // The guess places t in proportion along the points, as if they were evenly spaced in time.
    // The divisor is floored at a microsecond for an end time of zero. For example, t = 5 with an
    // end of 10 s over 12000 points guesses 5999.5.
    const auto guess = t / std::max (static_cast<double> (pts.back().time), 0.000001) * (count - 1);
    // The guess is clamped to [0, count - 2], so k + 1 is always a valid point.
    int k = guess > 0.0 ? static_cast<int> (std::min (guess, static_cast<double> (count - 2))) : 0;
    // Walks down while t is before the segment's start, then up while t has reached the next
    // point, so a run of equal times settles on the latest segment.
    while (k >= 1 && t < pts[static_cast<std::size_t> (k)].time)
        --k;
    while (k < count - 2 && t >= pts[static_cast<std::size_t> (k + 1)].time)
        ++k;
    return k;
}

// A full recording whose points bunch into [from, to) of a 10 s loop, with
// the rest spread evenly; every 7th bunched point repeats its predecessor's time.
std::vector<Point> clustered (double from, double to, int bunched)
{
    std::vector<Point> pts;
    // The evenly spread points cover [0, 10) and the bunched ones [from, to). The stable sort
    // merges them by time and keeps equal times in insertion order.
    const int spread = JoystickRecorder::maxPoints - bunched;
    for (int i = 0; i < spread; ++i)
        pts.push_back ({ static_cast<float> (10.0 * i / spread), 0.0f, 0.0f });
    for (int i = 0; i < bunched; ++i)
    {
        const auto t = i % 7 == 6 ? pts.back().time : static_cast<float> (from + (to - from) * i / bunched);
        pts.push_back ({ t, 0.0f, 0.0f });
    }
    pts.push_back ({ 10.0f, 0.0f, 0.0f });
    std::stable_sort (pts.begin(), pts.end(), [] (const Point& a, const Point& b) { return a.time < b.time; });
    pts.resize (JoystickRecorder::maxPoints);
    return pts;
}
}

// A restored recording may hold thousands of points in a few milliseconds;
// looking a time up must not walk them one by one, yet land where the walk
// lands.
TEST (JoystickRecorderTest, ClusteredLookupIsBoundedAndMatchesTheWalk)
{
    struct Case { const char* name; double from, to; int bunched; };
    // Three bunch placements and one even spread, packing 11900 or 11000 of the 12000 points into
    // 0.01 s or 0.002 s.
    const Case cases[] = {
        { "bunched at the start", 0.0, 0.01, 11900 },
        { "bunched at the end", 9.98, 9.99, 11900 },
        { "bunched in the middle", 4.0, 4.002, 11000 },
        { "even", 0.0, 10.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pts = clustered (c.from, c.to, c.bunched);
        const int count = static_cast<int> (pts.size());
        int worst = 0;
        // 20000 times spread over the recording must each land on the walk's segment, and the most
        // probes any one lookup took is kept.
        for (int step = 0; step < 20000; ++step)
        {
            const double t = pts.back().time * step / 20000.0;
            int probes = 0;
            const int k = JoystickRecorder::segmentAt (pts.data(), count, t, &probes);
            ASSERT_EQ (k, linearSegment (pts, t)) << "t " << t;
            worst = std::max (worst, probes);
        }
        // Inside the bunch as well as around it: a guess, a few neighbours, then halving.
        for (double t = c.from; t < c.to; t += (c.to - c.from) / 997.0)
        {
            int probes = 0;
            ASSERT_EQ (JoystickRecorder::segmentAt (pts.data(), count, t, &probes), linearSegment (pts, t)) << "t " << t;
            worst = std::max (worst, probes);
        }
        // A lookup may take at most 40 probes in every case, where the walk could take thousands
        // of steps inside a bunch.
        EXPECT_LE (worst, 40);
    }
}
