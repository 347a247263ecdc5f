/*
 * Checks brim::fx::RealFft against a plain O(n²) DFT computed in double precision. The complex
 * transform expects its input already reordered by sourceOf, and produces the unscaled forward
 * DFT, or the inverse when the real and imaginary parts are swapped on both sides. The real
 * forward transform turns n samples into n/2 + 1 bins. Errors are bounded by a tolerance that
 * grows with length.
 */
#include "brim/fx/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using brim::fx::RealFft;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Unscaled DFT: sign -1 is forward, +1 is inverse. Reducing k*i modulo n keeps the angle within
// one turn, so n = 8, k = i = 5 uses 25 % 8 = 1.
std::vector<std::complex<double>> dft (const std::vector<std::complex<double>>& x, double sign)
{
    const auto n = x.size();
    std::vector<std::complex<double>> y (n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i)
            y[k] += x[i] * std::polar (1.0, sign * twoPi * static_cast<double> ((k * i) % n) / static_cast<double> (n));
    return y;
}

// A fixed seed per length makes each input repeatable; with complex false the imaginary parts are
// 0.
std::vector<std::complex<double>> noise (std::size_t n, unsigned seed, bool complex)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<std::complex<double>> x (n);
    for (auto& v : x)
        v = { dist (rng), complex ? dist (rng) : 0.0 };
    return x;
}
}

TEST (RealFft, ComplexTransformsMatchThePlainSum)
{
    // Every length the transform can take, from one prepared at a larger size,
    // both ways round (the inverse swaps the parts).
    RealFft fft;
    // Prepared once at order 10, so each shorter length is run from the same instance.
    fft.prepare (10);

    for (int lengthOrder = 0; lengthOrder <= 10; ++lengthOrder)
    {
        for (const bool inverse : { false, true })
        {
            const std::size_t n = std::size_t { 1 } << lengthOrder;
            const auto x = noise (n, static_cast<unsigned> (lengthOrder + 1), true);
            const auto expected = dft (x, inverse ? 1.0 : -1.0);

            std::vector<float> re (n), im (n);
            for (std::size_t i = 0; i < n; ++i)
            {
                // Element i of the input comes from x at sourceOf(i), the order the transform
                // reads.
                const auto& v = x[static_cast<std::size_t> (fft.sourceOf (static_cast<int> (i), lengthOrder))];
                re[i] = static_cast<float> (v.real());
                im[i] = static_cast<float> (v.imag());
            }

            const auto inRe = re, inIm = im;
            // Swapping the real and imaginary parts conjugates and rotates the data, so the
            // forward transform run on swapped parts yields the unscaled inverse in swapped parts.
            if (inverse)
                fft.transform (inIm.data(), inRe.data(), im.data(), re.data(), lengthOrder);
            else
                fft.transform (inRe.data(), inIm.data(), re.data(), im.data(), lengthOrder);

            double worst = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                worst = std::max (worst, std::abs (expected[k] - std::complex<double> (re[k], im[k])));
            // Float rounding grows with the length and the size of the bins (about the square root of n).
            EXPECT_LT (worst, 2.0e-6 * std::sqrt (static_cast<double> (n)) * (lengthOrder + 1))
                << "length " << n << (inverse ? ", inverse" : ", forward");
        }
    }
}

TEST (RealFft, RealForwardTransformMatchesThePlainSum)
{
    for (int order = 1; order <= 10; ++order)
    {
        RealFft fft;
        fft.prepare (order);
        const int n = fft.getSize();
        ASSERT_EQ (n, 1 << order);

        const auto x = noise (static_cast<std::size_t> (n), static_cast<unsigned> (order + 20), false);
        const auto expected = dft (x, -1.0);

        std::vector<float> samples (static_cast<std::size_t> (n));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float> (x[i].real());
        // A real input's spectrum mirrors itself, so bins 0 through n/2 hold all of it.
        std::vector<float> re (static_cast<std::size_t> (n / 2 + 1)), im (re.size());
        fft.forward (samples.data(), re.data(), im.data());

        double worst = 0.0;
        for (std::size_t k = 0; k < re.size(); ++k)
            worst = std::max (worst, std::abs (expected[k] - std::complex<double> (re[k], im[k])));
        EXPECT_LT (worst, 2.0e-6 * std::sqrt (static_cast<double> (n)) * (order + 1)) << "size " << n;
        // For real input the DC bin and the n/2 bin are purely real.
        EXPECT_EQ (im[0], 0.0f) << "size " << n;
        EXPECT_EQ (im.back(), 0.0f) << "size " << n;
    }
}
