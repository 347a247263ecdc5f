#include "brim/fx/Chain.h"
#include "brim/fx/HarmonicTremolo.h"

#include "helpers/AllocationCounter.h"
#include "helpers/EffectKnobs.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using brim::fx::HarmonicTremolo;
using brim::fx::Modulation;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

enum Mode { oddEven = 0, crossover = 1, scan = 2 };

std::vector<float> tone (double frequency, int count, double fs, float amplitude = 0.5f)
{
    std::vector<float> x (static_cast<std::size_t> (count));
    for (int i = 0; i < count; ++i)
        x[static_cast<std::size_t> (i)] = amplitude * static_cast<float> (std::sin (twoPi * frequency * i / fs));
    return x;
}

double rms (const std::vector<float>& x, int from)
{
    double sum = 0.0;
    for (auto i = static_cast<std::size_t> (from); i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (x.size() - static_cast<std::size_t> (from)));
}

// The level of a steady tone after the effect: output RMS over input RMS,
// once the split has filled.
double levelOf (const std::vector<float>& out, const std::vector<float>& in)
{
    const int from = static_cast<int> (in.size()) / 2;
    return rms (out, from) / rms (in, from);
}

int splitterSizeFor (double fs)
{
    int n = 1;
    while (n < std::llround (fs * 256.0 / 48000.0))
        n <<= 1;
    return n;
}

// A harmonic tremolo run as the chain runs it: per block the LFO step with
// the block's modulation records, then the effect over the block as one
// piece. Its knobs start at 0 (every switch off); holdPhase() stands the LFO
// still on a host timeline that does not move.
struct Rig
{
    explicit Rig (double fs = 48000.0, int block = 512) { prepare (fs, block); }

    void prepare (double fs, int block)
    {
        setup.sampleRate = fs;
        setup.maxBlock = block;
        setup.splitterSize = splitterSizeFor (fs);
        setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * fs));
        context.sampleRate = fs;
        ht.prepare (setup);
        beats.assign (static_cast<std::size_t> (block), 0.0);
        clock = 0;
    }

    void set (std::atomic<float>* knob, float value) { knob->store (value); }

    void holdPhase (double phase)
    {
        set (knobs.record.htSync, 1.0f);
        set (knobs.record.htDivision, 8.0f);   // "1/4": one beat a cycle
        beat = phase;
        timeline = true;
    }

    void run (std::vector<float>& left, std::vector<float>& right)
    {
        const int total = static_cast<int> (left.size());
        even.resize (left.size());
        odd.resize (left.size());
        const Modulation none;

        for (int done = 0; done < total; done += setup.maxBlock)
        {
            const int n = std::min (setup.maxBlock, total - done);
            const auto at = static_cast<std::size_t> (done);
            std::fill (beats.begin(), beats.end(), switchAt >= 0 && done >= switchAt ? beatAfterSwitch : beat);

            context.beats = timeline ? beats.data() : nullptr;
            context.clock = 0;
            ht.stepLfo (knobs.record, n, context, { records.data(), recordMask, clock }, even.data() + at, odd.data() + at);

            brim::fx::Context c = context;
            c.clock = clock;
            c.notesNewest = notes.empty() ? nullptr : notes.data() + at;
            const brim::fx::Piece piece { left.data() + at, right.data() + at, n, knobs.record, none, c };
            ht.process (piece);
            clock += n;
        }
    }

    HarmonicTremolo ht;
    brim::fx::Setup setup;
    brim::fx::Context context;
    testing_helpers::EffectKnobs knobs;
    static constexpr int recordMask = 4095;
    std::vector<Modulation> records = std::vector<Modulation> (recordMask + 1);
    std::vector<float> notes;                 // per sample, when the chain hands note data
    std::vector<float> even, odd;
    std::vector<double> beats;
    std::int64_t clock = 0;
    double beat = 0.0;
    bool timeline = false;
    int switchAt = -1;                        // from this block start on the beat is beatAfterSwitch
    double beatAfterSwitch = 0.0;
};

// The level of a tone at the given phase in "Crossover" at depth 1, both
// channels carrying the tone.
std::pair<double, double> crossoverLevels (bool live, double frequency, double phase, int stereo, float split = 800.0f)
{
    Rig rig;
    rig.ht.setLive (live);
    rig.set (rig.knobs.record.htOn, 1.0f);
    rig.set (rig.knobs.record.htMode, crossover);
    rig.set (rig.knobs.record.htDepth, 1.0f);
    rig.set (rig.knobs.record.htSplit, split);
    rig.set (rig.knobs.record.htStereo, static_cast<float> (stereo));
    rig.holdPhase (phase);

    const auto in = tone (frequency, 16384, 48000.0);
    auto left = in, right = in;
    rig.run (left, right);
    return { levelOf (left, in), levelOf (right, in) };
}

// The first-order crossover of live mode as a transfer function: the low
// band is a bilinear low-pass whose corner is exact at the split, the high
// band what is left.
std::complex<double> liveLowPass (double frequency, double split, double fs)
{
    const double g = std::tan (pi * split / fs);
    const double w = std::tan (pi * frequency / fs);
    return 1.0 / std::complex<double> (1.0, w / g);
}
}

// With the effect off, or in "Odd / Even" (whose dip the voices make), the
// look-ahead passes the sound bit for bit N samples late, also after a
// second preparation and after a change of sample rate.
TEST (HarmonicTremolo, OffPassesTheSoundDelayedByExactlyN)
{
    struct Case { std::vector<double> rates; bool on; };
    const Case cases[] = {
        { { 48000.0 }, false },
        { { 48000.0, 48000.0 }, false },
        { { 44100.0, 96000.0 }, false },
        { { 96000.0, 48000.0 }, true },
        { { 48000.0, 48000.0 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rates.back()) + (c.on ? " odd/even" : " off"));
        Rig rig (c.rates.front());
        for (auto fs : c.rates)
        {
            rig.prepare (fs, 512);
            // Each preparation follows audio that split in "Crossover".
            rig.set (rig.knobs.record.htOn, 1.0f);
            rig.set (rig.knobs.record.htMode, crossover);
            auto warmLeft = testing_helpers::whiteNoise (2000, 9), warmRight = warmLeft;
            rig.run (warmLeft, warmRight);
        }
        rig.prepare (c.rates.back(), 512);
        rig.set (rig.knobs.record.htOn, c.on ? 1.0f : 0.0f);
        rig.set (rig.knobs.record.htMode, oddEven);
        rig.set (rig.knobs.record.htDepth, 1.0f);

        const int n = rig.ht.getLookAhead();
        EXPECT_EQ (n, splitterSizeFor (c.rates.back()));
        const auto inLeft = testing_helpers::whiteNoise (5000, 1), inRight = testing_helpers::whiteNoise (5000, 2);
        auto left = inLeft, right = inRight;
        rig.run (left, right);

        int wrong = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const bool early = i < static_cast<std::size_t> (n);
            if (left[i] != (early ? 0.0f : inLeft[i - static_cast<std::size_t> (n)])
                || right[i] != (early ? 0.0f : inRight[i - static_cast<std::size_t> (n)]))
                ++wrong;
        }
        EXPECT_EQ (wrong, 0);
    }
}

// A device restart or a rate change prepares the chain again while the split
// had weights: the next audio must still come through (at depth 0 the bands
// add back up to the input) instead of the whole chain falling silent.
TEST (HarmonicTremolo, SecondPreparationKeepsTheChainSounding)
{
    struct Case { double first, second; int mode; };
    const Case cases[] = {
        { 48000.0, 48000.0, -1 },
        { 48000.0, 48000.0, crossover },
        { 44100.0, 96000.0, crossover },
        { 96000.0, 48000.0, scan },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " then " + juce::String (c.second) + " mode " + juce::String (c.mode));
        brim::fx::Chain chain;
        testing_helpers::EffectKnobs knobs;
        knobs.record.htOn->store (c.mode >= 0 ? 1.0f : 0.0f);
        knobs.record.htMode->store (static_cast<float> (std::max (c.mode, 0)));
        knobs.record.htDepth->store (0.0f);

        brim::fx::Context context;
        std::vector<float> even (512), odd (512);
        juce::AudioBuffer<float> buffer (2, 512);
        auto block = [&] (const float* in, int n)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, in, n);
            chain.prime (knobs.record);
            chain.recordModulation (nullptr, n);
            chain.stepHarmonicTremolo (knobs.record, n, context, even.data(), odd.data());
            chain.process (buffer, n, context, nullptr);
        };

        const auto x = testing_helpers::whiteNoise (8192, 4);
        context.sampleRate = c.first;
        chain.prepare (c.first, 512);
        for (int b = 0; b < 4; ++b)
            block (x.data() + b * 512, 512);

        context.sampleRate = c.second;
        chain.prepare (c.second, 512);
        std::vector<float> out;
        for (int b = 0; b < 16; ++b)
        {
            block (x.data() + b * 512, 512);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
        }

        const auto lag = static_cast<std::size_t> (chain.getLookAhead());
        double worst = 0.0;
        for (std::size_t i = lag; i < out.size(); ++i)
            worst = std::max (worst, static_cast<double> (std::abs (out[i] - x[i - lag])));
        EXPECT_LT (worst, 1.0e-4);
        EXPECT_GT (rms (out, static_cast<int> (lag)), 0.5);
    }
}

// "Crossover" at depth 1: while sin 2 pi phi is 1 the lows are silent and the
// highs whole, at -1 the reverse; the right channel runs at its stereo
// offset. The linear-phase split is near ideal far from the split; the live
// crossovers are first order, so their leak is what their transfer functions
// say.
TEST (HarmonicTremolo, CrossoverDipsLowsAndHighsInAntiphase)
{
    struct Case { double phase; int stereo; };
    const Case cases[] = { { 0.25, 0 }, { 0.75, 0 }, { 0.0, 0 }, { 0.625, 0 }, { 0.25, 2 }, { 0.0, 1 } };
    const double low = 100.0, high = 5000.0;
    const double offsets[] = { 0.0, 0.25, 0.5 };

    for (const bool live : { false, true })
        for (const auto& c : cases)
            for (const double frequency : { low, high })
            {
                SCOPED_TRACE (juce::String (live ? "live " : "split ") + juce::String (c.phase) + " stereo "
                              + juce::String (c.stereo) + " at " + juce::String (frequency) + " Hz");
                const auto [left, right] = crossoverLevels (live, frequency, c.phase, c.stereo);

                const double phases[] = { c.phase, c.phase + offsets[c.stereo] };
                const double measured[] = { left, right };
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double s = std::sin (twoPi * phases[ch]);
                    const double lowGain = 1.0 - 0.5 * (1.0 + s);
                    const double highGain = 1.0 - 0.5 * (1.0 - s);
                    if (live)
                    {
                        const auto lp = liveLowPass (frequency, 800.0, 48000.0);
                        EXPECT_NEAR (measured[ch], std::abs (lowGain * lp + highGain * (1.0 - lp)), 0.005) << ch;
                    }
                    else
                    {
                        EXPECT_NEAR (measured[ch], frequency == low ? lowGain : highGain, 0.02) << ch;
                    }
                }
            }
}

// "Scan" at depth 1: band k is silent at phi = k/8 + 0.5 and whole at
// phi = k/8, shown with a tone at the centre of each band (on a log scale).
// The two lowest bands are narrower than the transform's resolution
// (fs / N = 187.5 Hz), so a tone there spreads into its neighbours; from the
// third band up the dip is clean.
TEST (HarmonicTremolo, ScanSilencesEachBandInTurn)
{
    const double centres[] = { 424.0, 849.0, 1697.0, 3394.0, 6788.0, 16000.0 };
    for (int k = 2; k < 8; ++k)
    {
        SCOPED_TRACE ("band " + juce::String (k));
        const auto in = tone (centres[k - 2], 16384, 48000.0);
        auto levelAt = [&] (double phase)
        {
            Rig rig;
            rig.set (rig.knobs.record.htOn, 1.0f);
            rig.set (rig.knobs.record.htMode, scan);
            rig.set (rig.knobs.record.htDepth, 1.0f);
            rig.holdPhase (phase);
            auto left = in, right = in;
            rig.run (left, right);
            return std::make_pair (levelOf (left, in), levelOf (right, in));
        };

        const auto silent = levelAt (k / 8.0 + 0.5 - (k >= 4 ? 1.0 : 0.0));
        const auto whole = levelAt (k / 8.0);
        EXPECT_LT (silent.first, 0.03);
        EXPECT_LT (silent.second, 0.03);
        EXPECT_GT (whole.first, 0.97);
        EXPECT_GT (whole.second, 0.97);
    }

    // The top band lies wholly above the last crossover's transition.
    const auto in = tone (16000.0, 16384, 48000.0);
    Rig rig;
    rig.set (rig.knobs.record.htOn, 1.0f);
    rig.set (rig.knobs.record.htMode, scan);
    rig.set (rig.knobs.record.htDepth, 1.0f);
    rig.holdPhase (7.0 / 8.0 + 0.5 - 1.0);
    auto left = in, right = in;
    rig.run (left, right);
    EXPECT_LT (levelOf (left, in), 0.002);
}

// Key tracking puts the split on a harmonic of the newest note (from the
// chain's per-sample notes, else the context's), clamped to 60 .. 8000 Hz;
// without a note, or with tracking off, the split is the knob. A tone at the
// split is shared evenly by the two linear-phase bands, and sits at the
// corner (-3 dB) of the live crossover, so with the lows dipped it keeps half
// its level, or 1/sqrt 2 live.
TEST (HarmonicTremolo, KeyTrackingFollowsAHarmonicOfTheNewestNote)
{
    struct Case { bool live; bool track; float note; bool perSample; int harmonic; float knob; double split; };
    const Case cases[] = {
        { false, true, 2000.0f, false, 7, 800.0f, 8000.0 },   // 16000 clamped
        { true, true, 2000.0f, true, 7, 800.0f, 8000.0 },
        { false, true, 0.0f, false, 7, 1000.0f, 1000.0 },     // no note
        { true, true, 0.0f, true, 7, 1000.0f, 1000.0 },
        { false, true, 300.0f, true, 3, 800.0f, 1200.0 },     // harmonic "4"
        { true, true, 300.0f, false, 3, 800.0f, 1200.0 },
        { true, true, 20.0f, true, 1, 800.0f, 60.0 },         // 40 clamped
        { true, false, 2000.0f, false, 7, 1000.0f, 1000.0 },  // tracking off
        { false, false, 2000.0f, true, 7, 1000.0f, 1000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.live ? "live" : "split") + " note " + juce::String (c.note) + " harmonic "
                      + juce::String (c.harmonic + 1) + " expects " + juce::String (c.split));
        Rig rig;
        rig.ht.setLive (c.live);
        rig.set (rig.knobs.record.htOn, 1.0f);
        rig.set (rig.knobs.record.htMode, crossover);
        rig.set (rig.knobs.record.htDepth, 1.0f);
        rig.set (rig.knobs.record.htSplit, c.knob);
        rig.set (rig.knobs.record.htKeyTrack, c.track ? 1.0f : 0.0f);
        rig.set (rig.knobs.record.htHarmonic, static_cast<float> (c.harmonic));
        rig.holdPhase (0.25);   // lows silent

        const auto in = tone (c.split, 16384, 48000.0);
        if (c.perSample)
        {
            rig.notes.assign (in.size(), c.note);
            rig.context.newestNote = 5000.0f;   // not read when notes are given
        }
        else
        {
            rig.context.newestNote = c.note;
        }

        auto left = in, right = in;
        rig.run (left, right);
        EXPECT_NEAR (levelOf (left, in), c.live ? std::sqrt (0.5) : 0.5, c.live ? 0.01 : 0.04);
    }
}

// The dip applies to the sound that was entering when the LFO was at that
// phase: with the look-ahead, N samples after the LFO moves; live, at once.
TEST (HarmonicTremolo, DipLandsOnTheSoundItWasMeantFor)
{
    for (const bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "split");
        Rig rig;
        rig.ht.setLive (live);
        rig.set (rig.knobs.record.htOn, 1.0f);
        rig.set (rig.knobs.record.htMode, crossover);
        rig.set (rig.knobs.record.htDepth, 1.0f);
        rig.set (rig.knobs.record.htSplit, 3000.0f);
        rig.holdPhase (0.25);          // lows silent
        rig.switchAt = 4096;
        rig.beatAfterSwitch = 0.75;    // lows whole

        const auto in = tone (60.0, 8192, 48000.0);
        auto left = in, right = in;
        rig.run (left, right);

        const int n = rig.ht.getLookAhead();
        const int change = 4096 + n;
        double before = 0.0, after = 0.0;
        for (int i = change - 200; i < change; ++i)
            before = std::max (before, static_cast<double> (std::abs (left[static_cast<std::size_t> (i)])));
        for (int i = change; i < change + 200; ++i)
            after = std::max (after, static_cast<double> (std::abs (left[static_cast<std::size_t> (i)] - in[static_cast<std::size_t> (i - n)])));
        EXPECT_LT (before, live ? 0.02 : 0.005);
        EXPECT_LT (after, live ? 0.02 : 0.005);
    }
}

// In live mode nothing is delayed: off and "Odd / Even" leave the sound
// alone, and at depth 0 the crossover bands add back up to the input.
TEST (HarmonicTremolo, LiveModeHasNoDelay)
{
    struct Case { bool on; int mode; double tolerance; };
    const Case cases[] = { { false, oddEven, 0.0 }, { true, oddEven, 0.0 }, { true, crossover, 1.0e-6 }, { true, scan, 1.0e-6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + juce::String (c.on ? c.mode : -1));
        Rig rig;
        rig.ht.setLive (true);
        EXPECT_EQ (rig.ht.getLookAhead(), 0);
        rig.set (rig.knobs.record.htOn, c.on ? 1.0f : 0.0f);
        rig.set (rig.knobs.record.htMode, static_cast<float> (c.mode));
        rig.set (rig.knobs.record.htDepth, 0.0f);

        const auto in = testing_helpers::whiteNoise (3000, 6);
        auto left = in, right = in;
        rig.run (left, right);
        double worst = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i)
            worst = std::max (worst, static_cast<double> (std::abs (left[i] - in[i]) + std::abs (right[i] - in[i])));
        EXPECT_LE (worst, c.tolerance);
    }
}

// The voices' gains: in "Odd / Even" the even harmonics dip while sin 2 pi p
// is low and the odd ones while it is high, each by up to the depth (knob
// plus modulation, clamped to 1); in any other mode, or off, both are 1.
TEST (HarmonicTremoloLfo, GainsDipEvenAndOddHarmonicsInAntiphase)
{
    struct Case { bool on; int mode; double phase; float modulation; double even, odd; };
    const Case cases[] = {
        { true, oddEven, 0.25, 0.0f, 1.0, 0.3 },    // the peak
        { true, oddEven, 0.75, 0.0f, 0.3, 1.0 },
        { true, oddEven, 0.5, 0.0f, 0.65, 0.65 },
        { true, oddEven, 0.25, 0.5f, 1.0, 0.0 },    // 0.7 + 0.5 clamped to 1
        { true, oddEven, 0.25, -0.7f, 1.0, 1.0 },   // modulated to depth 0
        { false, oddEven, 0.25, 0.0f, 1.0, 1.0 },
        { true, crossover, 0.25, 0.0f, 1.0, 1.0 },
        { true, scan, 0.75, 0.0f, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + " mode " + juce::String (c.mode) + " phase "
                      + juce::String (c.phase) + " modulation " + juce::String (c.modulation));
        Rig rig;
        rig.set (rig.knobs.record.htOn, c.on ? 1.0f : 0.0f);
        rig.set (rig.knobs.record.htMode, static_cast<float> (c.mode));
        rig.set (rig.knobs.record.htDepth, 0.7f);
        for (auto& record : rig.records)
            record[Modulation::htDepth] = c.modulation;
        rig.holdPhase (c.phase);

        std::vector<float> left (2048), right (2048);
        rig.run (left, right);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            if (c.on && c.mode == oddEven)
            {
                ASSERT_NEAR (rig.even[i], c.even, 1.0e-6) << i;   // from the first sample on
                ASSERT_NEAR (rig.odd[i], c.odd, 1.0e-6) << i;
            }
            else
            {
                ASSERT_EQ (rig.even[i], 1.0f) << i;
                ASSERT_EQ (rig.odd[i], 1.0f) << i;
            }
        }
    }
}

// Free-running, the LFO turns at the knob's rate times 2^(4 x) of its rate
// modulation: at 1 Hz with x = 0.25, two cycles a second.
TEST (HarmonicTremoloLfo, RateFollowsItsModulation)
{
    Rig rig;
    rig.set (rig.knobs.record.htOn, 1.0f);
    rig.set (rig.knobs.record.htMode, oddEven);
    rig.set (rig.knobs.record.htDepth, 1.0f);
    rig.set (rig.knobs.record.htRate, 1.0f);
    for (auto& record : rig.records)
        record[Modulation::htRate] = 0.25f;

    std::vector<float> left (48000), right (48000);
    rig.run (left, right);
    double worst = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        // even - odd = depth x sin 2 pi p
        const double expected = std::sin (twoPi * 2.0 * static_cast<double> (i + 1) / 48000.0);
        worst = std::max (worst, std::abs (rig.even[i] - rig.odd[i] - expected));
    }
    EXPECT_LT (worst, 1.0e-5);
}

// Everything the audio thread runs (LFO step and effect, in every mode, live
// and not, with moving notes and modulation) leaves the heap alone.
TEST (HarmonicTremolo, NothingAllocatesAfterPreparation)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    Rig rig (48000.0, 256);
    rig.set (rig.knobs.record.htOn, 1.0f);
    rig.set (rig.knobs.record.htKeyTrack, 1.0f);
    rig.set (rig.knobs.record.htRate, 3.0f);
    rig.set (rig.knobs.record.htDepth, 0.5f);
    rig.notes.resize (1024);
    for (std::size_t i = 0; i < rig.notes.size(); ++i)
        rig.notes[i] = 100.0f + static_cast<float> (i);
    for (std::size_t i = 0; i < rig.records.size(); ++i)
        rig.records[i][Modulation::htRate] = static_cast<float> (i % 7) * 0.01f;
    std::vector<float> left (1024, 0.25f), right (1024, -0.25f);
    rig.run (left, right);

    testing_helpers::AllocationCounter counter;
    for (int round = 0; round < 16; ++round)
    {
        rig.ht.setLive (round % 2 == 1);
        rig.set (rig.knobs.record.htMode, static_cast<float> ((round / 2) % 3));
        rig.set (rig.knobs.record.htOn, round % 5 == 4 ? 0.0f : 1.0f);
        rig.set (rig.knobs.record.htStereo, static_cast<float> (round % 3));
        rig.run (left, right);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

// Through the chain, the LFO step reads the modulation records the sub-block
// just stored: a rate modulation that changes from one sub-block to the next
// speeds the LFO up exactly there.
TEST (HarmonicTremoloLfo, ChainStepReadsTheSubBlocksRecords)
{
    brim::fx::Chain chain;
    chain.prepare (48000.0, 512);
    testing_helpers::EffectKnobs knobs;
    knobs.record.htOn->store (1.0f);
    knobs.record.htMode->store (static_cast<float> (oddEven));
    knobs.record.htDepth->store (1.0f);
    knobs.record.htRate->store (3.0f);

    brim::fx::Context context;
    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<Modulation> records (512);
    std::vector<float> even (512), odd (512);
    const int lengths[] = { 512, 100, 7, 300, 512 };

    double phase = 0.0, worst = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        const int n = lengths[b % 5];
        const float m = b % 3 == 0 ? 0.0f : 0.25f * static_cast<float> (b % 3);
        for (int i = 0; i < n; ++i)
            records[static_cast<std::size_t> (i)][Modulation::htRate] = i < n / 2 ? m : -m;

        buffer.clear();
        chain.prime (knobs.record);
        chain.recordModulation (records.data(), n);
        chain.stepHarmonicTremolo (knobs.record, n, context, even.data(), odd.data());
        chain.process (buffer, n, context, nullptr);

        for (int i = 0; i < n; ++i)
        {
            const double rate = 3.0 * std::exp2 (4.0 * static_cast<double> (records[static_cast<std::size_t> (i)][Modulation::htRate]));
            phase += rate / 48000.0;
            const auto k = static_cast<std::size_t> (i);
            worst = std::max (worst, std::abs (even[k] - odd[k] - std::sin (twoPi * phase)));
        }
    }
    EXPECT_LT (worst, 1.0e-5);
}

// Knob values outside their ranges, NaN and infinities, from the parameters,
// the matrix or the note data, never make the output or the voice gains
// non-finite, and the effect recovers once they are sane again.
TEST (HarmonicTremolo, HostileValuesKeepTheOutputFinite)
{
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    for (const bool live : { false, true })
        for (const float v : hostile)
        {
            SCOPED_TRACE (juce::String (live ? "live " : "split ") + juce::String (v));
            Rig rig;
            rig.ht.setLive (live);
            auto& r = rig.knobs.record;
            rig.set (r.htOn, 1.0f);
            rig.set (r.htKeyTrack, 1.0f);
            for (auto* knob : { r.htRate, r.htDepth, r.htSplit, r.htHarmonic, r.htStereo, r.htDivision })
                rig.set (knob, v);
            for (auto& record : rig.records)
                record[Modulation::htDepth] = record[Modulation::htRate] = v;
            rig.notes.assign (4096, v);
            rig.context.bpm = v;   // a host tempo gone wrong

            bool finite = true;
            for (const int mode : { 0, 1, 2, 7, -3 })
            {
                rig.set (r.htMode, static_cast<float> (mode));
                rig.set (r.htSync, static_cast<float> (mode & 1));
                rig.timeline = (mode & 1) != 0;
                auto left = tone (440.0, 4096, 48000.0), right = left;
                rig.run (left, right);
                for (std::size_t i = 0; i < left.size(); ++i)
                    finite = finite && std::isfinite (left[i]) && std::isfinite (right[i])
                             && std::isfinite (rig.even[i]) && std::isfinite (rig.odd[i]);
            }
            EXPECT_TRUE (finite);

            for (auto* knob : { r.htRate, r.htDepth, r.htSplit, r.htHarmonic, r.htStereo, r.htDivision })
                rig.set (knob, 1.0f);
            for (auto& record : rig.records)
                record = {};
            rig.notes.clear();
            rig.context.bpm = 120.0;
            rig.timeline = false;
            rig.set (r.htSync, 0.0f);
            rig.set (r.htMode, static_cast<float> (crossover));
            auto left = tone (440.0, 8192, 48000.0), right = left;
            rig.run (left, right);
            EXPECT_TRUE (std::isfinite (rms (left, 4096)));
            EXPECT_GT (rms (left, 4096), 0.01);
        }
}
