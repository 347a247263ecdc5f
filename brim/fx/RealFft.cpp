#include "brim/fx/RealFft.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// cos and sin of multiples of pi / 2 come out exactly.
float exact (double v) noexcept
{
    return std::abs (v) < 1.0e-12 ? 0.0f : static_cast<float> (v);
}

// One stage of butterflies over a group: a = a + w b, b = a - w b.
void butterflies (float* __restrict aRe, float* __restrict aIm, float* __restrict bRe, float* __restrict bIm,
                  const float* __restrict wRe, const float* __restrict wIm, int count) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const float tRe = bRe[j] * wRe[j] - bIm[j] * wIm[j];
        const float tIm = bRe[j] * wIm[j] + bIm[j] * wRe[j];
        bRe[j] = aRe[j] - tRe;
        bIm[j] = aIm[j] - tIm;
        aRe[j] = aRe[j] + tRe;
        aIm[j] = aIm[j] + tIm;
    }
}
}

void RealFft::prepare (int newOrder)
{
    order = std::clamp (newOrder, 1, 24);
    size = 1 << order;
    const auto n = static_cast<std::size_t> (size);

    reversal.assign (n, 0);
    for (int i = 0; i < size; ++i)
    {
        int r = 0;
        for (int b = 0; b < order; ++b)
            r |= ((i >> b) & 1) << (order - 1 - b);
        reversal[static_cast<std::size_t> (i)] = r;
    }

    evenGather.assign (n / 2, 0);
    for (std::size_t i = 0; i < n / 2; ++i)
        evenGather[i] = 2 * (reversal[i] >> 1);

    stageCos.assign (n, 0.0f);
    stageSin.assign (n, 0.0f);
    for (int h = 1; h < size; h *= 2)
    {
        for (int j = 0; j < h; ++j)
        {
            const double angle = -pi * j / h;
            stageCos[static_cast<std::size_t> (h + j)] = exact (std::cos (angle));
            stageSin[static_cast<std::size_t> (h + j)] = exact (std::sin (angle));
        }
    }

    splitCos.assign (n / 2 + 1, 0.0f);
    splitSin.assign (n / 2 + 1, 0.0f);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        const double angle = 2.0 * pi * static_cast<double> (k) / static_cast<double> (size);
        splitCos[k] = exact (std::cos (angle));
        splitSin[k] = exact (std::sin (angle));
    }

    halfRe.assign (n / 2, 0.0f);
    halfIm.assign (n / 2, 0.0f);
}

void RealFft::transformBitReversed (float* re, float* im, int lengthOrder) const noexcept
{
    const int length = 1 << std::clamp (lengthOrder, 0, order);
    if (length < 2)
        return;

    if (length == 2)
    {
        const float r = re[1], i = im[1];
        re[1] = re[0] - r;
        im[1] = im[0] - i;
        re[0] += r;
        im[0] += i;
        return;
    }

    // The first two stages together: twiddles 1 and -i need no multiply.
    for (int g = 0; g < length; g += 4)
    {
        const float s0r = re[g] + re[g + 1], s0i = im[g] + im[g + 1];
        const float d0r = re[g] - re[g + 1], d0i = im[g] - im[g + 1];
        const float s1r = re[g + 2] + re[g + 3], s1i = im[g + 2] + im[g + 3];
        const float d1r = re[g + 2] - re[g + 3], d1i = im[g + 2] - im[g + 3];

        re[g] = s0r + s1r;
        im[g] = s0i + s1i;
        re[g + 2] = s0r - s1r;
        im[g + 2] = s0i - s1i;
        re[g + 1] = d0r + d1i;
        im[g + 1] = d0i - d1r;
        re[g + 3] = d0r - d1i;
        im[g + 3] = d0i + d1r;
    }

    for (int h = 4; h < length; h *= 2)
    {
        const float* wRe = stageCos.data() + h;
        const float* wIm = stageSin.data() + h;
        for (int g = 0; g < length; g += 2 * h)
            butterflies (re + g, im + g, re + g + h, im + g + h, wRe, wIm, h);
    }
}

void RealFft::forward (const float* x, float* re, float* im) noexcept
{
    // The even samples as the real part and the odd ones as the imaginary part
    // of a sequence half as long.
    const int half = size / 2;
    float* zr = halfRe.data();
    float* zi = halfIm.data();
    const int* gather = evenGather.data();
    for (int i = 0; i < half; ++i)
    {
        zr[i] = x[gather[i]];
        zi[i] = x[gather[i] + 1];
    }

    transformBitReversed (zr, zi, order - 1);

    // Bin k of the evens is (Z[k] + conj Z[-k]) / 2, of the odds
    // (Z[k] - conj Z[-k]) / 2i; the odds are delayed by one sample.
    const int mask = half - 1;
    for (int k = 0; k <= half; ++k)
    {
        const int a = k & mask;
        const int b = (half - k) & mask;
        const float evenRe = 0.5f * (zr[a] + zr[b]);
        const float evenIm = 0.5f * (zi[a] - zi[b]);
        const float oddRe = 0.5f * (zi[a] + zi[b]);
        const float oddIm = 0.5f * (zr[b] - zr[a]);
        const float c = splitCos[static_cast<std::size_t> (k)];
        const float s = splitSin[static_cast<std::size_t> (k)];
        re[k] = evenRe + c * oddRe + s * oddIm;
        im[k] = evenIm + c * oddIm - s * oddRe;
    }
}
}
