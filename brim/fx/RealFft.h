#pragma once

#include <vector>

namespace brim::fx
{
// A radix-2 FFT on separate real and imaginary arrays, for power-of-two
// lengths up to the size it is prepared for.
//
// The complex transform reads its input in bit-reversed order and leaves the
// result in natural order: a caller that builds the input anyway writes it
// straight to where the transform wants it and no reordering pass is needed.
// Nothing is scaled. The inverse transform is the forward one with the real
// and imaginary arrays swapped (on input and output), times the length.
//
// prepare allocates; the transforms never do.
class RealFft
{
public:
    // N = 2^order, order clamped to 1..24.
    void prepare (int order);

    int getOrder() const noexcept { return order; }
    int getSize() const noexcept { return size; }

    // The index i with its order bits reversed, for i = 0..N-1.
    int bitReversed (int i) const noexcept { return reversal[static_cast<std::size_t> (i)]; }

    // In-place forward DFT of length L = 2^lengthOrder (1 <= L <= N). On entry
    // re[i], im[i] hold element bitReversed (i) >> (order - lengthOrder) of
    // the sequence; on return re[k], im[k] hold bin k.
    void transformBitReversed (float* re, float* im, int lengthOrder) const noexcept;

    // Bins 0..N/2 of the DFT of the N real samples x, through one complex
    // transform of length N/2. re and im take N/2 + 1 floats each.
    void forward (const float* x, float* re, float* im) noexcept;

private:
    int order = 0;
    int size = 0;
    std::vector<int> reversal;      // N
    std::vector<int> evenGather;    // N/2: where the even sample of each half-length input slot comes from
    std::vector<float> stageCos;    // N: e^(-i pi j / h) of the stage of half-span h sits at h + j
    std::vector<float> stageSin;
    std::vector<float> splitCos;    // N/2 + 1: e^(-2 pi i k / N) to untangle the half-length transform
    std::vector<float> splitSin;
    std::vector<float> halfRe;      // N/2: the half-length transform
    std::vector<float> halfIm;
};
}
