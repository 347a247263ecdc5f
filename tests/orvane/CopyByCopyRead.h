/*
 * Serves as the scalar reference for the table reader's vector reads. Each copy wraps its phase
 * into one cycle and may snap the read position down to a multiple of phaseStep. It then derives
 * four cubic and four linear tap weights from the fraction, mixes the four frame rows at taps i -
 * 1 to i + 2, and weights them. A kind chosen once per call from the rows' flags decides which
 * weight set applies to the current level and which to the next.
 */
#pragma once

// The table reader's plain reads as they were written before the copies'
// read positions were worked out four at a time: one copy after another, in
// scalars, with the rows' taps mixed and weighted in exactly the same
// operations. The vector reads must match it bit for bit.

#include "orvane/TableReader.h"

namespace testing_helpers
{
// The sum of count copies' reads at phases[i] + offset when summed, else
// each copy's read into values[i].
inline void copyByCopyRead (const orvane::TableReader::Rows& rows, const double* phases, double offset, int count,
                            bool summed, float* values)
{
    using orvane::TableReader;
    enum class Kind { cubic, cubicThenLinear, linear, shaped };
    // A positive cubicToLinear picks the shaped kind, whatever the linear flags say.
    const Kind kind = rows.cubicToLinear > 0.0f ? Kind::shaped
                      : rows.linearLevel        ? Kind::linear
                      : rows.linearNextLevel    ? Kind::cubicThenLinear
                                                : Kind::cubic;

    const float toLinear = rows.cubicToLinear, keepCubic = 1.0f - toLinear;
    const float toDrop = rows.dropSample, keepShaped = 1.0f - toDrop;
    const float* const frames[4] = { rows.lowerFrame, rows.upperFrame, rows.lowerFrameNext, rows.upperFrameNext };
    const float* const m = rows.rowMix;
    constexpr float slope[4] = { 0.0f, -1.0f, 1.0f, 0.0f };
    constexpr float atSample[4] = { 0.0f, 1.0f, 0.0f, 0.0f };
    constexpr float a3[4] = { -0.5f, 1.5f, -1.5f, 0.5f }, a2[4] = { 1.0f, -2.5f, 2.0f, -0.5f };
    // At t = 0 both the cubic and the linear weights are 0, 1, 0, 0, so the read lands exactly on
    // sample i.
    constexpr float a1[4] = { -0.5f, 0.0f, 0.5f, 0.0f }, a0[4] = { 0.0f, 1.0f, 0.0f, 0.0f };

    float total[4] = {};
    for (int copy = 0; copy < count; ++copy)
    {
        double y = phases[copy] + offset;
        // At most one cycle is subtracted, so phase plus offset must stay below 2: 0.9 + 0.3 gives
        // 0.2.
        y -= static_cast<double> (y >= 1.0);
        double r = y * static_cast<double> (TableReader::cycleLength);
        // With phaseStep 64, r = 100.7 becomes 64, and t is then 0.
        if (rows.phaseStep > 1.0)
            r = rows.phaseStep * static_cast<double> (static_cast<int> (r / rows.phaseStep));
        const int i = static_cast<int> (r);
        const float t = static_cast<float> (r - static_cast<double> (i));

        float cubic[4], linear[4];
        for (int k = 0; k < 4; ++k)
        {
            linear[k] = slope[k] * t + atSample[k];
            cubic[k] = ((a3[k] * t + a2[k]) * t + a1[k]) * t + a0[k];
            if (kind == Kind::shaped)
                cubic[k] = keepShaped * (keepCubic * cubic[k] + toLinear * linear[k]) + toDrop * atSample[k];
        }
        const float* atLevel = kind == Kind::linear ? linear : cubic;
        const float* atNext = kind == Kind::linear || kind == Kind::cubicThenLinear ? linear : cubic;

        float sum[4];
        for (int k = 0; k < 4; ++k)
        {
            const int at = (i - 1 + k) & TableReader::indexMask;
            const float a = frames[0][at], b = frames[1][at], c = frames[2][at], d = frames[3][at];

            float level = a;
            if (rows.blendFrames)
                level = m[0] * a + m[1] * b;

            if (rows.blendLevels)
            {
                float next = m[2] * c;
                if (rows.blendFrames)
                    next += m[3] * d;
                // For cubicThenLinear the current level takes the cubic weights and the next level
                // takes the linear ones; the other kinds use one set for both.
                sum[k] = kind == Kind::cubicThenLinear ? atLevel[k] * (m[4] * level) + atNext[k] * next
                                                       : atLevel[k] * (m[4] * level + next);
            }
            else
            {
                sum[k] = atLevel[k] * level;
            }
        }

        // The copy's value sums the taps as (0 + 1) + (2 + 3), and the summed total is grouped the
        // same way; that grouping fixes the float rounding the vector reads must reproduce bit for
        // bit.
        if (summed)
            for (int k = 0; k < 4; ++k)
                total[k] += sum[k];
        else
            values[copy] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }

    if (summed)
        values[0] = count > 0 ? (total[0] + total[1]) + (total[2] + total[3]) : 0.0f;
}
}
