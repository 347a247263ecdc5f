/*
 * Tests the chorus effect in three ways: checks of its copy layout and level normaliser as plain
 * functions, a check of the quadrature pair on its own, and signals run through a prepared chorus.
 * ChorusRig prepares a chorus at 48 kHz and switches it on at full mix through its knob record. It
 * processes stereo input in place in pieces of 256 samples and returns output minus input, so each
 * test sees only what the chorus added. Tests set knobs, modulation and context between building
 * the rig and calling run. The chorus keeps its state from one run to the next, and two tests
 * depend on that.
 */
#include "brim/fx/Chorus.h"

#include "helpers/AllocationCounter.h"
#include "helpers/EffectKnobs.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using brim::fx::Chorus;
using brim::fx::Modulation;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;

// The sine is computed in double and narrowed to float; at 1000 Hz one cycle is 48 samples.
std::vector<float> sine (int count, double hertz, float amplitude)
{
    std::vector<float> x (static_cast<std::size_t> (count));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude * static_cast<float> (std::sin (2.0 * pi * hertz * static_cast<double> (n) / fs));
    return x;
}

// Magnitude of one frequency in a Hann-windowed stretch of a signal, scaled so
// that a sine of amplitude a reads a.
double magnitudeAt (const std::vector<double>& x, std::size_t from, double hertz)
{
    std::complex<double> sum;
    double windowSum = 0.0;
    const std::size_t count = x.size() - from;
    for (std::size_t n = 0; n < count; ++n)
    {
        // A Hann window over the stretch from `from` to the end: zero at its first sample and 1
        // halfway through.
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (n) / static_cast<double> (count));
        // Correlates with a single frequency; the phase counts from the start of the stretch, so
        // where the stretch begins does not change the magnitude.
        sum += w * x[from + n] * std::polar (1.0, -2.0 * pi * hertz * static_cast<double> (n) / fs);
        windowSum += w;
    }
    // A sine of amplitude a gives a/2 per windowed sample at its own frequency, so doubling and
    // dividing by the window sum makes it read a.
    return 2.0 * std::abs (sum) / windowSum;
}

// A prepared chorus at 48 kHz with its knobs, switched on at full mix; runs a
// stereo signal through in pieces of 256 samples and returns what it added.
struct ChorusRig
{
    ChorusRig()
    {
        brim::fx::Setup setup;
        setup.sampleRate = fs;
        // 512 covers the 256-sample pieces of run and the 512-sample blocks that the allocation
        // test passes directly.
        setup.maxBlock = 512;
        // These are one-pole coefficients for time constants of 20 ms and 50 ms; here 1 -
        // exp(-1/960) ≈ 0.00104.
        setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * fs));
        setup.c50 = 1.0 - std::exp (-1.0 / (0.05 * fs));
        chorus.prepare (setup);
        context.sampleRate = fs;

        // The knobs are set after prepare, and each test may overwrite them before it runs.
        knobs.record.chOn->store (1.0f);
        knobs.record.chMix->store (1.0f);
    }

    struct Wet
    {
        std::vector<double> left, right;
    };

    Wet run (const std::vector<float>& left, const std::vector<float>& right)
    {
        Wet wet;
        // Processing works in place on copies, so the untouched inputs are still there to
        // subtract.
        std::vector<float> l = left, r = right;
        for (std::size_t start = 0; start < l.size(); start += 256)
        {
            // The last piece may be shorter: 6000 samples give 23 pieces of 256 and one of 112.
            const int length = static_cast<int> (std::min<std::size_t> (256, l.size() - start));
            chorus.process ({ l.data() + start, r.data() + start, length, knobs.record, modulation, context });
        }
        for (std::size_t n = 0; n < l.size(); ++n)
        {
            // The output still holds the dry signal at full level, as the 722-sample test
            // confirms, so subtracting the input leaves only the copies.
            wet.left.push_back (static_cast<double> (l[n]) - left[n]);
            wet.right.push_back (static_cast<double> (r[n]) - right[n]);
        }
        return wet;
    }

    Chorus chorus;
    testing_helpers::EffectKnobs knobs;
    Modulation modulation;
    brim::fx::Context context;
};
}

TEST (FxChorusLayout, PositionsAndEqualPowerGains)
{
    for (int count : { 2, 4, 6, 8 })
    {
        // At spread 1 an outer copy puts all of its power 2/count on one side; for 4 copies that
        // is sqrt(0.5) ≈ 0.707.
        const double edge = std::sqrt (2.0 / count);

        const auto centred = Chorus::layout (count, 0.0);
        const auto wide = Chorus::layout (count, 1.0);
        const auto partial = Chorus::layout (count, 0.4);
        EXPECT_EQ (centred.count, count);

        for (int v = 0; v < count; ++v)
        {
            const auto k = static_cast<std::size_t> (v);
            // Positions are spread evenly from -1 to 1; 4 copies sit at -1, -1/3, 1/3 and 1.
            EXPECT_NEAR (centred.position[k], -1.0 + 2.0 * v / (count - 1), 1.0e-12) << count << " copies, copy " << v;
            // At spread 0 every copy has 1/sqrt(count) on each side, so each copy's power is
            // 2/count, the same total the loop below checks at every spread.
            EXPECT_NEAR (centred.left[k], 1.0 / std::sqrt (count), 1.0e-12);
            EXPECT_NEAR (centred.right[k], 1.0 / std::sqrt (count), 1.0e-12);

            // Equal power at any spread.
            for (auto* l : { &centred, &wide, &partial })
                EXPECT_NEAR (l->left[k] * l->left[k] + l->right[k] * l->right[k], 2.0 / count, 1.0e-12);
        }

        // Spread 1: the outermost copies hard left and hard right.
        EXPECT_NEAR (wide.left.front(), edge, 1.0e-12);
        EXPECT_NEAR (wide.right.front(), 0.0, 1.0e-12);
        EXPECT_NEAR (wide.left[static_cast<std::size_t> (count - 1)], 0.0, 1.0e-12);
        EXPECT_NEAR (wide.right[static_cast<std::size_t> (count - 1)], edge, 1.0e-12);

        // Nothing beyond the count.
        for (auto k = static_cast<std::size_t> (count); k < 8; ++k)
            EXPECT_EQ (wide.left[k] + wide.right[k], 0.0);
    }

    // Positions do not depend on spread; two copies stay at ±1 at spread 0.5.
    const auto two = Chorus::layout (2, 0.5);
    EXPECT_EQ (two.position[0], -1.0);
    EXPECT_EQ (two.position[1], 1.0);
}

TEST (FxChorusLayout, NormaliserKeepsEverySlopeWithinSqrtTwo)
{
    for (int count : { 2, 4, 6, 8 })
        for (double spread : { 0.0, 0.3, 1.0 })
        {
            const auto l = Chorus::layout (count, spread);
            const double g = Chorus::levelNormaliser (l);
            EXPECT_LE (g, 1.0);

            double largest = 0.0;
            for (int j = 0; j < 64; ++j)
            {
                std::complex<double> left, right;
                for (int v = 0; v < count; ++v)
                {
                    // Each copy is turned by a phase that steps 2πj/64 per copy, plus a fixed
                    // quadratic offset πv²/count. The largest value is the peak of either side's
                    // sum over all 64 steps.
                    const auto rotation = std::polar (1.0, 2.0 * pi * j / 64.0 * v + pi * v * v / count);
                    left += g * l.left[static_cast<std::size_t> (v)] * rotation;
                    right += g * l.right[static_cast<std::size_t> (v)] * rotation;
                }
                largest = std::max ({ largest, std::abs (left), std::abs (right) });
            }

            // With the normaliser applied, no peak rises above sqrt 2. When the normaliser does
            // scale the level down, the peak lands exactly on sqrt 2, so it cuts no more than it
            // needs to.
            EXPECT_LE (largest, std::sqrt (2.0) + 1.0e-9) << count << " copies, spread " << spread;
            if (g < 1.0)
            {
                EXPECT_NEAR (largest, std::sqrt (2.0), 1.0e-9) << count << " copies, spread " << spread;
            }
        }

    // Two centred copies peak at exactly sqrt(2): nothing to scale.
    EXPECT_EQ (Chorus::levelNormaliser (Chorus::layout (2, 0.0)), 1.0);
    // Eight copies at full spread need a cut of more than 10 percent.
    EXPECT_LT (Chorus::levelNormaliser (Chorus::layout (8, 1.0)), 0.9);
}

TEST (FxChorus, QuadraturePairIsAQuarterCycleApart)
{
    for (double hertz : { 100.0, 1000.0, 10000.0 })
    {
        brim::fx::QuadraturePair pair;
        std::vector<double> a, b;
        // This runs two seconds of sine, and only the second second is measured, which leaves the
        // filters time to settle.
        for (int n = 0; n < 96000; ++n)
        {
            const auto out = pair.process (std::sin (2.0 * pi * hertz * n / fs));
            a.push_back (out.a);
            b.push_back (out.b);
        }

        // Both all-pass: full level; B a quarter cycle after A.
        const double magnitudeA = magnitudeAt (a, 48000, hertz), magnitudeB = magnitudeAt (b, 48000, hertz);
        EXPECT_NEAR (magnitudeA, 1.0, 0.01) << hertz;
        EXPECT_NEAR (magnitudeB, 1.0, 0.01) << hertz;

        std::complex<double> ca, cb;
        for (std::size_t n = 48000; n < a.size(); ++n)
        {
            const auto rotation = std::polar (1.0, -2.0 * pi * hertz * static_cast<double> (n) / fs);
            ca += a[n] * rotation;
            cb += b[n] * rotation;
        }
        // arg(cb/ca) is B's phase minus A's. Only its size is tested, so B can lead or lag by 90
        // degrees.
        const double degrees = std::arg (cb / ca) * 180.0 / pi;
        if (hertz == 1000.0)
        {
            // At 1 kHz the limit is 0.5 degrees; across 100 Hz to 10 kHz it is 1 degree.
            EXPECT_NEAR (std::abs (degrees), 90.0, 0.5) << degrees;
        }
        EXPECT_NEAR (std::abs (degrees), 90.0, 1.0) << hertz << " Hz: " << degrees;
    }
}

TEST (FxChorus, CentsAtZeroIsTheDryPlusCopiesDelayed722Samples)
{
    // Voice indices 0, 1 and 3 give 2, 4 and 8 copies. sumLeft and sumRight are the sums of the
    // side gains: count copies of 1/sqrt(count) add up to sqrt(count).
    struct Case { float voicesIndex, spread; double sumLeft, sumRight; };
    const Case cases[] = {
        { 0.0f, 0.0f, std::sqrt (2.0), std::sqrt (2.0) },   // 2 copies of 1/sqrt 2
        { 1.0f, 0.0f, 2.0, 2.0 },                           // 4 copies of 1/2
        { 3.0f, 0.0f, std::sqrt (8.0), std::sqrt (8.0) },
        { 0.0f, 1.0f, 1.0, 1.0 },                           // one copy hard left, one hard right
    };

    for (auto& c : cases)
    {
        ChorusRig rig;
        rig.knobs.record.chVoices->store (c.voicesIndex);
        rig.knobs.record.chSpread->store (c.spread);
        rig.knobs.record.chMix->store (0.75f);
        rig.knobs.record.chCents->store (0.0f);

        const auto left = testing_helpers::whiteNoise (6000, 1, 0.5f);
        const auto right = testing_helpers::whiteNoise (6000, 2, 0.5f);
        const auto wet = rig.run (left, right);

        double worst = 0.0;
        for (std::size_t n = 0; n < left.size(); ++n)
        {
            // The expected copies are of the mono sum, the mean of left and right, delayed 722
            // samples, with nothing before that. At 0 cents all copies coincide, so the added
            // signal is mix times the sum of gains times the delayed mono sum.
            const double mono = n >= 722 ? 0.5 * (left[n - 722] + right[n - 722]) : 0.0;
            worst = std::max ({ worst, std::abs (wet.left[n] - 0.75 * c.sumLeft * mono),
                                std::abs (wet.right[n] - 0.75 * c.sumRight * mono) });
        }
        EXPECT_LT (worst, 1.0e-5) << "voices index " << c.voicesIndex << ", spread " << c.spread;
    }
}

TEST (FxChorus, CentsDetuneTheOutermostCopiesByHalfTheAmountEach)
{
    // Two copies hard left and right; 50 cents doubled by the modulation,
    // or 50 cents tripled and clamped to 100.
    for (float amount : { 1.0f, 3.0f })
    {
        ChorusRig rig;
        rig.knobs.record.chVoices->store (0.0f);
        rig.knobs.record.chSpread->store (1.0f);
        rig.knobs.record.chCents->store (50.0f);
        // Knob 50 with amount 1 doubles to 100 cents, half on each copy. With amount 3, 200 cents
        // is clamped to 100, so both cases give ±50 cents.
        rig.modulation[Modulation::chAmount] = amount;

        const auto x = sine (48000, 1000.0, 0.5f);
        const auto wet = rig.run (x, x);

        // 1000 · 2^(±50/1200) gives about 971.5 Hz for the lower copy and 1029.3 Hz for the upper.
        const double down = 1000.0 * std::exp2 (-50.0 / 1200.0), up = 1000.0 * std::exp2 (50.0 / 1200.0);
        // The measurement starts at 4800 samples (0.1 s). The left copy is the lowered one and
        // comes close to the input's 0.5; the other frequency stays below 0.05 there.
        EXPECT_GT (magnitudeAt (wet.left, 4800, down), 0.35) << amount;
        EXPECT_LT (magnitudeAt (wet.left, 4800, up), 0.05) << amount;
        EXPECT_GT (magnitudeAt (wet.right, 4800, up), 0.35) << amount;
        EXPECT_LT (magnitudeAt (wet.right, 4800, down), 0.05) << amount;
    }
}

TEST (FxChorus, FrequencyShiftsTheOutermostCopiesByHalfTheBeatRateEach)
{
    struct Case { float mode, hz, amount, division; double bpm, beat; };
    // In sync mode, 150 bpm makes a quarter note 0.4 s long. A 1/32 note is then 0.05 s, a beat
    // rate of 20 Hz; division index 2, a 1/16 note, gives 10 Hz. The Hz knob and the modulation
    // amount are ignored in this mode.
    const Case cases[] = {
        { 1.0f, 10.0f, 0.0f, 0.0f, 120.0, 10.0 },
        { 1.0f, 10.0f, 1.0f, 0.0f, 120.0, 20.0 },    // doubled by the modulation
        { 1.0f, 20.0f, 3.0f, 0.0f, 120.0, 40.0 },    // 80 clamped to 40
        { 2.0f, 3.0f, 5.0f, 0.0f, 150.0, 20.0 },     // "Sync": one beat per 1/32 at 150 bpm, unmodulated
        { 2.0f, 3.0f, 0.0f, 2.0f, 150.0, 10.0 },     // one beat per 1/16
    };

    for (auto& c : cases)
    {
        ChorusRig rig;
        rig.knobs.record.chMode->store (c.mode);
        rig.knobs.record.chVoices->store (0.0f);
        rig.knobs.record.chSpread->store (1.0f);
        rig.knobs.record.chHz->store (c.hz);
        rig.knobs.record.chDivision->store (c.division);
        rig.modulation[Modulation::chAmount] = c.amount;
        rig.context.bpm = c.bpm;

        const auto x = sine (48000, 1000.0, 0.5f);
        const auto wet = rig.run (x, x);

        // The two copies move in opposite directions, each by half the beat.
        const double lower = 1000.0 - c.beat / 2.0, upper = 1000.0 + c.beat / 2.0;
        const double leftDown = magnitudeAt (wet.left, 4800, lower), leftUp = magnitudeAt (wet.left, 4800, upper);
        const double rightDown = magnitudeAt (wet.right, 4800, lower), rightUp = magnitudeAt (wet.right, 4800, upper);
        // Each side carries one shifted copy of the 0.5 input, scaled by the chorus's current
        // normaliser.
        EXPECT_NEAR (std::max (leftDown, leftUp), 0.5 * rig.chorus.getNormaliser(), 0.01) << c.beat;
        EXPECT_LT (std::min (leftDown, leftUp), 0.01) << c.beat;
        EXPECT_NEAR (std::max (rightDown, rightUp), 0.5 * rig.chorus.getNormaliser(), 0.01) << c.beat;
        // The two sides are shifted in opposite directions.
        EXPECT_EQ (leftDown > leftUp, rightUp > rightDown) << c.beat;
        // No unshifted 1 kHz remains in the added signal.
        EXPECT_LT (magnitudeAt (wet.left, 4800, 1000.0), 0.01) << c.beat;
    }
}

TEST (FxChorus, HertzAtZeroIsAStaticNormalisedSetOfCopies)
{
    ChorusRig rig;
    rig.knobs.record.chMode->store (1.0f);
    // Voice index 2 gives 6 copies.
    rig.knobs.record.chVoices->store (2.0f);   // 6 copies
    rig.knobs.record.chSpread->store (0.7f);
    rig.knobs.record.chHz->store (0.0f);

    const auto x = sine (48000, 1000.0, 0.5f);
    const auto wet = rig.run (x, x);

    // The copies keep their start phases, so each side is one fixed sine.
    const auto copies = Chorus::layout (6, 0.7f);
    const double g = rig.chorus.getNormaliser();
    // This is exact equality, so the chorus must compute its normaliser from the same layout in
    // the same way.
    EXPECT_EQ (g, Chorus::levelNormaliser (copies));
    EXPECT_LE (g, 1.0);
    std::complex<double> left, right;
    for (int v = 0; v < 6; ++v)
    {
        // remainder wraps the difference into [-π, π], so phases that differ by whole turns count
        // as equal. At 0 Hz the phases never move.
        EXPECT_NEAR (std::remainder (rig.chorus.getPhase (v) - Chorus::startPhase (v, 6), 2.0 * pi), 0.0, 1.0e-12) << v;
        // Each side's expected level is the magnitude of its gains summed as phasors at the start
        // phases, times the 0.5 input and g.
        left += copies.left[static_cast<std::size_t> (v)] * std::polar (1.0, Chorus::startPhase (v, 6));
        right += copies.right[static_cast<std::size_t> (v)] * std::polar (1.0, Chorus::startPhase (v, 6));
    }

    // Nine stretches of 0.1 s each from 0.1 s to 0.9 s; the same level in all of them shows the
    // copies are not beating.
    for (std::size_t from = 4800; from < 48000; from += 4800)
    {
        const std::vector<double> stretchLeft (wet.left.begin() + static_cast<std::ptrdiff_t> (from),
                                               wet.left.begin() + static_cast<std::ptrdiff_t> (from + 4800));
        const std::vector<double> stretchRight (wet.right.begin() + static_cast<std::ptrdiff_t> (from),
                                                wet.right.begin() + static_cast<std::ptrdiff_t> (from + 4800));
        EXPECT_NEAR (magnitudeAt (stretchLeft, 0, 1000.0), 0.5 * g * std::abs (left), 0.005) << from;
        EXPECT_NEAR (magnitudeAt (stretchRight, 0, 1000.0), 0.5 * g * std::abs (right), 0.005) << from;
        EXPECT_LE (magnitudeAt (stretchLeft, 0, 1000.0), 0.5 * std::sqrt (2.0) + 0.005);
    }
}

TEST (FxChorus, NormaliserFollowsTheCopiesAndTheSpread)
{
    // One rig is reused, so each run must bring the normaliser up to date for the new voices and
    // spread.
    ChorusRig rig;
    rig.knobs.record.chMode->store (1.0f);
    rig.knobs.record.chHz->store (2.0f);
    // 512 samples is two pieces of 256 for each step.
    const auto x = testing_helpers::whiteNoise (512, 3, 0.5f);

    struct Step { float voicesIndex, spread; int count; };
    const Step steps[] = { { 3.0f, 0.0f, 8 }, { 3.0f, 1.0f, 8 }, { 1.0f, 1.0f, 4 }, { 1.0f, 0.25f, 4 } };
    for (auto& s : steps)
    {
        rig.knobs.record.chVoices->store (s.voicesIndex);
        rig.knobs.record.chSpread->store (s.spread);
        rig.run (x, x);
        EXPECT_EQ (rig.chorus.getNormaliser(), Chorus::levelNormaliser (Chorus::layout (s.count, s.spread)))
            << s.count << " copies, spread " << s.spread;
    }
}

TEST (FxChorus, SwitchedOffLeavesTheSoundAndItsStateAlone)
{
    ChorusRig rig;
    rig.knobs.record.chMode->store (1.0f);
    rig.knobs.record.chHz->store (5.0f);
    rig.knobs.record.chOn->store (0.0f);

    const auto left = testing_helpers::whiteNoise (2000, 4);
    const auto right = testing_helpers::whiteNoise (2000, 5);
    const auto wet = rig.run (left, right);
    for (std::size_t n = 0; n < left.size(); ++n)
        ASSERT_TRUE (wet.left[n] == 0.0 && wet.right[n] == 0.0) << n;

    // Switched on, it starts from freshly built phases: the first sample's
    // copies turned by one step only.
    rig.knobs.record.chOn->store (1.0f);
    std::vector<float> one { 0.0f };
    rig.run (one, one);
    // With voices left at their default, the chorus has 2 copies. After one sample, copy 1 has
    // turned by half of the 5 Hz beat rate: 2π · 2.5 / fs = π · 5 / 48000 ≈ 3.27e-4 rad.
    EXPECT_NEAR (rig.chorus.getPhase (1), Chorus::startPhase (1, 2) + pi * 5.0 / fs, 1.0e-12);
}

TEST (FxChorus, NothingAllocatesWhileRunning)
{
    // The test is skipped where allocations cannot be counted.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    ChorusRig rig;
    const auto sourceLeft = testing_helpers::whiteNoise (512, 6), sourceRight = testing_helpers::whiteNoise (512, 7);
    std::vector<float> left (512), right (512);
    rig.context.bpm = 97.0;

    testing_helpers::AllocationCounter counter;
    // Over 48 blocks the test cycles modes 0 to 2, voice indices 0 to 3, spreads 0 to 1, cents 0
    // to 47 and Hz 0 to 19, and toggles the mix modulation, so layouts and modes change while
    // allocations are counted.
    for (int block = 0; block < 48; ++block)
    {
        rig.knobs.record.chMode->store (static_cast<float> (block % 3));
        rig.knobs.record.chVoices->store (static_cast<float> ((block / 3) % 4));
        rig.knobs.record.chSpread->store (static_cast<float> (block % 5) * 0.25f);
        rig.knobs.record.chCents->store (static_cast<float> (block));
        rig.knobs.record.chHz->store (static_cast<float> (block % 20));
        rig.modulation[Modulation::chMix] = block % 2 == 0 ? -0.5f : 0.0f;
        // Each block is refilled with the source noise, so every block starts from the same
        // bounded input.
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        // process is called directly with blocks of 512 samples, the maxBlock from prepare.
        rig.chorus.process ({ left.data(), right.data(), 512, rig.knobs.record, rig.modulation, rig.context });
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);

    for (std::size_t n = 0; n < left.size(); ++n)
        ASSERT_TRUE (std::isfinite (left[n]) && std::isfinite (right[n])) << n;
}

// One sample that is not a number (a voice gone wrong) passes through the dry
// path once, but must not stay in the frequency shifter's all-passes: the
// chorus sounds again right after it, in every mode.
TEST (FxChorus, ABadInputSampleDoesNotSilenceItForGood)
{
    for (const float mode : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode);
        ChorusRig rig;
        rig.knobs.record.chMode->store (mode);
        rig.knobs.record.chHz->store (3.0f);
        rig.knobs.record.chCents->store (20.0f);

        auto x = sine (24000, 500.0, 0.5f);
        // Left gets a NaN and right an infinity at the same sample.
        x[1000] = std::numeric_limits<float>::quiet_NaN();
        auto y = x;
        y[1000] = std::numeric_limits<float>::infinity();
        const auto wet = rig.run (x, y);

        // The pitch shifters' window (30 ms) has long passed by 4800.
        for (std::size_t n = 4800; n < wet.left.size(); ++n)
            ASSERT_TRUE (std::isfinite (wet.left[n]) && std::isfinite (wet.right[n])) << n;
        double level = 0.0;
        for (std::size_t n = 12000; n < wet.left.size(); ++n)
            level += std::abs (wet.left[n]);
        // The mean absolute added level over the last 12000 samples must stay above 0.05, so the
        // chorus still sounds after the bad sample.
        EXPECT_GT (level / 12000.0, 0.05);
    }
}
