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
    const int bits = std::clamp (lengthOrder, 0, order);
    const int length = 1 << bits;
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
