#include "brim/fx/BandSplitter.h"

#include <juce_dsp/juce_dsp.h>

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
    fft = std::make_unique<juce::dsp::FFT> (order);

    const auto n = static_cast<std::size_t> (size);
    input.assign (n, 0.0f);
    window.assign (n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = static_cast<float> (std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (size))));

    frame.assign (2 * n, 0.0f);
    work.assign (2 * n, 0.0f);
    weights.assign (static_cast<std::size_t> (maxBands * getBins()), 0.0f);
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
    const int bins = getBins();

    // The last N samples, oldest first: the oldest sits where the next sample
    // will be written.
    const int oldest = static_cast<int> (counter & (n - 1));
    const int firstRun = n - oldest;
    const float* in = input.data();
    const float* win = window.data();
    float* fr = frame.data();

    for (int i = 0; i < firstRun; ++i)
        fr[i] = win[i] * in[oldest + i];
    for (int i = firstRun; i < n; ++i)
        fr[i] = win[i] * in[i - firstRun];
    std::fill (fr + n, fr + 2 * n, 0.0f);

    fft->performRealOnlyForwardTransform (fr, true);

    // The frame's samples land where their input samples will be read out.
    const int start = static_cast<int> ((counter - n) & (2 * n - 1));
    const int outRun = std::min (n, 2 * n - start);
    float* wk = work.data();

    for (int b = 0; b < bands; ++b)
    {
        const float* w = weights.data() + static_cast<std::size_t> (b * bins);
        for (int k = 0; k < bins; ++k)
        {
            wk[2 * k] = w[k] * fr[2 * k];
            wk[2 * k + 1] = w[k] * fr[2 * k + 1];
        }

        fft->performRealOnlyInverseTransform (wk);

        // The window applied twice at a hop of N / 4 sums to 2.
        float* out = outputs.data() + static_cast<std::size_t> (b) * static_cast<std::size_t> (2 * n);
        for (int i = 0; i < outRun; ++i)
            out[start + i] += 0.5f * win[i] * wk[i];
        for (int i = outRun; i < n; ++i)
            out[i - outRun] += 0.5f * win[i] * wk[i];
    }
}
}
