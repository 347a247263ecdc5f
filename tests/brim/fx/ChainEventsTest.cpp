/*
 * Tests how Chain hands parameter changes, modulation records, note data and the timeline to its
 * six effects. Each effect runs later than the chain's input by the look-ahead of the effects
 * before it plus its own. PieceLog records every piece the chain gives an effect, and the
 * ChainEvents fixture feeds a ramp, so any output sample shows which input sample it came from.
 * Each sub-block runs prime, then recordModulation, then process, in the order the processor uses.
 * The tests check where pieces are cut and what they carry, what happens when the event backlog
 * overflows, needsNotes, relock, and that nothing allocates after prepare.
 */
#include "brim/fx/Chain.h"

#include "helpers/AllocationCounter.h"
#include "helpers/EffectKnobs.h"

#include <gtest/gtest.h>

#include <map>

using brim::fx::Chain;
using brim::fx::Modulation;

namespace
{
// What one piece of one effect saw.
struct Seen
{
    // Index of the effect that ran the piece, as the chain passes it to the listener.
    int effect = 0;
    int offset = 0, length = 0, latency = 0;
    std::int64_t clock = 0, position = 0;
    std::array<float, brim::fx::parameterCount> values {};
    Modulation modulation;
    float firstLeft = 0.0f;      // the effect's output at the piece's first sample
    // Stays -1 when the context has no beat array.
    double firstBeat = -1.0;
    // Both delayed fields are filled for every piece through delayedBeat and delayedPosition at
    // the piece's first sample.
    double delayedBeat = -1.0;         // at the look-ahead in front of the effect
    std::int64_t delayedPosition = -1;
    // Kept as a pointer so tests can check that an effect got no note data at all.
    const float* notesNewest = nullptr;
    std::vector<float> newest, held;
    std::vector<std::uint8_t> count;
};

struct PieceLog : Chain::PieceListener
{
    void piece (int effect, const brim::fx::Piece& p) override
    {
        Seen s;
        s.effect = effect;
        s.offset = p.context.offset;
        s.length = p.length;
        s.latency = p.context.latency;
        s.clock = p.context.clock;
        s.position = p.context.position;
        int i = 0;
        // forEach visits the values in order, so values[i] lines up with knobs.values[i] as the
        // tests compare them.
        p.parameters.forEach ([&] (const brim::fx::Parameters::Value& v) { s.values[static_cast<std::size_t> (i++)] = v->load(); });
        s.modulation = p.modulation;
        s.firstLeft = p.left[0];
        if (p.context.beats != nullptr)
            s.firstBeat = p.context.beats[0];
        s.delayedBeat = brim::fx::delayedBeat (p.context, 0);
        s.delayedPosition = brim::fx::delayedPosition (p.context, 0);
        s.notesNewest = p.context.notesNewest;
        if (p.context.notesNewest != nullptr)
            s.newest.assign (p.context.notesNewest, p.context.notesNewest + p.length);
        if (p.context.notesCount != nullptr)
            s.count.assign (p.context.notesCount, p.context.notesCount + p.length);
        // Held notes take 16 floats per sample.
        if (p.context.notesHeld != nullptr)
            s.held.assign (p.context.notesHeld, p.context.notesHeld + 16 * p.length);
        seen.push_back (std::move (s));
    }

    // Copies the pieces of one effect in the order they arrived.
    std::vector<Seen> of (int effect) const
    {
        std::vector<Seen> pieces;
        for (auto& s : seen)
            if (s.effect == effect)
                pieces.push_back (s);
        return pieces;
    }

    std::vector<Seen> seen;
};

// A chain at 48 kHz with 512-sample blocks whose input is a ramp (sample s of
// the chain's input is s + 1), so every output sample tells which input
// sample it is.
struct ChainEvents : ::testing::Test
{
    void SetUp() override
    {
        chain.prepare (48000.0, 512);
        // The listener is attached once here, and every run below logs into the same PieceLog
        // until a test clears it.
        chain.setPieceListener (&log);
    }

    // One sub-block as the processor runs it.
    void run (int n, const Modulation* records = nullptr, const Chain::Notes* notes = nullptr)
    {
        // At least one sample, so a zero-length sub-block still gets a valid buffer.
        juce::AudioBuffer<float> buffer (2, std::max (n, 1));
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, static_cast<float> (chain.getSampleClock() + i + 1));
        // Prime the parameter values, record modulation, then process, in this order for each
        // sub-block.
        chain.prime (knobs.record);
        chain.recordModulation (records, n);
        chain.process (buffer, n, context, notes);
    }

    // The look-ahead in front of each effect and its own, in the current order.
    std::map<int, std::pair<int, int>> latencies() const
    {
        std::map<int, std::pair<int, int>> result;
        int soFar = 0;
        for (auto id : chain.getOrder())
        {
            int own = 0;
            if (id == Chain::harmonicTremoloId)
                own = chain.harmonicTremolo.getLookAhead();
            if (id == Chain::flangerId)
                own = chain.flanger.getLookAhead();
            result[id] = { soFar, own };
            soFar += own;
        }
        return result;
    }

    int index (std::atomic<float>* value) const { return knobs.indexOf (value); }

    Chain chain;
    testing_helpers::EffectKnobs knobs;
    PieceLog log;
    brim::fx::Context context;
};
}

TEST_F (ChainEvents, FirstPrimeTakesTheCurrentValuesWithoutEvents)
{
    knobs.record.trDepth->store (0.3f);
    knobs.record.rvMix->store (0.9f);
    knobs.record.dlPitch->store (-5.0f);
    knobs.record.trStep[15]->store (0.125f);

    run (512);
    for (int id = 0; id < Chain::effectCount; ++id)
    {
        const auto pieces = log.of (id);
        ASSERT_EQ (pieces.size(), 1u) << id;
        EXPECT_EQ (pieces[0].length, 512);
        for (std::size_t i = 0; i < knobs.values.size(); ++i)
            EXPECT_EQ (pieces[0].values[i], knobs.values[i].load()) << id << " " << i;
    }
}

// A change between two sub-blocks reaches each effect at the sample that
// entered the chain first after it: its piece is cut there, and the output at
// that sample is the chain's input of the later sub-block's first sample.
TEST_F (ChainEvents, ChangeLandsAtEachEffectsDelayedTime)
{
    // Each row gives an effect order, whether the chain runs live, and the sub-block size.
    struct Case { const char* order; bool live; int block; };
    const Case cases[] = {
        { "ht,tr,ch,fl,dl,rv", false, 512 },
        { "fl,tr,ht,ch,dl,rv", false, 512 },   // the tremolo 120 samples behind the input
        { "rv,dl,ch,tr,fl,ht", false, 100 },   // due in a later call than it was made
        { "ht,fl,tr,ch,dl,rv", false, 37 },
        { "ht,tr,ch,fl,dl,rv", true, 512 },
        { "tr,ht,ch,fl,dl,rv", true, 64 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.order) + (c.live ? " live " : " ") + juce::String (c.block));
        // Preparing again restarts the sample clock and history, so every case starts at sample 0.
        chain.prepare (48000.0, 512);
        chain.setLive (c.live);
        ASSERT_TRUE (chain.orderFromString (c.order));
        knobs.record.trDepth->store (0.7f);
        log.seen.clear();

        run (c.block);
        knobs.record.trDepth->store (0.2f);
        // Runs past sample 1200 so that even the last effect in the order has reached the change.
        for (int done = c.block; done < 1200; done += c.block)
            run (c.block);

        const auto trDepth = static_cast<std::size_t> (index (knobs.record.trDepth));
        for (auto [id, lat] : latencies())
        {
            const auto [soFar, own] = lat;
            bool changed = false;
            for (auto& piece : log.of (id))
            {
                EXPECT_EQ (piece.latency, soFar) << Chain::code (id);
                // 0.2 is the value stored after the first sub-block, so it marks pieces that
                // already have the change.
                const bool isNew = piece.values[trDepth] == 0.2f;
                if (isNew && ! changed)
                {
                    // The first piece with the new value starts at the change's
                    // delayed time, on the input sample that followed it.
                    EXPECT_EQ (piece.clock, c.block + soFar + own) << Chain::code (id);
                    // That clock's output is input sample `block`, which the ramp sets to block +
                    // 1.
                    EXPECT_EQ (piece.firstLeft, static_cast<float> (c.block + 1)) << Chain::code (id);
                }
                // Once an effect has the new value, no later piece may show the old one.
                EXPECT_TRUE (isNew || ! changed) << Chain::code (id) << " went back to the old value";
                changed = changed || isNew;
            }
            EXPECT_TRUE (changed) << Chain::code (id);
        }
    }
}

// Pending events past the ring's size: the effect takes the newest values at
// once and drops its backlog; at exactly the ring's size every event still
// arrives in order.
TEST_F (ChainEvents, BacklogBeyondTheRingJumpsToTheNewestValues)
{
    for (int lastChanges : { 40, 41 })   // 984 + 40 = 1024 pending, 984 + 41 = 1025
    {
        SCOPED_TRACE (lastChanges);
        chain.prepare (48000.0, 512);
        // Clearing every value first lets the later comparisons tell the steps apart.
        for (auto& v : knobs.values)
            v = 0.0f;
        log.seen.clear();

        // Twelve 16-sample sub-blocks, each changing all 82 values, then a
        // thirteenth changing some: all inside the reverb's 376-sample delay.
        run (16);
        for (int b = 1; b <= 12; ++b)
        {
            for (std::size_t i = 0; i < knobs.values.size(); ++i)
                knobs.values[i] = static_cast<float> (b) + 0.001f * static_cast<float> (i);
            run (16);
        }
        // Only the first lastChanges values change here, so value 81 keeps the twelfth sub-block's
        // 12.081.
        for (std::size_t i = 0; i < static_cast<std::size_t> (lastChanges); ++i)
            knobs.values[i] = 100.0f + static_cast<float> (i);
        run (16);

        const auto newest = [&]
        {
            std::array<float, brim::fx::parameterCount> v {};
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] = knobs.values[i].load();
            return v;
        }();

        // After 13 sub-blocks of 16 samples (208 samples) the reverb is still inside its
        // 376-sample delay. An effect that kept its backlog still shows the initial zeros, while
        // one that jumped already has the newest values.
        const auto reverbNow = log.of (Chain::reverbId).back().values;
        if (lastChanges == 41)
            EXPECT_EQ (reverbNow, newest);
        else
            EXPECT_EQ (reverbNow[0], 0.0f);

        // Later pieces: a jumped effect never falls back to older values; one
        // that kept its backlog steps through every sub-block's values.
        log.seen.clear();
        // 30 more sub-blocks of 16 samples (480 samples) carry the reverb past its delay.
        for (int b = 0; b < 30; ++b)
            run (16);
        const auto later = log.of (Chain::reverbId);
        if (lastChanges == 41)
        {
            for (auto& piece : later)
                EXPECT_EQ (piece.values, newest);
        }
        else
        {
            std::vector<float> steps;
            for (auto& piece : later)
                if (steps.empty() || steps.back() != piece.values[81])
                    steps.push_back (piece.values[81]);
            const float last = 0.081f;
            ASSERT_EQ (steps.size(), 13u);
            for (std::size_t b = 0; b < 13; ++b)
                EXPECT_FLOAT_EQ (steps[b], b == 0 ? 0.0f : static_cast<float> (b) + last);
            EXPECT_EQ (later.back().values, newest);
        }
    }
}

TEST_F (ChainEvents, SwitchedOffEffectShowsTheNewestValuesWhenSwitchedOn)
{
    // The chorus is off while its mix changes three times, so the test shows whether the switch
    // arrives with the newest mix.
    knobs.record.chOn->store (0.0f);
    run (64);
    for (float mix : { 0.1f, 0.2f, 0.3f })
    {
        knobs.record.chMix->store (mix);
        run (64);
    }
    knobs.record.chOn->store (1.0f);
    for (int b = 0; b < 8; ++b)
        run (64);

    const auto on = static_cast<std::size_t> (index (knobs.record.chOn));
    const auto mix = static_cast<std::size_t> (index (knobs.record.chMix));
    for (auto& piece : log.of (Chain::chorusId))
        if (piece.values[on] > 0.5f)
        {
            EXPECT_EQ (piece.values[mix], 0.3f);
            // Only the first piece with the switch on matters; it must already carry the last mix,
            // 0.3.
            return;
        }
    FAIL() << "the chorus never saw its switch";
}

TEST_F (ChainEvents, ModulationCutsPiecesOfTheEffectItReaches)
{
    chain.setLive (true);
    std::vector<Modulation> records (64);
    for (int i = 0; i < 64; ++i)
    {
        // trDepth changes on every sample, while flMix stays constant.
        records[static_cast<std::size_t> (i)][Modulation::trDepth] = 0.01f * static_cast<float> (i);
        records[static_cast<std::size_t> (i)][Modulation::flMix] = 0.5f;
    }
    run (64, records.data());

    const auto tremolo = log.of (Chain::tremoloId);
    // A record that changes on every sample cuts the tremolo into 64 one-sample pieces.
    ASSERT_EQ (tremolo.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ (tremolo[i].length, 1);
        EXPECT_EQ (tremolo[i].modulation[Modulation::trDepth], 0.01f * static_cast<float> (i));
    }

    // Effects that no record changes run whole, and a constant flMix does not cut the flanger
    // either.
    for (int id : { Chain::harmonicTremoloId, Chain::chorusId, Chain::flangerId, Chain::delayId, Chain::reverbId })
    {
        const auto pieces = log.of (id);
        ASSERT_EQ (pieces.size(), 1u) << Chain::code (id);
        EXPECT_EQ (pieces[0].length, 64);
    }
    EXPECT_EQ (log.of (Chain::flangerId)[0].modulation[Modulation::flMix], 0.5f);
}

// Modulation that stops: a delayed effect still reads the last records for
// the length of its delay, then zeros.
TEST_F (ChainEvents, DelayedEffectReadsModulationAtItsOwnTime)
{
    // Only the first sub-block carries records; the two after it carry none.
    std::vector<Modulation> records (512);
    for (auto& r : records)
        r[Modulation::rvMix] = 0.5f;

    run (512, records.data());
    run (512);
    run (512);

    const auto reverb = log.of (Chain::reverbId);   // 376 samples behind the input
    ASSERT_EQ (reverb.size(), 5u);
    // The reverb is 376 samples behind. Its first sub-block is cut at 376, where the records start
    // reaching it, and its second at 376, where they run out; the third stays whole at zero.
    const int expectedOffsets[] = { 0, 376, 0, 376, 0 };
    const float expectedMix[] = { 0.0f, 0.5f, 0.5f, 0.0f, 0.0f };
    for (std::size_t k = 0; k < reverb.size(); ++k)
    {
        EXPECT_EQ (reverb[k].offset, expectedOffsets[k]) << k;
        EXPECT_EQ (reverb[k].modulation[Modulation::rvMix], expectedMix[k]) << k;
    }
}

TEST_F (ChainEvents, NotesAndTimelineFollowEachEffectsDelay)
{
    // Harmonic tremolo key tracking and reverb tuning make needsNotes true.
    knobs.record.htOn->store (1.0f);
    knobs.record.htKeyTrack->store (1.0f);
    knobs.record.rvOn->store (1.0f);
    knobs.record.rvTune->store (1.0f);

    std::vector<float> newest (512), held (512 * 16);
    std::vector<std::uint8_t> count (512);
    std::vector<double> beats (512);
    const Chain::Notes notes { newest.data(), count.data(), held.data() };
    context.beats = beats.data();
    context.playing = true;

    for (int block = 0; block < 3; ++block)
    {
        const auto start = chain.getSampleClock();
        for (int i = 0; i < 512; ++i)
        {
            const auto s = static_cast<float> (start + i);
            newest[static_cast<std::size_t> (i)] = 100.0f + s;
            // Counts cycle modulo 17 so they fit a uint8_t and differ from the sample's position.
            count[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> ((start + i) % 17);
            for (int j = 0; j < 16; ++j)
                held[static_cast<std::size_t> (i * 16 + j)] = s + 0.5f * static_cast<float> (j);
            beats[static_cast<std::size_t> (i)] = 0.001 * static_cast<double> (start + i);
        }
        // Position is 5000 ahead of the sample clock, so position and clock can be told apart.
        context.position = 5000 + start;
        ASSERT_TRUE (chain.needsNotes (knobs.record));
        run (512, nullptr, &notes);
    }

    const auto lat = latencies();
    for (int id : { Chain::harmonicTremoloId, Chain::reverbId, Chain::tremoloId })
    {
        // Total delay of the effect: look-ahead before it plus its own.
        const int delay = lat.at (id).first + lat.at (id).second;
        for (auto& piece : log.of (id))
        {
            // The undelayed position and beats follow the piece's own clock, not the time the
            // sample entered the chain.
            EXPECT_EQ (piece.position, 5000 + piece.clock);
            EXPECT_EQ (piece.firstBeat, 0.001 * static_cast<double> (piece.clock));

            // The timeline as it was when the sample entered the chain: from
            // the history once it has one, before that moved back at 120 BPM.
            const auto entered = piece.clock - piece.latency;
            if (entered >= 0)
            {
                EXPECT_EQ (piece.delayedBeat, 0.001 * static_cast<double> (entered)) << Chain::code (id);
                EXPECT_EQ (piece.delayedPosition, 5000 + entered) << Chain::code (id);
            }
            else
            {
                // With no history yet, the beat is moved back at 120 BPM, 120 / (60 * 48000) beats
                // per sample. A latency of 376 takes away 376 * 120 / 2880000 ≈ 0.0157 beats.
                EXPECT_DOUBLE_EQ (piece.delayedBeat, 0.001 * static_cast<double> (piece.clock) - piece.latency * 120.0 / (60.0 * 48000.0));
            }
            if (id == Chain::tremoloId)
            {
                EXPECT_EQ (piece.notesNewest, nullptr);   // it reads no notes
                continue;
            }
            ASSERT_EQ (piece.newest.size(), static_cast<std::size_t> (piece.length));
            for (int i = 0; i < piece.length; ++i)
            {
                // Note data the effect sees at sample i is what entered at clock - delay + i;
                // before the chain's start that is zero.
                const auto s = piece.clock - delay + i;
                const auto k = static_cast<std::size_t> (i);
                EXPECT_EQ (piece.newest[k], s < 0 ? 0.0f : 100.0f + static_cast<float> (s)) << Chain::code (id) << " " << s;
                if (id == Chain::reverbId && s >= 0)
                {
                    EXPECT_EQ (piece.count[k], s % 17);
                    EXPECT_EQ (piece.held[k * 16 + 15], static_cast<float> (s) + 7.5f);
                }
            }
        }
    }

    // Without note data the effects get the context's own (none here).
    log.seen.clear();
    run (512);
    // Processing without notes leaves the reverb with the context's note pointer, which is null
    // here.
    EXPECT_EQ (log.of (Chain::reverbId).front().notesNewest, nullptr);
}

TEST_F (ChainEvents, NotesAreNeededUntilTheDelayedEffectsStopFollowing)
{
    // Per the rows: the harmonic tremolo needs notes only with key tracking at 1 (0.5 is not
    // enough), the flanger with any nonzero key tracking, and the reverb with any nonzero tune. In
    // each case the effect must also be on.
    struct Case { float htOn, htKeyTrack, flOn, flKeyTrack, rvOn, rvTune; bool needed; };
    const Case cases[] = {
        { 0, 0, 0, 0, 0, 0, false },
        { 1, 1, 0, 0, 0, 0, true },
        { 1, 0.5f, 0, 0, 0, 0, false },
        { 0, 1, 0, 0, 0, 0, false },
        { 0, 0, 1, 0.01f, 0, 0, true },
        { 0, 0, 1, 0, 0, 0, false },
        { 0, 0, 0, 1, 0, 0, false },
        { 0, 0, 0, 0, 1, 1, true },
        { 0, 0, 0, 0, 1, 1.9f, true },
        { 0, 0, 0, 0, 1, 0, false },
        { 0, 0, 0, 0, 0, 1, false },
    };
    for (auto& c : cases)
    {
        // A fresh chain has no delayed history, so needsNotes depends only on the current knobs.
        Chain fresh;
        fresh.prepare (48000.0, 512);
        knobs.record.htOn->store (c.htOn);
        knobs.record.htKeyTrack->store (c.htKeyTrack);
        knobs.record.flOn->store (c.flOn);
        knobs.record.flKeyTrack->store (c.flKeyTrack);
        knobs.record.rvOn->store (c.rvOn);
        knobs.record.rvTune->store (c.rvTune);
        EXPECT_EQ (fresh.needsNotes (knobs.record), c.needed);
    }

    // Key tracking switched off: the notes keep flowing until the delayed
    // copies have seen it.
    for (auto& v : knobs.values)
        v = 0.0f;
    knobs.record.htOn->store (1.0f);
    knobs.record.htKeyTrack->store (1.0f);
    run (512);
    knobs.record.htKeyTrack->store (0.0f);
    // prime alone takes the switch-off in, but the delayed copies have not yet seen it, so notes
    // are still needed.
    chain.prime (knobs.record);
    EXPECT_TRUE (chain.needsNotes (knobs.record));
    run (512);
    // After 512 more samples the delayed copies have caught up, and notes are no longer needed.
    EXPECT_FALSE (chain.needsNotes (knobs.record));
}

TEST_F (ChainEvents, NothingAllocatesAfterPreparation)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    std::vector<Modulation> records (512);
    std::vector<float> newest (512, 220.0f), held (512 * 16, 220.0f), even (512), odd (512);
    std::vector<std::uint8_t> count (512, 1);
    std::vector<double> beats (512, 1.0);
    const Chain::Notes notes { newest.data(), count.data(), held.data() };
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    context.beats = beats.data();
    context.playing = true;
    chain.setPieceListener (nullptr);
    knobs.record.rvOn->store (1.0f);

    // Lengths include 0 and 1. At sub-block 20 the chain turns live, requests a relock and
    // reverses its order, and every fourth sub-block has no modulation.
    const int lengths[] = { 512, 1, 300, 0, 77, 512 };
    testing_helpers::AllocationCounter counter;
    for (int b = 0; b < 40; ++b)
    {
        const int n = lengths[b % 6];
        if (b == 20)
        {
            chain.setLive (true);
            chain.requestRelock();
            chain.setOrder ({ 5, 4, 3, 2, 1, 0 });
        }
        for (std::size_t i = 0; i < knobs.values.size(); i += 3)
            knobs.values[i] = static_cast<float> (b % 2);   // events every sub-block
        for (int i = 0; i < n; ++i)
            records[static_cast<std::size_t> (i)][Modulation::dlMix] = static_cast<float> (i % 3);

        chain.prime (knobs.record);                                // the first one included
        chain.recordModulation (b % 4 == 0 ? nullptr : records.data(), n);
        chain.stepHarmonicTremolo (knobs.record, n, context, even.data(), odd.data());
        const bool withNotes = chain.needsNotes (knobs.record);
        chain.process (buffer, n, context, withNotes ? &notes : nullptr);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_EQ (even[0], 1.0f);
    EXPECT_EQ (odd[76], 1.0f);
}

TEST_F (ChainEvents, RelockReachesEveryTempoOscillator)
{
    // One request must set the relock flag on all three oscillators and on both delay shifters.
    chain.requestRelock();
    EXPECT_TRUE (chain.harmonicTremolo.lfo.relock);
    EXPECT_TRUE (chain.tremolo.lfo.relock);
    EXPECT_TRUE (chain.flanger.lfo.relock);
    EXPECT_TRUE (chain.delay.shifters[0].relock);
    EXPECT_TRUE (chain.delay.shifters[1].relock);

    // prepare clears the pending relock flags.
    chain.prepare (48000.0, 512);
    EXPECT_FALSE (chain.harmonicTremolo.lfo.relock);
    EXPECT_FALSE (chain.tremolo.lfo.relock);
    EXPECT_FALSE (chain.flanger.lfo.relock);
    EXPECT_FALSE (chain.delay.shifters[1].relock);
}
