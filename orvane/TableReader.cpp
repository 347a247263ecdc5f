#include "orvane/TableReader.h"

#include "brim/fx/FractionalRead.h"

#include <algorithm>
#include <cmath>

namespace orvane
{
namespace
{
using brim::wavetable::Wavetable;

constexpr int lanes = 4;

// What a table without frames reads.
alignas (16) const float silentRow[Wavetable::levelStride] = {};

// Weights of one group of copies, one array per tap so that the lanes line up.
struct Weights
{
    alignas (16) float w0[lanes];
    alignas (16) float w1[lanes];
    alignas (16) float w2[lanes];
    alignas (16) float w3[lanes];
};

inline float tapRow (const float* row, const int (&taps)[4], const Weights& w, int lane) noexcept
{
    return row[taps[0]] * w.w0[lane] + row[taps[1]] * w.w1[lane]
           + row[taps[2]] * w.w2[lane] + row[taps[3]] * w.w3[lane];
}

template <bool blendFrames, bool blendLevels>
void readGroups (const TableReader::Rows& rows, const double* phases, double offset, int count,
                 float* values) noexcept
{
    const bool shaped = rows.cubicToLinear > 0.0f;
    const float toLinear = rows.cubicToLinear;
    const float keepCubic = 1.0f - toLinear;
    const float toDrop = rows.dropSample;
    const float keepShaped = 1.0f - toDrop;
    const bool stepped = rows.phaseStep > 1.0;
    const double step = rows.phaseStep;

    for (int first = 0; first < count; first += lanes)
    {
        // Read positions and weights of four copies at once.
        alignas (16) int whole[lanes];
        Weights cubic, linear;

        for (int lane = 0; lane < lanes; ++lane)
        {
            double y = phases[first + lane] + offset;
            y = y >= 1.0 ? y - 1.0 : y;
            double r = y * static_cast<double> (TableReader::cycleLength);
            if (stepped)
                r = step * static_cast<double> (static_cast<int> (r / step));

            const int i = static_cast<int> (r);
            const float t = static_cast<float> (r - static_cast<double> (i));
            whole[lane] = i;

            const auto c = brim::fx::catmullRomWeights (t);
            linear.w0[lane] = 0.0f;
            linear.w1[lane] = 1.0f - t;
            linear.w2[lane] = t;
            linear.w3[lane] = 0.0f;

            if (shaped)
            {
                // The era slides the cubic toward the linear read and that
                // toward the sample below (drop-sample); both mixes are exact
                // at their ends.
                float w0 = keepCubic * c.w0;
                float w1 = keepCubic * c.w1 + toLinear * (1.0f - t);
                float w2 = keepCubic * c.w2 + toLinear * t;
                float w3 = keepCubic * c.w3;
                cubic.w0[lane] = keepShaped * w0;
                cubic.w1[lane] = keepShaped * w1 + toDrop;
                cubic.w2[lane] = keepShaped * w2;
                cubic.w3[lane] = keepShaped * w3;
            }
            else
            {
                cubic.w0[lane] = c.w0;
                cubic.w1[lane] = c.w1;
                cubic.w2[lane] = c.w2;
                cubic.w3[lane] = c.w3;
            }
        }

        const Weights& atLevel = rows.linearLevel ? linear : cubic;
        const Weights& atNextLevel = rows.linearNextLevel ? linear : cubic;

        // The rows: plain loads, one set of four taps per copy.
        const int here = std::min (lanes, count - first);
        for (int lane = 0; lane < here; ++lane)
        {
            const int i = whole[lane];
            const int taps[4] = { (i - 1) & TableReader::indexMask, i & TableReader::indexMask,
                                  (i + 1) & TableReader::indexMask, (i + 2) & TableReader::indexMask };

            float v = tapRow (rows.lowerFrame, taps, atLevel, lane);
            if constexpr (blendFrames)
                v = v + rows.frameBlend * (tapRow (rows.upperFrame, taps, atLevel, lane) - v);

            if constexpr (blendLevels)
            {
                float next = tapRow (rows.lowerFrameNext, taps, atNextLevel, lane);
                if constexpr (blendFrames)
                    next = next + rows.frameBlend * (tapRow (rows.upperFrameNext, taps, atNextLevel, lane) - next);
                v = v + rows.levelBlend * (next - v);
            }

            values[first + lane] = v;
        }
    }
}
}

TableReader::Level TableReader::levelFor (double frequency, float mipBias) const noexcept
{
    double f = std::abs (frequency);
    if (! (f > 0.001))
        f = 0.001;

    const double keep = 1.0 - static_cast<double> (mipBias > 0.0f ? std::min (mipBias, 1.0f) : 0.0f);
    double g = keep * (std::log2 (f * 1024.0 / (rate * 0.5)) - 0.3);

    // Beyond the top level nothing changes; the clamp keeps an infinite
    // frequency or a zero rate from reaching the integer conversion.
    if (! (g < 11.0))
        g = 11.0;

    const double j = std::ceil (g);
    if (j < 0.0)
        return {};

    const float blend = static_cast<float> (std::clamp (2.0 * (g - j + 0.5), 0.0, 1.0));
    return { std::min (static_cast<int> (j), topLevel), blend };
}

TableReader::Rows TableReader::silentRows (const EraShape& era) noexcept
{
    Rows rows;
    rows.lowerFrame = rows.upperFrame = rows.lowerFrameNext = rows.upperFrameNext = silentRow;
    rows.cubicToLinear = era.cubicToLinear;
    rows.dropSample = era.dropSample;
    rows.phaseStep = era.phaseStep;
    return rows;
}

TableReader::Rows TableReader::rowsFor (const Wavetable& table, Level level, float position,
                                        const EraShape& era) noexcept
{
    if (table.frames < 1 || table.data.size() < static_cast<std::size_t> (table.frames) * Wavetable::frameStride)
        return silentRows (era);

    Rows rows = silentRows (era);

    const int last = table.frames - 1;
    const float where = position > 0.0f ? (position < 1.0f ? position : 1.0f) : 0.0f;
    const float p = where * static_cast<float> (last);
    const int lower = std::clamp (static_cast<int> (p), 0, last);
    const int upper = std::min (lower + 1, last);
    float frac = p - static_cast<float> (lower);

    if (era.frameSteps > 0.0f)
    {
        if (era.frameSteps >= 0.999f)
            frac = frac < 0.5f ? 0.0f : 1.0f;
        else
            frac = std::clamp ((frac - 0.5f) / (1.0f - era.frameSteps) + 0.5f, 0.0f, 1.0f);
    }

    const bool onlyUpper = frac >= 1.0f && lower != last;
    const bool blendUpper = frac > 0.0f && lower != last;

    const int l = std::clamp (level.level, 0, topLevel);
    const int ln = std::min (l + 1, topLevel);
    const int first = onlyUpper ? upper : lower;

    rows.lowerFrame = table.level (first, l);
    rows.upperFrame = table.level (upper, l);
    rows.lowerFrameNext = table.level (first, ln);
    rows.upperFrameNext = table.level (upper, ln);
    rows.frameBlend = frac;
    rows.blendFrames = blendUpper && ! onlyUpper;
    rows.levelBlend = level.blend;
    rows.blendLevels = level.blend > 0.0f && l != topLevel;

    const bool shaped = era.cubicToLinear > 0.0f;
    rows.linearLevel = ! shaped && l >= firstLinearLevel;
    rows.linearNextLevel = ! shaped && ln >= firstLinearLevel;
    return rows;
}

void TableReader::readCopies (const Rows& rows, const double* phases, double offset, int count,
                              float* values) noexcept
{
    if (rows.blendFrames)
    {
        if (rows.blendLevels)
            readGroups<true, true> (rows, phases, offset, count, values);
        else
            readGroups<true, false> (rows, phases, offset, count, values);
    }
    else
    {
        if (rows.blendLevels)
            readGroups<false, true> (rows, phases, offset, count, values);
        else
            readGroups<false, false> (rows, phases, offset, count, values);
    }
}

float TableReader::read (const Wavetable& table, double phase, Level level, float position,
                         const EraShape& era) const noexcept
{
    double x = phase - std::floor (phase);
    if (! (x >= 0.0 && x < 1.0))
        x = 0.0;

    const double phases[lanes] = { x, 0.0, 0.0, 0.0 };
    float value = 0.0f;
    readCopies (rowsFor (table, level, position, era), phases, 0.0, 1, &value);
    return value;
}
}
