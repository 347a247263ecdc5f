#include "brim/wavetable/Spectrum.h"
#include "brim/wavetable/Wavetable.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>

using namespace brim::wavetable;
using detail::Spectrum;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int n = Wavetable::cycleLength;

std::vector<float> cycleOf (int length, auto&& f)
{
    std::vector<float> x (static_cast<std::size_t> (length));
    for (int j = 0; j < length; ++j)
        x[static_cast<std::size_t> (j)] = static_cast<float> (f (j));
    return x;
}

std::vector<float> sineAtHarmonic (int harmonic, double amplitude = 1.0, double delay = 0.0)
{
    return cycleOf (n, [=] (int j) { return amplitude * std::sin (twoPi * harmonic * (j - delay) / n); });
}

// 16-bit frames, one frame per generator.
WavetableFrames sixteenBit (std::initializer_list<std::vector<float>> frames, int pitchOffset = 0)
{
    WavetableFrames out;
    out.name = "test";
    out.frames = static_cast<int> (frames.size());
    out.pitchOffset = pitchOffset;
    for (auto& frame : frames)
        for (auto v : frame)
            out.samples.push_back (static_cast<std::int16_t> (std::lround (std::clamp (v, -1.0f, 1.0f) * 32767.0f)));
    return out;
}

float peakOf (const float* x, int count = n)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Energy of a level above a harmonic, relative to its whole energy.
double energyAbove (const float* level, int harmonic)
{
    const auto spectrum = detail::spectrumOfCycle (level, n, true);
    double above = 0.0, all = 0.0;
    for (int k = 1; k < detail::spectrumSize; ++k)
    {
        const double p = std::norm (std::complex<double> (spectrum[static_cast<std::size_t> (k)]));
        all += p;
        if (k > harmonic)
            above += p;
    }
    return all > 0.0 ? above / all : 0.0;
}

std::vector<float> noiseCycle (unsigned seed)
{
    return testing_helpers::whiteNoise (n, seed, 0.9f);
}
}

TEST (Wavetable, StorageLayoutAndGuardSamples)
{
    const Wavetable empty ("none", 0);
    EXPECT_TRUE (empty.data.empty());
    EXPECT_TRUE (empty.frameRms.empty());

    const Wavetable three ("three", 3);
    EXPECT_EQ (three.data.size(), 67617u);
    EXPECT_EQ (three.frameRms.size(), 3u);
    EXPECT_TRUE (three.family.isEmpty());
    EXPECT_EQ (three.pitchOffset, 0);
    EXPECT_EQ (three.level (2, 10) + Wavetable::levelStride, three.data.data() + three.data.size());

    const auto table = buildWavetable (sixteenBit ({ noiseCycle (1), sineAtHarmonic (3, 0.5), noiseCycle (2) }));
    ASSERT_NE (table, nullptr);
    for (int f = 0; f < 3; ++f)
        for (int l = 0; l < Wavetable::levels; ++l)
            EXPECT_EQ (table->level (f, l)[n], table->level (f, l)[0]) << "frame " << f << " level " << l;
}

TEST (Spectrum, Conventions)
{
    // A unit cosine at harmonic 3 over 2048 samples: A n / 2 = 1024 in bin 3.
    const auto cosine = cycleOf (n, [] (int j) { return std::cos (twoPi * 3 * j / n); });
    const auto s = detail::spectrumOfCycle (cosine.data(), n, false);
    ASSERT_EQ (s.size(), 1025u);
    EXPECT_NEAR (s[3].real(), 1024.0f, 1e-2f);
    EXPECT_NEAR (s[3].imag(), 0.0f, 1e-2f);
    EXPECT_NEAR (std::abs (s[2]), 0.0f, 1e-2f);
    EXPECT_EQ (s[0], std::complex<float> (0.0f));

    // A 600-sample cycle goes through the direct DFT: bins 1..299 only, and the
    // same convention (a sine of amplitude 1 at harmonic 5 gives -300i).
    const auto sine600 = cycleOf (600, [] (int j) { return std::sin (twoPi * 5 * j / 600) + 0.3 * std::cos (twoPi * 300 * j / 600); });
    const auto d = detail::spectrumOfCycle (sine600.data(), 600, false);
    EXPECT_NEAR (d[5].imag(), -300.0f, 1e-3f);
    EXPECT_NEAR (d[5].real(), 0.0f, 1e-3f);
    EXPECT_EQ (d[300], std::complex<float> (0.0f));
    const auto dKeep = detail::spectrumOfCycle (sine600.data(), 600, true);
    EXPECT_NEAR (dKeep[300].real(), 0.3f * 600.0f, 1e-2f);
    for (int k = 301; k < 1025; ++k)
        ASSERT_EQ (dKeep[static_cast<std::size_t> (k)], std::complex<float> (0.0f)) << k;

    // Bin 1024 only with keepNyquist on an even length.
    const auto alternating = cycleOf (n, [] (int j) { return j % 2 == 0 ? 1.0 : -1.0; });
    EXPECT_EQ (detail::spectrumOfCycle (alternating.data(), n, false)[1024], std::complex<float> (0.0f));
    EXPECT_NEAR (detail::spectrumOfCycle (alternating.data(), n, true)[1024].real(), 2048.0f, 1e-2f);
    const auto odd = cycleOf (601, [] (int j) { return j % 2 == 0 ? 1.0 : -1.0; });
    EXPECT_EQ (detail::spectrumOfCycle (odd.data(), 601, true)[301], std::complex<float> (0.0f));

    // Too short to hold a harmonic.
    const float two[2] { 1.0f, -1.0f };
    for (auto& bin : detail::spectrumOfCycle (two, 2, true))
        ASSERT_EQ (bin, std::complex<float> (0.0f));
}

TEST (Spectrum, SynthesiseInvertsTheSpectrumWithoutTheMean)
{
    auto x = noiseCycle (7);
    for (auto& v : x)
        v += 0.25f;
    const double mean = std::accumulate (x.begin(), x.end(), 0.0) / n;

    const auto y = detail::synthesise (detail::spectrumOfCycle (x.data(), n, true));
    ASSERT_EQ (y.size(), static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (y[static_cast<std::size_t> (i)], x[static_cast<std::size_t> (i)] - mean, 1e-5) << i;

    // A spectrum taken from a cycle of another length is resampled to 2048.
    const auto short600 = cycleOf (600, [] (int j) { return std::sin (twoPi * 2 * j / 600); });
    const auto resampled = detail::synthesise (detail::spectrumOfCycle (short600.data(), 600, false));
    const auto expected = sineAtHarmonic (2, 600.0 / 2048.0);
    for (int i = 0; i < n; i += 97)
        EXPECT_NEAR (resampled[static_cast<std::size_t> (i)], expected[static_cast<std::size_t> (i)], 1e-5) << i;
}

TEST (Wavetable, EveryLevelHoldsOnlyItsBand)
{
    const auto table = buildWavetable (sixteenBit ({ noiseCycle (3) }));
    ASSERT_NE (table, nullptr);
    for (int l = 0; l < Wavetable::levels; ++l)
    {
        const float* level = table->level (0, l);
        EXPECT_LT (energyAbove (level, Wavetable::highestHarmonic (l)), 1e-9) << "level " << l;
        EXPECT_NEAR (std::accumulate (level, level + n, 0.0), 0.0, 1e-3) << "level " << l << " has DC";
    }

    // Level 10 is a pure sine at the fundamental: a sine's peak is sqrt(2) x RMS.
    const float* top = table->level (0, 10);
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
        sumSquares += top[i] * top[i];
    EXPECT_NEAR (peakOf (top), std::sqrt (2.0 * sumSquares / n), 1e-4);
}

TEST (Wavetable, LoudnessGainMatchesAFullScaleSineAtC4)
{
    struct Case { double referenceHz; double amplitude; double expectedPeak; };
    const Case cases[] {
        { 261.6255653, 0.3, 1.0 },          // a sine at the reference pitch plays at full scale
        { 130.81278265, 0.3, 1.0626934 },   // an octave lower K-weighting is weaker, so it is made louder
        { 0.0, 0.3, 1.0 },                  // no reference: peak normalisation
    };
    for (const auto& c : cases)
    {
        Wavetable table ("sine", 1);
        const auto sine = sineAtHarmonic (1, c.amplitude);
        detail::render (table, 0, detail::spectrumOfCycle (sine.data(), n, false), c.referenceHz);
        EXPECT_NEAR (peakOf (table.level (0, 0)), c.expectedPeak, 1e-5) << c.referenceHz;
        EXPECT_NEAR (table.frameRms[0], c.expectedPeak / std::sqrt (2.0), 1e-5) << c.referenceHz;
        EXPECT_NEAR (peakOf (table.level (0, 10)), c.expectedPeak, 1e-5) << c.referenceHz;
    }
}

TEST (Wavetable, PitchOffsetMovesTheLoudnessReference)
{
    const auto saw = cycleOf (n, [] (int j) { return 0.8 * (2.0 * j / n - 1.0); });
    const auto plain = buildWavetable (sixteenBit ({ saw }, 0));
    const auto octaveUp = buildWavetable (sixteenBit ({ saw }, 12));
    ASSERT_TRUE (plain && octaveUp);
    EXPECT_EQ (octaveUp->pitchOffset, 12);

    // The octave-up table is rendered for 523.25 Hz: the same as rendering the
    // aligned spectrum at that reference by hand.
    const auto frame = std::vector<float> (plain->level (0, 0), plain->level (0, 0) + n);
    Wavetable byHand ("saw", 1);
    detail::render (byHand, 0, detail::spectrumOfCycle (frame.data(), n, false), 2.0 * detail::referencePitchHz);
    const float gainRatio = octaveUp->frameRms[0] / plain->frameRms[0];
    EXPECT_NE (octaveUp->frameRms[0], plain->frameRms[0]);
    EXPECT_NEAR (gainRatio, byHand.frameRms[0] / plain->frameRms[0], 1e-3);
}

TEST (ZeroCrossing, ChoosesTheSmoothestUpwardCrossing)
{
    struct Case { const char* what; std::vector<float> cycle; double expected; double tolerance; };
    const Case cases[] {
        // Smooth crossings every 64 samples: 2040 (-8) is nearer sample 0 than 56,
        // though the scan meets 56 first.
        { "nearest smooth crossing, found late", sineAtHarmonic (32, 0.7, 2040.0), -8.0, 1e-6 },
        { "nearest smooth crossing, found early", sineAtHarmonic (32, 0.7, 20.0), 20.0, 1e-6 },
        { "fractional position refined", sineAtHarmonic (1, 0.9, 3.3), 3.3, 1e-5 },
        { "sine of phase 0", sineAtHarmonic (1), 0.0, 1e-6 },
        // A falling ramp's only upward crossings are at its jump, all sharp.
        { "least curved at a ramp's jump",
          cycleOf (n, [] (int j) { const int k = (j - 1000 + n) % n; return 0.9 - 1.8 * k / (n - 1.0); }),
          1000.0, 2.0 },
        { "silence", std::vector<float> (n, 0.0f), 0.0, 0.0 },
    };
    // The instrument takes every spectrum it aligns by through the alignment
    // transform, and so does this.
    for (const auto& c : cases)
        EXPECT_NEAR (detail::upwardZeroCrossing (detail::spectrumOfCycle (c.cycle.data(), n, true, detail::alignmentFftEngine())),
                     c.expected, c.tolerance) << c.what;
}

TEST (BuildWavetable, AlignsEveryFrameOnFrameZerosCrossing)
{
    // Frame 0 crosses upward at sample 100; frame 1 is the same shape a quarter
    // cycle later. Both move by the same 100 samples.
    const auto table = buildWavetable (sixteenBit ({ sineAtHarmonic (1, 0.5, 100.0), sineAtHarmonic (1, 0.5, 612.0) }));
    ASSERT_NE (table, nullptr);
    const float* f0 = table->level (0, 0);
    const float* f1 = table->level (1, 0);
    EXPECT_NEAR (f0[0], 0.0f, 2e-3f);
    EXPECT_NEAR (f0[512], 1.0f, 2e-3f);   // loudness-matched sine at C4 peaks at 1
    EXPECT_NEAR (f1[512], 0.0f, 2e-3f);
    EXPECT_NEAR (f1[1024], 1.0f, 2e-3f);
}

TEST (BuildWavetable, SilentFramesStaySilent)
{
    // A silent frame 0 gives no shift; a silent frame gets gain 0.
    const auto table = buildWavetable (sixteenBit ({ std::vector<float> (n, 0.0f), sineAtHarmonic (1, 0.5, 0.0) }));
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->frameRms[0], 0.0f);
    for (int l = 0; l < Wavetable::levels; ++l)
        EXPECT_EQ (peakOf (table->level (0, l), Wavetable::levelStride), 0.0f);
    EXPECT_NEAR (table->level (1, 0)[0], 0.0f, 2e-3f);
    EXPECT_NEAR (table->level (1, 0)[512], 1.0f, 2e-3f);
}

TEST (BuildWavetable, RejectsUnusableFrames)
{
    WavetableFrames none;
    EXPECT_EQ (buildWavetable (none), nullptr);

    WavetableFrames shortStore;
    shortStore.frames = 3;
    shortStore.samples.assign (2 * n, 100);
    EXPECT_EQ (buildWavetable (shortStore), nullptr);

    WavetableFrames shortPrepared;
    shortPrepared.frames = 2;
    shortPrepared.samples.assign (2 * n, 100);      // full, but not the store in use
    shortPrepared.prepared.assign (n, 0.1f);
    EXPECT_EQ (buildWavetable (shortPrepared), nullptr);

    WavetableFrames negative;
    negative.frames = -1;
    EXPECT_EQ (buildWavetable (negative), nullptr);
}

TEST (BuildWavetable, PreparedFramesAreTakenAsFinal)
{
    WavetableFrames frames;
    frames.name = "prepared";
    frames.family = "Mine";
    frames.pitchOffset = -5;
    frames.frames = 1;
    frames.prepared = noiseCycle (11);
    for (auto& v : frames.prepared)
        v = 0.5f * v + 0.2f;   // a DC offset, and a spectrum reaching harmonic 1024

    const auto table = buildWavetable (frames);
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->name, "prepared");
    EXPECT_EQ (table->family, "Mine");
    EXPECT_EQ (table->pitchOffset, -5);

    // Level 0 bit for bit, DC included, with its guard.
    EXPECT_EQ (std::memcmp (table->level (0, 0), frames.prepared.data(), sizeof (float) * n), 0);
    EXPECT_EQ (table->level (0, 0)[n], frames.prepared[0]);

    double ex = 0.0;
    for (auto v : frames.prepared)
        ex += static_cast<double> (v) * v;
    EXPECT_NEAR (table->frameRms[0], std::sqrt (ex / n), 1e-6);

    // Level 1 is the full band without DC scaled up to the frame's energy,
    // then cut at harmonic 512; every level above level 0 has no DC.
    const auto spectrum = detail::spectrumOfCycle (frames.prepared.data(), n, true);
    const auto full = detail::synthesise (spectrum);
    double ey = 0.0;
    for (auto v : full)
        ey += static_cast<double> (v) * v;
    const double g = std::sqrt (ex / ey);
    EXPECT_GT (g, 1.0);
    Spectrum cut (spectrum.begin(), spectrum.begin() + 513);
    const auto level1 = detail::synthesise (cut);
    for (int i = 0; i < n; i += 31)
        ASSERT_NEAR (table->level (0, 1)[i], g * level1[static_cast<std::size_t> (i)], 1e-5) << i;
    for (int l = 1; l < Wavetable::levels; ++l)
        EXPECT_NEAR (std::accumulate (table->level (0, l), table->level (0, l) + n, 0.0), 0.0, 1e-3) << l;
}

// Prepared frames come from states and table files that anyone may have
// edited. A value that is not a number would sound as noise, or poison every
// filter and effect after the oscillator for good: it plays as silence, and
// the rest of the frame is still taken as it is. A huge finite sample (3e38)
// would overflow the band-limited levels to infinities: it is silenced too,
// while a loud one within the bound (64) is kept.
TEST (BuildWavetable, PreparedSamplesThatAreNotNumbersOrHugePlayAsSilence)
{
    WavetableFrames frames;
    frames.name = "hostile";
    frames.frames = 2;
    frames.prepared = sineAtHarmonic (1, 0.5);
    const auto second = sineAtHarmonic (3, 0.25);
    frames.prepared.insert (frames.prepared.end(), second.begin(), second.end());
    auto clean = frames;

    const std::pair<std::size_t, float> poison[] {
        { 0, std::numeric_limits<float>::quiet_NaN() },
        { 700, std::numeric_limits<float>::infinity() },
        { n + 5, -std::numeric_limits<float>::infinity() },
        { 900, 3e38f },
        { n + 1500, -4e35f },
        { n + 1600, 64.5f },
    };
    for (const auto& [at, value] : poison)
    {
        frames.prepared[at] = value;
        clean.prepared[at] = 0.0f;
    }
    frames.prepared[40] = clean.prepared[40] = 64.0f;

    const auto table = buildWavetable (frames);
    const auto expected = buildWavetable (clean);
    ASSERT_NE (table, nullptr);
    ASSERT_NE (expected, nullptr);
    for (std::size_t i = 0; i < table->data.size(); ++i)
        ASSERT_TRUE (std::isfinite (table->data[i])) << i;
    EXPECT_EQ (std::memcmp (table->data.data(), expected->data.data(), table->data.size() * sizeof (float)), 0);
    EXPECT_EQ (table->frameRms, expected->frameRms);
    EXPECT_EQ (table->level (0, 0)[0], 0.0f);
    EXPECT_EQ (table->level (0, 0)[1], clean.prepared[1]);
}

TEST (Spectrum, DirectTransformMatchesThePlainSumExactly)
{
    // Cycles that are not a power of two long take the tabulated direct DFT;
    // it must give the very bits of the plain per-term sum.
    for (int length : { 600, 601, 1023 })
    {
        const auto x = cycleOf (length, [seed = 0u] (int) mutable { return std::sin (1.7 * ++seed) * 0.8; });
        const auto fast = detail::spectrumOfCycle (x.data(), length, false);
        const int highest = (length - 1) / 2;
        for (int k = 1; k <= highest; ++k)
        {
            double re = 0.0, im = 0.0;
            for (long long j = 0; j < length; ++j)
            {
                const double a = twoPi * static_cast<double> ((k * j) % length) / static_cast<double> (length);
                re += x[static_cast<std::size_t> (j)] * std::cos (a);
                im += x[static_cast<std::size_t> (j)] * std::sin (a);
            }
            ASSERT_EQ (fast[static_cast<std::size_t> (k)], std::complex<float> (static_cast<float> (re), static_cast<float> (-im))) << length << " " << k;
        }
    }
}
