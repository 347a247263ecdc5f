/*
 * Tests drive orvane::MidiClockFollower one sample at a time at 48 kHz through ClockRig. The rig
 * feeds it clock ticks (0xF8), start (0xFA) and song-position (0xF2) messages and checks tempo
 * estimation, beat placement, tempo clamping and the timeout. take writes into tempo, beat and
 * source, which are passed by reference. The rig then advances the beat at that tempo, limits it
 * while the clock is followed, and calls step once per sample.
 */
#include "orvane/MidiClockFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Message = std::vector<juce::uint8>;
const Message tick { 0xF8 };
const Message start { 0xFA };
// Packs a count of sixteenths into two 7-bit data bytes, low byte first. Sixteen sixteenths give
// 0x10, 0x00, which is four beats; 16383 gives 0x7F, 0x7F.
Message songPosition (int sixteenths)
{
    return { 0xF2, static_cast<juce::uint8> (sixteenths & 0x7F), static_cast<juce::uint8> ((sixteenths >> 7) & 0x7F) };
}

// The follower run as the processor's internal count runs it: messages of a
// sample first, then that sample's beat, then the beat moves on at the
// tempo, held short of the next tick while the clock is followed.
struct ClockRig
{
    orvane::MidiClockFollower follower;
    double tempo = 120.0;
    double beat = 0.0;
    int source = 0;
    std::vector<double> beats;
    std::vector<double> tempos;

    // beats[i] and tempos[i] record the state after sample i's messages and before the advance. At
    // 120 BPM the advance is 120 / 60 / 48000 = 1/24000 beat per sample.
    void run (int samples, const std::multimap<int, Message>& messages = {})
    {
        for (int i = 0; i < samples; ++i)
        {
            auto [first, last] = messages.equal_range (i);
            for (auto m = first; m != last; ++m)
                follower.take (m->second.data(), static_cast<int> (m->second.size()), fs, tempo, beat, source);
            beats.push_back (beat);
            tempos.push_back (tempo);
            beat += tempo / 60.0 / fs;
            if (follower.isFollowed (fs))
                beat = follower.limit (beat);
            follower.step();
        }
    }
};

// Puts count ticks interval samples apart, starting at first. An interval of 0 stacks every tick
// on one sample, which the multimap keeps as duplicates.
std::multimap<int, Message> ticksEvery (int interval, int count, int first = 0)
{
    std::multimap<int, Message> m;
    for (int k = 0; k < count; ++k)
        m.emplace (first + k * interval, tick);
    return m;
}
}

// At 24 ticks per beat, 1000 samples per tick is 24000 samples per beat, which is half a second at
// 48 kHz, or 120 BPM. Tick k is the (k+1)-th tick, so it places the beat at (k+1)/24.
TEST (MidiClockFollower, TicksEvery1000SamplesAt48kHzAre120Bpm)
{
    ClockRig rig;
    rig.tempo = 90.0;
    rig.run (20000, ticksEvery (1000, 20));

    EXPECT_EQ (rig.source, 2);
    EXPECT_DOUBLE_EQ (rig.tempos[0], 90.0);     // the first tick gives no tempo
    EXPECT_DOUBLE_EQ (rig.tempos[1000], 120.0); // the second does
    EXPECT_DOUBLE_EQ (rig.tempo, 120.0);

    for (int k = 0; k < 20; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_DOUBLE_EQ (rig.beats[static_cast<std::size_t> (k * 1000)], (k + 1) / 24.0);
        for (int i = k * 1000; i < (k + 1) * 1000; ++i)
            ASSERT_LE (rig.beats[static_cast<std::size_t> (i)], (k + 2) / 24.0) << i;
    }
}

TEST (MidiClockFollower, TheBeatWaitsForASlowClockAndNeverRunsPastTheNextTick)
{
    // Ticks at 100 BPM while the tempo estimate still says 120.
    ClockRig rig;
    // 1200 samples per tick is 28800 samples per beat, or 100 BPM. The rig starts at 120 BPM, so
    // without the limit the beat would run ahead of the ticks.
    rig.run (1200 * 6, ticksEvery (1200, 6));
    for (std::size_t i = 0; i < rig.beats.size(); ++i)
    {
        // tickNow is the number of ticks received by sample i.
        const auto tickNow = static_cast<double> (i / 1200 + 1);
        ASSERT_LE (rig.beats[i], (tickNow + 1.0) / 24.0) << i;
        ASSERT_GE (rig.beats[i], tickNow / 24.0) << i;
    }
    EXPECT_NEAR (rig.tempo, 100.0, 3.0);
}

TEST (MidiClockFollower, SongPositionAndStartPlaceTheBeat)
{
    struct Case
    {
        const char* name;
        Message placing;
        double beat;
    };
    // Pointer 16 is four beats, and 16383 sixteenths is 4095.75 beats. The tick count is the beat
    // times 24, so one sixteenth is six ticks.
    for (const auto& c : { Case { "pointer 16", songPosition (16), 4.0 }, Case { "start", start, 0.0 },
                           Case { "pointer 0", songPosition (0), 0.0 }, Case { "last pointer", songPosition (16383), 4095.75 } })
    {
        SCOPED_TRACE (c.name);
        ClockRig rig;
        rig.beat = 17.25;
        std::multimap<int, Message> m { { 100, c.placing }, { 200, tick } };
        rig.run (300, m);
        EXPECT_DOUBLE_EQ (rig.beats[100], c.beat);
        EXPECT_DOUBLE_EQ (rig.beats[200], c.beat);   // 6p - 1 ticks, then one more
        EXPECT_EQ (rig.follower.midiClockTicks, static_cast<std::int64_t> (c.beat * 24.0));
    }
}

TEST (MidiClockFollower, OtherMessagesAndShortPointersChangeNothing)
{
    // Continue, stop, a pointer with one or no data bytes, active sensing, a note-on, a controller
    // and an empty message must all leave the tick count, tempo, beat and source untouched.
    const Message ignored[] { { 0xFB }, { 0xFC }, { 0xF2, 0x10 }, { 0xF2 }, { 0xFE }, { 0x90, 60, 100 }, { 0xB0, 64, 127 }, {} };
    for (const auto& message : ignored)
    {
        orvane::MidiClockFollower follower;
        follower.midiClockTicks = 33;
        double tempo = 111.0, beat = 2.5;
        int source = 1;
        follower.take (message.data(), static_cast<int> (message.size()), fs, tempo, beat, source);
        EXPECT_EQ (follower.midiClockTicks, 33);
        EXPECT_EQ (tempo, 111.0);
        EXPECT_EQ (beat, 2.5);
        EXPECT_EQ (source, 1);
    }

    // Data bytes with their top bit set read as their low seven bits.
    orvane::MidiClockFollower follower;
    double tempo = 120.0, beat = 0.0;
    int source = 0;
    // 0x90 reads as 0x10 and 0x80 reads as 0, so the pointer is 16 sixteenths, which is four
    // beats.
    const Message garbled { 0xF2, 0x90, 0x80 };
    follower.take (garbled.data(), 3, fs, tempo, beat, source);
    EXPECT_DOUBLE_EQ (beat, 4.0);
}

TEST (MidiClockFollower, TheTempoIsSmoothedAndHeldBetween20And400Bpm)
{
    struct Case
    {
        const char* name;
        int firstInterval;
        int secondInterval;
        double tempo;
    };
    // The first interval seeds the estimate, and the second is blended in at a tenth: 0.9 × 1000 +
    // 0.1 × 500 = 950 samples per tick, or about 126.3 BPM. 23999 samples per tick is about 5 BPM,
    // which clamps to 20; 1 sample per tick clamps to 400.
    const Case cases[] {
        { "faster", 1000, 500, fs * 60.0 / ((0.9 * 1000.0 + 0.1 * 500.0) * 24.0) },
        { "far too slow", 23999, 23999, 20.0 },
        { "far too fast", 1, 1, 400.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockRig rig;
        std::multimap<int, Message> m { { 0, tick }, { c.firstInterval, tick }, { c.firstInterval + c.secondInterval, tick } };
        // The run goes one sample past the third tick, so the final tempo includes it.
        rig.run (c.firstInterval + c.secondInterval + 1, m);
        EXPECT_DOUBLE_EQ (rig.tempo, c.tempo);
    }
}

TEST (MidiClockFollower, TicksOnOneSampleKeepTempoAndBeatFinite)
{
    struct Case
    {
        const char* name;
        std::multimap<int, Message> messages;
    };
    // Each case puts several ticks on one sample, making a zero-sample interval; tempo and beat
    // must stay finite and inside 20..400 BPM.
    const Case cases[] {
        { "two first ticks at once", { { 0, tick }, { 0, tick }, { 1000, tick } } },
        { "a burst after an estimate", { { 0, tick }, { 1000, tick }, { 2000, tick }, { 2000, tick }, { 2000, tick }, { 2000, tick } } },
        { "a thousand at once", ticksEvery (0, 1000) },
        { "every sample", ticksEvery (1, 5000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockRig rig;
        rig.run (5000, c.messages);
        for (std::size_t i = 0; i < rig.beats.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (rig.beats[i])) << i;
            ASSERT_TRUE (std::isfinite (rig.tempos[i])) << i;
            ASSERT_GE (rig.tempos[i], 20.0);
            ASSERT_LE (rig.tempos[i], 400.0);
        }
    }
}

// The last tick of the first run is at sample 2000. 23999 samples after it the clock is still
// followed; the 24000th sample, half a second at 48 kHz, ends the following.
TEST (MidiClockFollower, HalfASecondWithoutATickEndsTheFollowing)
{
    ClockRig rig;
    rig.run (2001, ticksEvery (1000, 3));
    EXPECT_TRUE (rig.follower.isFollowed (fs));

    rig.run (23999 - 1);
    EXPECT_TRUE (rig.follower.isFollowed (fs));
    rig.run (1);
    EXPECT_FALSE (rig.follower.isFollowed (fs));

    // The next tick only places the beat; the one after gives a tempo again.
    rig.tempo = 77.0;
    // The new tempo shows whether the first tick after the timeout changes it.
    rig.run (1001, { { 0, tick }, { 1000, tick } });
    // This index is the first sample of the last run: after the first tick the tempo is still the
    // 77 set above.
    EXPECT_DOUBLE_EQ (rig.tempos[rig.tempos.size() - 1001], 77.0);
    EXPECT_DOUBLE_EQ (rig.tempo, 120.0);

    // forget ends the following at once, without waiting for the timeout.
    rig.follower.forget();
    EXPECT_FALSE (rig.follower.isFollowed (fs));
}
