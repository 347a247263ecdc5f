/*
 * Tests for the effect chain: the order of its six effects as text and as arrays, order reads
 * racing order writes, the look-ahead latency per sample rate and in live mode, the chain as an
 * exact delay with every effect off, empty and unprepared calls, and recovery from non-finite
 * input and from a broken beat timeline. The helpers make seeded noise and feed it through the
 * chain in cycled sub-blocks. Each sub-block makes the same calls the processor makes: prime, then
 * recordModulation, then process.
 */
#include "brim/fx/Chain.h"

#include "helpers/EffectKnobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <thread>

using brim::fx::Chain;

namespace
{
// Joins the short code of each effect id with commas; the default order 0..5 gives
// "ht,tr,ch,fl,dl,rv", as DefaultText checks.
juce::String textOf (const Chain::Order& order)
{
    juce::StringArray codes;
    for (auto id : order)
        codes.add (Chain::code (id));
    return codes.joinIntoString (",");
}

// The order is taken by value, so sorting it leaves the caller's copy alone. The result is true
// only when each of 0..5 appears exactly once.
bool isPermutation (Chain::Order order)
{
    std::sort (order.begin(), order.end());
    return order == Chain::Order { 0, 1, 2, 3, 4, 5 };
}

// A fixed seed makes every call with the same seed return the same samples, uniform in [-1, 1), so
// runs can be compared bit for bit.
std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (count));
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Runs the chain over a stereo signal in sub-blocks of the given lengths
// (cycled), priming it for each as the processor does; returns both channels.
std::pair<std::vector<float>, std::vector<float>> runThrough (Chain& chain, const brim::fx::Parameters& record,
                                                               const std::vector<float>& left, const std::vector<float>& right,
                                                               const std::vector<int>& lengths)
{
    // The total comes from the left channel; the right vector must be at least as long.
    const int total = static_cast<int> (left.size());
    // Starting at 1 keeps the buffer at least one sample long even when every listed length is 0.
    int longest = 1;
    for (auto n : lengths)
        longest = std::max (longest, n);

    juce::AudioBuffer<float> buffer (2, longest);
    std::vector<float> outLeft, outRight;
    brim::fx::Context context;

    int done = 0;
    // k walks the lengths cyclically. A zero length still advances k, so the chain also gets calls
    // with n = 0, and the loop ends once done reaches total.
    for (std::size_t k = 0; done < total; ++k)
    {
        // The last piece is clipped to what is left: 20000 samples cut by { 512 } give 39 pieces
        // of 512 and a final piece of 32.
        const int n = std::min (lengths[k % lengths.size()], total - done);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, left[static_cast<std::size_t> (done + i)]);
            buffer.setSample (1, i, right[static_cast<std::size_t> (done + i)]);
        }
        // Null modulation means the whole sub-block is one unmodulated piece. The default Context
        // and null notes mean there is no timeline and no held notes.
        chain.prime (record);
        chain.recordModulation (nullptr, n);
        chain.process (buffer, n, context, nullptr);
        for (int i = 0; i < n; ++i)
        {
            outLeft.push_back (buffer.getSample (0, i));
            outRight.push_back (buffer.getSample (1, i));
        }
        done += n;
    }
    return { outLeft, outRight };
}
}

TEST (FxChainOrder, DefaultText)
{
    Chain chain;
    EXPECT_EQ (chain.orderToString(), "ht,tr,ch,fl,dl,rv");
    EXPECT_EQ (chain.getOrder(), (Chain::Order { 0, 1, 2, 3, 4, 5 }));

    const char* names[] = { "Harmonic Tremolo", "Tremolo", "Chorus", "Flanger", "Delay", "Reverb" };
    for (int id = 0; id < Chain::effectCount; ++id)
        EXPECT_STREQ (Chain::displayName (id), names[id]);
}

TEST (FxChainOrder, EveryPermutationRoundTrips)
{
    Chain chain;
    Chain::Order order { 0, 1, 2, 3, 4, 5 };
    int count = 0;
    // Starting from the sorted order, next_permutation visits each of the 6! = 720 orders once
    // before returning false.
    do
    {
        const auto text = textOf (order);
        ASSERT_TRUE (chain.orderFromString (text)) << text;
        EXPECT_EQ (chain.orderToString(), text);
        EXPECT_EQ (chain.getOrder(), order);
        ++count;
    }
    while (std::next_permutation (order.begin(), order.end()));
    EXPECT_EQ (count, 720);
}

TEST (FxChainOrder, BadTextsChangeNothing)
{
    // Each text must be rejected. Only exactly six lowercase codes, each used once and separated
    // by single commas with no blanks, may parse.
    const juce::String bad[] = {
        "",
        "ht,tr,ch,fl,dl",              // five codes
        "ht,tr,ch,fl,dl,dl",           // a repeated code
        "HT,tr,ch,fl,dl,rv",           // capitals
        "ht, tr,ch,fl,dl,rv",          // a blank after a comma
        "ht,tr,ch,fl,dl,rv ",          // a trailing blank
        "ht,tr,ch,fl,dl,rv,",          // an empty seventh token
        ",ht,tr,ch,fl,dl",
        "ht,tr,ch,fl,dl,rv,ht",
        "\"ht\",tr,ch,fl,dl,rv",
        "ht;tr;ch;fl;dl;rv",
        "ht,tr,ch,fl,dl,xx",
    };

    Chain chain;
    // A non-default order is set first, so a failed parse that fell back to the default would also
    // show up as a change.
    ASSERT_TRUE (chain.orderFromString ("rv,dl,fl,ch,tr,ht"));
    for (auto& text : bad)
    {
        EXPECT_FALSE (chain.orderFromString (text)) << text;
        EXPECT_EQ (chain.orderToString(), "rv,dl,fl,ch,tr,ht") << text;
    }

    // setOrder must refuse arrays that are not permutations of 0..5: a repeated id, an id above 5,
    // or an id below 0.
    const Chain::Order notPermutations[] = {
        { 0, 0, 1, 2, 3, 4 }, { 0, 1, 2, 3, 4, 6 }, { -1, 1, 2, 3, 4, 5 }, { 15, 1, 2, 3, 4, 5 },
    };
    for (auto& order : notPermutations)
        EXPECT_FALSE (chain.setOrder (order));
    EXPECT_EQ (chain.orderToString(), "rv,dl,fl,ch,tr,ht");
}

// The message thread rewrites the order while the audio thread reads it: a
// reader must never see one effect twice and another missing.
TEST (FxChainOrder, ReadersOnlySeeWholePermutations)
{
    Chain chain;
    std::atomic<bool> done { false };
    // The writer flips between an order and its reverse. A torn copy would mix them, for example {
    // 5, 4, 3, 3, 4, 5 }, and that mix fails isPermutation.
    std::thread writer ([&]
    {
        const Chain::Order a { 0, 1, 2, 3, 4, 5 }, b { 5, 4, 3, 2, 1, 0 };
        for (int k = 0; k < 200000; ++k)
            chain.setOrder (k % 2 == 0 ? b : a);
        done = true;
    });

    int broken = 0;
    // The reader keeps sampling until the writer has finished all 200000 writes, counting every
    // order that is not a whole permutation.
    while (! done)
        if (! isPermutation (chain.getOrder()))
            ++broken;
    writer.join();
    EXPECT_EQ (broken, 0);
}

TEST (FxChainLatency, LookAheadPerSampleRate)
{
    // fs is the sample rate, n the splitter size and l the flanger look-ahead. The expected l
    // equals fs / 400 rounded, e.g. 88200 / 400 = 220.5 gives 221. n doubles as the rate roughly
    // doubles.
    struct Case { double fs; int n, l; };
    const Case cases[] = {
        { 48000.0, 256, 120 },
        { 44100.0, 256, 110 },
        { 96000.0, 512, 240 },
        { 192000.0, 1024, 480 },
        { 88200.0, 512, 221 },
        { 22050.0, 128, 55 },      // 117.6 rounds to 118
        { 176400.0, 1024, 441 },   // 940.8 rounds to 941
    };

    testing_helpers::EffectKnobs knobs;
    for (auto& c : cases)
    {
        Chain chain;
        chain.prepare (c.fs, 512);
        EXPECT_EQ (chain.getSplitterSize(), c.n) << c.fs;
        EXPECT_EQ (chain.getFlangerLookAhead(), c.l) << c.fs;
        EXPECT_EQ (chain.getLookAhead(), c.n + c.l) << c.fs;
        // The ring must hold the look-ahead plus a whole block plus 63 samples, and its length
        // must be a power of two, which has a single bit set, so x & (x - 1) is 0. At 48 kHz it
        // must exceed 256 + 120 + 512 + 63 = 951, so it is at least 1024.
        EXPECT_GT (chain.getRingLength(), c.n + c.l + 512 + 63);
        EXPECT_EQ (chain.getRingLength() & (chain.getRingLength() - 1), 0);

        // Neither the order nor the switches move it.
        for (auto* on : { knobs.record.htOn, knobs.record.trOn, knobs.record.chOn, knobs.record.flOn, knobs.record.dlOn, knobs.record.rvOn })
            on->store (1.0f);
        // Switching every effect on and reordering them, then processing a block, must leave the
        // reported latency unchanged.
        chain.orderFromString ("rv,fl,dl,ch,ht,tr");
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        chain.prime (knobs.record);
        chain.process (buffer, 64, {}, nullptr);
        EXPECT_EQ (chain.getLookAhead(), c.n + c.l) << c.fs;

        // Live mode puts both the harmonic tremolo and the flanger into live operation and drops
        // the look-ahead to 0. Leaving live mode restores n + l.
        chain.setLive (true);
        EXPECT_TRUE (chain.isHarmonicTremoloLive());
        EXPECT_TRUE (chain.isFlangerLive());
        EXPECT_EQ (chain.getLookAhead(), 0) << c.fs;
        chain.setLive (false);
        EXPECT_EQ (chain.getLookAhead(), c.n + c.l) << c.fs;

        // The knob values are reset before the next rate, so each case starts from all zeros.
        for (auto& v : knobs.values)
            v = 0.0f;
    }
}

TEST (FxChainLatency, OddSampleRatesStayUsable)
{
    // Zero, negative, NaN and extreme rates, with a prepared block size of 0, must still yield a
    // positive rate, a splitter of at least 4 and a non-negative look-ahead. The sample clock must
    // then advance by exactly the 8 samples processed.
    for (double fs : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1.0, 8000.0, 768000.0 })
    {
        Chain chain;
        chain.prepare (fs, 0);
        EXPECT_GT (chain.getSampleRate(), 0.0) << fs;
        EXPECT_GE (chain.getSplitterSize(), 4) << fs;
        EXPECT_GE (chain.getFlangerLookAhead(), 0) << fs;

        testing_helpers::EffectKnobs knobs;
        juce::AudioBuffer<float> buffer (2, 8);
        buffer.clear();
        chain.prime (knobs.record);
        chain.process (buffer, 8, {}, nullptr);
        EXPECT_EQ (chain.getSampleClock(), 8) << fs;
    }
}

// With every effect off the chain is a pure delay of its look-ahead (bit for
// bit), in any order and for any cut into sub-blocks, including calls longer
// than the prepared block and empty ones; in live mode it is transparent.
TEST (FxChainLatency, AllEffectsOffIsAnExactDelay)
{
    struct Case { double fs; bool live; const char* order; std::vector<int> lengths; };
    // The cycled lengths include empty calls (0) and calls longer than the prepared 512 (1500,
    // 2000). Each case also uses a different order.
    const Case cases[] = {
        { 48000.0, false, "ht,tr,ch,fl,dl,rv", { 512 } },
        { 48000.0, false, "rv,fl,dl,ch,tr,ht", { 300, 1, 0, 77, 512 } },
        { 44100.0, false, "fl,ht,tr,ch,dl,rv", { 128, 1500, 3 } },
        { 96000.0, false, "dl,rv,ch,tr,ht,fl", { 512, 64 } },
        { 192000.0, false, "tr,ch,ht,dl,rv,fl", { 256, 511 } },
        { 22050.0, false, "ch,fl,rv,ht,dl,tr", { 7, 333, 512 } },
        { 48000.0, true, "ht,tr,ch,fl,dl,rv", { 512, 13, 0 } },
        { 96000.0, true, "rv,dl,fl,ch,tr,ht", { 2000, 1 } },
    };

    const auto left = noise (20000, 1), right = noise (20000, 2);
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fs) + (c.live ? " live " : " ") + c.order);
        Chain chain;
        chain.prepare (c.fs, 512);
        chain.setLive (c.live);
        ASSERT_TRUE (chain.orderFromString (c.order));
        testing_helpers::EffectKnobs knobs;   // every switch off

        const auto [outLeft, outRight] = runThrough (chain, knobs.record, left, right, c.lengths);
        // The expected lag is 0 in live mode, otherwise the splitter size plus the flanger
        // look-ahead.
        const int lag = chain.getLookAhead();
        EXPECT_EQ (lag, c.live ? 0 : chain.getSplitterSize() + chain.getFlangerLookAhead());

        int wrong = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // The first lag outputs must be exact zeros. After that, each output must equal the
            // input from lag samples earlier, compared with != so that only bit-exact matches
            // count.
            const bool early = static_cast<int> (i) < lag;
            const float l = early ? 0.0f : left[i - static_cast<std::size_t> (lag)];
            const float r = early ? 0.0f : right[i - static_cast<std::size_t> (lag)];
            if (outLeft[i] != l || outRight[i] != r)
                ++wrong;
        }
        EXPECT_EQ (wrong, 0);
    }
}

TEST (FxChainLatency, MonoBufferIsDelayedToo)
{
    Chain chain;
    chain.prepare (48000.0, 512);
    testing_helpers::EffectKnobs knobs;

    juce::AudioBuffer<float> buffer (1, 512);
    const auto x = noise (2048, 3);
    std::vector<float> out;
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, x[static_cast<std::size_t> (b * 512 + i)]);
        chain.prime (knobs.record);
        chain.process (buffer, 512, {}, nullptr);
        for (int i = 0; i < 512; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    // 376 is the look-ahead at 48 kHz, 256 + 120. The single channel must come out with that same
    // delay.
    for (std::size_t i = 376; i < out.size(); ++i)
        ASSERT_EQ (out[i], x[i - 376]) << i;
}

TEST (FxChainLatency, EmptyCallChangesNothing)
{
    const auto left = noise (4096, 4), right = noise (4096, 5);
    testing_helpers::EffectKnobs knobs;

    Chain plain, withEmptyCalls;
    for (auto* chain : { &plain, &withEmptyCalls })
        chain->prepare (48000.0, 512);

    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    brim::fx::Context context;
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (auto* buffer : { &a, &b })
            {
                buffer->setSample (0, i, left[static_cast<std::size_t> (block * 512 + i)]);
                buffer->setSample (1, i, right[static_cast<std::size_t> (block * 512 + i)]);
            }

        // The empty call: nothing moves, the audio stays as it was.
        const auto clock = withEmptyCalls.getSampleClock();
        juce::AudioBuffer<float> before (b);
        // The knob changes every block before the empty call primes with it. The later full call
        // must still match the chain that never had empty calls.
        knobs.record.trDepth->store (0.1f * static_cast<float> (block));
        withEmptyCalls.prime (knobs.record);
        withEmptyCalls.recordModulation (nullptr, 0);
        withEmptyCalls.process (b, 0, context, nullptr);
        EXPECT_EQ (withEmptyCalls.getSampleClock(), clock);
        EXPECT_EQ (withEmptyCalls.getLookAhead(), 376);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (b.getSample (0, i), before.getSample (0, i));

        // Both chains are primed with the same record, so the only difference between them is the
        // empty call. Their outputs must agree bit for bit.
        for (auto* chain : { &plain, &withEmptyCalls })
            chain->prime (knobs.record);
        plain.process (a, 512, context, nullptr);
        withEmptyCalls.process (b, 512, context, nullptr);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
    }
    EXPECT_EQ (plain.getSampleClock(), withEmptyCalls.getSampleClock());
}

TEST (FxChainLatency, UnpreparedChainLeavesTheAudioAlone)
{
    // The chain is never prepared. Processing must leave the ramp in the buffer untouched and the
    // sample clock at 0.
    Chain chain;
    testing_helpers::EffectKnobs knobs;
    juce::AudioBuffer<float> buffer (2, 16);
    for (int i = 0; i < 16; ++i)
        buffer.setSample (0, i, static_cast<float> (i));
    chain.prime (knobs.record);
    chain.recordModulation (nullptr, 16);
    chain.process (buffer, 16, {}, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (buffer.getSample (0, i), static_cast<float> (i));
    EXPECT_EQ (chain.getSampleClock(), 0);
}

// One input sample that is not a number (a voice gone wrong) passes through
// the chain once, but no effect may keep it in a loop, a filter or a
// smoother: every effect in every mode sounds again, finite, soon after.
TEST (FxChainInput, ABadSampleLeavesEveryEffectSoundingAgain)
{
    // Each case's settings are pairs of knob index and value. All other knobs, including the other
    // switches, are zeroed before every case.
    struct Case { const char* name; std::vector<std::pair<int, float>> settings; };   // knob index, value
    testing_helpers::EffectKnobs knobs;
    const auto at = [&] (std::atomic<float>* knob) { return knobs.indexOf (knob); };
    auto& r = knobs.record;
    const Case cases[] = {
        { "harmonic tremolo crossover", { { at (r.htOn), 1 }, { at (r.htMode), 1 }, { at (r.htDepth), 1 } } },
        { "harmonic tremolo scan", { { at (r.htOn), 1 }, { at (r.htMode), 2 }, { at (r.htDepth), 1 } } },
        { "tremolo", { { at (r.trOn), 1 }, { at (r.trDepth), 1 }, { at (r.trRate), 5 }, { at (r.trAttack), 0.5f }, { at (r.trRest), 0.5f } } },
        { "chorus cents", { { at (r.chOn), 1 }, { at (r.chMode), 0 }, { at (r.chCents), 20 }, { at (r.chMix), 1 } } },
        { "chorus hz", { { at (r.chOn), 1 }, { at (r.chMode), 1 }, { at (r.chHz), 3 }, { at (r.chMix), 1 } } },
        { "chorus sync", { { at (r.chOn), 1 }, { at (r.chMode), 2 }, { at (r.chMix), 1 } } },
        { "flanger classic", { { at (r.flOn), 1 }, { at (r.flMode), 0 }, { at (r.flMix), 1 }, { at (r.flDepth), 1 }, { at (r.flRate), 1 } } },
        { "flanger through-zero", { { at (r.flOn), 1 }, { at (r.flMode), 1 }, { at (r.flMix), 1 }, { at (r.flDepth), 1 }, { at (r.flRate), 1 } } },
        { "flanger barberpole", { { at (r.flOn), 1 }, { at (r.flMode), 3 }, { at (r.flMix), 1 }, { at (r.flDepth), 1 }, { at (r.flRate), 1 }, { at (r.flFeedback), 0.9f } } },
        { "delay pitch", { { at (r.dlOn), 1 }, { at (r.dlTransform), 1 }, { at (r.dlPitch), 12 }, { at (r.dlTimeL), 50 }, { at (r.dlTimeR), 50 }, { at (r.dlFeedback), 0.5f }, { at (r.dlMix), 1 } } },
        { "delay shift", { { at (r.dlOn), 1 }, { at (r.dlTransform), 2 }, { at (r.dlShift), 50 }, { at (r.dlTimeL), 50 }, { at (r.dlTimeR), 50 }, { at (r.dlFeedback), 0.5f }, { at (r.dlMix), 1 } } },
        { "delay reverse", { { at (r.dlOn), 1 }, { at (r.dlTransform), 3 }, { at (r.dlTimeL), 50 }, { at (r.dlTimeR), 50 }, { at (r.dlFeedback), 0.5f }, { at (r.dlMix), 1 } } },
        { "delay tilt", { { at (r.dlOn), 1 }, { at (r.dlTransform), 4 }, { at (r.dlTilt), 6 }, { at (r.dlTimeL), 50 }, { at (r.dlTimeR), 50 }, { at (r.dlFeedback), 0.5f }, { at (r.dlMix), 1 } } },
        { "reverb", { { at (r.rvOn), 1 }, { at (r.rvMix), 1 }, { at (r.rvSize), 0.3f }, { at (r.rvDecayLow), 1 }, { at (r.rvDecayMid), 1 }, { at (r.rvDecayHigh), 1 }, { at (r.rvBloom), 0.3f }, { at (r.rvShimmer), 0.5f }, { at (r.rvShimmerPitch), 12 } } },
    };

    const auto input = noise (36000, 9);
    for (const bool live : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (live ? " live" : ""));
            for (auto& v : knobs.values)
                v = 0.0f;
            for (auto [index, value] : c.settings)
                knobs.values[static_cast<std::size_t> (index)] = value;

            Chain chain;
            chain.prepare (48000.0, 512);
            chain.setLive (live);
            auto left = input, right = input;
            // A NaN on the left and an infinity on the right at the same sample exercise both
            // kinds of non-finite input.
            left[1000] = std::numeric_limits<float>::quiet_NaN();
            right[1000] = std::numeric_limits<float>::infinity();
            const auto [outLeft, outRight] = runThrough (chain, knobs.record, left, right, { 512 });

            // Half a second on, everything has had time to let it go.
            int broken = 0;
            double level = 0.0;
            // Samples 24000 to 36000 are the last quarter second at 48 kHz. Every sample must be
            // finite, and the mean absolute left level over those 12000 samples must exceed 0.05,
            // so the effect is not just muted.
            for (std::size_t i = 24000; i < outLeft.size(); ++i)
            {
                broken += std::isfinite (outLeft[i]) && std::isfinite (outRight[i]) ? 0 : 1;
                level += std::abs (outLeft[i]);
            }
            EXPECT_EQ (broken, 0);
            EXPECT_GT (level / 12000.0, 0.05);
        }
}

// A beat position that is not a number (a broken host timeline) must not
// leave any tempo-synced LFO stuck on it: each restarts at 0 and sweeps on
// once the timeline is gone.
TEST (FxChainTimeline, ABrokenBeatRestartsEverySyncedLfo)
{
    constexpr int n = 256;
    Chain chain;
    chain.prepare (48000.0, n);
    testing_helpers::EffectKnobs knobs;
    auto& r = knobs.record;
    for (auto* on : { r.htOn, r.trOn, r.flOn })
        on->store (1.0f);
    for (auto* sync : { r.htSync, r.trSync, r.flSync })
        sync->store (1.0f);
    for (auto* rate : { r.htRate, r.trRate, r.flRate })
        rate->store (2.0f);
    r.flMix->store (1.0f);
    r.flDepth->store (1.0f);
    r.trDepth->store (1.0f);
    r.htDepth->store (1.0f);

    // The host claims to be playing but reports NaN for every beat of the first block.
    std::vector<double> brokenBeats (n, std::numeric_limits<double>::quiet_NaN());
    const auto input = noise (n, 7);
    juce::AudioBuffer<float> buffer (2, n);

    std::vector<float> evenGains (n), oddGains (n);

    // As the processor runs a sub-block.
    auto runBlock = [&] (const double* beats, bool playing)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), n);
        brim::fx::Context context;
        context.beats = beats;
        context.playing = playing;
        chain.prime (r);
        chain.recordModulation (nullptr, n);
        // The harmonic tremolo gains are stepped before process, in the order the processor uses.
        chain.stepHarmonicTremolo (r, n, context, evenGains.data(), oddGains.data());
        chain.process (buffer, n, context, nullptr);
    };

    // One broken block is followed by 40 blocks (10240 samples) with no timeline and no transport,
    // during which each synced LFO must run free.
    runBlock (brokenBeats.data(), true);
    for (int block = 0; block < 40; ++block)
        runBlock (nullptr, false);

    struct Lfo
    {
        const char* name;
        const brim::fx::TempoOscillator& lfo;
    };
    for (const auto& l : { Lfo { "harmonic tremolo", chain.harmonicTremolo.lfo }, Lfo { "tremolo", chain.tremolo.lfo },
                           Lfo { "flanger", chain.flanger.lfo } })
    {
        SCOPED_TRACE (l.name);
        // A finite phase above 0 shows the LFO restarted from 0 and then advanced, rather than
        // holding NaN.
        EXPECT_TRUE (std::isfinite (l.lfo.phase));
        EXPECT_GT (l.lfo.phase, 0.0);   // moving again
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << ch << " " << i;
}
