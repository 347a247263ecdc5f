#include "brim/fx/BandSplitter.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The share of frequency f below the crossover c: 1 half an octave and more
// below, 0 half an octave and more above, a raised cosine in between.
double lowShare (double f, double c) noexcept
{
    const double x = std::log2 (f / c);
    if (x <= -0.5)
        return 1.0;
    if (x >= 0.5)
        return 0.0;
    return 0.5 + 0.5 * std::cos (pi * (x + 0.5));
}

// The frame loops, written so that the compiler vectorises them: the main
// run is a whole number of four-float steps (always so from N 16 on, where
// every run is a multiple of the hop); only the tiny sizes take the tail.
void multiply (float* __restrict out, const float* __restrict a, const float* __restrict b, int count) noexcept
{
    const int whole = count & ~3;
    for (int i = 0; i < whole; ++i)
        out[i] = a[i] * b[i];
    for (int i = whole; i < count; ++i)
        out[i] = a[i] * b[i];
}

void addProduct (float* __restrict out, const float* __restrict a, const float* __restrict b, int count) noexcept
{
    const int whole = count & ~3;
    for (int i = 0; i < whole; ++i)
        out[i] += a[i] * b[i];
    for (int i = whole; i < count; ++i)
        out[i] += a[i] * b[i];
}

// The spectrum times weight a, plus i times the spectrum times weight b. Kept
// out of line: inlined into the frame loop, it no longer vectorises.
[[gnu::noinline]] void weigh (float* __restrict outRe, float* __restrict outIm, const float* __restrict re,
                              const float* __restrict im, const float* __restrict wa, const float* __restrict wb,
                              int count) noexcept
{
    const int whole = count & ~3;
    for (int i = 0; i < whole; ++i)
    {
        outRe[i] = wa[i] * re[i] - wb[i] * im[i];
        outIm[i] = wa[i] * im[i] + wb[i] * re[i];
    }
    for (int i = whole; i < count; ++i)
    {
        outRe[i] = wa[i] * re[i] - wb[i] * im[i];
        outIm[i] = wa[i] * im[i] + wb[i] * re[i];
    }
}
}

BandSplitter::BandSplitter()
{
    prepare (256);
}

BandSplitter::~BandSplitter() = default;

void BandSplitter::prepare (int requestedSize)
{
    order = 2;
    while ((1 << order) < requestedSize && order < 24)
        ++order;

    size = 1 << order;
    hop = size / 4;
    fft.prepare (order);

    const auto n = static_cast<std::size_t> (size);
    input.assign (n, 0.0f);
    window.assign (n, 0.0f);
    synthesis.assign (n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (size)));
        window[i] = static_cast<float> (w);
        // The window applied twice at a hop of N / 4 sums to 2.
        synthesis[i] = static_cast<float> (0.5 * w / static_cast<double> (size));
    }

    frame.assign (n, 0.0f);
    binRe.assign (n / 2 + 1, 0.0f);
    binIm.assign (n / 2 + 1, 0.0f);

    // Bins above N / 2 are the conjugates of those below.
    mirror.assign (n, 0);
    mirrorSign.assign (n, 1.0f);
    for (int p = 0; p < size; ++p)
    {
        const int bin = fft.sourceOf (p, order);
        mirror[static_cast<std::size_t> (p)] = bin <= size / 2 ? bin : size - bin;
        mirrorSign[static_cast<std::size_t> (p)] = bin <= size / 2 ? 1.0f : -1.0f;
    }

    spectrumRe.assign (n, 0.0f);
    spectrumIm.assign (n, 0.0f);
    workRe.assign (n, 0.0f);
    workIm.assign (n, 0.0f);
    signalRe.assign (n, 0.0f);
    signalIm.assign (n, 0.0f);
    weights.assign (static_cast<std::size_t> (maxBands * getBins()), 0.0f);
    pairWeights.assign (static_cast<std::size_t> (maxBands) * n, 0.0f);
    outputs.assign (static_cast<std::size_t> (maxBands) * 2 * n, 0.0f);

    reset();
}

void BandSplitter::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (outputs.begin(), outputs.end(), 0.0f);
    counter = 0;
    countdown = hop;
}

void BandSplitter::setCrossovers (double sampleRate, std::span<const float> crossovers) noexcept
{
    const int count = static_cast<int> (std::min (crossovers.size(), static_cast<std::size_t> (maxBands - 1)));

    // Bands out of use keep whatever their rings last held; a band that comes
    // back starts from silence, since the frames already added went to the
    // bands that were in use then.
    if (count + 1 > bands)
    {
        const auto ringLength = static_cast<std::size_t> (2 * size);
        std::fill (outputs.begin() + static_cast<std::ptrdiff_t> (static_cast<std::size_t> (bands) * ringLength),
                   outputs.begin() + static_cast<std::ptrdiff_t> (static_cast<std::size_t> (count + 1) * ringLength), 0.0f);
    }
    bands = count + 1;

    const double fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    const int bins = getBins();

    for (int k = 0; k < bins; ++k)
    {
        const double f = std::max (fs * k / size, 1.0);
        double largest = 0.0; // the largest low-side share of the crossovers so far

        for (int j = 0; j < count; ++j)
        {
            double c = static_cast<double> (crossovers[static_cast<std::size_t> (j)]);
            if (! (c > 1.0))
                c = 1.0;

            const double share = lowShare (f, c);
            weights[static_cast<std::size_t> (j * bins + k)] = static_cast<float> (std::max (share - largest, 0.0));
            largest = std::max (largest, share);
        }

        weights[static_cast<std::size_t> (count * bins + k)] = static_cast<float> (std::max (1.0 - largest, 0.0));

        for (int j = count + 1; j < maxBands; ++j)
            weights[static_cast<std::size_t> (j * bins + k)] = 0.0f;
    }

    fillPairWeights();
}

void BandSplitter::fillPairWeights() noexcept
{
    const int bins = getBins();
    const int* from = mirror.data();
    for (int b = 0; b < maxBands; ++b)
    {
        const float* w = weights.data() + static_cast<std::size_t> (b * bins);
        float* to = pairWeights.data() + static_cast<std::size_t> (b) * static_cast<std::size_t> (size);
        for (int p = 0; p < size; ++p)
            to[p] = w[from[p]];
    }
}

float BandSplitter::getWeight (int band, int bin) const noexcept
{
    if (band < 0 || band >= maxBands || bin < 0 || bin >= getBins())
        return 0.0f;
    return weights[static_cast<std::size_t> (band * getBins() + bin)];
}

BandSplitter::Bands BandSplitter::split (float x) noexcept
{
    Bands y {};
    const auto ringLength = static_cast<std::size_t> (2 * size);

    input[static_cast<std::size_t> (counter & (size - 1))] = x;

    const auto slot = static_cast<std::size_t> ((counter - size) & (2 * size - 1));
    for (int b = 0; b < bands; ++b)
    {
        auto& out = outputs[static_cast<std::size_t> (b) * ringLength + slot];
        y[static_cast<std::size_t> (b)] = out;
        out = 0.0f;
    }

    ++counter;
    if (--countdown <= 0)
    {
        countdown = hop;
        processFrame();
    }

    return y;
}

void BandSplitter::processFrame() noexcept
{
    const int n = size;

    // The last N samples, oldest first: the oldest sits where the next sample
    // will be written.
    const int oldest = static_cast<int> (counter & (n - 1));
    const int firstRun = n - oldest;
    const float* in = input.data();
    const float* win = window.data();
    float* fr = frame.data();

    multiply (fr, win, in + oldest, firstRun);
    multiply (fr + firstRun, win + firstRun, in, n - firstRun);

    float* xr = binRe.data();
    float* xi = binIm.data();
    fft.forward (fr, xr, xi);

    // The whole spectrum, where the inverse transform reads it.
    float* sr = spectrumRe.data();
    float* si = spectrumIm.data();
    const int* from = mirror.data();
    const float* sign = mirrorSign.data();
    for (int p = 0; p < n; ++p)
    {
        sr[p] = xr[from[p]];
        si[p] = sign[p] * xi[from[p]];
    }

    // The frame's samples land where their input samples will be read out.
    const int start = static_cast<int> ((counter - n) & (2 * n - 1));
    const int outRun = std::min (n, 2 * n - start);
    const float* syn = synthesis.data();
    float* zr = workRe.data();
    float* zi = workIm.data();
    float* yr = signalRe.data();
    float* yi = signalIm.data();
    const auto ringLength = static_cast<std::size_t> (2 * n);

    // Band a's spectrum plus i times band b's: the real part of the inverse is
    // band a's signal, the imaginary part band b's. A band past the last has
    // zero weights.
    for (int a = 0; a < bands; a += 2)
    {
        const float* wa = pairWeights.data() + static_cast<std::size_t> (a) * static_cast<std::size_t> (n);
        const float* wb = wa + n;
        weigh (zr, zi, sr, si, wa, wb, n);

        // The inverse is the forward transform with the parts swapped.
        fft.transform (zi, zr, yi, yr, order);

        float* outA = outputs.data() + static_cast<std::size_t> (a) * ringLength;
        addProduct (outA + start, syn, yr, outRun);
        addProduct (outA, syn + outRun, yr + outRun, n - outRun);

        if (a + 1 < bands)
        {
            float* outB = outA + ringLength;
            addProduct (outB + start, syn, yi, outRun);
            addProduct (outB, syn + outRun, yi + outRun, n - outRun);
        }
    }
}
}
