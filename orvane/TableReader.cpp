#include "orvane/TableReader.h"

#include "brim/fx/FractionalRead.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvane
{
namespace
{
using brim::wavetable::Wavetable;

constexpr int taps = 4;

// What a table without frames reads.
alignas (16) const float silentRow[Wavetable::levelStride] = {};

// The linear read's weights are (0, 1 - t, t, 0) = linearSlope t + atSample;
// drop-sample keeps only the tap at i.
alignas (16) constexpr float linearSlope[taps] = { 0.0f, -1.0f, 1.0f, 0.0f };
alignas (16) constexpr float atSample[taps] = { 0.0f, 1.0f, 0.0f, 0.0f };

// What one sample's reads share, held in locals so that nothing the loop
// stores can be taken to change it.
struct Shared
{
    const float* rows[4];
    float mix[5];
};

// Points four rows at their taps i - 1 .. i + 2. Inside the cycle the taps
// are neighbours in memory; near its ends they are copied, wrapped, into
// scratch and the rows point there.
inline void pointAtTaps (const float*& a, const float*& b, const float*& c, const float*& d, int i,
                         float (&scratch)[4][taps]) noexcept
{
    if (i >= 1 && i <= TableReader::cycleLength - 3)
    {
        a += i - 1;
        b += i - 1;
        c += i - 1;
        d += i - 1;
        return;
    }

    const int at[taps] = { (i - 1) & TableReader::indexMask, i & TableReader::indexMask,
                           (i + 1) & TableReader::indexMask, (i + 2) & TableReader::indexMask };
    for (int k = 0; k < taps; ++k)
    {
        scratch[0][k] = a[at[k]];
        scratch[1][k] = b[at[k]];
        scratch[2][k] = c[at[k]];
        scratch[3][k] = d[at[k]];
    }
    a = scratch[0];
    b = scratch[1];
    c = scratch[2];
    d = scratch[3];
}

// One copy's read. The four taps of a row (indices i - 1 .. i + 2) are
// neighbours in memory except where they wrap around the cycle, so a row is
// one four-float load: the rows are mixed tap by tap with the frame and level
// blends first, and the mix is weighted once. The tap loops have a constant
// trip count of four, which the compiler turns into vector operations.
template <bool blendFrames, bool blendLevels, bool sameWeights>
inline void readOne (const Shared& shared, int i, const float (&atLevel)[taps],
                     const float (&atNextLevel)[taps], float (&sum)[taps]) noexcept
{
    const float* a = shared.rows[0];
    const float* b = shared.rows[1];
    const float* c = shared.rows[2];
    const float* d = shared.rows[3];

    alignas (16) float wrapped[4][taps];
    pointAtTaps (a, b, c, d, i, wrapped);

    const float m0 = shared.mix[0], m1 = shared.mix[1], m2 = shared.mix[2], m3 = shared.mix[3], m4 = shared.mix[4];
    for (int k = 0; k < taps; ++k)
    {
        float level = a[k];
        if constexpr (blendFrames)
            level = m0 * a[k] + m1 * b[k];

        if constexpr (blendLevels)
        {
            float next = m2 * c[k];
            if constexpr (blendFrames)
                next += m3 * d[k];

            if constexpr (sameWeights)
                sum[k] = atLevel[k] * (m4 * level + next);
            else
                sum[k] = atLevel[k] * (m4 * level) + atNextLevel[k] * next;
        }
        else
        {
            sum[k] = atLevel[k] * level;
        }
    }
}

// Which interpolation weights a sample's reads use at its level and at the
// next one: both cubic, cubic then linear (level 4 blending into 5), both
// linear, or both the era's shaped cubic. Known per sample, so each read
// loop computes only the weights it uses and keeps them in registers.
enum class Weights
{
    cubic,
    cubicThenLinear,
    linear,
    shaped
};

// Reads every copy; with summed, values[0] receives the sum of the copies
// (one horizontal add for all of them), otherwise values[i] copy i.
template <bool blendFrames, bool blendLevels, Weights kind, bool summed>
void readAll (const TableReader::Rows& rows, const double* phases, double offset, int count,
              float* values) noexcept
{
    constexpr bool sameWeights = kind != Weights::cubicThenLinear;
    const Shared shared { { rows.lowerFrame, rows.upperFrame, rows.lowerFrameNext, rows.upperFrameNext },
                          { rows.rowMix[0], rows.rowMix[1], rows.rowMix[2], rows.rowMix[3], rows.rowMix[4] } };
    const float toLinear = rows.cubicToLinear;
    const float keepCubic = 1.0f - toLinear;
    const float toDrop = rows.dropSample;
    const float keepShaped = 1.0f - toDrop;
    const bool stepped = rows.phaseStep > 1.0;
    const double step = rows.phaseStep;

    alignas (16) float total[taps] = {};
    for (int copy = 0; copy < count; ++copy)
    {
        double y = phases[copy] + offset;
        y -= static_cast<double> (y >= 1.0);
        double r = y * static_cast<double> (TableReader::cycleLength);
        if (stepped)
            r = step * static_cast<double> (static_cast<int> (r / step));

        const int i = static_cast<int> (r);
        const float t = static_cast<float> (r - static_cast<double> (i));

        // The interpolation weights of this read position, shared by every row.
        alignas (16) float cubic[taps];
        alignas (16) float linear[taps];
        if constexpr (kind != Weights::cubic)
        {
            for (int k = 0; k < taps; ++k)
                linear[k] = linearSlope[k] * t + atSample[k];
        }

        if constexpr (kind != Weights::linear)
            brim::fx::catmullRomWeights (t, cubic);

        if constexpr (kind == Weights::shaped)
        {
            // The era slides the cubic toward the linear read and that toward
            // the sample at i (drop-sample); both mixes are exact at their ends.
            for (int k = 0; k < taps; ++k)
                cubic[k] = keepShaped * (keepCubic * cubic[k] + toLinear * linear[k]) + toDrop * atSample[k];
        }

        const float (&atLevel)[taps] = kind == Weights::linear ? linear : cubic;
        const float (&atNextLevel)[taps] = kind == Weights::linear || kind == Weights::cubicThenLinear ? linear : cubic;

        alignas (16) float sum[taps];
        readOne<blendFrames, blendLevels, sameWeights> (shared, i, atLevel, atNextLevel, sum);
        if constexpr (summed)
        {
            for (int k = 0; k < taps; ++k)
                total[k] += sum[k];
        }
        else
        {
            values[copy] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        }
    }

    if constexpr (summed)
        values[0] = (total[0] + total[1]) + (total[2] + total[3]);
}

// Copies at levels of their own: each copy's four rows are found from the
// level-0 rows by the level stride, the frames mixed tap by tap, the two
// levels weighted by their own interpolation and blended.
template <bool blendFrames, bool summed>
void readAtLevels (const TableReader::Rows& rows, const TableReader::Level* levels, const double* phases,
                   int count, float* values) noexcept
{
    constexpr int stride = Wavetable::levelStride;
    const float* const lower = rows.lowerFrame;
    const float* const upper = rows.upperFrame;
    const float frameShare = rows.rowMix[1];
    const float frameKeep = 1.0f - frameShare;
    const bool shaped = rows.cubicToLinear > 0.0f;
    const float toLinear = rows.cubicToLinear;
    const float keepCubic = 1.0f - toLinear;
    const float toDrop = rows.dropSample;
    const float keepShaped = 1.0f - toDrop;
    const bool stepped = rows.phaseStep > 1.0;
    const double step = rows.phaseStep;

    alignas (16) float total[taps] = {};
    for (int copy = 0; copy < count; ++copy)
    {
        double y = phases[copy];
        y -= static_cast<double> (y >= 1.0);
        double r = y * static_cast<double> (TableReader::cycleLength);
        if (stepped)
            r = step * static_cast<double> (static_cast<int> (r / step));

        const int i = static_cast<int> (r);
        const float t = static_cast<float> (r - static_cast<double> (i));

        const int l = std::clamp (levels[copy].level, 0, TableReader::topLevel);
        const int ln = std::min (l + 1, TableReader::topLevel);
        const float blend = l != TableReader::topLevel && levels[copy].blend > 0.0f ? levels[copy].blend : 0.0f;

        alignas (16) float cubic[taps];
        alignas (16) float linear[taps];
        for (int k = 0; k < taps; ++k)
            linear[k] = linearSlope[k] * t + atSample[k];
        brim::fx::catmullRomWeights (t, cubic);
        if (shaped)
        {
            for (int k = 0; k < taps; ++k)
                cubic[k] = keepShaped * (keepCubic * cubic[k] + toLinear * linear[k]) + toDrop * atSample[k];
        }

        const float* atLevel = ! shaped && l >= TableReader::firstLinearLevel ? linear : cubic;
        const float* atNext = ! shaped && ln >= TableReader::firstLinearLevel ? linear : cubic;

        const float* a = lower + l * stride;
        const float* b = upper + l * stride;
        const float* c = lower + ln * stride;
        const float* d = upper + ln * stride;

        alignas (16) float wrapped[4][taps];
        pointAtTaps (a, b, c, d, i, wrapped);

        const float keep = 1.0f - blend;
        alignas (16) float own[taps];
        for (int k = 0; k < taps; ++k)
        {
            float level = a[k];
            float next = c[k];
            if constexpr (blendFrames)
            {
                level = frameKeep * a[k] + frameShare * b[k];
                next = frameKeep * c[k] + frameShare * d[k];
            }
            const float value = atLevel[k] * (keep * level) + atNext[k] * (blend * next);
            if constexpr (summed)
                total[k] += value;
            else
                own[k] = value;
        }

        if constexpr (! summed)
            values[copy] = (own[0] + own[1]) + (own[2] + own[3]);
    }

    if constexpr (summed)
        values[0] = (total[0] + total[1]) + (total[2] + total[3]);
}

using Reader = void (*) (const TableReader::Rows&, const double*, double, int, float*) noexcept;

template <bool blendFrames, bool blendLevels, bool summed>
constexpr Reader byWeights[4] = { readAll<blendFrames, blendLevels, Weights::cubic, summed>,
                                  readAll<blendFrames, blendLevels, Weights::cubicThenLinear, summed>,
                                  readAll<blendFrames, blendLevels, Weights::linear, summed>,
                                  readAll<blendFrames, blendLevels, Weights::shaped, summed> };

template <bool summed>
Reader readerFor (const TableReader::Rows& rows) noexcept
{
    // The era's shaping makes every level cubic; otherwise levels from the
    // first linear one read linearly, and the next level is never below it.
    const Weights kind = rows.cubicToLinear > 0.0f ? Weights::shaped
                         : rows.linearLevel        ? Weights::linear
                         : rows.linearNextLevel    ? Weights::cubicThenLinear
                                                   : Weights::cubic;
    const auto index = static_cast<std::size_t> (kind);

    if (rows.blendFrames)
        return rows.blendLevels ? byWeights<true, true, summed>[index] : byWeights<true, false, summed>[index];
    return rows.blendLevels ? byWeights<false, true, summed>[index] : byWeights<false, false, summed>[index];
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
    rows.silent = true;
    rows.lowerFrame = rows.upperFrame = rows.lowerFrameNext = rows.upperFrameNext = silentRow;
    rows.cubicToLinear = era.cubicToLinear;
    rows.dropSample = era.dropSample;
    rows.phaseStep = era.phaseStep;
    return rows;
}

TableReader::Rows TableReader::rowsFor (const Wavetable& table, Level level, float position,
                                        const EraShape& era) noexcept
{
    Rows rows;
    fillRows (rows, table, level, position, era);
    return rows;
}

void TableReader::fillRows (Rows& rows, const Wavetable& table, Level level, float position,
                            const EraShape& era) noexcept
{
    rows.cubicToLinear = era.cubicToLinear;
    rows.dropSample = era.dropSample;
    rows.phaseStep = era.phaseStep;

    if (table.frames < 1 || table.data.size() < static_cast<std::size_t> (table.frames) * Wavetable::frameStride)
    {
        rows.silent = true;
        rows.lowerFrame = rows.upperFrame = rows.lowerFrameNext = rows.upperFrameNext = silentRow;
        rows.blendFrames = rows.blendLevels = rows.linearLevel = rows.linearNextLevel = false;
        rows.rowMix[0] = rows.rowMix[1] = rows.rowMix[2] = rows.rowMix[3] = rows.rowMix[4] = 0.0f;
        return;
    }

    rows.silent = false;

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

    // Rows of one frame lie a level stride apart, frames a frame stride.
    constexpr std::ptrdiff_t stride = Wavetable::levelStride;
    const float* const lowerAtLevel = table.data.data() + (static_cast<std::ptrdiff_t> (first) * Wavetable::frameStride + l * stride);
    const float* const upperAtLevel = table.data.data() + (static_cast<std::ptrdiff_t> (upper) * Wavetable::frameStride + l * stride);
    const std::ptrdiff_t toNext = (ln - l) * stride;
    rows.lowerFrame = lowerAtLevel;
    rows.upperFrame = upperAtLevel;
    rows.lowerFrameNext = lowerAtLevel + toNext;
    rows.upperFrameNext = upperAtLevel + toNext;
    rows.blendFrames = blendUpper && ! onlyUpper;
    rows.blendLevels = level.blend > 0.0f && l != topLevel;

    // Each level is (1 - frac) lower + frac upper, the read (1 - blend) level
    // + blend next level.
    const float frameShare = rows.blendFrames ? frac : 0.0f;
    const float levelShare = rows.blendLevels ? level.blend : 0.0f;
    rows.rowMix[0] = 1.0f - frameShare;
    rows.rowMix[1] = frameShare;
    rows.rowMix[2] = levelShare * (1.0f - frameShare);
    rows.rowMix[3] = levelShare * frameShare;
    rows.rowMix[4] = 1.0f - levelShare;

    const bool shaped = era.cubicToLinear > 0.0f;
    rows.linearLevel = ! shaped && l >= firstLinearLevel;
    rows.linearNextLevel = ! shaped && ln >= firstLinearLevel;
}

void TableReader::readCopies (const Rows& rows, const double* phases, double offset, int count,
                              float* values) noexcept
{
    readerFor<false> (rows) (rows, phases, offset, count, values);
}

float TableReader::sumCopies (const Rows& rows, const double* phases, double offset, int count) noexcept
{
    float sum = 0.0f;
    if (count > 0)
        readerFor<true> (rows) (rows, phases, offset, count, &sum);
    return sum;
}

float TableReader::sumCopiesAtLevels (const Rows& rows, const Level* levels, const double* phases, int count) noexcept
{
    if (rows.silent || count <= 0)
        return 0.0f;
    float sum = 0.0f;
    if (rows.blendFrames)
        readAtLevels<true, true> (rows, levels, phases, count, &sum);
    else
        readAtLevels<false, true> (rows, levels, phases, count, &sum);
    return sum;
}

void TableReader::readCopiesAtLevels (const Rows& rows, const Level* levels, const double* phases, int count,
                                      float* values) noexcept
{
    if (rows.silent)
    {
        for (int i = 0; i < count; ++i)
            values[i] = 0.0f;
        return;
    }

    if (rows.blendFrames)
        readAtLevels<true, false> (rows, levels, phases, count, values);
    else
        readAtLevels<false, false> (rows, levels, phases, count, values);
}

float TableReader::read (const Wavetable& table, double phase, Level level, float position,
                         const EraShape& era) const noexcept
{
    double x = phase - std::floor (phase);
    if (! (x >= 0.0 && x < 1.0))
        x = 0.0;

    float value = 0.0f;
    readCopies (rowsFor (table, level, position, era), &x, 0.0, 1, &value);
    return value;
}
}
