/*
 * Tests BandSplitter, which turns a stream of single samples into up to maxBands band signals by
 * overlapping windowed frames. prepare rounds the size up to a power of two (at least 4) with a
 * hop of a quarter of that. setCrossovers builds one weight per band and frequency bin, and split
 * takes one input sample and returns every band's output, delayed by the frame size. The tests
 * check the sizes, that the weights form a partition, that the bands add back to the delayed input
 * (also after bands drop out and return), tone placement, reset, freedom from allocation, and
 * agreement with referenceSplit, a plain double-precision version of the same algorithm.
 */
#include "brim/fx/BandSplitter.h"

#include "helpers/AllocationCounter.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using brim::fx::BandSplitter;

namespace
{
constexpr double fs = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
// Seven crossovers, each one octave above the last, give eight bands.
const std::vector<float> scanSet { 150.0f, 300.0f, 600.0f, 1200.0f, 2400.0f, 4800.0f, 9600.0f };

std::vector<float> whiteNoise (int count, unsigned seed = 3)
{
    return testing_helpers::whiteNoise (count, seed);
}

// Runs a signal through the splitter; one vector per band.
std::vector<std::vector<float>> splitAll (BandSplitter& splitter, const std::vector<float>& x)
{
    // All maxBands vectors are filled, including bands not in use, so the tests can check that
    // those stay at zero.
    std::vector<std::vector<float>> bands (BandSplitter::maxBands);
    for (auto v : x)
    {
        const auto y = splitter.split (v);
        for (std::size_t b = 0; b < bands.size(); ++b)
            bands[b].push_back (y[b]);
    }
    return bands;
}

double rms (const std::vector<float>& x, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t n = from; n < x.size(); ++n)
        sum += static_cast<double> (x[n]) * x[n];
    // Skips the first `from` samples (the start-up) and averages over the rest, so `from` must be
    // less than the size.
    return std::sqrt (sum / static_cast<double> (x.size() - from));
}
}

TEST (BandSplitter, SizeIsTheNextPowerOfTwoWithAQuarterHop)
{
    struct Case { int asked; int size; };
    // Below 4 the hop would be no sample at all, and no frame would ever run.
    const Case cases[] = { { 0, 4 }, { 1, 4 }, { 3, 4 }, { 4, 4 }, { 256, 256 }, { 257, 512 }, { 300, 512 }, { 512, 512 } };

    for (const auto& c : cases)
    {
        BandSplitter splitter;
        splitter.prepare (c.asked);
        EXPECT_EQ (splitter.getSize(), c.size) << "asked " << c.asked;
        EXPECT_EQ (splitter.getHop(), c.size / 4) << "asked " << c.asked;
        // A real signal of size N has N/2 + 1 distinct bins, from 0 Hz to Nyquist.
        EXPECT_EQ (splitter.getBins(), c.size / 2 + 1);
    }
}

TEST (BandSplitter, WeightsOfEveryBinSumToOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; int size; std::vector<float> crossovers; int bands; };
    // Crossovers that are out of order, nonsensical or above Nyquist still each add a band, and
    // eight crossovers give only eight bands, so any beyond that count are dropped.
    const std::vector<Case> cases = {
        { "two bands", 256, { 1000.0f }, 2 },
        { "two bands, low split", 512, { 60.0f }, 2 },
        { "two bands, split above Nyquist", 256, { 30000.0f }, 2 },
        { "eight bands", 256, scanSet, 8 },
        { "eight bands, finer bins", 1024, scanSet, 8 },
        { "crossovers out of order", 256, { 2000.0f, 500.0f, 8000.0f }, 4 },
        { "nonsense crossovers", 256, { 0.0f, -10.0f, nan }, 4 },
        { "more crossovers than bands", 256, { 100.0f, 200.0f, 400.0f, 800.0f, 1600.0f, 3200.0f, 6400.0f, 12800.0f }, 8 },
        { "no crossover", 256, {}, 1 },
    };

    for (const auto& c : cases)
    {
        BandSplitter splitter;
        splitter.prepare (c.size);
        splitter.setCrossovers (fs, c.crossovers);
        EXPECT_EQ (splitter.getBands(), c.bands) << c.name;

        for (int k = 0; k < splitter.getBins(); ++k)
        {
            double sum = 0.0;
            for (int b = 0; b < BandSplitter::maxBands; ++b)
            {
                const float w = splitter.getWeight (b, k);
                ASSERT_TRUE (w >= 0.0f && w <= 1.0f) << c.name << ", band " << b << ", bin " << k;
                // Bands past the band count must carry no weight at all.
                if (b >= c.bands)
                {
                    ASSERT_EQ (w, 0.0f) << c.name << ": band " << b << " is not in use";
                }
                sum += w;
            }
            // Weights summing to 1 in each bin are what lets the bands add back to the input.
            ASSERT_NEAR (sum, 1.0, 1.0e-6) << c.name << ", bin " << k;
        }
    }
}

TEST (BandSplitter, BinsFarFromEveryCrossoverBelongToOneBand)
{
    BandSplitter splitter;
    splitter.prepare (512);
    splitter.setCrossovers (fs, scanSet);

    // At size 512 one bin spans 48000 / 512 = 93.75 Hz.
    const double binHz = fs / splitter.getSize();
    int below = 0, above = 0;
    for (int k = 0; k < splitter.getBins(); ++k)
    {
        // Bin 0 is treated as 1 Hz so that a log-axis position exists for it, as in
        // referenceSplit.
        const double f = std::max (k * binHz, 1.0);
        // The raised cosine spans half an octave on each side of a crossover: below 150 / sqrt(2)
        // ≈ 106 Hz the weight is all band 0, and above 9600 * sqrt(2) ≈ 13576 Hz it is all band 7.
        // Bins 145 to 256 (13593.75 Hz and up) give the 112 bins above.
        if (f <= 150.0 / std::sqrt (2.0))
        {
            EXPECT_EQ (splitter.getWeight (0, k), 1.0f) << "bin " << k;
            ++below;
        }
        if (f >= 9600.0 * std::sqrt (2.0))
        {
            EXPECT_EQ (splitter.getWeight (7, k), 1.0f) << "bin " << k;
            ++above;
        }
    }
    EXPECT_EQ (below, 2); // 0 Hz (counted as 1 Hz) and 93.75 Hz
    EXPECT_GT (above, 100);

    // A bin right on a crossover is shared half and half.
    BandSplitter two;
    two.prepare (256);
    // 8 * 48000 / 256 = 1500 Hz is exactly bin 8's frequency, so the bin sits zero octaves from
    // the crossover, where the raised cosine is 0.5 + 0.5 * cos(pi / 2) = 0.5.
    const float atBin8 = static_cast<float> (8 * fs / 256);
    two.setCrossovers (fs, std::span<const float> (&atBin8, 1));
    EXPECT_NEAR (two.getWeight (0, 8), 0.5f, 1.0e-7);
    EXPECT_NEAR (two.getWeight (1, 8), 0.5f, 1.0e-7);
}

TEST (BandSplitter, BandsAddUpToTheInputDelayedByTheSize)
{
    struct Case { int size; std::vector<float> crossovers; };
    const std::vector<Case> cases = {
        { 256, { 1000.0f } },
        { 256, { 60.0f } },
        { 512, { 5000.0f } },
        { 1, { 1000.0f } },   // the smallest splitter
        { 256, scanSet },
        { 1024, scanSet },
    };

    const auto x = whiteNoise (6000);
    for (const auto& c : cases)
    {
        BandSplitter splitter;
        splitter.prepare (c.size);
        splitter.setCrossovers (fs, c.crossovers);
        const auto bands = splitAll (splitter, x);
        // The actual size, not the requested one, sets the delay, so the case asking for 1 is
        // checked against 4.
        const int n = splitter.getSize();

        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            double sum = 0.0;
            for (int b = 0; b < splitter.getBands(); ++b)
                sum += bands[static_cast<std::size_t> (b)][i];
            // For the first N outputs nothing has come through yet, so the sum must be zero.
            const double expected = i >= static_cast<std::size_t> (n) ? x[i - static_cast<std::size_t> (n)] : 0.0;
            worst = std::max (worst, std::abs (sum - expected));
        }
        EXPECT_LT (worst, 1.0e-5) << "size " << n << ", " << c.crossovers.size() + 1 << " bands";
    }
}

TEST (BandSplitter, BandsThatComeBackStillAddUpToTheInput)
{
    // 8 bands, then 2 for a while, then 8 again: the returning bands must not
    // replay what their rings held when they went out of use.
    const auto x = whiteNoise (6000);
    BandSplitter splitter;
    splitter.prepare (256);
    const int n = splitter.getSize();
    // A single crossover, giving two bands.
    const float two[] { 1000.0f };

    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (i == 0 || i == 3000)
            splitter.setCrossovers (fs, scanSet);
        else if (i == 1500)
            splitter.setCrossovers (fs, two);

        const auto bands = splitter.split (x[i]);
        double sum = 0.0;
        for (auto v : bands)
            sum += v;
        // Dropping bands drops what they still held for the next N samples;
        // from then on, and across the return, the sum is the input.
        if (i >= 1500 + static_cast<std::size_t> (n))
            worst = std::max (worst, std::abs (sum - x[i - static_cast<std::size_t> (n)]));
    }
    EXPECT_LT (worst, 1.0e-5);
}

TEST (BandSplitter, ATonePlaysInTheBandAroundIt)
{
    // Each tone sits where its band's weight is 1: the geometric middle of
    // the band's two crossovers, or well above the last.
    struct Case { double hz; int band; };
    // 848.5 Hz ≈ sqrt(600 * 1200), the middle of band 3; 3394.1 Hz ≈ sqrt(2400 * 4800), the middle
    // of band 5; 15000 Hz lies above 9600 * sqrt(2), fully in band 7.
    const Case cases[] = { { 848.5, 3 }, { 3394.1, 5 }, { 15000.0, 7 } };

    for (const auto& c : cases)
    {
        BandSplitter splitter;
        splitter.prepare (256);
        splitter.setCrossovers (fs, scanSet);

        std::vector<float> x (8000);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = static_cast<float> (std::sin (twoPi * c.hz * static_cast<double> (n) / fs));
        const auto bands = splitAll (splitter, x);

        const double input = rms (x, 0);
        // The first 1000 output samples are skipped as start-up, before the delayed tone fills the
        // band.
        const double own = rms (bands[static_cast<std::size_t> (c.band)], 1000);
        EXPECT_GT (own / input, 0.9) << c.hz << " Hz";
        for (int b = 0; b < 8; ++b)
        {
            // Only bands at least two away from the tone's band must be near silent; the direct
            // neighbours are not checked.
            if (std::abs (b - c.band) > 1)
            {
                EXPECT_LT (rms (bands[static_cast<std::size_t> (b)], 1000) / input, 0.01) << c.hz << " Hz in band " << b;
            }
        }
    }
}

TEST (BandSplitter, ResetForgetsTheSignalButKeepsTheWeights)
{
    BandSplitter splitter;
    splitter.prepare (256);
    splitter.setCrossovers (fs, std::span<const float> (scanSet));
    splitAll (splitter, whiteNoise (1000));

    // reset clears the signal history, but the crossover weights and the band count set before
    // stay in place.
    splitter.reset();
    EXPECT_EQ (splitter.getBands(), 8);

    // Silence after the reset stays silent; then an impulse comes back whole,
    // N samples later, as the sum of the bands.
    std::vector<float> x (1200, 0.0f);
    // An impulse at 600 must come out summed to 1 at 600 + 256 = 856 and to zero everywhere else.
    x[600] = 1.0f;
    const auto bands = splitAll (splitter, x);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double sum = 0.0;
        double energy = 0.0;
        for (const auto& band : bands)
        {
            sum += band[i];
            energy += std::abs (band[i]);
        }
        if (i < 600)
        {
            // Before the impulse every band must be exactly zero, so nothing from the noise run
            // survives the reset.
            ASSERT_EQ (energy, 0.0) << "sample " << i;
        }
        EXPECT_NEAR (sum, i == 856 ? 1.0 : 0.0, 1.0e-5) << "sample " << i;
    }
}

TEST (BandSplitter, SplittingAndNewCrossoversDoNotAllocate)
{
    // Skips the test where allocations cannot be counted.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    BandSplitter splitter;
    splitter.prepare (512);
    splitter.setCrossovers (fs, scanSet);
    const auto x = whiteNoise (4096);
    const float split = 700.0f;

    testing_helpers::AllocationCounter counter;
    float sum = 0.0f;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // A crossover change in the middle of the stream is covered by the no-allocation check
        // too.
        if (n == 2000)
            splitter.setCrossovers (fs, std::span<const float> (&split, 1));
        const auto y = splitter.split (x[n]);
        sum += y[0] + y[1];
    }
    splitter.reset();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    // The outputs are summed so the loop's results are used and checked to be finite.
    EXPECT_TRUE (std::isfinite (sum));
}

namespace
{
// The splitter's algorithm written out plainly in double precision: a direct
// DFT of every windowed frame, each band's weighted spectrum summed back to
// the time domain and overlap-added under the window. Weights come from the
// crossover rule (raised cosine one octave wide on a log axis).
std::vector<std::vector<double>> referenceSplit (const std::vector<float>& x, int n, const std::vector<float>& crossovers)
{
    // Bins and bands follow the same rules as the splitter: N/2 + 1 bins and one band more than
    // crossovers, with no limit on the count here.
    const int bins = n / 2 + 1;
    const int bandCount = static_cast<int> (crossovers.size()) + 1;
    const double pi = twoPi / 2.0;

    std::vector<std::vector<double>> weights (static_cast<std::size_t> (bandCount), std::vector<double> (static_cast<std::size_t> (bins)));
    for (int k = 0; k < bins; ++k)
    {
        const double f = std::max (fs * k / n, 1.0);
        double largest = 0.0;
        for (int j = 0; j < bandCount - 1; ++j)
        {
            // low is how much of the bin lies below crossover j: 1 from half an octave below it, 0
            // from half an octave above, with a raised cosine between.
            const double octaves = std::log2 (f / crossovers[static_cast<std::size_t> (j)]);
            const double low = octaves <= -0.5 ? 1.0 : octaves >= 0.5 ? 0.0 : 0.5 + 0.5 * std::cos (pi * (octaves + 0.5));
            // Band j gets only what crossover j adds beyond the largest earlier low, and the last
            // band takes the rest, so the weights sum to 1 even for crossovers out of order. For
            // example, at 1000 Hz with crossovers 600 and 1200, band 0 gets 0, band 1 about 0.87
            // and band 2 about 0.13.
            weights[static_cast<std::size_t> (j)][static_cast<std::size_t> (k)] = std::max (low - largest, 0.0);
            largest = std::max (largest, low);
        }
        weights.back()[static_cast<std::size_t> (k)] = 1.0 - largest;
    }

    std::vector<double> window (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        window[static_cast<std::size_t> (i)] = std::sqrt (0.5 - 0.5 * std::cos (twoPi * i / n));

    const auto length = x.size();
    // 2N extra samples give room for writes that reach N past a frame's last input sample; the
    // tail is trimmed at the end.
    std::vector<std::vector<double>> out (static_cast<std::size_t> (bandCount), std::vector<double> (length + 2 * static_cast<std::size_t> (n)));
    std::vector<double> frame (static_cast<std::size_t> (n));
    std::vector<double> re (static_cast<std::size_t> (bins)), im (static_cast<std::size_t> (bins));

    // A frame runs after every hop of samples, over the last N (zeros before the start).
    for (std::size_t end = static_cast<std::size_t> (n / 4); end <= length; end += static_cast<std::size_t> (n / 4))
    {
        const auto first = static_cast<std::ptrdiff_t> (end) - n;
        for (int i = 0; i < n; ++i)
        {
            const auto t = first + i;
            frame[static_cast<std::size_t> (i)] = t >= 0 ? window[static_cast<std::size_t> (i)] * x[static_cast<std::size_t> (t)] : 0.0;
        }
        for (int k = 0; k < bins; ++k)
        {
            double sr = 0.0, si = 0.0;
            for (int i = 0; i < n; ++i)
            {
                // Reducing k * i modulo N keeps the angle small, which keeps cos and sin accurate.
                const double angle = twoPi * static_cast<double> ((k * i) % n) / n;
                sr += frame[static_cast<std::size_t> (i)] * std::cos (angle);
                si -= frame[static_cast<std::size_t> (i)] * std::sin (angle);
            }
            re[static_cast<std::size_t> (k)] = sr;
            im[static_cast<std::size_t> (k)] = si;
        }
        for (int b = 0; b < bandCount; ++b)
        {
            const auto& w = weights[static_cast<std::size_t> (b)];
            for (int i = 0; i < n; ++i)
            {
                // The DC and Nyquist bins count once; the Nyquist bin's cosine at sample i is
                // (-1)^i.
                double sum = w[0] * re[0] + w[static_cast<std::size_t> (n / 2)] * re[static_cast<std::size_t> (n / 2)] * (i % 2 == 0 ? 1.0 : -1.0);
                for (int k = 1; k < n / 2; ++k)
                {
                    const double angle = twoPi * static_cast<double> ((k * i) % n) / n;
                    const auto kk = static_cast<std::size_t> (k);
                    // Bins 1 to N/2 - 1 are doubled to stand for their conjugate mirror bins,
                    // which gives the real inverse DFT.
                    sum += 2.0 * w[kk] * (re[kk] * std::cos (angle) - im[kk] * std::sin (angle));
                }
                // Output sample N after the frame's sample i.
                const auto t = static_cast<std::size_t> (first + i + n);
                // Dividing by N completes the inverse DFT, and the synthesis window with 0.5
                // undoes the overlap gain.
                out[static_cast<std::size_t> (b)][t] += 0.5 * window[static_cast<std::size_t> (i)] * sum / n;
            }
        }
    }

    // Trimmed to the input's length, as splitAll returns it.
    for (auto& band : out)
        band.resize (length);
    return out;
}
}

TEST (BandSplitter, MatchesAPlainDoublePrecisionSplit)
{
    struct Case { int size; std::vector<float> crossovers; };
    const std::vector<Case> cases = {
        { 256, { 1000.0f } },
        { 256, scanSet },
        { 512, { 440.0f } },
        { 512, scanSet },
        { 256, { 300.0f, 3000.0f } },   // an odd band count
        { 16, { 6000.0f } },
    };

    const auto x = whiteNoise (2000, 11);
    for (const auto& c : cases)
    {
        BandSplitter splitter;
        splitter.prepare (c.size);
        splitter.setCrossovers (fs, c.crossovers);
        const auto bands = splitAll (splitter, x);
        const auto expected = referenceSplit (x, c.size, c.crossovers);

        double worst = 0.0;
        for (std::size_t b = 0; b < expected.size(); ++b)
            for (std::size_t i = 0; i < x.size(); ++i)
                worst = std::max (worst, std::abs (bands[b][i] - expected[b][i]));
        // Float rounding of a unit-level signal: a few parts in 10^7.
        EXPECT_LT (worst, 1.0e-6) << "size " << c.size << ", " << expected.size() << " bands";
    }
}
