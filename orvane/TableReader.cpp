#include "orvane/TableReader.h"

#include "brim/fx/FractionalRead.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The compiler's vector types: four floats or whole numbers (one register on
// SSE2 and on NEON) and two doubles, so four copies' phases are two registers.
typedef float Floats4 __attribute__ ((vector_size (16)));
typedef std::int32_t Ints4 __attribute__ ((vector_size (16)));
typedef double Doubles2 __attribute__ ((vector_size (16)));
typedef std::int64_t Longs2 __attribute__ ((vector_size (16)));
typedef float Floats2 __attribute__ ((vector_size (8)));
typedef std::int32_t Ints2 __attribute__ ((vector_size (8)));

inline Floats4 load4 (const float* p) noexcept
{
    Floats4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline Floats4 splat (float x) noexcept
{
    return Floats4 { x, x, x, x };
}

template <int lane>
inline Floats4 splatLane (Floats4 v) noexcept
{
    return __builtin_shufflevector (v, v, lane, lane, lane, lane);
}

// Where four copies read: the whole table index of each and the fraction
// beyond it, worked out two copies to a register with the same operations,
// in the same order, as one copy's read does them.
struct Positions
{
    Ints4 index;
    Floats4 fraction;
};

struct HalfPositions
{
    Ints2 index;
    Floats2 fraction;
};

inline HalfPositions positionsOf (Doubles2 y, double offset, bool stepped, double step) noexcept
{
    const Doubles2 ones { 1.0, 1.0 };
    y = y + offset;
    // y -= (y >= 1): the mask of the comparison keeps 1.0 where it holds, +0.0 elsewhere.
    y = y - std::bit_cast<Doubles2> (static_cast<Longs2> (y >= ones) & std::bit_cast<Longs2> (ones));
    Doubles2 r = y * static_cast<double> (TableReader::cycleLength);
    if (stepped)
        r = step * __builtin_convertvector (__builtin_convertvector (r / step, Ints2), Doubles2);

    const Ints2 i = __builtin_convertvector (r, Ints2);
    return { i, __builtin_convertvector (r - __builtin_convertvector (i, Doubles2), Floats2) };
}

inline Positions positionsOf (const double* phases, double offset, bool stepped, double step) noexcept
{
    Doubles2 low, high;
    std::memcpy (&low, phases, sizeof (low));
    std::memcpy (&high, phases + 2, sizeof (high));
    const auto a = positionsOf (low, offset, stepped, step);
    const auto b = positionsOf (high, offset, stepped, step);
    return { __builtin_shufflevector (a.index, b.index, 0, 1, 2, 3),
             __builtin_shufflevector (a.fraction, b.fraction, 0, 1, 2, 3) };
}

// The four rows' taps i - 1 .. i + 2 for one copy. Inside the cycle they are
// neighbours in memory, one four-float load a row; near its ends they are
// gathered, wrapped.
struct Taps
{
    Floats4 a, b, c, d;
};

template <bool blendFrames, bool blendLevels>
inline Taps tapsAt (const Shared& shared, int i) noexcept
{
    Taps row {};
    if (static_cast<unsigned> (i) - 1u <= static_cast<unsigned> (TableReader::cycleLength - 4))
    {
        row.a = load4 (shared.rows[0] + (i - 1));
        if constexpr (blendFrames)
            row.b = load4 (shared.rows[1] + (i - 1));
        if constexpr (blendLevels)
            row.c = load4 (shared.rows[2] + (i - 1));
        if constexpr (blendFrames && blendLevels)
            row.d = load4 (shared.rows[3] + (i - 1));
        return row;
    }

    const auto u = static_cast<unsigned> (i);
    constexpr auto mask = static_cast<unsigned> (TableReader::indexMask);
    const unsigned at[4] = { (u - 1u) & mask, u & mask, (u + 1u) & mask, (u + 2u) & mask };
    for (int k = 0; k < 4; ++k)
    {
        row.a[k] = shared.rows[0][at[k]];
        row.b[k] = shared.rows[1][at[k]];
        row.c[k] = shared.rows[2][at[k]];
        row.d[k] = shared.rows[3][at[k]];
    }
    return row;
}

// One copy's read: the rows are mixed tap by tap with the frame and level
// blends first, and the mix is weighted once; the four taps are one vector.
template <bool blendFrames, bool blendLevels, bool sameWeights>
inline Floats4 readOne (const Shared& shared, int i, Floats4 atLevel, Floats4 atNextLevel) noexcept
{
    const Taps row = tapsAt<blendFrames, blendLevels> (shared, i);

    Floats4 level = row.a;
    if constexpr (blendFrames)
        level = splat (shared.mix[0]) * row.a + splat (shared.mix[1]) * row.b;

    if constexpr (blendLevels)
    {
        Floats4 next = splat (shared.mix[2]) * row.c;
        if constexpr (blendFrames)
            next += splat (shared.mix[3]) * row.d;

        if constexpr (sameWeights)
            return atLevel * (splat (shared.mix[4]) * level + next);
        else
            return atLevel * (splat (shared.mix[4]) * level) + atNextLevel * next;
    }
    else
    {
        return atLevel * level;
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

// The linear read's weights are (0, 1 - t, t, 0) = linearSlope t + atSample;
// drop-sample keeps only the tap at i. The cubic's are Catmull-Rom's, in
// Horner form.
constexpr Floats4 linearSlope4 { 0.0f, -1.0f, 1.0f, 0.0f };
constexpr Floats4 atSample4 { 0.0f, 1.0f, 0.0f, 0.0f };
constexpr Floats4 cubic3 { -0.5f, 1.5f, -1.5f, 0.5f };
constexpr Floats4 cubic2 { 1.0f, -2.5f, 2.0f, -0.5f };
constexpr Floats4 cubic1 { -0.5f, 0.0f, 0.5f, 0.0f };
constexpr Floats4 cubic0 { 0.0f, 1.0f, 0.0f, 0.0f };

// Everything one sample's plain reads share, in locals.
struct Plain
{
    Shared shared;
    float toLinear, keepCubic, toDrop, keepShaped;
};

// One copy read at table index i and fraction t (in every lane): its
// weights, then its read.
template <bool blendFrames, bool blendLevels, Weights kind>
[[gnu::always_inline]] inline Floats4 readAt (const Plain& plain, int i, Floats4 t) noexcept
{
    constexpr bool sameWeights = kind != Weights::cubicThenLinear;

    Floats4 cubic {}, linear {};
    if constexpr (kind != Weights::cubic)
        linear = linearSlope4 * t + atSample4;
    if constexpr (kind != Weights::linear)
        cubic = ((cubic3 * t + cubic2) * t + cubic1) * t + cubic0;
    if constexpr (kind == Weights::shaped)
    {
        // The era slides the cubic toward the linear read and that toward
        // the sample at i (drop-sample); both mixes are exact at their ends.
        cubic = splat (plain.keepShaped) * (splat (plain.keepCubic) * cubic + splat (plain.toLinear) * linear)
                + splat (plain.toDrop) * atSample4;
    }

    const Floats4 atLevel = kind == Weights::linear ? linear : cubic;
    const Floats4 atNextLevel = kind == Weights::linear || kind == Weights::cubicThenLinear ? linear : cubic;
    return readOne<blendFrames, blendLevels, sameWeights> (plain.shared, i, atLevel, atNextLevel);
}

// The copy at lane `lane` of a group of four.
template <bool blendFrames, bool blendLevels, Weights kind, int lane>
[[gnu::always_inline]] inline Floats4 readLane (const Plain& plain, const Positions& at) noexcept
{
    return readAt<blendFrames, blendLevels, kind> (plain, at.index[lane], splatLane<lane> (at.fraction));
}

// One copy alone, for the copies left over after the groups of four: where
// it reads, in scalars, by the same operations as positionsOf.
template <bool blendFrames, bool blendLevels, Weights kind>
[[gnu::always_inline]] inline Floats4 readSingle (const Plain& plain, double phase, double offset, bool stepped, double step) noexcept
{
    double y = phase + offset;
    y -= static_cast<double> (y >= 1.0);
    double r = y * static_cast<double> (TableReader::cycleLength);
    if (stepped)
        r = step * static_cast<double> (static_cast<int> (r / step));

    const int i = static_cast<int> (r);
    return readAt<blendFrames, blendLevels, kind> (plain, i, splat (static_cast<float> (r - static_cast<double> (i))));
}

inline float across (Floats4 v) noexcept
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// Reads every copy; with summed, values[0] receives the sum of the copies
// (their tap products added copy by copy, then one horizontal add),
// otherwise values[i] copy i. The copies' read positions are worked out four
// at a time (the rest one by one); each copy's taps are then one vector.
template <bool blendFrames, bool blendLevels, Weights kind, bool summed>
void readAll (const TableReader::Rows& rows, const double* phases, double offset, int count,
              float* values) noexcept
{
    const float toLinear = rows.cubicToLinear;
    const float toDrop = rows.dropSample;
    const Plain plain { { { rows.lowerFrame, rows.upperFrame, rows.lowerFrameNext, rows.upperFrameNext },
                          { rows.rowMix[0], rows.rowMix[1], rows.rowMix[2], rows.rowMix[3], rows.rowMix[4] } },
                        toLinear, 1.0f - toLinear, toDrop, 1.0f - toDrop };
    const bool stepped = rows.phaseStep > 1.0;
    const double step = rows.phaseStep;

    Floats4 total {};
    auto take = [&] (int copy, Floats4 sum)
    {
        if constexpr (summed)
            total += sum;
        else
            values[copy] = across (sum);
    };

    int first = 0;
    for (; first + 4 <= count; first += 4)
    {
        const Positions at = positionsOf (phases + first, offset, stepped, step);
        take (first, readLane<blendFrames, blendLevels, kind, 0> (plain, at));
        take (first + 1, readLane<blendFrames, blendLevels, kind, 1> (plain, at));
        take (first + 2, readLane<blendFrames, blendLevels, kind, 2> (plain, at));
        take (first + 3, readLane<blendFrames, blendLevels, kind, 3> (plain, at));
    }

    for (; first < count; ++first)
        take (first, readSingle<blendFrames, blendLevels, kind> (plain, phases[first], offset, stepped, step));

    if constexpr (summed)
        values[0] = across (total);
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
