#pragma once

#include "brim/fx/RealFft.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brim::fx
{
// Splits a mono signal into up to eight frequency bands that add back up to
// the input delayed by N samples (linear phase). A short-time Fourier
// transform of N samples runs every N / 4 samples under a square-root Hann
// window; each band takes the spectrum through its own per-bin weights and is
// overlap-added back through the same window. Neighbouring bands cross over
// with a raised cosine one octave wide, centred on each crossover frequency.
//
// The bands' spectra are one spectrum times real weights, so their signals are
// real: two bands share one complex inverse transform, one as its real part
// and the other as its imaginary part.
//
// Everything is sized by prepare; split and setCrossovers never allocate.
class BandSplitter
{
public:
    static constexpr int maxBands = 8;
    using Bands = std::array<float, maxBands>;

    BandSplitter();
    ~BandSplitter();

    BandSplitter (const BandSplitter&) = delete;
    BandSplitter& operator= (const BandSplitter&) = delete;

    // N = the smallest power of two at or above size, but at least 4 so that
    // the hop N / 4 is a whole sample. Zeroes the weights, then resets.
    void prepare (int size);

    // Clears the history and the pending output; the weights stay.
    void reset() noexcept;

    // Sets the band count to one more than the number of crossovers (at most
    // seven are used) and fills every band's weights. Crossovers are given in
    // Hz, ascending; with any order the weights of each bin still add up to 1.
    void setCrossovers (double sampleRate, std::span<const float> crossovers) noexcept;

    // Pushes one input sample; returns the band samples of the input N
    // samples earlier (entries from getBands() on are 0).
    Bands split (float x) noexcept;

    int getSize() const noexcept { return size; }
    int getHop() const noexcept { return hop; }
    int getBands() const noexcept { return bands; }
    int getBins() const noexcept { return size / 2 + 1; }
    float getWeight (int band, int bin) const noexcept;

private:
    void processFrame() noexcept;
    void fillPairWeights() noexcept;

    RealFft fft;
    int order = 0;
    int size = 0;
    int hop = 0;
    int bands = 2;
    int countdown = 0;
    std::int64_t counter = 0;

    std::vector<float> input;       // ring of the last N input samples
    std::vector<float> window;      // N: square-root periodic Hann
    std::vector<float> synthesis;   // N: the window again, with the overlap gain and the 1 / N of the inverse
    std::vector<float> frame;       // N: the windowed input
    std::vector<float> binRe;       // N / 2 + 1: its spectrum
    std::vector<float> binIm;
    std::vector<int> mirror;        // N: the bin each input slot of the inverse transform holds ...
    std::vector<float> mirrorSign;  // N: ... and +1, or -1 where it holds the conjugate
    std::vector<float> spectrumRe;  // N: the full spectrum in the inverse transform's input order
    std::vector<float> spectrumIm;
    std::vector<float> workRe;      // N: two bands' spectra ...
    std::vector<float> workIm;
    std::vector<float> signalRe;    // N: ... and their signals
    std::vector<float> signalIm;
    std::vector<float> weights;     // 8 x (N / 2 + 1)
    std::vector<float> pairWeights; // 8 x N: the weights laid out like the full spectrum
    std::vector<float> outputs;     // 8 x 2N overlap-add rings
};
}
