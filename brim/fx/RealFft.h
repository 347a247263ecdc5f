#pragma once

#include <vector>

namespace brim::fx
{
// A radix-2 FFT on separate real and imaginary arrays, for power-of-two
// lengths up to the size it is prepared for.
//
// The complex transform reads its input in an order of its own (sourceOf
// tells which element goes where) and leaves the result in natural order: a
// caller that builds the input anyway writes it straight to where the
// transform wants it, and no reordering pass is needed. Nothing is scaled. The
// inverse transform is the forward one with the real and imaginary arrays
// swapped (on input and output), times the length.
//
// prepare allocates; the transforms never do.
class RealFft
{
public:
    // N = 2^order, order clamped to 1..24.
    void prepare (int order);

    int getOrder() const noexcept { return order; }
    int getSize() const noexcept { return size; }

    // The element of the sequence that input position p of a transform of
    // length 2^lengthOrder takes (p = 0..length-1).
    int sourceOf (int position, int lengthOrder) const noexcept;

    // Forward DFT of length L = 2^lengthOrder (1 <= L <= N), out of place:
    // inRe[p], inIm[p] hold element sourceOf (p, lengthOrder) of the sequence;
    // re[k], im[k] receive bin k. The input is left as it was; the arrays must
    // not overlap.
    void transform (const float* inRe, const float* inIm, float* re, float* im, int lengthOrder) const noexcept;

    // Bins 0..N/2 of the DFT of the N real samples x, through one complex
    // transform of length N/2. re and im take N/2 + 1 floats each.
    void forward (const float* x, float* re, float* im) noexcept;

private:
    int order = 0;
    int size = 0;
    std::vector<int> reversal;      // N: i with its order bits reversed
    std::vector<int> evenGather;    // N/2: where the even sample of each half-length input slot comes from
    std::vector<float> stageCos;    // N: e^(-i pi j / h) of the stage of half-span h sits at h + j
    std::vector<float> stageSin;
    std::vector<float> splitCos;    // N/2 + 1: e^(-2 pi i k / N) to untangle the half-length transform
    std::vector<float> splitSin;
    std::vector<float> halfInRe;    // N/2: the half-length transform's input ...
    std::vector<float> halfInIm;
    std::vector<float> halfRe;      // ... and its output, N/2 + 1 (the last a copy of the first)
    std::vector<float> halfIm;
};
}
