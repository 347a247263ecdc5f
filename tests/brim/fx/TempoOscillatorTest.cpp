#include "brim/fx/TempoOscillator.h"

#include <gtest/gtest.h>

#include <limits>

#include <vector>

using brim::fx::Context;
using brim::fx::TempoOscillator;
using brim::fx::TransportHistory;

namespace
{
// A transport history of 64 samples in which every sample s ran at beat
// s / 100 and host position 1000 + s.
struct History
{
    History()
    {
        for (int s = 0; s < 64; ++s)
        {
            beats[static_cast<std::size_t> (s)] = s / 100.0;
            positions[static_cast<std::size_t> (s)] = 1000 + s;
            running[static_cast<std::size_t> (s)] = 1;
        }
        view = { beats.data(), positions.data(), running.data(), 63 };
    }

    std::vector<double> beats = std::vector<double> (64);
    std::vector<std::int64_t> positions = std::vector<std::int64_t> (64);
    std::vector<std::uint8_t> running = std::vector<std::uint8_t> (64);
    TransportHistory view;
};
}

TEST (FxDelayedTransport, ReadsTheHistoryWhileItRan)
{
    History h;
    const double now[] = { 9.0, 9.5 };

    Context c;
    c.sampleRate = 48000.0;
    c.bpm = 120.0;
    c.history = &h.view;
    c.clock = 40;
    c.latency = 10;
    c.position = 5000;
    c.beats = now;

    EXPECT_DOUBLE_EQ (brim::fx::delayedBeat (c, 1), 0.31);   // sample 41 - 10
    EXPECT_EQ (brim::fx::delayedPosition (c, 1), 1031);

    // Not running back then: the current values moved back by the latency.
    h.running[31] = 0;
    EXPECT_DOUBLE_EQ (brim::fx::delayedBeat (c, 1), 9.5 - 10.0 * 120.0 / (60.0 * 48000.0));
    EXPECT_EQ (brim::fx::delayedPosition (c, 1), 5000 + 1 - 10);

    // No latency: the history is not consulted.
    h.running[31] = 1;
    c.latency = 0;
    EXPECT_EQ (brim::fx::delayedBeat (c, 1), 9.5);
    EXPECT_EQ (brim::fx::delayedPosition (c, 1), 5001);
}

TEST (FxDelayedTransport, NoTimelineReadsZeroInsteadOfNull)
{
    History h;
    h.running[31] = 0;

    Context c;
    c.history = &h.view;
    c.clock = 40;
    c.latency = 10;
    c.beats = nullptr;

    EXPECT_EQ (brim::fx::delayedBeat (c, 1), 0.0);

    // A timeline stored while the transport ran still counts.
    h.running[31] = 1;
    EXPECT_DOUBLE_EQ (brim::fx::delayedBeat (c, 1), 0.31);

    c.history = nullptr;
    EXPECT_EQ (brim::fx::delayedBeat (c, 1), 0.0);
}

TEST (FxDelayedTransport, ATempoThatIsNotANumberLeavesTheBeatAlone)
{
    const double beats[4] { 1.0, 1.25, 1.5, 1.75 };
    Context c;
    c.beats = beats;
    c.sampleRate = 48000.0;
    c.latency = 0;

    for (const double bpm : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        c.bpm = bpm;
        c.latency = 0;
        EXPECT_EQ (brim::fx::delayedBeat (c, 2), 1.5);
        c.latency = 480;
        EXPECT_EQ (brim::fx::delayedBeat (c, 2), 1.5);
    }

    c.bpm = 120.0;
    EXPECT_DOUBLE_EQ (brim::fx::delayedBeat (c, 2), 1.5 - 480.0 * 120.0 / (60.0 * 48000.0));
}

TEST (FxTempoOscillator, SyncLockAndFreeRun)
{
    const double fs = 1000.0;
    std::vector<double> beats (8);
    for (int i = 0; i < 8; ++i)
        beats[static_cast<std::size_t> (i)] = 3.0 + i * 0.01;

    Context c;
    c.sampleRate = fs;
    c.position = 2000;

    // Synced with a timeline: the beat over the division, whatever the rate.
    {
        TempoOscillator osc (false);
        c.beats = beats.data();
        EXPECT_DOUBLE_EQ (osc.advance (5.0, true, 0.5, c, 2), 3.02 / 0.5 + 0.000000001);
        TempoOscillator wrapped (true);
        EXPECT_NEAR (wrapped.advance (5.0, true, 0.5, c, 2), 0.04 + 0.000000001, 1.0e-9);
        EXPECT_NEAR (wrapped.advance (5.0, true, 0.0, c, 0), 0.0, 1.0e-6);   // division floored, then wrapped
        c.beats = nullptr;
    }

    // Running transport: locked to the position after a re-lock request.
    {
        TempoOscillator osc (false);
        c.playing = true;
        osc.phase = 0.7;
        EXPECT_DOUBLE_EQ (osc.advance (2.0, false, 1.0, c, 0), 0.7 + 2.0 / fs);   // never locked: free
        EXPECT_EQ (osc.rememberedRate, -1.0);

        osc.requestRelock();
        EXPECT_DOUBLE_EQ (osc.advance (2.0, false, 1.0, c, 3), 2003.0 / fs * 2.0);
        EXPECT_FALSE (osc.relock);
        EXPECT_DOUBLE_EQ (osc.advance (2.0, false, 1.0, c, 4), 2004.0 / fs * 2.0);

        // A rate change unlocks it until the next request.
        const double before = osc.phase;
        EXPECT_DOUBLE_EQ (osc.advance (3.0, false, 1.0, c, 5), before + 3.0 / fs);
        EXPECT_DOUBLE_EQ (osc.advance (2.0, false, 1.0, c, 6), before + 5.0 / fs);
    }

    // Stopped: free-running, and a pending request is dropped.
    {
        TempoOscillator osc (true);
        c.playing = false;
        osc.phase = 0.999;
        osc.requestRelock();
        EXPECT_NEAR (osc.advance (2.0, true, 1.0, c, 0), 0.001, 1.0e-12);
        EXPECT_FALSE (osc.relock);
        EXPECT_EQ (osc.rememberedRate, -1.0);
    }
}
