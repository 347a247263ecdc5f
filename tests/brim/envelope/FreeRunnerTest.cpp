#include "brim/envelope/EnvelopeKnobs.h"
#include "brim/envelope/FreeRunner.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <optional>

using brim::ModEnvelope;
using brim::envelope::FreeRunner;
using testing_helpers::EnvelopeKnobs;
using Stage = ModEnvelope::Stage;

namespace
{
constexpr double tempo = 120.0;

// A Free Trapezoid of 480 + 240 + 960 + 192 samples at 48 kHz.
void makeFreeTrapezoid (EnvelopeKnobs& k, float curve = 0.0f, float attackCurve = 0.0f)
{
    k.mode = 5.0f;
    k.trigger = 1.0f;
    k.attack = 0.01f;
    k.hold = 0.005f;
    k.decay = 0.02f;
    k.off = 0.004f;
    k.curve = curve;
    k.attackCurve = attackCurve;
}

FreeRunner runnerAt (double sampleRate)
{
    FreeRunner r;
    r.setSampleRate (sampleRate);
    return r;
}

ModEnvelope placed (const EnvelopeKnobs& k, std::int64_t position, double sampleRate = 48000.0, double bpm = tempo)
{
    auto r = runnerAt (sampleRate);
    r.placeAt (k.parameters, bpm, position);
    EXPECT_TRUE (r.placed);
    return r.envelope;
}

void expectSameState (const ModEnvelope& a, const ModEnvelope& b, double tolerance = 0.0)
{
    EXPECT_EQ (a.stage, b.stage);
    if (tolerance == 0.0)
    {
        EXPECT_EQ (a.value, b.value);
    }
    else
    {
        EXPECT_NEAR (a.value, b.value, tolerance);
    }
}
}

// Placing at p and at p + L gives the same state, whatever the shape.
TEST (FreeRunner, PlacementRepeatsEveryCycle)
{
    struct Shape { float curve, attackCurve; };
    for (const auto shape : { Shape { 0.0f, 0.0f }, Shape { 0.8f, 0.5f }, Shape { 0.3f, -0.7f } })
    {
        EnvelopeKnobs k;
        makeFreeTrapezoid (k, shape.curve, shape.attackCurve);
        const std::int64_t cycle = 480 + 240 + 960 + 192;
        for (const std::int64_t p : { 0, 1, 300, 480, 700, 1000, 1500, 1700, 1871 })
        {
            SCOPED_TRACE (testing::Message() << "curve " << shape.curve << ", bend " << shape.attackCurve << ", at " << p);
            const auto first = placed (k, p);
            expectSameState (first, placed (k, p + cycle));
            expectSameState (first, placed (k, p + 1000 * cycle));
        }
    }

    // Before the song start is the song start.
    EnvelopeKnobs k;
    makeFreeTrapezoid (k);
    expectSameState (placed (k, -5000), placed (k, 0));
}

// The closed-form placement lands where stepping from the cycle start does:
// placeAt (p) is the cycle start stepped (p mod L) times.
TEST (FreeRunner, PlacementEqualsSteppingFromTheCycleStart)
{
    const std::int64_t cycle = 1872;
    struct Shape { float curve, attackCurve; bool gaps; double tolerance; };
    const Shape shapes[] { { 0.0f, 0.0f, true, 0.0 }, { 0.6f, 0.4f, true, 1.0e-6 }, { 1.0f, -1.0f, true, 1.0e-6 },
                           { 0.5f, 0.0f, false, 1.0e-6 } };   // no hold and no pause: each still takes a sample
    for (const auto shape : shapes)
    {
        EnvelopeKnobs k;
        makeFreeTrapezoid (k, shape.curve, shape.attackCurve);
        if (! shape.gaps)
            k.hold = k.off = 0.0f;
        auto stepped = placed (k, 0);
        const auto length = shape.gaps ? cycle : 480 + 960;
        for (std::int64_t p = 1; p < length; ++p)
        {
            stepped.next();
            SCOPED_TRACE (testing::Message() << "curve " << shape.curve << ", at " << p);
            expectSameState (placed (k, p), stepped, shape.tolerance);
        }
    }

    // With straight stages that arrive on their counts the cycle is exactly L
    // long, so placing anywhere matches running from the song start.
    EnvelopeKnobs k;
    makeFreeTrapezoid (k);
    auto stepped = placed (k, 0);
    for (std::int64_t p = 1; p < 4 * cycle; ++p)
    {
        stepped.next();
        SCOPED_TRACE (testing::Message() << "at " << p);
        expectSameState (placed (k, p), stepped);
    }
}

// Stages of 32 bars at 1 BPM and 192 kHz: counts past 32 bits, found at once.
TEST (FreeRunner, PlacesLongSyncedCyclesAtFarPositions)
{
    EnvelopeKnobs k;
    makeFreeTrapezoid (k);
    k.sync = 1.0f;
    k.attackDiv = k.holdDiv = k.decayDiv = k.offDiv = 19.0f;
    const std::int64_t stage = 1'474'560'000;   // 7680 s at 192 kHz
    const std::int64_t cycle = 4 * stage;

    auto runner = runnerAt (192000.0);
    runner.placeAt (k.parameters, 0.0, 0);
    EXPECT_EQ (runner.cycleLength(), cycle);

    // A straight segment this long arrives 1e-5 of its length early (the
    // arrival margin), so later stages sit that much further on.
    struct Case { std::int64_t position; Stage stage; double value; };
    const Case cases[] {
        { stage / 4, Stage::attack, 0.25 },
        { 2 * stage + stage / 2, Stage::decay, 0.5 },
        { 7 * cycle + stage + 5, Stage::hold, 1.0 },
        { 1'000'000 * cycle + 3 * stage + 9, Stage::off, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto e = placed (k, c.position, 192000.0, 0.0);
        EXPECT_EQ (e.stage, c.stage) << c.position;
        EXPECT_NEAR (e.value, c.value, 2.0e-5) << c.position;
    }

    // The same far away on a curve: half way down a decay with curve 1.
    k.curve = 1.0f;
    const auto e = placed (k, 123 * cycle + 2 * stage + stage / 2, 192000.0, 0.0);
    EXPECT_EQ (e.stage, Stage::decay);
    EXPECT_NEAR (e.value, 0.017986, 1.0e-5);
}

TEST (FreeRunner, OnlyAFreeTrapezoidRuns)
{
    struct Case { float mode, trigger; };
    for (const auto c : { Case { 2.0f, 1.0f }, Case { 5.0f, 0.0f }, Case { 0.0f, 0.0f } })
    {
        EnvelopeKnobs k;
        makeFreeTrapezoid (k);
        k.mode = c.mode;
        k.trigger = c.trigger;
        auto r = runnerAt (48000.0);
        r.placed = true;
        r.placeAt (k.parameters, tempo, 1000);
        EXPECT_FALSE (r.placed);
        r.placed = true;
        r.advance (k.parameters, tempo, 512);
        EXPECT_FALSE (r.placed);
        EXPECT_EQ (r.envelope.stage, Stage::idle);
    }
}

// An unplaced runner starts on its first advance; then it steps sample by sample.
TEST (FreeRunner, AdvanceStartsAndSteps)
{
    EnvelopeKnobs k;
    makeFreeTrapezoid (k, 0.5f, 0.5f);
    auto r = runnerAt (48000.0);
    r.advance (k.parameters, tempo, 100);
    EXPECT_TRUE (r.placed);

    auto reference = placed (k, 0);
    for (int i = 0; i < 100; ++i)
        reference.next();
    for (int block = 0; block < 40; ++block)
    {
        expectSameState (r.envelope, reference);
        r.advance (k.parameters, tempo, 64);
        for (int i = 0; i < 64; ++i)
            reference.next();
    }
}

// Notes started at different times copy the runner at their sub-block's start
// and step to their sample: from then on every copy reads the same value at
// the same sample, and so does the runner at each sub-block's end.
TEST (FreeRunner, EveryCopyReadsTheSameValueAtTheSameSample)
{
    EnvelopeKnobs k;
    makeFreeTrapezoid (k, 0.7f, -0.4f);
    auto runner = runnerAt (48000.0);
    runner.placeAt (k.parameters, tempo, 77'777);

    struct Note { int block, offset; std::optional<ModEnvelope> envelope; };
    Note notes[] { { 3, 10, {} }, { 9, 50, {} }, { 9, 51, {} }, { 30, 0, {} } };
    constexpr int blockLength = 64;

    for (int block = 0; block < 120; ++block)
    {
        for (int i = 0; i < blockLength; ++i)
        {
            for (auto& n : notes)
            {
                if (n.block == block && n.offset == i)
                {
                    n.envelope = runner.envelope;   // the runner as of the sub-block's start
                    for (int j = 0; j < i; ++j)
                        n.envelope->next();
                }
            }

            std::optional<float> shared;
            for (auto& n : notes)
            {
                if (! n.envelope)
                    continue;
                const auto v = n.envelope->next();
                if (shared)
                {
                    ASSERT_EQ (v, *shared) << "block " << block << ", sample " << i;
                }
                shared = v;
            }
        }

        runner.advance (k.parameters, tempo, blockLength);
        if (notes[0].envelope)
        {
            ASSERT_EQ (runner.envelope.value, notes[0].envelope->value) << "block " << block;
        }
    }
}

TEST (FreeRunner, PlacingAndAdvancingAllocateNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    EnvelopeKnobs k;
    makeFreeTrapezoid (k, 0.5f, 0.5f);
    k.sync = 1.0f;
    k.attackDiv = k.decayDiv = 19.0f;
    auto r = runnerAt (96000.0);

    testing_helpers::AllocationCounter counter;
    r.placeAt (k.parameters, 1.0, 987'654'321'987);
    r.advance (k.parameters, 1.0, 512);
    r.placeAt (k.parameters, 140.0, 12345);
    r.advance (k.parameters, 140.0, 512);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}
