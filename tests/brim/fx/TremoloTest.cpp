#include "brim/fx/Chain.h"
#include "brim/fx/Tremolo.h"

#include "helpers/AllocationCounter.h"
#include "helpers/EffectKnobs.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using brim::fx::Modulation;
using brim::fx::Tremolo;

namespace
{
constexpr double fs = 48000.0;

double fraction (double x)
{
    return x - std::floor (x);
}

// A tremolo run as the chain runs it, one piece per block, over a signal of
// ones so that the output is the gain. It starts on, free-running at 5 Hz with
// full depth and the default trapezoid (four equal shares); holdPosition()
// stands the phase still on a host timeline that does not move.
struct Rig
{
    Rig()
    {
        brim::fx::Setup setup;
        setup.sampleRate = fs;
        setup.maxBlock = block;
        setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * fs));
        tremolo.prepare (setup);
        context.sampleRate = fs;
        beats.assign (static_cast<std::size_t> (block), 0.0);

        auto& r = knobs.record;
        r.trOn->store (1.0f);
        r.trRate->store (5.0f);
        r.trDivision->store (8.0f);   // "1/4": one beat a cycle
        for (auto* share : { r.trAttack, r.trHold, r.trDecay, r.trRest })
            share->store (0.25f);
        r.trDepth->store (1.0f);
    }

    void holdPosition (double x)
    {
        knobs.record.trSync->store (1.0f);
        std::fill (beats.begin(), beats.end(), x);
        timeline = true;
    }

    // Runs ones through; returns both channels.
    std::pair<std::vector<float>, std::vector<float>> run (int count)
    {
        std::vector<float> left (static_cast<std::size_t> (count), 1.0f), right = left;
        runInPlace (left, right);
        return { left, right };
    }

    void runInPlace (std::vector<float>& left, std::vector<float>& right)
    {
        const int total = static_cast<int> (left.size());
        for (int done = 0; done < total; done += block)
        {
            const int n = std::min (block, total - done);
            brim::fx::Context c = context;
            c.clock = clock;
            c.beats = timeline ? beats.data() : nullptr;
            const brim::fx::Piece piece { left.data() + done, right.data() + done, n, knobs.record, modulation, c };
            tremolo.process (piece);
            clock += n;
        }
    }

    static constexpr int block = 512;
    Tremolo tremolo;
    testing_helpers::EffectKnobs knobs;
    brim::fx::Context context;
    Modulation modulation;
    std::vector<double> beats;
    bool timeline = false;
    std::int64_t clock = 0;
};
}

// The trapezoid: attack, hold, decay and rest as shares of the cycle (any sum),
// the gain dipping by the depth (knob plus modulation) where the level is
// low. The default shares give 0.5 halfway up the attack, 1 in the hold,
// 0.6 in the decay and 0 at rest; shares all zero rest the whole cycle.
TEST (Tremolo, TrapezoidLevels)
{
    struct Case { float attack, hold, decay, rest; double x; float depth, modulation; double gain; };
    const Case cases[] = {
        { 0.25f, 0.25f, 0.25f, 0.25f, 0.125, 1.0f, 0.0f, 0.5 },
        { 0.25f, 0.25f, 0.25f, 0.25f, 0.3, 1.0f, 0.0f, 1.0 },
        { 0.25f, 0.25f, 0.25f, 0.25f, 0.6, 1.0f, 0.0f, 0.6 },
        { 0.25f, 0.25f, 0.25f, 0.25f, 0.9, 1.0f, 0.0f, 0.0 },
        { 0.25f, 0.25f, 0.25f, 0.25f, 0.6, 0.5f, 0.0f, 0.8 },    // 1 - 0.5 x (1 - 0.6)
        { 0.25f, 0.25f, 0.25f, 0.25f, 0.9, 0.5f, 0.25f, 0.25 },  // depth 0.75
        { 0.25f, 0.25f, 0.25f, 0.25f, 0.9, 0.5f, 0.9f, 0.0 },    // depth clamped to 1
        { 0.1f, 0.0f, 0.3f, 0.0f, 0.5, 1.0f, 0.0f, 1.0 - 0.25 / 0.75 },   // shares 0.25, 0, 0.75, 0
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.1, 1.0f, 0.0f, 0.0 },
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.5, 0.4f, 0.0f, 0.6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("x " + juce::String (c.x) + " shares " + juce::String (c.attack) + " " + juce::String (c.hold) + " "
                      + juce::String (c.decay) + " " + juce::String (c.rest) + " depth " + juce::String (c.depth)
                      + " + " + juce::String (c.modulation));
        Rig rig;
        auto& r = rig.knobs.record;
        r.trAttack->store (c.attack);
        r.trHold->store (c.hold);
        r.trDecay->store (c.decay);
        r.trRest->store (c.rest);
        r.trDepth->store (c.depth);
        rig.modulation[Modulation::trDepth] = c.modulation;
        rig.holdPosition (c.x);

        const auto [left, right] = rig.run (1024);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_NEAR (left[i], c.gain, 1.0e-6) << i;   // from the first sample on
            ASSERT_NEAR (right[i], c.gain, 1.0e-6) << i;
        }
    }
}

// "Steps": the level holds each of the 16 steps for a sixteenth of the cycle.
// With an edge time each step starts with a linear ramp from the previous
// step's value that lasts exactly that long (240 samples for 5 ms at 48 kHz);
// without one the level jumps. The rate is the knob times 2^(4 x) of its
// modulation.
TEST (Tremolo, StepsRampForExactlyTheEdgeTime)
{
    const float steps[16] = { 0.2f, 1.0f, 0.5f, 0.0f, 0.8f, 0.1f, 1.0f, 0.3f, 0.3f, 0.9f, 0.0f, 0.6f, 0.4f, 1.0f, 0.05f, 0.7f };
    struct Case { float edgeMs; float knobRate; float rateModulation; };
    // 1.9 Hz puts every step start inside a sample, so the ramp's length in
    // samples is exact.
    const Case cases[] = { { 5.0f, 1.9f, 0.0f }, { 0.0f, 1.9f, 0.0f }, { 2.0f, 1.9f, 0.0f }, { 5.0f, 0.95f, 0.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("edge " + juce::String (c.edgeMs) + " ms at " + juce::String (c.knobRate) + " Hz, modulation "
                      + juce::String (c.rateModulation));
        Rig rig;
        auto& r = rig.knobs.record;
        r.trShape->store (1.0f);
        r.trSmooth->store (c.edgeMs);
        r.trRate->store (c.knobRate);
        rig.modulation[Modulation::trRate] = c.rateModulation;
        for (int k = 0; k < 16; ++k)
            r.trStep[static_cast<std::size_t> (k)]->store (steps[k]);

        const auto output = rig.run (static_cast<int> (fs / 1.9) + 10);
        const auto& left = output.first;
        const auto& right = output.second;

        const double perStep = fs / (16.0 * 1.9);   // samples
        const int rampSamples = static_cast<int> (std::lround (c.edgeMs * fs / 1000.0));
        for (int m = 1; m < 16; ++m)
        {
            SCOPED_TRACE ("step " + juce::String (m + 1));
            // Sample j sits at phase (j + 1) x rate / fs.
            const int start = static_cast<int> (std::ceil (m * perStep)) - 1;
            const double before = steps[m - 1], after = steps[m];
            const auto at = [&left] (int j) { return static_cast<double> (left[static_cast<std::size_t> (j)]); };

            EXPECT_NEAR (at (start - 1), before, 1.0e-6);
            for (int j = start; j < start + rampSamples; ++j)
            {
                const double e = (j + 1 - m * perStep) / static_cast<double> (rampSamples);
                ASSERT_NEAR (at (j), before + (after - before) * e, 1.0e-5) << j - start;
            }
            EXPECT_NEAR (at (start + rampSamples), after, 1.0e-6);
            EXPECT_EQ (left[static_cast<std::size_t> (start)], right[static_cast<std::size_t> (start)]);
        }
    }
}

// A step shorter than the edge time is cut off by the next step, whose ramp
// starts from the full value of the step before it, not from the level the
// cut ramp had reached.
TEST (Tremolo, ShortStepsRampFromTheFullPreviousValue)
{
    Rig rig;
    auto& r = rig.knobs.record;
    r.trShape->store (1.0f);
    r.trSmooth->store (5.0f);
    const double perStep = 144.3;   // samples: about 3 ms
    r.trRate->store (static_cast<float> (fs / (16.0 * perStep)));
    for (int k = 0; k < 16; ++k)
        r.trStep[static_cast<std::size_t> (k)]->store (static_cast<float> (k % 2));

    const auto [left, right] = rig.run (2400);
    const double rate = static_cast<double> (r.trRate->load());
    for (int m = 1; m < 15; ++m)
    {
        SCOPED_TRACE ("step " + juce::String (m + 1));
        const int start = static_cast<int> (std::ceil (m * fs / (16.0 * rate))) - 1;
        const double full = (m - 1) % 2;      // the step before, at its full value
        const double reached = std::abs (left[static_cast<std::size_t> (start - 1)] - full);
        EXPECT_GT (reached, 0.35);            // about 3/5 of the way to it
        EXPECT_LT (reached, 0.65);
        EXPECT_NEAR (left[static_cast<std::size_t> (start)], full, 1.0 / 240.0);
    }
}

// The right channel at a ratio of the left's rate stays locked to it over any
// number of cycles (the phase is a running count, not wrapped); the phase
// offsets shift it by a fixed part of the cycle.
TEST (Tremolo, StereoStaysLockedToTheLeftChannel)
{
    struct Case { int stereo; double ratio, offset; };
    const Case cases[] = { { 5, 2.0, 0.0 }, { 3, 1.5, 0.0 }, { 4, 4.0 / 3.0, 0.0 }, { 1, 1.0, 0.25 }, { 2, 1.0, 0.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("stereo " + juce::String (c.stereo));
        Rig rig;
        auto& r = rig.knobs.record;
        // Attack only: the level is the position in the cycle.
        r.trAttack->store (1.0f);
        r.trHold->store (0.0f);
        r.trDecay->store (0.0f);
        r.trRest->store (0.0f);
        r.trRate->store (29.37f);
        r.trStereo->store (static_cast<float> (c.stereo));

        const auto [left, right] = rig.run (static_cast<int> (fs) * 60);   // 1762 cycles

        int leftCycles = 0, rightCycles = 0, worst = 0;
        double worstDistance = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            if (i > 0 && left[i] < left[i - 1])
                ++leftCycles;
            if (i > 0 && right[i] < right[i - 1])
                ++rightCycles;

            const double expected = fraction (c.ratio * (leftCycles + static_cast<double> (left[i])) + c.offset);
            const double d = std::abs (expected - right[i]);
            const double distance = std::min (d, 1.0 - d);   // around the cycle
            if (distance > worstDistance)
            {
                worstDistance = distance;
                worst = static_cast<int> (i);
            }
        }
        EXPECT_EQ (leftCycles, 1762);
        EXPECT_LT (worstDistance, 1.0e-4) << "at sample " << worst;
        EXPECT_EQ (rightCycles, static_cast<int> (std::floor (c.ratio * 29.37 * 60.0 + c.offset)));
    }
}

// Off, the sound passes untouched and the phase stands still; switched on
// again it carries on from where it stopped.
TEST (Tremolo, OffLeavesTheSoundAndThePhaseAlone)
{
    Rig rig;
    rig.run (1000);
    const double phase = rig.tremolo.lfo.phase;

    rig.knobs.record.trOn->store (0.0f);
    auto left = testing_helpers::whiteNoise (3000, 7), right = testing_helpers::whiteNoise (3000, 8);
    const auto inLeft = left, inRight = right;
    rig.runInPlace (left, right);
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
    EXPECT_EQ (rig.tremolo.lfo.phase, phase);

    rig.knobs.record.trOn->store (1.0f);
    rig.run (1);
    EXPECT_DOUBLE_EQ (rig.tremolo.lfo.phase, phase + 5.0 / fs);
}

TEST (Tremolo, NothingAllocatesWhileItRuns)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    Rig rig;
    std::vector<float> left (4096, 1.0f), right (4096, 1.0f);

    testing_helpers::AllocationCounter counter;
    for (int round = 0; round < 12; ++round)
    {
        auto& r = rig.knobs.record;
        r.trShape->store (static_cast<float> (round % 2));
        r.trStereo->store (static_cast<float> (round % 6));
        r.trSmooth->store (static_cast<float> (round % 3) * 4.0f);
        r.trSync->store (static_cast<float> ((round / 2) % 2));
        rig.timeline = round % 4 >= 2;
        rig.modulation[Modulation::trRate] = static_cast<float> (round) * 0.05f;
        rig.runInPlace (left, right);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

// Knob values outside their ranges, NaN and infinities, from the parameters
// or the matrix, never make the output non-finite, and the tremolo recovers
// once they are sane again.
TEST (Tremolo, HostileValuesKeepTheOutputFinite)
{
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    for (const float v : hostile)
    {
        SCOPED_TRACE (juce::String (v));
        Rig rig;
        auto& r = rig.knobs.record;
        for (auto* knob : { r.trRate, r.trDivision, r.trAttack, r.trHold, r.trDecay, r.trRest, r.trDepth, r.trSmooth, r.trStereo })
            knob->store (v);
        for (auto* step : r.trStep)
            step->store (v);
        rig.modulation[Modulation::trDepth] = rig.modulation[Modulation::trRate] = v;
        rig.context.bpm = v;   // a host tempo gone wrong

        bool finite = true;
        for (const float shape : { 0.0f, 1.0f, v })
            for (const float sync : { 0.0f, 1.0f })
            {
                r.trShape->store (shape);
                r.trSync->store (sync);
                rig.timeline = sync > 0.5f;
                const auto [left, right] = rig.run (2048);
                for (std::size_t i = 0; i < left.size(); ++i)
                    finite = finite && std::isfinite (left[i]) && std::isfinite (right[i]);
            }
        EXPECT_TRUE (finite);

        r.trRate->store (5.0f);
        r.trDivision->store (8.0f);
        for (auto* share : { r.trAttack, r.trHold, r.trDecay, r.trRest })
            share->store (0.25f);
        r.trDepth->store (1.0f);
        r.trSmooth->store (2.0f);
        r.trStereo->store (0.0f);
        r.trShape->store (0.0f);
        r.trSync->store (0.0f);
        rig.timeline = false;
        rig.modulation = {};
        rig.context.bpm = 120.0;
        const auto [left, right] = rig.run (48000);
        const auto [low, high] = std::minmax_element (left.begin(), left.end());
        EXPECT_LT (*low, 1.0e-6);    // the full dip of the rest share
        EXPECT_EQ (*high, 1.0f);
    }
}

// In the chain, behind the flanger's look-ahead, a depth change made between
// two sub-blocks reaches the tremolo L samples late, exactly with the input
// sample that followed the change (the harmonic tremolo after it delays both
// by N more).
TEST (Tremolo, DepthChangeLandsBehindTheLookAheadInFront)
{
    brim::fx::Chain chain;
    chain.prepare (fs, 512);
    ASSERT_TRUE (chain.orderFromString ("fl,tr,ht,ch,dl,rv"));
    testing_helpers::EffectKnobs knobs;
    auto& r = knobs.record;
    r.trOn->store (1.0f);
    r.trSync->store (1.0f);
    r.trDivision->store (8.0f);
    for (auto* share : { r.trAttack, r.trHold, r.trDecay, r.trRest })
        share->store (0.25f);
    r.trDepth->store (0.5f);

    std::vector<double> beats (512, 0.9);   // the tremolo rests: its gain is 1 - depth
    brim::fx::Context context;
    context.beats = beats.data();
    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<float> out;
    for (int b = 0; b < 3; ++b)
    {
        if (b == 1)
            r.trDepth->store (1.0f);
        for (int ch = 0; ch < 2; ++ch)
            std::fill_n (buffer.getWritePointer (ch), 512, 1.0f);
        chain.prime (r);
        chain.recordModulation (nullptr, 512);
        chain.process (buffer, 512, context, nullptr);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    const int lookAhead = chain.getLookAhead();
    ASSERT_EQ (lookAhead, chain.getFlangerLookAhead() + chain.getSplitterSize());
    const auto change = static_cast<std::size_t> (512 + lookAhead);
    for (auto i = static_cast<std::size_t> (lookAhead); i < change; ++i)
        ASSERT_EQ (out[i], 0.5f) << i;
    EXPECT_LT (out[change], 0.5f);
    EXPECT_LT (out.back(), out[change]);   // smoothed toward the full dip
}
