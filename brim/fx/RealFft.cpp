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

// One stage of butterflies over a group: a = a + w b, b = a - w b. The count
// is a multiple of 4; saying so lets the compiler vectorise without a tail.
void butterflies (float* __restrict aRe, float* __restrict aIm, float* __restrict bRe, float* __restrict bIm,
                  const float* __restrict wRe, const float* __restrict wIm, int count) noexcept
{
    const int whole = count & ~3;
    for (int j = 0; j < whole; ++j)
    {
        const float tRe = bRe[j] * wRe[j] - bIm[j] * wIm[j];
        const float tIm = bRe[j] * wIm[j] + bIm[j] * wRe[j];
        bRe[j] = aRe[j] - tRe;
        bIm[j] = aIm[j] - tIm;
        aRe[j] = aRe[j] + tRe;
        aIm[j] = aIm[j] + tIm;
    }
}

// The first two stages, out of place: twiddles 1 and -i need no multiply. The
// four values each group combines come from the four quarters of the input,
// so that the loads are plain runs; the results go to four neighbours.
void firstTwoStages (const float* __restrict inRe, const float* __restrict inIm, float* __restrict re, float* __restrict im,
                     int quarter) noexcept
{
    const float* __restrict r0 = inRe;
    const float* __restrict r1 = inRe + quarter;
    const float* __restrict r2 = inRe + 2 * quarter;
    const float* __restrict r3 = inRe + 3 * quarter;
    const float* __restrict i0 = inIm;
    const float* __restrict i1 = inIm + quarter;
    const float* __restrict i2 = inIm + 2 * quarter;
    const float* __restrict i3 = inIm + 3 * quarter;

    // A multiple of four groups vectorises (the loop body may not sit in a
    // lambda: the compiler then loses sight of the restrict); only lengths 4
    // and 8 take the tail.
    const int whole = quarter & ~3;
    for (int q = 0; q < whole; ++q)
    {
        const float s0Re = r0[q] + r1[q], s0Im = i0[q] + i1[q];
        const float d0Re = r0[q] - r1[q], d0Im = i0[q] - i1[q];
        const float s1Re = r2[q] + r3[q], s1Im = i2[q] + i3[q];
        const float d1Re = r2[q] - r3[q], d1Im = i2[q] - i3[q];
        re[4 * q] = s0Re + s1Re;
        im[4 * q] = s0Im + s1Im;
        re[4 * q + 2] = s0Re - s1Re;
        im[4 * q + 2] = s0Im - s1Im;
        re[4 * q + 1] = d0Re + d1Im;
        im[4 * q + 1] = d0Im - d1Re;
        re[4 * q + 3] = d0Re - d1Im;
        im[4 * q + 3] = d0Im + d1Re;
    }

    for (int q = whole; q < quarter; ++q)
    {
        const float s0Re = r0[q] + r1[q], s0Im = i0[q] + i1[q];
        const float d0Re = r0[q] - r1[q], d0Im = i0[q] - i1[q];
        const float s1Re = r2[q] + r3[q], s1Im = i2[q] + i3[q];
        const float d1Re = r2[q] - r3[q], d1Im = i2[q] - i3[q];
        re[4 * q] = s0Re + s1Re;
        im[4 * q] = s0Im + s1Im;
        re[4 * q + 2] = s0Re - s1Re;
        im[4 * q + 2] = s0Im - s1Im;
        re[4 * q + 1] = d0Re + d1Im;
        im[4 * q + 1] = d0Im - d1Re;
        re[4 * q + 3] = d0Re - d1Im;
        im[4 * q + 3] = d0Im + d1Re;
    }
}

// Two stages at once over a group of four quarters q0..q3 of h values each:
// the stage of half-span h (twiddles w) then the one of half-span 2h
// (twiddles v, and -i v for the second half). Each value is loaded and stored
// once instead of twice. h is a multiple of 4.
void twoStages (float* __restrict re0, float* __restrict im0, float* __restrict re1, float* __restrict im1,
                float* __restrict re2, float* __restrict im2, float* __restrict re3, float* __restrict im3,
                const float* __restrict wRe, const float* __restrict wIm,
                const float* __restrict vRe, const float* __restrict vIm, int h) noexcept
{
    const int whole = h & ~3;
    for (int j = 0; j < whole; ++j)
    {
        const float t1Re = re1[j] * wRe[j] - im1[j] * wIm[j];
        const float t1Im = re1[j] * wIm[j] + im1[j] * wRe[j];
        const float t3Re = re3[j] * wRe[j] - im3[j] * wIm[j];
        const float t3Im = re3[j] * wIm[j] + im3[j] * wRe[j];

        const float y0Re = re0[j] + t1Re, y0Im = im0[j] + t1Im;
        const float y1Re = re0[j] - t1Re, y1Im = im0[j] - t1Im;
        const float y2Re = re2[j] + t3Re, y2Im = im2[j] + t3Im;
        const float y3Re = re2[j] - t3Re, y3Im = im2[j] - t3Im;

        const float u2Re = y2Re * vRe[j] - y2Im * vIm[j];
        const float u2Im = y2Re * vIm[j] + y2Im * vRe[j];
        const float u3Re = y3Re * vRe[j] - y3Im * vIm[j];
        const float u3Im = y3Re * vIm[j] + y3Im * vRe[j];

        re0[j] = y0Re + u2Re;
        im0[j] = y0Im + u2Im;
        re2[j] = y0Re - u2Re;
        im2[j] = y0Im - u2Im;
        re1[j] = y1Re + u3Im;
        im1[j] = y1Im - u3Re;
        re3[j] = y1Re - u3Im;
        im3[j] = y1Im + u3Re;
    }
}

// Bins 0..half of N real samples from the transform Z (half + 1 long, the last
// a copy of the first) of the evens as real and the odds as imaginary part:
// bin k of the evens is (Z[k] + conj Z[half - k]) / 2, of the odds
// (Z[k] - conj Z[half - k]) / 2i, and the odds are one sample late.
void untangle (const float* __restrict zr, const float* __restrict zi, const float* __restrict c, const float* __restrict s,
               float* __restrict re, float* __restrict im, int half) noexcept
{
    const int whole = half & ~3;
    for (int k = 0; k < whole; ++k)
    {
        const float evenRe = 0.5f * (zr[k] + zr[half - k]);
        const float evenIm = 0.5f * (zi[k] - zi[half - k]);
        const float oddRe = 0.5f * (zi[k] + zi[half - k]);
        const float oddIm = 0.5f * (zr[half - k] - zr[k]);
        re[k] = evenRe + c[k] * oddRe + s[k] * oddIm;
        im[k] = evenIm + c[k] * oddIm - s[k] * oddRe;
    }

    for (int k = whole; k <= half; ++k)
    {
        const float evenRe = 0.5f * (zr[k] + zr[half - k]);
        const float evenIm = 0.5f * (zi[k] - zi[half - k]);
        const float oddRe = 0.5f * (zi[k] + zi[half - k]);
        const float oddIm = 0.5f * (zr[half - k] - zr[k]);
        re[k] = evenRe + c[k] * oddRe + s[k] * oddIm;
        im[k] = evenIm + c[k] * oddIm - s[k] * oddRe;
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
    for (int i = 0; i < size / 2; ++i)
        evenGather[static_cast<std::size_t> (i)] = 2 * sourceOf (i, order - 1);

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

    halfInRe.assign (n / 2, 0.0f);
    halfInIm.assign (n / 2, 0.0f);
    halfRe.assign (n / 2 + 1, 0.0f);
    halfIm.assign (n / 2 + 1, 0.0f);
}

int RealFft::sourceOf (int position, int lengthOrder) const noexcept
{
    const int bits = std::clamp (lengthOrder, 0, order);
    const int length = 1 << bits;
    int slot = position; // the place in bit-reversed order
    if (length >= 4)
    {
        const int quarter = length / 4;
        slot = 4 * (position % quarter) + position / quarter;
    }
    return reversal[static_cast<std::size_t> (slot)] >> (order - bits);
}

void RealFft::transform (const float* inRe, const float* inIm, float* re, float* im, int lengthOrder) const noexcept
{
    const int bits = std::clamp (lengthOrder, 0, order);
    const int length = 1 << bits;

    if (length == 1)
    {
        re[0] = inRe[0];
        im[0] = inIm[0];
        return;
    }

    if (length == 2)
    {
        re[0] = inRe[0] + inRe[1];
        im[0] = inIm[0] + inIm[1];
        re[1] = inRe[0] - inRe[1];
        im[1] = inIm[0] - inIm[1];
        return;
    }

    firstTwoStages (inRe, inIm, re, im, length / 4);

    // Then the stages two by two, after a single one when their count is odd.
    int h = 4;
    if (length >= 8 && (bits & 1) != 0)
    {
        const float* wRe = stageCos.data() + h;
        const float* wIm = stageSin.data() + h;
        for (int g = 0; g < length; g += 2 * h)
            butterflies (re + g, im + g, re + g + h, im + g + h, wRe, wIm, h);
        h = 8;
    }

    for (; h < length; h *= 4)
    {
        const float* wRe = stageCos.data() + h;
        const float* wIm = stageSin.data() + h;
        const float* vRe = stageCos.data() + 2 * h;
        const float* vIm = stageSin.data() + 2 * h;
        for (int g = 0; g < length; g += 4 * h)
            twoStages (re + g, im + g, re + g + h, im + g + h, re + g + 2 * h, im + g + 2 * h, re + g + 3 * h, im + g + 3 * h,
                       wRe, wIm, vRe, vIm, h);
    }
}

void RealFft::forward (const float* x, float* re, float* im) noexcept
{
    // The even samples as the real part and the odd ones as the imaginary part
    // of a sequence half as long.
    const int half = size / 2;
    float* inRe = halfInRe.data();
    float* inIm = halfInIm.data();
    const int* gather = evenGather.data();
    for (int i = 0; i < half; ++i)
    {
        inRe[i] = x[gather[i]];
        inIm[i] = x[gather[i] + 1];
    }

    float* zr = halfRe.data();
    float* zi = halfIm.data();
    transform (inRe, inIm, zr, zi, order - 1);

    // Bin half of the half-length transform is bin 0 again.
    zr[half] = zr[0];
    zi[half] = zi[0];
    untangle (zr, zi, splitCos.data(), splitSin.data(), re, im, half);
}
}
