/*
 * Checks the filter bank by running voices through Bank::processGroup or Bank::processGroups and
 * comparing the results with a reference: the same voice rendered alone, a group forced down
 * another internal path, JUCE's oversampler, or ScalarVoice, a per-sample re-implementation. Voice
 * bundles a Bank, its Controls and an in-place signal buffer. feed fills the controls and a test
 * tone for a stretch of a note, and render passes up to four Voices to processGroup. Most tests
 * feed two setups the same stretches in lockstep and compare them bit for bit with sameBits after
 * every stretch, so any state carried from one call to the next is checked too. Further tests
 * cover routing, clearing on Off, drift bounds, bad inputs and allocation.
 */
#include "brim/filters/Bank.h"

#include "helpers/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace brim::filters;

namespace
{
// 2π in double; every phase below is computed in double and only the final sample is narrowed to
// float.
constexpr double twoPi = 6.283185307179586476925286766559;
// The host rate for Voice and ScalarVoice. The filters run at four times this rate: ScalarVoice
// prepares them at 4.0 * sampleRate.
constexpr double sampleRate = 48000.0;
// Every Voice's controls and signal hold this many samples, so no stretch fed to a Voice may be
// longer.
constexpr int blockSize = 512;

// One voice's filter settings; the cutoffs swing around their values per
// sample, as a modulated cutoff would.
struct Patch
{
    // With type2 Off by default, a default Patch runs filter 1 alone as a ladder.
    Type type1 = Type::ladderLP, type2 = Type::off;
    // False runs filter 2 on filter 1's output (series); true gives both filters the same input.
    // ScalarVoice::process spells this out.
    bool parallel = false;
    float cutoff1 = 1000.0f, cutoff2 = 3000.0f;
    float resonance1 = 0.5f, resonance2 = 0.3f;
    float drive1 = 0.4f, drive2 = 0.2f;
    float morph1 = 0.2f, morph2 = 0.6f;
    // Blends from filter 1's output toward the other branch: o1 + balance * (other - o1).
    float balance = 0.5f;
    // feed copies age and drift once per call but era into every sample.
    float era = 0.0f, age = 0.0f, drift = 0.0f;
    // feed swings the two cutoffs in opposite directions at 3 Hz.
    float swing = 0.5f;                 // depth of the cutoff swing, in octaves
};

// One voice's state for the tests: a bank prepared at the test rate and started with a seed, its
// controls, and a buffer that holds the input before rendering and the output after it.
struct Voice
{
    // Twin Voices built with the same seed give the same drift, which is why every comparison
    // below builds its pairs from one seed. maxBlock reaches only the bank, so a small value makes
    // the bank split a long call into pieces while the controls still hold blockSize samples.
    explicit Voice (std::uint32_t seed, int maxBlock = blockSize)
    {
        bank.prepare (sampleRate, maxBlock);
        bank.start (seed);
        // The controls are always sized to blockSize, whatever maxBlock is.
        controls.prepare (blockSize);
        signal.resize (blockSize);
    }

    // Fills the controls and the input for samples [from, from + n) of the note.
    void feed (const Patch& p, int voiceNumber, long from, int n)
    {
        // The types are stored as ints, which lets the tests also write out-of-range values such
        // as 17 or -3.
        controls.type[0] = static_cast<int> (p.type1);
        controls.type[1] = static_cast<int> (p.type2);
        controls.parallel = p.parallel;
        // Age and drift are one value per call, unlike the per-sample arrays filled below.
        controls.age = p.age;
        controls.drift = p.drift;
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<std::size_t> (i);
            // Time is counted from the start of the note rather than the stretch, so a note fed in
            // several stretches has a continuous swing and tone.
            const double t = static_cast<double> (from + i) / sampleRate;
            // For example, at swing 0.5 and a sine peak of 1 the factor is 2^0.5 ≈ 1.414: cutoff1
            // 1000 becomes about 1414 Hz while cutoff2 3000 drops to about 2121 Hz.
            const auto swing = static_cast<float> (std::exp2 (p.swing * std::sin (twoPi * 3.0 * t)));
            controls.cutoff[0][at] = p.cutoff1 * swing;
            controls.cutoff[1][at] = p.cutoff2 / swing;
            controls.resonance[0][at] = p.resonance1;
            controls.resonance[1][at] = p.resonance2;
            controls.drive[0][at] = p.drive1;
            controls.drive[1][at] = p.drive2;
            controls.morph[0][at] = p.morph1;
            controls.morph[1][at] = p.morph2;
            controls.balance[at] = p.balance;
            controls.era[at] = p.era;

            // A loud saw-like tone with some noise, different for every voice.
            const double f = 110.0 * (voiceNumber + 1) + 7.0;
            // The fractional part of f·t: a ramp rising from 0 toward 1 once per period.
            const double phase = f * t - std::floor (f * t);
            // Integer arithmetic on the sample position and voice number, reduced mod 1000 and
            // centred into [-0.5, 0.5). The same voice and position always give the same value, so
            // twins fed alike get identical input.
            const auto noise = static_cast<float> (((from + i) * 7919 + voiceNumber * 104729) % 1000) / 1000.0f - 0.5f;
            // The ramp gives ±0.8, the 440 Hz sine ±0.3 and the noise ±0.1, so the peak is at most
            // 1.2 before any gain is applied.
            signal[at] = static_cast<float> (1.6 * (phase - 0.5) + 0.3 * std::sin (twoPi * 440.0 * t)) + 0.2f * noise;
        }
    }

    // Filtered in place by render: after the call, signal holds the output.
    Bank bank;
    Controls controls;
    std::vector<float> signal;
};

// Builds the three parallel arrays processGroup takes. They have four entries, so count must not
// exceed 4; entries past count stay null.
void render (Voice* const* group, std::size_t count, int n)
{
    Bank* banks[4] {};
    float* signals[4] {};
    const Controls* controls[4] {};
    for (std::size_t j = 0; j < count; ++j)
    {
        banks[j] = &group[j]->bank;
        signals[j] = group[j]->signal.data();
        controls[j] = &group[j]->controls;
    }
    // Filters each of the count signals in place, n samples each.
    Bank::processGroup (banks, signals, static_cast<int> (count), n, controls);
}

// Lets a test write render ({ &v }, n) for a group built on the spot.
void render (std::initializer_list<Voice*> group, int n)
{
    render (group.begin(), group.size(), n);
}

// Compares bit patterns instead of using ==, so -0 differs from +0 and two identical NaNs count as
// equal.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// The stretches a voice renderer hands over: a full block, short ones, one sample.
constexpr int stretches[] { 512, 100, 1, 37, 512, 300, 512 };

// Runs the patches as one group and each voice alone over the same
// stretches, and returns the worst mismatch as text (empty when all lanes
// equal their voice alone, bit for bit).
std::string compareGroupWithAlone (const std::vector<Patch>& patches, const std::vector<std::vector<Patch>>& changes = {})
{
    // Every lane gets two Voices with the same seed: one rendered in the group, its twin rendered
    // alone.
    std::vector<std::unique_ptr<Voice>> together, alone;
    for (std::size_t j = 0; j < patches.size(); ++j)
    {
        // Seeds differ by 977 from lane to lane, so the lanes drift apart from one another.
        together.push_back (std::make_unique<Voice> (0x1234567u + 977u * static_cast<std::uint32_t> (j)));
        alone.push_back (std::make_unique<Voice> (0x1234567u + 977u * static_cast<std::uint32_t> (j)));
    }

    std::vector<Voice*> group;
    for (auto& v : together)
        group.push_back (v.get());

    long position = 0;
    int stretchIndex = 0;
    for (int n : stretches)
    {
        // When changes are given they cycle by stretch: with three sets, stretches 0 to 6 use sets
        // 0, 1, 2, 0, 1, 2, 0. Each set must hold at least as many patches as there are lanes.
        const auto& current = changes.empty() ? patches : changes[static_cast<std::size_t> (stretchIndex) % changes.size()];
        for (std::size_t j = 0; j < patches.size(); ++j)
        {
            together[j]->feed (current[j], static_cast<int> (j), position, n);
            alone[j]->feed (current[j], static_cast<int> (j), position, n);
            // The lone twin is rendered at once as a group of one; the grouped voices wait until
            // all of them are fed.
            render ({ alone[j].get() }, n);
        }
        render (group.data(), group.size(), n);

        for (std::size_t j = 0; j < patches.size(); ++j)
            for (int i = 0; i < n; ++i)
            {
                const auto at = static_cast<std::size_t> (i);
                const float a = together[j]->signal[at], b = alone[j]->signal[at];
                // A non-finite output fails even when both sides agree, since sameBits would pass
                // two identical NaNs.
                if (! sameBits (a, b) || ! std::isfinite (a))
                    return "lane " + std::to_string (j) + " sample " + std::to_string (position + i) + ": "
                           + std::to_string (a) + " alone " + std::to_string (b);
            }
        // The position carries over so the next stretch continues the same note.
        position += n;
        ++stretchIndex;
    }
    return {};
}
}

// Each lane carries one voice exactly as if it were filtered alone, whatever
// the other lanes do: the same types in every lane, mixed types, both
// routings, the era's early digital filter, drift and age.
TEST (Bank, EveryLaneEqualsItsVoiceAlone)
{
    Patch ladder;
    // Fields in declaration order: types, parallel, cutoffs, resonances, drives, morphs, balance,
    // era, age, drift; swing keeps its 0.5. This patch has resonance1 0.95, age 0.3 and full
    // drift.
    Patch resonant { Type::ladderLP, Type::ladderLP, false, 400.0f, 2500.0f, 0.95f, 0.7f, 1.2f, 0.5f, 0.0f, 0.9f, 0.8f, 0.0f, 0.3f, 1.0f };
    // With cutoff1 at 20 kHz and a swing factor of up to 1.414, the cutoff reaches about 28 kHz,
    // above half the host rate; the filters themselves run at four times that rate.
    Patch bright { Type::ladderLP, Type::ladderLP, true, 20000.0f, 150.0f, 0.2f, 1.0f, 0.0f, 1.5f, 1.0f, 0.5f, 0.25f, 0.05f, 1.0f, 0.5f };
    Patch stateVariable { Type::stateVariable, Type::comb, true, 800.0f, 220.0f, 0.9f, 0.8f, 0.5f, 0.3f, 0.5f, 0.8f, 1.0f, 0.0f, 0.2f, 0.3f };
    Patch comb { Type::comb, Type::formant, false, 150.0f, 1000.0f, 0.9f, 0.6f, 0.2f, 0.4f, 0.0f, 0.625f, 0.7f, 0.0f, 0.0f, 1.0f };
    Patch formant { Type::formant, Type::stateVariable, false, 1000.0f, 5000.0f, 0.5f, 0.9f, 0.6f, 0.1f, 0.4f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f };
    // Era, age and drift are all at 1.0, with both resonances at 1.0 and drives of 1.5.
    Patch early { Type::ladderLP, Type::stateVariable, true, 2000.0f, 700.0f, 1.0f, 1.0f, 1.5f, 1.5f, 0.1f, 0.9f, 0.6f, 1.0f, 1.0f, 1.0f };
    // Filter 1 is Off and filter 2 runs alone, in series.
    Patch onlySecond { Type::off, Type::ladderLP, false, 500.0f, 900.0f, 0.3f, 0.9f, 0.0f, 0.8f, 0.0f, 0.0f, 0.7f, 0.4f, 0.0f, 0.2f };

    struct Case
    {
        const char* name;
        std::vector<Patch> voices;
    };
    // Full groups as well as groups of three, two and one, so the lanes left empty are covered
    // too.
    const Case cases[] {
        { "four ladders", { ladder, resonant, bright, resonant } },
        { "mixed types", { stateVariable, comb, formant, early } },
        { "ladders beside an early digital one", { resonant, early, ladder, bright } },
        { "first voice filters only in slot 2", { onlySecond, ladder, stateVariable, comb } },
        { "three voices", { bright, formant, resonant } },
        { "two voices", { early, ladder } },
        { "one voice", { resonant } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (compareGroupWithAlone (c.voices), "") << c.name;

    // Types, routing and era changing between stretches, including a filter
    // switched off while the other runs on.
    Patch off1 = resonant;
    // Filter 1 Off, so filter 2 runs alone on the input.
    off1.type1 = Type::off;
    Patch off2 = stateVariable;
    // Filter 2 Off, so filter 1 runs alone.
    off2.type2 = Type::off;
    // With three sets over seven stretches, every voice changes its patch at each stretch boundary
    // in the middle of the note.
    EXPECT_EQ (compareGroupWithAlone ({ ladder, resonant, bright, comb },
                                      { { ladder, resonant, bright, comb }, { early, off1, bright, off2 }, { formant, resonant, ladder, early } }),
               "")
        << "changing types";
}

// The four-lane ladder path against the lane-by-lane path: three ladders (at
// the full filter rate or an early digital one's) share a group with a fourth
// voice that moves between a plain ladder, an early digital ladder and
// another type, which sends every lane down the lane-by-lane path.
// The three must come out the same, bit for bit, in both groups, whatever the
// routing (both filters in series or in parallel, where the two slots' ladders
// step together, or routings that differ from voice to voice).
TEST (Bank, FourLaneLadderPathEqualsLaneByLanePath)
{
    // Two ladders in series, no era, no drift.
    const Patch a { Type::ladderLP, Type::ladderLP, false, 600.0f, 3000.0f, 0.9f, 0.5f, 0.8f, 0.3f, 0.3f, 0.1f, 0.6f, 0.0f, 0.4f, 0.7f };
    const Patch b { Type::ladderLP, Type::ladderLP, true, 2500.0f, 300.0f, 0.4f, 1.0f, 1.5f, 0.0f, 0.8f, 1.0f, 0.3f, 0.0f, 0.0f, 0.0f };
    // Resonance1 at 1.0, balance 1.0, full age and drift; filter 2 is Off.
    const Patch c { Type::ladderLP, Type::off, false, 9000.0f, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f };
    // Makes copies of one patch differ per lane: cutoff1 is scaled by the factor, cutoff2 by its
    // inverse, and resonance1 and balance are mirrored around 0.5.
    auto moved = [] (Patch p, float factor)
    {
        p.cutoff1 *= factor;
        p.cutoff2 /= factor;
        p.resonance1 = 1.0f - p.resonance1;
        p.balance = 1.0f - p.balance;
        return p;
    };
    // An era with a sample-and-hold filter rate (half the rate here) and
    // neither grit nor wrap-around: still a four-lane ladder.
    auto held = [] (Patch p)
    {
        p.era = 0.45f;
        return p;
    };
    // Early digital: held, quantised and (above 0.6) wrapped around.
    auto early = [] (Patch p, float era)
    {
        p.era = era;
        return p;
    };

    struct Set
    {
        const char* name;
        Patch voices[4];
    };
    // Only the fourth voice of each set is swapped in the slow group; voices 0 to 2 must come out
    // unchanged.
    const Set sets[] {
        { "routings differing per voice", { a, b, c, a } },
        { "all in series", { a, moved (a, 3.0f), moved (a, 0.2f), a } },
        { "all in parallel", { b, moved (b, 3.0f), moved (b, 0.3f), b } },
        { "held filter rate, in series", { held (a), held (moved (a, 3.0f)), held (moved (a, 0.2f)), held (a) } },
        { "held filter rate beside the full rate", { held (a), b, held (c), a } },
        { "early digital ladders", { early (a, 0.8f), early (moved (b, 3.0f), 0.55f), early (c, 1.0f), a } },
        { "early digital beside plain, in series", { early (a, 0.65f), a, early (moved (a, 0.2f), 0.9f), a } },
    };

    for (const auto& set : sets)
    {
        // The fourth lane of the fast group runs this patch in every stretch.
        const Patch& lanesLadder = set.voices[3];
        Patch laneByLane = lanesLadder;
        // Both slots become state variables, which moves the whole slow group off the four-lane
        // ladder path.
        laneByLane.type1 = laneByLane.type2 = Type::stateVariable;
        // Chosen by stretch index mod 3: stretches 0, 3, 6 use the state variable, 1 and 4 the
        // plain ladder, 2 and 5 the early digital ladder at era 0.8.
        const Patch fourth[] { laneByLane, lanesLadder, early (lanesLadder, 0.8f) };

        // The fast and slow groups share their seeds lane by lane (99 + j), so their drift is
        // identical.
        std::vector<std::unique_ptr<Voice>> fast, slow;
        for (std::uint32_t j = 0; j < 4; ++j)
        {
            fast.push_back (std::make_unique<Voice> (99u + j));
            slow.push_back (std::make_unique<Voice> (99u + j));
        }

        long position = 0;
        int index = 0;
        for (int n : stretches)
        {
            // The fourth voice of the slow group changes at every stretch and,
            // in the fifth, every few samples (its era crosses 0.3: from the
            // full filter rate to a held one and back).
            for (int j = 0; j < 4; ++j)
            {
                fast[static_cast<std::size_t> (j)]->feed (set.voices[j], j, position, n);
                // Only lane 3 differs between the groups.
                slow[static_cast<std::size_t> (j)]->feed (j < 3 ? set.voices[j] : fourth[index % 3], j, position, n);
            }
            // Stretch 4 is 512 samples long and index 4 mod 3 picks the plain ladder, whose era is
            // then overwritten: samples 0 to 6 get 0.0, 7 to 13 get 0.5, and so on.
            if (index == 4)
                for (int i = 0; i < n; ++i)
                    slow[3]->controls.era[static_cast<std::size_t> (i)] = (i / 7) % 2 == 0 ? 0.0f : 0.5f;

            render ({ fast[0].get(), fast[1].get(), fast[2].get(), fast[3].get() }, n);
            render ({ slow[0].get(), slow[1].get(), slow[2].get(), slow[3].get() }, n);

            // Lane 3 differs by design, so only lanes 0 to 2 are compared; ASSERT stops at the
            // first mismatch.
            for (std::size_t j = 0; j < 3; ++j)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (fast[j]->signal[static_cast<std::size_t> (i)], slow[j]->signal[static_cast<std::size_t> (i)]))
                        << set.name << ": voice " << j << " sample " << position + i;
            position += n;
            ++index;
        }

        // The states the lanes handed back are the filters' own.
        for (std::size_t j = 0; j < 3; ++j)
        {
            // Pointers to members let the same checks run over both filters.
            for (auto filter : { &Bank::filter1, &Bank::filter2 })
            {
                const auto& f = fast[j]->bank.*filter;
                const auto& g = slow[j]->bank.*filter;
                EXPECT_EQ (f.ladder.s1, g.ladder.s1) << set.name << " voice " << j;
                EXPECT_EQ (f.ladder.s4, g.ladder.s4) << set.name << " voice " << j;
                EXPECT_EQ (f.held, g.held) << set.name << " voice " << j;
            }
            // Filter 1's held value is nonzero, so the comparison above is not between two zeros.
            EXPECT_NE (fast[j]->bank.filter1.held, 0.0f);
        }
    }
}

// A group of three leaves everything of a fourth voice alone: its signal, its
// filters and its oversampler.
TEST (Bank, GroupOfThreeNeverTouchesAFourthLane)
{
    // Four voices with distinct seeds; only three are handed to the bank.
    Voice voices[] { Voice (1), Voice (2), Voice (3), Voice (4) };
    Patch p;
    // Filter 2 is on as well, so both filters and the oversampler have work to do in the three
    // lanes.
    p.type2 = Type::stateVariable;
    for (int j = 0; j < 4; ++j)
        voices[j].feed (p, j, 0, blockSize);
    // Lane 3's input, kept for comparison after the call.
    const auto before = voices[3].signal;

    Bank* banks[4] { &voices[0].bank, &voices[1].bank, &voices[2].bank, &voices[3].bank };
    float* signals[4] { voices[0].signal.data(), voices[1].signal.data(), voices[2].signal.data(), voices[3].signal.data() };
    const Controls* controls[4] { &voices[0].controls, &voices[1].controls, &voices[2].controls, &voices[3].controls };
    // The arrays have four entries but the count is 3.
    Bank::processGroup (banks, signals, 3, blockSize, controls);

    EXPECT_EQ (voices[3].signal, before);
    EXPECT_EQ (voices[3].bank.filter1.version, voices[3].bank.filter2.version);   // never set
    // Lane 3's first filter still has type Off after the call.
    EXPECT_EQ (voices[3].bank.filter1.type, static_cast<int> (Type::off));
    // Both oversampler stages of lane 3 still have all-zero states.
    for (const auto& stage : voices[3].bank.stages)
    {
        EXPECT_EQ (stage.delayedBranch, 0.0f);
        for (int s = 0; s < HalfBand::maxCoefficients; ++s)
            EXPECT_TRUE (stage.up[s] == 0.0f && stage.down[s] == 0.0f);
    }
    EXPECT_NE (voices[2].signal, before);
}

namespace
{
// The 4x oversampler on its own, as JUCE's own polyphase IIR oversampler with
// the same four designs computes it, then soft-limited.
std::vector<float> oversampledAndLimited (std::vector<float> x)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    Oversampling oversampling (1);
    // Two 2x stages make 4x. Each call gives the transition width and stopband attenuation in dB
    // for the up filter and then the down filter, so the two calls hold the four designs.
    oversampling.addOversamplingStage (Oversampling::filterHalfBandPolyphaseIIR, 0.06f, -70.0f, 0.075f, -60.0f);
    oversampling.addOversamplingStage (Oversampling::filterHalfBandPolyphaseIIR, 0.12f, -62.0f, 0.15f, -52.0f);
    // Prepares for at most x.size() samples per call.
    oversampling.initProcessing (x.size());

    float* channels[] { x.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, x.size());
    // Up and straight back down with nothing in between: the oversampler's own round trip, which
    // the bank must reproduce when no filter acts.
    oversampling.processSamplesUp (block);
    oversampling.processSamplesDown (block);
    for (auto& v : x)
        v = limit (v);
    return x;
}

// The output of one voice alone for a patch over one block.
std::vector<float> filtered (const Patch& p, float gain = 1.0f)
{
    // Every call uses seed 7 and voice 0, so outputs for different patches are made from the same
    // input.
    Voice v (7);
    v.feed (p, 0, 0, blockSize);
    // The gain is applied to the input before filtering.
    for (auto& s : v.signal)
        s *= gain;
    render ({ &v }, blockSize);
    return v.signal;
}

// The largest absolute difference, computed in double; b must be at least as long as a.
double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (a[i]) - b[i]));
    return worst;
}
}

TEST (Bank, RoutingOfTheTwoFilters)
{
    const float loud = 2.5f;            // so that the soft limit shows
    // feed's input depends only on the voice number and position, not on the patch, so this is the
    // same input filtered() scales.
    Voice source (7);
    source.feed (Patch {}, 0, 0, blockSize);
    std::vector<float> input = source.signal;
    for (auto& s : input)
        s *= loud;
    // The reference for cases where neither filter changes the oversampled signal.
    const auto plainOversampled = oversampledAndLimited (input);

    // Ladder then state variable, in series, morph1 0.1, morph2 0.3, balance 0; era, age and drift
    // stay 0.
    Patch base { Type::ladderLP, Type::stateVariable, false, 900.0f, 2000.0f, 0.8f, 0.6f, 0.5f, 0.2f, 0.1f, 0.3f, 0.0f };
    // With no swing and no drift, the cutoffs hold still for the whole block.
    base.swing = 0.0f;
    auto with = [&base] (Type t1, Type t2, bool parallel, float balance)
    {
        Patch p = base;
        p.type1 = t1;
        p.type2 = t2;
        p.parallel = parallel;
        p.balance = balance;
        return p;
    };

    // Both Off: untouched, bit for bit, loud samples included.
    {
        // Both Off: the output must match the input bit for bit, with no oversampling and no
        // limiting, even for samples above 2.
        Voice v (7);
        v.feed (with (Type::off, Type::off, false, 0.5f), 0, 0, blockSize);
        for (auto& s : v.signal)
            s *= loud;
        const auto before = v.signal;
        render ({ &v }, blockSize);
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_TRUE (sameBits (v.signal[i], before[i])) << i;
        // Confirms the input exceeded 2, so passing it through unlimited is really tested: 1.2
        // peak × 2.5 gives up to 3.
        EXPECT_GT (*std::max_element (before.begin(), before.end()), 2.0f);
    }

    const auto l = Type::ladderLP, sv = Type::stateVariable, off = Type::off;
    // In series with filter 2 Off the output is filter 1's alone, so balance 0.7 has no effect
    // here.
    const auto filter1Alone = filtered (with (l, off, false, 0.7f), loud);
    // Filter 2's settings moved into slot 1, so the second filter can be heard alone.
    auto secondInFirstSlot = with (sv, off, false, 0.7f);
    secondInFirstSlot.cutoff1 = base.cutoff2;
    secondInFirstSlot.resonance1 = base.resonance2;
    secondInFirstSlot.drive1 = base.drive2;
    secondInFirstSlot.morph1 = base.morph2;
    const auto filter2Alone = filtered (secondInFirstSlot, loud);

    struct Case
    {
        const char* name;
        Patch patch;
        const std::vector<float>& expected;
        // Cases at balance 1 allow 1e-6, since o1 + 1 · (other - o1) can round away from other.
        double tolerance;               // 0: bit for bit
    };
    // Each case pairs a routing with the single-filter output or the plain round trip it must
    // reduce to.
    const Case cases[] {
        { "filter 1 Off, ladder in series at balance 0: the oversampled input, limited", with (off, l, false, 0.0f), plainOversampled, 0.0 },
        { "series at balance 0: filter 1 alone", with (l, sv, false, 0.0f), filter1Alone, 0.0 },
        { "parallel at balance 0: filter 1", with (l, sv, true, 0.0f), filter1Alone, 0.0 },
        { "parallel at balance 1: filter 2", with (l, sv, true, 1.0f), filter2Alone, 1.0e-6 },
        { "filter 2 Off, parallel at balance 0: filter 1", with (l, off, true, 0.0f), filter1Alone, 0.0 },
        { "filter 2 Off, parallel at balance 1: the oversampled input, limited", with (l, off, true, 1.0f), plainOversampled, 1.0e-6 },
        { "filter 2 Off in series: filter 1 whatever the balance", with (l, off, false, 0.0f), filter1Alone, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto out = filtered (c.patch, loud);
        EXPECT_LE (largestDifference (out, c.expected), c.tolerance) << c.name;
        // Even with input peaks near 3, every output stays within ±2.
        for (float y : out)
            ASSERT_LE (std::abs (y), 2.0f) << c.name;
    }

    // Series at balance 1 runs filter 2 on filter 1's output: a low ladder
    // before a high state variable leaves little above the ladder's cutoff.
    const auto series = filtered (with (l, sv, false, 1.0f), loud);
    // In series at balance 1, filter 2 hears filter 1's output, so the result differs from both
    // filters alone.
    EXPECT_GT (largestDifference (series, filter2Alone), 0.1);
    EXPECT_GT (largestDifference (series, filter1Alone), 0.01);

    // Halfway in parallel lies halfway.
    const auto half = filtered (with (l, sv, true, 0.5f), loud);
    // The two ends of the parallel blend, at balance 0 and 1.
    const auto zero = filtered (with (l, sv, true, 0.0f), loud), one = filtered (with (l, sv, true, 1.0f), loud);
    for (std::size_t i = 0; i < half.size(); ++i)
    {
        if (std::abs (zero[i] + one[i]) < 1.5f)   // below the limit's knee, so mixing is linear
        {
            // Checked only where both ends are small enough for the limit to stay linear.
            ASSERT_NEAR (half[i], 0.5f * (zero[i] + one[i]), 1.0e-5) << i;
        }
    }
}

// Switching both filters Off and on again later starts them from silence, as
// a fresh voice would, instead of resuming the states they were switched off
// with (which clicks).
TEST (Bank, BothOffClearsTheStatesForTheirReturn)
{
    // High resonance on both filters (1.0 and 0.95) with a low ladder and a comb, so the states
    // ring strongly after a block.
    Patch on { Type::ladderLP, Type::comb, false, 300.0f, 200.0f, 1.0f, 0.95f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f };
    Patch off = on;
    off.type1 = off.type2 = Type::off;

    Voice used (5);
    used.feed (on, 0, 0, blockSize);
    render ({ &used }, blockSize);
    // The state must be nonzero before switching off, or clearing it could not be observed.
    ASSERT_NE (used.bank.filter1.held, 0.0f);

    // Continues the same note at position blockSize with both filters Off.
    used.feed (off, 0, blockSize, blockSize);
    const auto before = used.signal;
    render ({ &used }, blockSize);
    // Both Off leaves the signal untouched.
    EXPECT_EQ (used.signal, before);
    EXPECT_EQ (used.bank.filter1.type, static_cast<int> (Type::off));
    EXPECT_EQ (used.bank.filter2.type, static_cast<int> (Type::off));
    // Switching off cleared the filter's held value and the oversampler's delayed branch.
    EXPECT_EQ (used.bank.filter1.held, 0.0f);
    EXPECT_EQ (used.bank.stages[0].delayedBranch, 0.0f);

    // Back on: the same output as a voice that never played.
    Voice fresh (5);
    for (auto* v : { &used, &fresh })
    {
        // Both take the third block of the note, so their inputs are identical.
        v->feed (on, 0, 2 * blockSize, blockSize);
        render ({ v }, blockSize);
    }
    for (std::size_t i = 0; i < fresh.signal.size(); ++i)
        ASSERT_TRUE (sameBits (used.signal[i], fresh.signal[i])) << i;
}

// Drift: within 80 cents either way at full amount, the same for the same seed,
// different for another, nothing at amount 0.
TEST (Bank, DriftWandersWithinEightyCentsAndRepeatsForASeed)
{
    // 80 cents as a ratio, 2^(80/1200) ≈ 1.0473; the cutoff factor must stay between 1/1.0473 and
    // 1.0473.
    const double limit = std::exp2 (80.0 / 1200.0);
    const int seconds = 30;
    // 1,440,000 samples per seed.
    const auto samples = static_cast<int> (seconds * sampleRate);

    std::vector<float> first;
    for (std::uint32_t seed : { 1u, 0xdeadbeefu, 0x80000000u, 0x5eed5eedu, 123456789u })
    {
        Bank a, b, other;
        for (auto* bank : { &a, &b, &other })
            bank->prepare (sampleRate, blockSize);
        a.start (seed);
        b.start (seed);
        // The other bank's seed differs in one bit, and its factor must still differ at some
        // sample.
        other.start (seed ^ 0x00010000u);

        double lowest = 10.0, highest = 0.0;
        int targets = 0;
        // Counts how often the drift picks a new target.
        float lastTarget = a.driftTarget;
        bool differs = false;
        for (int n = 0; n < samples; ++n)
        {
            // Returns the resonance shift and updates cutoffFactor, once per sample at full
            // amount.
            const float shiftA = a.stepDrift (1.0f), shiftB = b.stepDrift (1.0f);
            other.stepDrift (1.0f);
            ASSERT_EQ (a.cutoffFactor, b.cutoffFactor) << seed << " sample " << n;
            ASSERT_EQ (shiftA, shiftB);
            // The resonance shift never exceeds 0.05 either way.
            ASSERT_LE (std::abs (shiftA), 0.05f);
            differs = differs || a.cutoffFactor != other.cutoffFactor;
            lowest = std::min (lowest, static_cast<double> (a.cutoffFactor));
            highest = std::max (highest, static_cast<double> (a.cutoffFactor));
            if (a.driftTarget != lastTarget)
            {
                ++targets;
                lastTarget = a.driftTarget;
            }
        }
        EXPECT_GE (lowest, 1.0 / limit) << seed;
        EXPECT_LE (highest, limit) << seed;
        // The factor must wander by more than 5 cents, a ratio of about 1.0029, so that it is not
        // stuck near 1.
        EXPECT_GT (highest / lowest, std::exp2 (5.0 / 1200.0)) << seed << ": it wanders";
        EXPECT_TRUE (differs) << seed;
        // About samples / 512 = 2812 new targets, give or take one.
        EXPECT_NEAR (targets, samples / 512, 1) << seed;
    }

    // Amount 0: the cutoff and resonance the voice asks for, exactly.
    Bank still;
    still.prepare (sampleRate, blockSize);
    still.start (42u);
    for (int n = 0; n < 5000; ++n)
    {
        // Amount 0 returns no shift and leaves the factor at exactly 1.
        ASSERT_EQ (still.stepDrift (0.0f), 0.0f);
        ASSERT_EQ (still.cutoffFactor, 1.0f);
    }
}

TEST (Bank, DriftReachesTheFiltersAndResonanceStaysClamped)
{
    // Find a seed whose resonance offset is positive.
    std::uint32_t seed = 1;
    // Searches seeds upward until the resonance offset is above 0.5, so the shift below pushes
    // resonance up.
    for (;; ++seed)
    {
        Bank probe;
        probe.start (seed);
        if (probe.resonanceOffset > 0.5f)
            break;
    }

    // Resonance1 at 1.0, so a positive shift must be clamped; resonance2 at 0.5 has room to rise.
    Patch p { Type::ladderLP, Type::stateVariable, false, 1000.0f, 2000.0f, 1.0f, 0.5f };
    p.drift = 1.0f;
    p.swing = 0.0f;
    Voice v (seed);
    v.feed (p, 0, 0, blockSize);
    render ({ &v }, blockSize);

    const auto& f1 = v.bank.filter1.inputs;
    const auto& f2 = v.bank.filter2.inputs;
    // 1.0 plus a positive shift stays clamped at 1.0.
    EXPECT_EQ (f1.resonance, 1.0f);
    // Resonance2 rises by 0.05 times the offset: an offset of 0.8, for example, gives 0.54.
    EXPECT_FLOAT_EQ (f2.resonance, 0.5f + 0.05f * v.bank.resonanceOffset);
    // The drift's cutoff factor multiplies both filters' cutoffs.
    EXPECT_EQ (f1.cutoff, 1000.0f * v.bank.cutoffFactor);
    EXPECT_EQ (f2.cutoff, 2000.0f * v.bank.cutoffFactor);
    // With drift at 1, the factor has moved away from 1.
    EXPECT_NE (v.bank.cutoffFactor, 1.0f);
}

// Stretches longer than the scratch are filtered in pieces exactly as the
// same samples in shorter calls; bad control values give finite output.
TEST (Bank, LongStretchesAndBadControls)
{
    // Ladder and formant in parallel, balance 0.6, age 0.2, drift 0.7.
    Patch p { Type::ladderLP, Type::formant, true, 700.0f, 1000.0f, 0.9f, 0.6f, 0.6f, 0.3f, 0.2f, 0.4f, 0.6f, 0.0f, 0.2f, 0.7f };

    // Both voices use seed 3; small's bank is prepared for 64 samples, so it filters the 512 in
    // eight pieces.
    Voice small (3, 64), whole (3, blockSize);
    small.feed (p, 0, 0, blockSize);
    whole.feed (p, 0, 0, blockSize);
    render ({ &small }, blockSize);
    render ({ &whole }, blockSize);
    for (std::size_t i = 0; i < whole.signal.size(); ++i)
        ASSERT_TRUE (sameBits (small.signal[i], whole.signal[i])) << i;

    // More samples than the controls hold: only what they hold is filtered.
    Voice over (3);
    over.feed (p, 0, 0, blockSize);
    std::vector<float> longer (over.signal);
    longer.resize (2 * blockSize, 0.25f);
    Bank* banks[] { &over.bank };
    float* signals[] { longer.data() };
    const Controls* controls[] { &over.controls };
    Bank::processGroup (banks, signals, 1, 2 * blockSize, controls);
    for (std::size_t i = blockSize; i < longer.size(); ++i)
        ASSERT_EQ (longer[i], 0.25f);

    // NaN and absurd values in every control and type.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Voice bad (3);
    bad.feed (p, 0, 0, blockSize);
    // Types outside the range: 17 and -3.
    bad.controls.type[0] = 17;
    bad.controls.type[1] = -3;
    bad.controls.drift = nan;
    bad.controls.age = 1.0e9f;
    for (std::size_t i = 0; i < static_cast<std::size_t> (blockSize); ++i)
    {
        // Every third sample is NaN; the others alternate between +1e30 and -1e30.
        const float v = i % 3 == 0 ? nan : (i % 3 == 1 ? 1.0e30f : -1.0e30f);
        for (int k = 0; k < 2; ++k)
        {
            bad.controls.cutoff[k][i] = v;
            bad.controls.resonance[k][i] = v;
            bad.controls.drive[k][i] = v;
            bad.controls.morph[k][i] = v;
        }
        bad.controls.balance[i] = v;
        bad.controls.era[i] = v;
    }
    // A copy of the whole Voice, bank included, taken after the bad controls were written.
    Voice clean = bad;                  // the same, with silence where the input breaks
    bad.signal[10] = nan;
    bad.signal[11] = std::numeric_limits<float>::infinity();
    // clean gets zeros where bad gets NaN and infinity.
    clean.signal[10] = clean.signal[11] = 0.0f;
    render ({ &bad }, blockSize);
    render ({ &clean }, blockSize);
    // Bad controls and bad input still give finite output within ±2.
    for (float y : bad.signal)
        ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 2.0f) << y;

    // A NaN or infinity in the input counts as silence and leaves nothing
    // behind in the states.
    for (auto* v : { &bad, &clean })
    {
        // Both voices continue the note with the same sane patch; their outputs must now agree, so
        // the broken samples left no trace.
        v->feed (p, 0, blockSize, blockSize);
        render ({ v }, blockSize);
    }
    for (std::size_t i = 0; i < clean.signal.size(); ++i)
        ASSERT_TRUE (sameBits (bad.signal[i], clean.signal[i])) << i;
}

TEST (Bank, ProcessGroupAllocatesNothing)
{
    // Ends the test early when allocations cannot be counted here.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    std::vector<std::unique_ptr<Voice>> voices;
    for (std::uint32_t j = 0; j < 8; ++j)
        voices.push_back (std::make_unique<Voice> (j + 1));

    // Four patches, the last with both filters Off.
    const Patch patches[] {
        { Type::ladderLP, Type::ladderLP, false, 500.0f, 2000.0f, 0.7f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.3f, 0.5f },
        { Type::comb, Type::formant, true, 200.0f, 1000.0f, 0.9f, 0.6f, 0.3f, 0.3f, 0.5f, 0.5f, 0.5f, 0.9f, 0.0f, 1.0f },
        { Type::stateVariable, Type::off, true, 900.0f, 1000.0f, 0.4f, 0.6f, 0.3f, 0.3f, 0.5f, 0.5f, 0.5f, 0.4f, 0.0f, 1.0f },
        { Type::off, Type::off },
    };

    // Counts from construction, after all Voices and buffers exist.
    testing_helpers::AllocationCounter counter;
    long position = 0;
    for (int block = 0; block < 24; ++block)
    {
        // Cycles through stretches for 24 blocks.
        const int n = stretches[block % 7];
        for (std::size_t j = 0; j < voices.size(); ++j)
            voices[j]->feed (patches[(j + static_cast<std::size_t> (block / 3)) % 4], static_cast<int> (j), position, n);
        // Groups of four, three and one.
        render ({ voices[0].get(), voices[1].get(), voices[2].get(), voices[3].get() }, n);
        render ({ voices[4].get(), voices[5].get(), voices[6].get() }, n);
        render ({ voices[7].get() }, n);
        position += n;
    }
    // No allocation and no free during any of these calls.
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

// The four-lane ladders against the lane-by-lane path at other sample rates,
// where the early digital filter rate holds each sample for another count
// (11 at 22.05 kHz, 48 at 96 kHz): four ladders whose eras sweep across the
// whole range at different speeds, so that the lanes hold for different
// counts and cross between plain and early digital at different samples,
// over stretches of odd lengths, in series and in parallel.
TEST (Bank, FourLaneLaddersEqualLaneByLaneAtOtherRates)
{
    struct Rate
    {
        double sampleRate;
        int maxBlock;
    };
    // Each rate has its own block limit, none of them 512.
    const Rate rates[] { { 22050.0, 97 }, { 44100.0, 333 }, { 96000.0, 256 }, { 192000.0, 511 } };
    const int lengths[] { 97, 1, 61, 333, 5, 256, 511, 200 };

    struct Group
    {
        Bank banks[4];
        Controls controls[4];
        std::vector<float> signals[4];
    };

    for (const auto& rate : rates)
    {
        // The Groups, each holding four Banks and their Controls, are placed on the heap.
        auto fast = std::make_unique<Group>(), slow = std::make_unique<Group>();
        for (auto* g : { fast.get(), slow.get() })
            for (std::uint32_t j = 0; j < 4; ++j)
            {
                g->banks[j].prepare (rate.sampleRate, rate.maxBlock);
                // Lane j gets seed 40 + j in both groups, so drift matches between them.
                g->banks[j].start (40u + j);
                g->controls[j].prepare (rate.maxBlock);
                g->signals[j].resize (static_cast<std::size_t> (rate.maxBlock));
            }

        long position = 0;
        int index = 0;
        int largestHold = 1;
        for (int length : lengths)
        {
            // Lengths are clamped to the rate's block limit: at 22.05 kHz, 333 becomes 97.
            const int n = std::min (length, rate.maxBlock);
            for (auto* g : { fast.get(), slow.get() })
            {
                for (int j = 0; j < 4; ++j)
                {
                    auto& c = g->controls[j];
                    // Only the slow group's lane 3 is a state variable, which sends that whole
                    // group lane by lane.
                    const bool laneByLane = g == slow.get() && j == 3;
                    c.type[0] = static_cast<int> (laneByLane ? Type::stateVariable : Type::ladderLP);
                    // In the ladder lanes, filter 2 is Off on every third stretch (index 2, 5).
                    c.type[1] = static_cast<int> (laneByLane || index % 3 != 2 ? c.type[0] : static_cast<int> (Type::off));
                    // Odd stretches run in parallel, even ones in series.
                    c.parallel = index % 2 == 1;
                    // Age and drift grow with the lane: lane 3 has age 0.6 and drift 0.9.
                    c.age = 0.2f * static_cast<float> (j);
                    c.drift = 0.3f * static_cast<float> (j);
                    for (int i = 0; i < n; ++i)
                    {
                        const auto at = static_cast<std::size_t> (i);
                        const double t = static_cast<double> (position + i) / rate.sampleRate;
                        // A raised cosine from 0 to 1 with a period of 180 + 70j samples: 180 for
                        // lane 0, 390 for lane 3, so the lanes cross era thresholds at different
                        // samples.
                        const auto era = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * static_cast<double> (position + i) / (180.0 + 70.0 * j)));
                        // Lane 0's cutoff1 moves between 150 and 600 Hz at 2 Hz; lane j's is j + 1
                        // times that.
                        c.cutoff[0][at] = static_cast<float> (300.0 * (j + 1) * std::exp2 (std::sin (twoPi * 2.0 * t)));
                        c.cutoff[1][at] = 5000.0f / static_cast<float> (j + 1);
                        c.resonance[0][at] = 0.3f + 0.2f * static_cast<float> (j);
                        c.resonance[1][at] = 0.9f - 0.2f * static_cast<float> (j);
                        c.drive[0][at] = 0.4f * static_cast<float> (j);
                        c.drive[1][at] = 1.5f - 0.4f * static_cast<float> (j);
                        c.morph[0][at] = 0.3f * static_cast<float> (j);
                        c.morph[1][at] = 1.0f - 0.3f * static_cast<float> (j);
                        c.balance[at] = 0.25f * static_cast<float> (j + 1);
                        c.era[at] = era;
                        // Peaks of up to 2.1, enough to drive the ladders and the limit.
                        g->signals[j][at] = static_cast<float> (1.7 * std::sin (twoPi * 110.0 * (j + 1) * t)
                                                                + 0.4 * std::sin (twoPi * 3700.0 * t));
                    }
                }

                Bank* banks[4];
                float* signals[4];
                const Controls* controls[4];
                for (int j = 0; j < 4; ++j)
                {
                    banks[j] = &g->banks[j];
                    signals[j] = g->signals[j].data();
                    controls[j] = &g->controls[j];
                }
                Bank::processGroup (banks, signals, 4, n, controls);
            }

            // Lane 3 differs by design; lanes 0 to 2 must match bit for bit.
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t i = 0; i < static_cast<std::size_t> (n); ++i)
                    ASSERT_TRUE (sameBits (fast->signals[j][i], slow->signals[j][i]))
                        << rate.sampleRate << " Hz: voice " << j << " sample " << position + static_cast<long> (i);
            for (const auto& bank : fast->banks)
                largestHold = std::max (largestHold, bank.filter1.decimation);
            position += n;
            ++index;
        }

        // The lanes did hold, and for more than a couple of samples.
        EXPECT_GT (largestHold, 4) << rate.sampleRate << " Hz";
    }
}

// Eight voices (or six) through processGroups give, bit for bit, what their
// two groups give through processGroup one after the other: outputs and the
// states they leave, over stretches of every length, whether the two groups
// step side by side or fall back to running apart.
TEST (FilterBank, TwoGroupsSideBySideMatchEachGroupAlone)
{
    struct Case
    {
        const char* what;
        int voices;
        // A plain function pointer: the captureless lambdas below convert to it.
        void (*patch) (Patch& p, int voice, int stretch);
    };

    // Each case sets a per-voice, per-stretch change on top of a default Patch.
    const Case cases[] {
        { "filter 1 only, every voice", 8, [] (Patch& p, int v, int) { p.cutoff1 = 300.0f + 400.0f * static_cast<float> (v); } },
        { "six voices", 6, [] (Patch& p, int v, int) { p.resonance1 = 0.1f * static_cast<float> (v); } },
        { "filter 2 Off in parallel: filter 1 against the dry input", 8,
          [] (Patch& p, int v, int) { p.parallel = v % 3 == 1; p.balance = 0.1f + 0.1f * static_cast<float> (v); } },
        { "one voice's filter early digital for a while", 8,
          [] (Patch& p, int v, int s) { p.era = v == 5 && s >= 2 && s <= 4 ? 1.0f : 0.0f; } },
        { "drift and age", 8, [] (Patch& p, int v, int) { p.drift = 0.8f; p.age = 0.1f * static_cast<float> (v); } },
        { "filter 2 on in the second group", 8,
          [] (Patch& p, int v, int s) { p.type2 = v >= 4 && s % 2 == 0 ? Type::ladderLP : Type::off; } },
        { "the second group's lead with both filters Off", 8,
          [] (Patch& p, int v, int s) { p.type1 = v == 4 && s >= 3 ? Type::off : Type::ladderLP; } },
        { "every filter a state variable", 8, [] (Patch& p, int, int) { p.type1 = Type::stateVariable; } },
        { "two ladders in series, every voice", 8,
          [] (Patch& p, int v, int) { p.type2 = Type::ladderLP; p.balance = 0.1f * static_cast<float> (v); } },
        { "two ladders in series, seven voices", 7, [] (Patch& p, int, int) { p.type2 = Type::ladderLP; } },
        { "two ladders in series, one voice early digital for a while", 8,
          [] (Patch& p, int v, int s) { p.type2 = Type::ladderLP; p.era = v == 6 && s >= 2 && s <= 4 ? 1.0f : 0.0f; } },
        { "two ladders in series in one group, one in the other", 8,
          [] (Patch& p, int v, int) { p.type2 = v < 4 ? Type::ladderLP : Type::off; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::unique_ptr<Voice>> together, apart;
        for (int v = 0; v < c.voices; ++v)
        {
            // Both setups use seed 1000 + v for voice v.
            together.push_back (std::make_unique<Voice> (1000u + static_cast<std::uint32_t> (v)));
            apart.push_back (std::make_unique<Voice> (1000u + static_cast<std::uint32_t> (v)));
        }

        long position = 0;
        for (int s = 0; s < static_cast<int> (std::size (stretches)); ++s)
        {
            const int n = stretches[s];
            for (int v = 0; v < c.voices; ++v)
            {
                Patch p;
                c.patch (p, v, s);
                together[static_cast<std::size_t> (v)]->feed (p, v, position, n);
                apart[static_cast<std::size_t> (v)]->feed (p, v, position, n);
            }
            position += n;

            // Sized for eight voices; cases with six or seven leave the last entries null.
            Bank* banks[8] {};
            float* signals[8] {};
            const Controls* controls[8] {};
            std::vector<Voice*> first, second;
            for (int v = 0; v < c.voices; ++v)
            {
                auto& voice = *together[static_cast<std::size_t> (v)];
                banks[v] = &voice.bank;
                signals[v] = voice.signal.data();
                controls[v] = &voice.controls;
                (v < 4 ? first : second).push_back (apart[static_cast<std::size_t> (v)].get());
            }
            // All voices at once; the bank decides how to split them.
            Bank::processGroups (banks, signals, c.voices, n, controls);
            render (first.data(), first.size(), n);
            render (second.data(), second.size(), n);

            for (int v = 0; v < c.voices; ++v)
            {
                const auto& a = *together[static_cast<std::size_t> (v)];
                const auto& b = *apart[static_cast<std::size_t> (v)];
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (a.signal[static_cast<std::size_t> (i)], b.signal[static_cast<std::size_t> (i)]))
                        << "stretch " << s << ", voice " << v << ", sample " << i;
                // The four ladder states and the held value of both filters must match too.
                for (const auto f : { &Bank::filter1, &Bank::filter2 })
                {
                    const auto& x = (a.bank.*f).ladder;
                    const auto& y = (b.bank.*f).ladder;
                    ASSERT_TRUE (sameBits (x.s1, y.s1) && sameBits (x.s2, y.s2) && sameBits (x.s3, y.s3) && sameBits (x.s4, y.s4)
                                 && sameBits ((a.bank.*f).held, (b.bank.*f).held))
                        << "stretch " << s << ", voice " << v;
                }
                // Each oversampler stage's state is compared as raw bytes.
                for (int stage = 0; stage < 2; ++stage)
                    ASSERT_EQ (std::memcmp (&a.bank.stages[stage], &b.bank.stages[stage], sizeof (Bank::HalfBandState)), 0)
                        << "stretch " << s << ", voice " << v << ", stage " << stage;
            }
        }
    }
}

namespace
{
// One voice through its two filters the plain way, one sample at a time:
// Filter::set and Filter::process per sample, a scalar copy of the 4x
// oversampler and of the routing. Whatever the bank does to run voices in
// lanes, groups side by side or only when something moved, its output must
// be exactly this.
struct ScalarVoice
{
    // The Bank is used only for its drift. The two filters are prepared at four times the host
    // rate, where the oversampled samples run.
    explicit ScalarVoice (std::uint32_t seed)
    {
        drift.prepare (sampleRate, blockSize);
        drift.start (seed);
        for (auto* f : { &first, &second })
        {
            f->prepare (4.0 * sampleRate);
            f->reset();
        }
    }

    // Runs sections from to to of a cascade of first-order allpass sections: each computes w =
    // state + u·a and stores u − w·a as its next state. Returns the last section's output.
    static float chain (const HalfBand::List& list, float* states, int from, int to, float u)
    {
        for (int s = from; s < to; ++s)
        {
            const float w = states[s] + u * list.coefficients[s];
            states[s] = u - w * list.coefficients[s];
            u = w;
        }
        return u;
    }

    // Upsamples by two: each input sample gives two outputs, one through the first directCount
    // sections and one through the rest.
    static std::vector<float> up (const HalfBand::List& list, Bank::HalfBandState& state, const std::vector<float>& x)
    {
        std::vector<float> y;
        for (float v : x)
        {
            y.push_back (chain (list, state.up, 0, list.directCount(), v));
            y.push_back (chain (list, state.up, list.directCount(), list.count, v));
        }
        return y;
    }

    // Downsamples by two: the even sample goes through the direct sections, the odd one through
    // the rest. The output averages the direct result with the delayed branch of the previous
    // pair, kept in delayedBranch. A trailing odd sample is dropped.
    static std::vector<float> down (const HalfBand::List& list, Bank::HalfBandState& state, const std::vector<float>& x)
    {
        std::vector<float> y;
        for (std::size_t i = 0; i + 1 < x.size(); i += 2)
        {
            const float direct = chain (list, state.down, 0, list.directCount(), x[i]);
            const float delayed = chain (list, state.down, list.directCount(), list.count, x[i + 1]);
            y.push_back ((state.delayedBranch + direct) * 0.5f);
            state.delayedBranch = delayed;
        }
        return y;
    }

    // Mirrors the bank's steps: non-finite input becomes 0, two upsampling stages make four
    // samples per input, the filters are set once per input sample and run on its four samples,
    // then two downsampling stages and the limit.
    void process (float* signal, int n, const Controls& c)
    {
        const auto& designs = HalfBand::designs();
        std::vector<float> x;
        for (int i = 0; i < n; ++i)
            x.push_back (std::isfinite (signal[i]) ? signal[i] : 0.0f);
        // Stage 0 then stage 1 going up; going down, at 964, the order is reversed.
        auto four = up (designs.stages[1].up, stages[1], up (designs.stages[0].up, stages[0], x));

        // Types are clamped to 0..4, with 0 as Off: 17 becomes 4 and -3 becomes 0.
        const int type1 = std::clamp (c.type[0], 0, 4), type2 = std::clamp (c.type[1], 0, 4);
        const bool secondOn = type2 != 0;
        // Only series with filter 2 Off passes filter 1's output unblended.
        const bool firstAlone = ! secondOn && ! c.parallel;
        // NaN drift counts as 0; the rest is clamped to 0..1.
        const float amount = std::isnan (c.drift) ? 0.0f : std::clamp (c.drift, 0.0f, 1.0f);
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<std::size_t> (i);
            // Drift advances once per input sample, whether or not any filter is on.
            const float shift = drift.stepDrift (amount);
            const int types[] { type1, type2 };
            Filter* filters[] { &first, &second };
            for (int k = 0; k < 2; ++k)
                if (types[k] != 0 || filters[k]->type != 0)
                    filters[k]->set (types[k], c.cutoff[k][at] * drift.cutoffFactor, std::clamp (c.resonance[k][at] + shift, 0.0f, 1.0f),
                                     c.morph[k][at], c.drive[k][at], c.age, c.era[at]);
            const float balance = lanes::clamp (c.balance[at], 0.0f, 1.0f);

            // The four oversampled samples of input i share the settings made above.
            for (int s = 0; s < 4; ++s)
            {
                float& v = four[4 * at + static_cast<std::size_t> (s)];
                const float o1 = first.process (v);
                // Filter 2 hears the input in parallel and filter 1's output in series. When
                // filter 2 is Off the other branch is the dry input, so parallel blends toward it.
                const float other = secondOn ? second.process (c.parallel ? v : o1) : v;
                v = firstAlone ? o1 : o1 + balance * (other - o1);
            }
        }

        // The down stages use designs distinct from the up ones.
        const auto out = down (designs.stages[0].down, stages[0], down (designs.stages[1].down, stages[1], four));
        for (int i = 0; i < n; ++i)
            signal[i] = limit (out[static_cast<std::size_t> (i)]);
    }

    Bank drift;                         // for its drift alone
    Filter first, second;
    // Allpass states for the two oversampler stages, kept between calls.
    Bank::HalfBandState stages[2];
};
}

// The bank against the plain scalar voice, bit for bit, with eight voices
// through processGroups (two groups side by side where they can be) and the
// same voices as four groups of two through processGroup. The controls move
// every sample, hold for runs of samples and jump, or stay put while only the
// drift moves the cutoffs; one voice's drive is modulated every sample while
// everything else holds.
TEST (Bank, EqualsThePlainScalarVoice)
{
    // How the controls change over time: every sample (swing on), in held runs, not at all (only
    // the drift moves the cutoffs), or only voice 3's drive.
    enum Motion
    {
        everySample,
        heldRuns,
        still,
        driveOnly
    };

    struct Case
    {
        const char* what;
        Motion motion;
        void (*patch) (Patch& p, int voice);
    };
    // Each case adjusts a Patch per voice; the motion then rewrites the per-sample controls after
    // feed.
    const Case cases[] {
        { "one ladder per voice, still but for the drift", still, [] (Patch& p, int v) { p.drift = 0.15f + 0.1f * static_cast<float> (v); } },
        { "one ladder per voice, held runs", heldRuns, [] (Patch& p, int v) { p.drift = 0.15f; p.age = 0.1f * static_cast<float> (v); } },
        { "two ladders in series, modulated drive", driveOnly, [] (Patch& p, int) { p.type2 = Type::ladderLP; p.drift = 0.15f; } },
        { "two ladders in series, held runs", heldRuns, [] (Patch& p, int v) { p.type2 = Type::ladderLP; p.drift = 0.05f * static_cast<float> (v); } },
        { "two ladders in series, every sample", everySample, [] (Patch& p, int v) { p.type2 = Type::ladderLP; p.balance = 0.12f * static_cast<float> (v); } },
        { "two ladders in parallel, held runs", heldRuns, [] (Patch& p, int) { p.type2 = Type::ladderLP; p.parallel = true; p.drift = 0.5f; } },
        { "mixed types and routings, held runs", heldRuns,
          [] (Patch& p, int v)
          {
              // Voice v gets filter 2 type v mod 5, so voices 4 and 9 would get Off; with eight
              // voices only voice 4 does.
              const Type types[] { Type::ladderLP, Type::stateVariable, Type::comb, Type::formant, Type::off };
              p.type2 = types[v % 5];
              p.parallel = v % 2 == 1;
              p.drift = 0.3f;
          } },
        { "early digital ladders, held runs", heldRuns,
          [] (Patch& p, int v) { p.type2 = Type::ladderLP; p.era = 0.15f * static_cast<float> (v); p.drift = 0.2f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        constexpr int voices = 8;
        // Three Voices per voice number: one for processGroups, one for groups of two, and one
        // whose buffer ScalarVoice filters.
        std::vector<std::unique_ptr<Voice>> sideBySide, pairs, plain;
        std::vector<std::unique_ptr<ScalarVoice>> scalar;
        for (int v = 0; v < voices; ++v)
        {
            // Seed 500 + 31v, shared by all four copies of voice v.
            const auto seed = 500u + 31u * static_cast<std::uint32_t> (v);
            sideBySide.push_back (std::make_unique<Voice> (seed));
            pairs.push_back (std::make_unique<Voice> (seed));
            plain.push_back (std::make_unique<Voice> (seed));
            scalar.push_back (std::make_unique<ScalarVoice> (seed));
        }

        long position = 0;
        for (int s = 0; s < static_cast<int> (std::size (stretches)); ++s)
        {
            const int n = stretches[s];
            for (int v = 0; v < voices; ++v)
            {
                Patch p;
                // 250 Hz for voice 0 up to 2000 Hz for voice 7.
                p.cutoff1 = 250.0f * static_cast<float> (v + 1);
                // Only the every-sample motion keeps the swing; the others start from still
                // cutoffs.
                p.swing = c.motion == everySample ? 0.5f : 0.0f;
                c.patch (p, v);
                // All three copies get identical controls and input, including the rewrites below.
                for (auto* voice : { sideBySide[static_cast<std::size_t> (v)].get(), pairs[static_cast<std::size_t> (v)].get(),
                                     plain[static_cast<std::size_t> (v)].get() })
                {
                    voice->feed (p, v, position, n);
                    auto& k = voice->controls;
                    for (int i = 0; i < n; ++i)
                    {
                        const auto at = static_cast<std::size_t> (i);
                        const long t = position + i;
                        if (c.motion == heldRuns)
                        {
                            // A new value every 5 to 60 samples, at different
                            // moments for every control and voice.
                            const long run = (t + 13 * v) / (5 + (v * 7) % 56);
                            k.cutoff[0][at] *= 1.0f + 0.1f * static_cast<float> (run % 7);
                            k.cutoff[1][at] *= 1.0f + 0.05f * static_cast<float> ((run / 2) % 5);
                            k.resonance[0][at] = 0.1f * static_cast<float> ((t / 90) % 10);
                            k.drive[1][at] = 0.2f * static_cast<float> ((t / 41 + v) % 6);
                            k.morph[0][at] = 0.25f * static_cast<float> ((t / 77) % 5);
                            k.balance[at] = 0.2f * static_cast<float> ((t / 33) % 6);
                            // Era steps between the voice's base era and 0.05 above it every 150
                            // samples.
                            k.era[at] = k.era[0] + (((t / 150) % 2) == 0 ? 0.0f : 0.05f);
                        }
                        else if (c.motion == driveOnly && v == 3)
                        {
                            // A slow sine on voice 3's second drive, changing every sample.
                            k.drive[1][at] = 0.5f + 0.4f * static_cast<float> (std::sin (0.01 * static_cast<double> (t)));
                        }
                    }
                }
                // The scalar reference filters plain's buffer in place with plain's controls.
                scalar[static_cast<std::size_t> (v)]->process (plain[static_cast<std::size_t> (v)]->signal.data(), n,
                                                                plain[static_cast<std::size_t> (v)]->controls);
            }
            position += n;

            Bank* banks[voices];
            float* signals[voices];
            const Controls* controls[voices];
            for (int v = 0; v < voices; ++v)
            {
                auto& voice = *sideBySide[static_cast<std::size_t> (v)];
                banks[v] = &voice.bank;
                signals[v] = voice.signal.data();
                controls[v] = &voice.controls;
            }
            // Eight voices at once, which the bank may run as two groups side by side.
            Bank::processGroups (banks, signals, voices, n, controls);
            // The same voices as four groups of two: 0–1, 2–3, 4–5, 6–7.
            for (int g = 0; g < voices; g += 2)
                render ({ pairs[static_cast<std::size_t> (g)].get(), pairs[static_cast<std::size_t> (g + 1)].get() }, n);

            for (int v = 0; v < voices; ++v)
                for (int i = 0; i < n; ++i)
                {
                    const float expected = plain[static_cast<std::size_t> (v)]->signal[static_cast<std::size_t> (i)];
                    // Both bank paths must equal the scalar voice bit for bit.
                    ASSERT_TRUE (sameBits (sideBySide[static_cast<std::size_t> (v)]->signal[static_cast<std::size_t> (i)], expected))
                        << "side by side: stretch " << s << ", voice " << v << ", sample " << i;
                    ASSERT_TRUE (sameBits (pairs[static_cast<std::size_t> (v)]->signal[static_cast<std::size_t> (i)], expected))
                        << "in pairs: stretch " << s << ", voice " << v << ", sample " << i;
                }
        }
    }
}

// The oversampler's steps with the states held in registers against the
// same steps one section after the other, for all four designs: the same
// outputs and the same states, bit for bit, over several stretches.
TEST (Bank, OversamplerStepsEqualSectionBySection)
{
    using Lanes = brim::filters::Lanes;
    const auto& designs = HalfBand::designs();
    // An odd count, so the stretches are not a multiple of the lane width or any loop unrolling.
    constexpr int n = 37;

    for (int stage = 0; stage < 2; ++stage)
    {
        // One struct steps with its states in registers, the other section by section; both start
        // from zero states.
        Bank::HalfBandLanes fast, plain;
        for (auto* lanes : { &fast, &plain })
        {
            // The stage's design, holding the up and down coefficient lists.
            lanes->design = &designs.stages[stage];
            for (int s = 0; s < HalfBand::maxCoefficients; ++s)
                lanes->up[s] = lanes->down[s] = Lanes (0.0f);
            lanes->delayedBranch = Lanes (0.0f);
        }

        // 2n inputs upsample to 4n outputs; downsampling takes the first 2n inputs to n outputs.
        std::vector<Lanes> input (2 * n), upFast (4 * n), upPlain (4 * n), downFast (n), downPlain (n);
        for (int stretch = 0; stretch < 3; ++stretch)
        {
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                // Aligned to 16 bytes for fromRawArray.
                alignas (16) float raw[4];
                for (int j = 0; j < 4; ++j)
                    raw[j] = static_cast<float> (std::sin (0.05 * static_cast<double> ((stretch * 100 + static_cast<int> (i)) * (j + 1)) + j));
                input[i] = Lanes::fromRawArray (raw);
            }

            // The same input feeds both up and down; the states carry over to the next stretch.
            fast.upsample (input.data(), upFast.data(), 2 * n);
            plain.upsampleSectionBySection (input.data(), upPlain.data(), 2 * n);
            fast.downsample (input.data(), downFast.data(), n);
            plain.downsampleSectionBySection (input.data(), downPlain.data(), n);

            const auto same = [] (const std::vector<Lanes>& a, const std::vector<Lanes>& b)
            { return std::memcmp (a.data(), b.data(), a.size() * sizeof (Lanes)) == 0; };
            EXPECT_TRUE (same (upFast, upPlain)) << "stage " << stage << ", stretch " << stretch;
            EXPECT_TRUE (same (downFast, downPlain)) << "stage " << stage << ", stretch " << stretch;
            // After every stretch the up states, down states and delayed branch must match
            // exactly, so an error in state handling shows at once.
            EXPECT_EQ (std::memcmp (&fast.up, &plain.up, sizeof (fast.up)), 0) << "stage " << stage;
            EXPECT_EQ (std::memcmp (&fast.down, &plain.down, sizeof (fast.down)), 0) << "stage " << stage;
            EXPECT_EQ (std::memcmp (&fast.delayedBranch, &plain.delayedBranch, sizeof (Lanes)), 0) << "stage " << stage;
        }
    }
}
