/*
 * Tests orvane::HostPosition, which is built either by read from a play head or by from straight
 * from a PositionInfo. Values the host gives are copied across. A missing play head or missing
 * position leaves every flag false and both loop points at zero. Non-finite or out-of-range values
 * are dropped or held to a bound.
 */
#include "orvane/HostPosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

// A play head that returns whatever info holds; left unset, it stands for a host that reports no
// position.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};
}

TEST (HostPosition, TakesWhatTheHostGave)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (98.5);
    info.setPpqPosition (12.25);
    info.setTimeInSamples (-4410);
    info.setIsPlaying (true);
    info.setIsLooping (true);
    info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 8.0, 16.0 });

    FixedPlayHead head;
    head.info = info;
    const auto p = orvane::HostPosition::read (&head);
    EXPECT_TRUE (p.hasTempo);
    EXPECT_EQ (p.tempo, 98.5);
    EXPECT_TRUE (p.hasPosition);
    EXPECT_EQ (p.position, 12.25);
    EXPECT_TRUE (p.hasTime);
    EXPECT_EQ (p.time, -4410);
    EXPECT_TRUE (p.playing);
    EXPECT_TRUE (p.looping);
    EXPECT_EQ (p.loopStart, 8.0);
    EXPECT_EQ (p.loopEnd, 16.0);
}

TEST (HostPosition, NoPlayHeadOrNoPositionGivesNothing)
{
    FixedPlayHead silent;
    // A null play head and one that returns no position must both give no flags.
    for (auto* head : { static_cast<juce::AudioPlayHead*> (nullptr), static_cast<juce::AudioPlayHead*> (&silent) })
    {
        const auto p = orvane::HostPosition::read (head);
        EXPECT_FALSE (p.hasTempo || p.hasPosition || p.hasTime || p.playing || p.looping);
    }

    FixedPlayHead empty;
    // A position is present but none of its optional fields are set.
    empty.info = juce::AudioPlayHead::PositionInfo {};
    const auto p = orvane::HostPosition::read (&empty);
    EXPECT_FALSE (p.hasTempo || p.hasPosition || p.hasTime || p.playing || p.looping);
    EXPECT_EQ (p.loopStart, 0.0);
    EXPECT_EQ (p.loopEnd, 0.0);
}

TEST (HostPosition, GarbageReadsAsLessOrIsHeldInRange)
{
    struct Case
    {
        const char* name;
        double bpm;
        double ppq;
        double loopStart;
        double loopEnd;
        bool hasTempo;
        double tempo;
        bool hasPosition;
        double position;
        double shownStart;
        double shownEnd;
    };
    // 2^32, the bound values are held to: huge tempo and position clamp to it, huge negative loop
    // starts to minus it, and a tiny tempo rises to 1/top.
    constexpr double top = 4294967296.0;
    // NaN or infinite tempo and position drop their flags and read 0; a NaN start or infinite end
    // zeroes both loop points; a tempo of zero or below drops only the tempo; a loop end before
    // its start is kept as given.
    const Case cases[] {
        { "NaN tempo and position", notANumber, notANumber, notANumber, 4.0, false, 0.0, false, 0.0, 0.0, 0.0 },
        { "infinite tempo and position", infinite, -infinite, 0.0, infinite, false, 0.0, false, 0.0, 0.0, 0.0 },
        { "0 BPM", 0.0, 3.0, 0.0, 4.0, false, 0.0, true, 3.0, 0.0, 4.0 },
        { "negative BPM", -120.0, 3.0, 0.0, 4.0, false, 0.0, true, 3.0, 0.0, 4.0 },
        { "huge values", 1.0e300, 1.0e300, -1.0e300, 1.0e300, true, top, true, top, -top, top },
        { "tiny tempo", 1.0e-300, -2.0, 0.0, 4.0, true, 1.0 / top, true, -2.0, 0.0, 4.0 },
        { "loop end before start", 120.0, 5.0, 16.0, 8.0, true, 120.0, true, 5.0, 16.0, 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (c.bpm);
        info.setPpqPosition (c.ppq);
        info.setIsPlaying (true);
        info.setIsLooping (true);
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { c.loopStart, c.loopEnd });
        // from takes the PositionInfo directly, without a play head.
        const auto p = orvane::HostPosition::from (info);
        EXPECT_EQ (p.hasTempo, c.hasTempo);
        EXPECT_EQ (p.tempo, c.tempo);
        EXPECT_EQ (p.hasPosition, c.hasPosition);
        EXPECT_EQ (p.position, c.position);
        EXPECT_EQ (p.loopStart, c.shownStart);
        EXPECT_EQ (p.loopEnd, c.shownEnd);
    }
}
