#include "orvane/WavetableOscillator.h"


#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvane
{
namespace
{
using brim::wavetable::Wavetable;

constexpr double goldenFraction = 0.61803398875;

// Detune beyond this many cents would overflow the copies' ratios; no setting
// comes near it.
constexpr float detuneLimit = 24000.0f;

// Frequencies beyond this are taken as garbage (and read as 0 Hz).
constexpr double frequencyLimit = 1.0e9;

float clampAmount (float amount) noexcept
{
    return amount > -1.0f ? (amount < 1.0f ? amount : 1.0f) : (amount == amount ? -1.0f : 0.0f);
}

int clampWarp (int warp) noexcept
{
    return std::clamp (warp, static_cast<int> (OscillatorSettings::off), static_cast<int> (OscillatorSettings::fm));
}

int copiesFor (int unison) noexcept
{
    return std::clamp (unison, 1, WavetableOscillator::maxUnison);
}

// Where copy i of n unison copies sits between the lowest (-1) and the
// highest (+1): 2 i / (n - 1) - 1, worked out once for every count.
constexpr auto unisonPlaces = []
{
    std::array<std::array<double, WavetableOscillator::maxUnison>, WavetableOscillator::maxUnison + 1> places {};
    for (int n = 2; n <= WavetableOscillator::maxUnison; ++n)
        for (int i = 0; i < n; ++i)
            places[static_cast<std::size_t> (n)][static_cast<std::size_t> (i)] = 2.0 * i / (n - 1) - 1.0;
    return places;
}();

// The correction measures slopes over this much of a cycle.
constexpr double slopeSpan = 0.0001;

// Reads one copy through a warp: the bent phase and the level chosen for the
// bent phase's own speed. One sample's reads share it; the wrap correction
// and the display read through the same code as playback.
struct WarpReader
{
    const Wavetable* table;
    const TableReader& reader;
    const EraShape& era;
    float position;
    int warp;
    float amount;                   // clamped to -1..1
    TableReader::Level mainLevel;
    TableReader::Level mirrorLevel;

    float at (double x, TableReader::Level level) const noexcept
    {
        return table != nullptr ? reader.read (*table, x, level, position, era) : 0.0f;
    }

    // Sync and Bend bend the copy's phase x (copy frequency fc); Mirror folds
    // it when mirrored; the others read it as it is.
    float read (double x, bool mirrored, double fc) const noexcept
    {
        switch (warp)
        {
            case OscillatorSettings::sync:
            {
                // The table runs up to 16 times a cycle, restarting with it.
                const double k = 1.0 + 15.0 * static_cast<double> (std::abs (amount));
                const double y = k * x;
                return at (y - std::floor (y), reader.levelFor (k * fc, era.mipBias));
            }

            case OscillatorSettings::bend:
            {
                if (! (std::abs (amount) > FLT_MIN))
                    return at (x, reader.levelFor (fc, era.mipBias));

                // Positive amounts bend toward the cycle's end, negative toward
                // its start; the level follows the bent phase's local speed.
                const double p = std::exp2 (3.0 * static_cast<double> (std::abs (amount)));
                const double b = amount > 0.0f ? x : 1.0 - x;
                const double e = std::pow (b, p);
                const double bent = amount > 0.0f ? e : 1.0 - e;
                return at (bent, reader.levelFor (p * (b > 0.0 ? e / b : 0.0) * fc, era.mipBias));
            }

            case OscillatorSettings::mirror:
                if (mirrored)
                    return at (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x, mirrorLevel);
                return at (x, mainLevel);

            default:
                return at (x, mainLevel);
        }
    }

    // What a copy at phase x, about to move by dt, owes its jump: added to
    // the copy's value now, and left for its next sample in carry. A
    // two-sample polynomial band-limited step (the jump J) and ramp (the slope
    // change S), placed tau samples ahead. Returns false when the copy makes
    // no jump before its next sample.
    bool correction (double x, double dt, double fc, float& now, float& carry) const noexcept
    {
        const double keep = 1.0 - static_cast<double> (era.mipBias);
        double jump = 0.0, slopes = 0.0, tau = 0.0;

        if (warp == OscillatorSettings::sync || warp == OscillatorSettings::bend)
        {
            if (! (x + dt >= 1.0))
                return false;

            const double at[4] = { read (0.0, false, fc), read (slopeSpan, false, fc),
                                   read (1.0 - slopeSpan, false, fc), read (1.0 - 2.0 * slopeSpan, false, fc) };
            jumpFrom (at, false, keep, dt, jump, slopes);
            tau = (1.0 - x) / dt;
        }
        else if (warp == OscillatorSettings::mirror)
        {
            // The fold turns back at the half cycle.
            if (! (x < 0.5 && x + dt >= 0.5))
                return false;

            const double share = keep * static_cast<double> (std::abs (amount));
            const double at[4] = { read (0.5, true, fc), read (0.5 - slopeSpan, true, fc),
                                   read (0.5 + slopeSpan, true, fc), read (0.5 - 2.0 * slopeSpan, true, fc) };
            jumpFrom (at, true, share, dt, jump, slopes);
            tau = (0.5 - x) / dt;
        }
        else
        {
            return false;
        }

        spreadJump (jump, slopes, tau, now, carry);
        return true;
    }

    // The step and ramp of a jump placed tau samples ahead: what the copy
    // adds now and what it leaves for its next sample.
    static void spreadJump (double jump, double slopes, double tau, float& now, float& carry) noexcept
    {
        const double rest = 1.0 - tau;
        now = static_cast<float> (jump * rest * rest / 2.0 + slopes * rest * rest * rest / 6.0);
        carry = static_cast<float> (-jump * tau * tau / 2.0 + slopes * tau * tau * tau / 6.0);
    }

    // The jump and slope change from the four reads around it: for Sync and
    // Bend the cycle's start, just after it, its end and just before that;
    // for Mirror the half cycle, just before it, just after it and before
    // that. share is what the jump counts for (the mip bias's keep, and
    // Mirror's amount).
    static void jumpFrom (const double (&at)[4], bool mirror, double share, double dt, double& jump,
                          double& slopes) noexcept
    {
        if (mirror)
        {
            jump = share * (at[0] - at[1]);
            slopes = dt * share * ((at[2] - at[0]) / slopeSpan - (at[1] - at[3]) / slopeSpan);
        }
        else
        {
            jump = share * (at[0] - at[2]);
            slopes = dt * share * ((at[1] - at[0]) / slopeSpan - (at[2] - at[3]) / slopeSpan);
        }
    }
};

// The phases the jump reads are measured at: Sync and Bend around the
// cycle's end, Mirror around its half.
constexpr double wrapPoints[4] = { 0.0, slopeSpan, 1.0 - slopeSpan, 1.0 - 2.0 * slopeSpan };
constexpr double foldPoints[4] = { 0.5, 0.5 - slopeSpan, 0.5 + slopeSpan, 0.5 - 2.0 * slopeSpan };

// The level for a frequency given in octaves (log2 of Hz), as
// TableReader::levelFor chooses it; rateOctaves = log2 (1024 / (rate / 2)).
inline TableReader::Level levelAt (double octaves, double keep, double rateOctaves) noexcept
{
    constexpr double lowest = -9.965784284662087;      // log2 (0.001)
    if (! (octaves > lowest))
        octaves = lowest;

    double g = keep * (octaves + rateOctaves - 0.3);
    if (! (g < 11.0))
        g = 11.0;

    const double j = std::ceil (g);
    if (j < 0.0)
        return {};

    const float blend = static_cast<float> (std::clamp (2.0 * (g - j + 0.5), 0.0, 1.0));
    return { std::min (static_cast<int> (j), TableReader::topLevel), blend };
}

// The sum of every copy's Sync or Bend read: each copy at its bent phase and
// at the level of its bent phase's speed. The bends and levels are worked out
// for all copies first, then the copies are read in one pass from the rows of
// level 0.
float sumBent (const WarpReader& warped, const TableReader::Rows& levelZero, double base, double rateOctaves,
               const double* copyOctaves, const double* phase, int copies,
               WavetableOscillator::Core::SyncLevels& syncLevels) noexcept
{
    constexpr int maxCopies = WavetableOscillator::maxUnison;
    if (levelZero.silent)
        return 0.0f;

    double bent[maxCopies] {};
    double octaves[maxCopies] {};
    const float share = std::abs (warped.amount);

    const double keep = 1.0 - static_cast<double> (std::clamp (warped.era.mipBias, 0.0f, 1.0f));

    if (warped.warp == OscillatorSettings::sync)
    {
        const double k = 1.0 + 15.0 * static_cast<double> (share);
        const double speed = base + std::log2 (k);
        for (int i = 0; i < copies; ++i)
        {
            const double y = k * phase[i];
            bent[i] = y - std::floor (y);
        }

        auto& held = syncLevels;
        if (! (held.known && held.speed == speed && held.keep == keep && held.rateOctaves == rateOctaves
               && held.copies == copies))
        {
            for (int i = 0; i < copies; ++i)
                held.levels[i] = levelAt (speed + copyOctaves[i], keep, rateOctaves);
            held.known = true;
            held.speed = speed;
            held.keep = keep;
            held.rateOctaves = rateOctaves;
            held.copies = copies;
        }
        return TableReader::sumCopiesAtLevels (levelZero, held.levels, bent, copies);
    }
    else if (share > FLT_MIN)
    {
        // b^p as 2^(p log2 b); the bent phase's speed is p b^(p - 1) times
        // the copy's.
        const double bend = 3.0 * static_cast<double> (share);
        const double p = std::exp2 (bend);
        const bool towardEnd = warped.amount > 0.0f;
        // The library calls apart from the arithmetic, which then runs on
        // whole arrays. A copy at b = 0 has log2 b = -inf: its bent phase is
        // 0 and its speed 0 (read as the lowest frequency).
        double lb[maxCopies];
        for (int i = 0; i < maxCopies; ++i)
            lb[i] = towardEnd ? phase[i] : 1.0 - phase[i];
        for (int i = 0; i < copies; ++i)
            lb[i] = lb[i] > 0.0 ? std::log2 (lb[i]) : -HUGE_VAL;
        double e[maxCopies] {};
        for (int i = 0; i < copies; ++i)
            e[i] = std::exp2 (p * lb[i]);
        for (int i = 0; i < maxCopies; ++i)
        {
            octaves[i] = base + copyOctaves[i] + bend + (p - 1.0) * lb[i];
            bent[i] = towardEnd ? e[i] : 1.0 - e[i];
        }
    }
    else
    {
        for (int i = 0; i < copies; ++i)
        {
            bent[i] = phase[i];
            octaves[i] = base + copyOctaves[i];
        }
    }

    TableReader::Level levels[maxCopies];
    for (int i = 0; i < copies; ++i)
        levels[i] = levelAt (octaves[i], keep, rateOctaves);

    return TableReader::sumCopiesAtLevels (levelZero, levels, bent, copies);
}

// Two doubles, or two 64-bit masks: one register on SSE2 and on NEON.
typedef double Doubles2 __attribute__ ((vector_size (16)));
typedef std::int64_t Longs2 __attribute__ ((vector_size (16)));

// Each playing copy moves by base x its step ratio and wraps once into 0..1,
// two copies to a register: y - 1 from 1 up, y + 1 below 0, y itself
// otherwise. A copy that is not playing has a step ratio of 0, so it moves by
// +-0 and stays where it is (no phase is ever -0: every one is made by a
// subtraction or an addition that rounds to nearest, or is +0 at the start).
void advancePhases (double (&phase)[WavetableOscillator::maxUnison], const double (&steps)[WavetableOscillator::maxUnison],
                    double base, int copies) noexcept
{
    const Doubles2 ones { 1.0, 1.0 };
    const Doubles2 zeros { 0.0, 0.0 };
    for (int i = 0; i < copies; i += 2)
    {
        Doubles2 p, r;
        std::memcpy (&p, phase + i, sizeof (p));
        std::memcpy (&r, steps + i, sizeof (r));
        Doubles2 y = p + base * r;
        const Doubles2 over = std::bit_cast<Doubles2> (static_cast<Longs2> (y >= ones) & std::bit_cast<Longs2> (ones));
        const Doubles2 under = std::bit_cast<Doubles2> (static_cast<Longs2> (y < zeros) & std::bit_cast<Longs2> (ones));
        y = (y - over) + under;
        std::memcpy (phase + i, &y, sizeof (y));
    }
}

// Whether every carry is +0 (all bits clear), the playing copies' and the
// others' alike.
bool owesNothing (const float (&carry)[WavetableOscillator::maxUnison]) noexcept
{
    std::uint32_t bits = 0;
    for (float c : carry)
        bits |= std::bit_cast<std::uint32_t> (c);
    return bits == 0;
}

bool usesCorrection (int warp) noexcept
{
    return warp == OscillatorSettings::sync || warp == OscillatorSettings::bend || warp == OscillatorSettings::mirror;
}

// One all-pass section of a half-band path: input u, coefficient c, state z.
inline float allPass (float u, float c, float& z) noexcept
{
    const float w = z + c * u;
    z = u - c * w;
    return w;
}
}

//==============================================================================
double WavetableOscillator::Core::Octaves::of (double frequency) noexcept
{
    // ln (f / a) = 2 atanh ((f - a) / (f + a)); within a sixteenth of the
    // anchor |u| < 0.031, and the first term left out (u^11 / 11) is below
    // the double's rounding.
    const double difference = frequency - anchor;
    if (anchor > 0.0 && std::abs (difference) <= 0.0625 * anchor)
    {
        constexpr double twoOverLn2 = 2.8853900817779268;
        const double u = difference / (frequency + anchor);
        const double s = u * u;
        const double series = 1.0 + s * (1.0 / 3.0 + s * (1.0 / 5.0 + s * (1.0 / 7.0 + s * (1.0 / 9.0))));
        return anchorOctaves + twoOverLn2 * u * series;
    }

    anchor = frequency;
    anchorOctaves = std::log2 (frequency);
    return anchorOctaves;
}

TableReader::Level WavetableOscillator::Core::LevelChoice::choose (double f, float mipBias, double r) noexcept
{
    if (f == frequency && mipBias == bias && r == rate)
        return level;

    if (! (r == rate))
    {
        rateOctaves = std::log2 (1024.0 / (r * 0.5));
        rate = r;
    }
    if (! (mipBias == bias))
    {
        keep = 1.0 - static_cast<double> (mipBias > 0.0f ? std::min (mipBias, 1.0f) : 0.0f);
        bias = mipBias;
    }
    frequency = f;

    // Below 0.001 Hz (and NaN) the level is that of 0.001 Hz, as levelAt
    // reads it; an infinite frequency reads the top level.
    const double magnitude = std::abs (f);
    const double o = magnitude > 0.001 ? (magnitude < HUGE_VAL ? octaves.of (magnitude) : HUGE_VAL) : -HUGE_VAL;
    level = levelAt (o, keep, rateOctaves);
    return level;
}

const WavetableOscillator::Core::WrapReads& WavetableOscillator::Core::wrapReads (int warp, float amount) noexcept
{
    if (wrap.warp == warp && wrap.amount == amount)
        return wrap;

    wrap.warp = warp;
    wrap.amount = amount;
    const float share = std::abs (amount);

    for (int j = 0; j < 4; ++j)
    {
        const double x = wrapPoints[j];
        if (warp == OscillatorSettings::sync)
        {
            const double k = 1.0 + 15.0 * static_cast<double> (share);
            const double y = k * x;
            wrap.bent[j] = y - std::floor (y);
            wrap.speedOctaves[j] = std::log2 (k);
        }
        else if (share > FLT_MIN)
        {
            // As the bend reads one copy: b^p, at p b^(p - 1) times its speed.
            const double p = std::exp2 (3.0 * static_cast<double> (share));
            const double b = amount > 0.0f ? x : 1.0 - x;
            const double e = std::pow (b, p);
            wrap.bent[j] = amount > 0.0f ? e : 1.0 - e;
            const double speed = p * (b > 0.0 ? e / b : 0.0);
            wrap.speedOctaves[j] = speed > 0.0 ? std::log2 (speed) : -HUGE_VAL;
        }
        else
        {
            wrap.bent[j] = x;
            wrap.speedOctaves[j] = 0.0;
        }
    }
    return wrap;
}

void WavetableOscillator::Core::start() noexcept
{
    for (int i = 0; i < maxUnison; ++i)
    {
        const double x = goldenFraction * static_cast<double> (i);
        phase[i] = x - std::floor (x);
        carry[i] = 0.0f;
    }

    lastFmOffset = 0.0;
    last = 0.0f;
    beforeLast = 0.0f;
}

void WavetableOscillator::Core::updateSpread (int pitchOffset, int unison, float detuneCents) noexcept
{
    syncLevels.known = false;

    spread.detuneCents = detuneCents;
    if (! (detuneCents == detuneCents))
        detuneCents = 0.0f;
    detuneCents = std::clamp (detuneCents, -detuneLimit, detuneLimit);

    // A detune under modulation changes every sample; the table's offset
    // seldom does.
    if (! (spread.known && spread.pitchOffset == pitchOffset))
        spread.pitchRatio = std::exp2 (static_cast<double> (pitchOffset) / 12.0);
    spread.known = true;
    spread.pitchOffset = pitchOffset;
    spread.unison = unison;

    const int n = copiesFor (unison);
    spread.copies = n;
    spread.divisor = std::sqrt (static_cast<float> (n));

    const double cents = static_cast<double> (detuneCents);
    for (int i = 0; i < maxUnison; ++i)
    {
        spread.ratios[i] = 1.0;
        spread.octaves[i] = 0.0;
    }

    if (unison >= 2)
    {
        // Copies spread evenly between -detune and +detune cents; the
        // highest sits at exactly cents / 1200.
        const auto& places = unisonPlaces[static_cast<std::size_t> (n)];
        for (int i = 0; i < n; ++i)
            spread.octaves[i] = places[static_cast<std::size_t> (i)] * cents / 1200.0;
        for (int i = 0; i < n; ++i)
            spread.ratios[i] = std::exp2 (spread.octaves[i]);
        spread.topRatio = spread.ratios[n - 1];
    }
    else
    {
        spread.topRatio = 1.0;
    }

    spread.widest = 1.0;
    for (int i = 0; i < n; ++i)
        spread.widest = std::max (spread.widest, spread.ratios[i]);

    std::copy (std::begin (spread.ratios), std::end (spread.ratios), std::begin (spread.steps));
    for (int i = n; i < maxUnison; ++i)
        spread.steps[i] = 0.0;
}

float WavetableOscillator::Core::next (const OscillatorSettings& settings, const TableReader& reader) noexcept
{
    const double rate = reader.rate;
    const int warp = clampWarp (settings.warp);
    const float amount = clampAmount (settings.warpAmount);

    if (! eraKnown || ! (settings.era == eraValue))
    {
        era = EraShape::fromEra (settings.era);
        eraValue = settings.era;
        eraKnown = true;
    }

    const Wavetable* table = settings.table;
    const int pitchOffset = table != nullptr ? table->pitchOffset : 0;
    if (! (spread.known && spread.pitchOffset == pitchOffset && spread.unison == settings.unison
           && spread.detuneCents == settings.detuneCents))
        updateSpread (pitchOffset, settings.unison, settings.detuneCents);
    const int copies = spread.copies;

    // Phase-modulation FM: the offset is in cycles; its change over the
    // sample, in Hz, widens the band the level must keep.
    double fmOffset = 0.0;
    if (warp == OscillatorSettings::fm)
    {
        double modulator = settings.fmSelf ? 0.5 * (static_cast<double> (last) + static_cast<double> (beforeLast))
                                           : static_cast<double> (settings.fmInput);
        if (! (std::abs (modulator) < frequencyLimit))
            modulator = 0.0;
        fmOffset = static_cast<double> (amount) * modulator;
    }
    const double deviation = rate * (fmOffset - lastFmOffset);
    lastFmOffset = fmOffset;

    double frequency = settings.frequency;
    if (! (std::abs (frequency) < frequencyLimit))
        frequency = 0.0;
    const double f0 = frequency * spread.pitchRatio;
    const double top = f0 * spread.topRatio;

    const double levelKey = (warp == OscillatorSettings::fm ? std::abs (deviation) : 0.0) + top;
    const TableReader::Level mainLevel = level.choose (levelKey, era.mipBias, rate);

    const bool mirror = warp == OscillatorSettings::mirror;
    const TableReader::Level foldLevel = mirror ? mirrorLevel.choose (2.0 * top, era.mipBias, rate) : TableReader::Level {};

    double offset = 0.0;
    if (fmOffset != 0.0)
    {
        offset = fmOffset - std::floor (fmOffset);
        offset = offset >= 0.0 && offset < 1.0 ? offset : 0.0;
    }

    auto rowsAt = [&] (TableReader::Level choice, RowsKey& cachedKey, TableReader::Rows& cached)
    {
        if (table != nullptr)
        {
            const RowsKey key { table->data.data(), table->data.size(), table->frames, choice.level, choice.blend,
                                settings.position, eraValue };
            if (! (key == cachedKey))
            {
                TableReader::fillRows (cached, *table, choice, settings.position, era);
                cachedKey = key;
            }
        }
        else
        {
            cached = TableReader::silentRows (era);
            cachedKey = {};
        }
    };

    const double base = f0 / rate;
    const float share = std::abs (amount);

    // Made only where a warp reads through it, so that the plain read keeps
    // its values in registers.
    auto warpedReader = [&]
    {
        return WarpReader { table, reader, era, settings.position, warp, amount, mainLevel, foldLevel };
    };

    // The plain reads are linear in the samples, so the copies are summed
    // inside the reader; Mirror sums the plain and the folded reads apart and
    // mixes the sums. Sync and Bend read each copy at its own bent phase and
    // level, except a single copy at no bend, which is the plain read.
    const bool bends = (warp == OscillatorSettings::sync || warp == OscillatorSettings::bend)
                       && (copies > 1 || share > FLT_MIN);

    float sum = 0.0f;
    double centre = 0.0;
    if (bends)
    {
        // The copies find their rows from the frames' level-0 rows.
        rowsAt ({}, rowsKey, rows);
        // log2 of 0 Hz is -inf, which every level choice reads as its
        // lowest frequency.
        const double f = std::abs (f0);
        centre = f > 0.0 ? centreOctaves.of (f) : -HUGE_VAL;
        sum = sumBent (warpedReader(), rows, centre, level.rateOctaves, spread.octaves, phase, copies, syncLevels);
    }
    else
    {
        rowsAt (mainLevel, rowsKey, rows);
        sum = TableReader::sumCopies (rows, phase, offset, copies);

        if (mirror && share > 0.0f)
        {
            rowsAt (foldLevel, mirrorRowsKey, mirrorRows);
            double folded[maxUnison];
            for (int i = 0; i < maxUnison; ++i)
                folded[i] = phase[i] < 0.5 ? 2.0 * phase[i] : 2.0 - 2.0 * phase[i];

            // A fold of exactly 1 reads the cycle's start.
            for (int i = 0; i < maxUnison; ++i)
                folded[i] = folded[i] < 1.0 ? folded[i] : 0.0;

            const float foldedSum = TableReader::sumCopies (mirrorRows, folded, 0.0, copies);
            sum = sum + share * (foldedSum - sum);
        }
    }

    // Most samples owe nothing: every carry is +0, and adding a few of them
    // is adding one.
    if (owesNothing (carry))
    {
        sum += 0.0f;
    }
    else
    {
        for (int i = 0; i < copies; ++i)
        {
            sum += carry[i];
            carry[i] = 0.0f;
        }
    }

    // A copy about to wrap (Sync, Bend) or to turn at its half cycle
    // (Mirror) spreads the jump over this sample and its next. A copy that
    // moves a whole cycle or more per sample makes no single jump to spread:
    // the correction would only add its slopes, scaled by the step, to noise.
    const bool noCorrection = ! (era.mipBias < 1.0f) || amount == 0.0f;
    if (usesCorrection (warp) && ! noCorrection)
    {
        // The reads around a jump come from the rows this sample already
        // has: Mirror's folded reads are the same for every copy, and Sync
        // and Bend read each copy's at the levels of its own speed.
        const double keep = 1.0 - static_cast<double> (era.mipBias);
        const double levelKeep = 1.0 - static_cast<double> (std::clamp (era.mipBias, 0.0f, 1.0f));
        double folded[4] {};
        bool foldedRead = false;

        for (int i = 0; i < copies; ++i)
        {
            const double dt = base * spread.ratios[i];
            if (! (dt > 0.0 && dt < 1.0))
                continue;

            const double x = phase[i];
            double at[4];
            double jump = 0.0, slopes = 0.0, tau = 0.0;
            if (mirror)
            {
                if (! (x < 0.5 && x + dt >= 0.5))
                    continue;

                if (! foldedRead)
                {
                    double points[4];
                    for (int j = 0; j < 4; ++j)
                    {
                        const double y = foldPoints[j];
                        points[j] = y < 0.5 ? 2.0 * y : 2.0 - 2.0 * y;
                    }
                    float values[4];
                    TableReader::readCopies (mirrorRows, points, 0.0, 4, values);
                    for (int j = 0; j < 4; ++j)
                        folded[j] = values[j];
                    foldedRead = true;
                }

                std::copy (std::begin (folded), std::end (folded), std::begin (at));
                WarpReader::jumpFrom (at, true, keep * static_cast<double> (share), dt, jump, slopes);
                tau = (0.5 - x) / dt;
            }
            else if (bends)
            {
                if (! (x + dt >= 1.0))
                    continue;

                // Sync reads the jump at the copy's own level, which its
                // sum has just chosen.
                const auto& points = wrapReads (warp, amount);
                TableReader::Level levels[4];
                for (int j = 0; j < 4; ++j)
                    levels[j] = warp == OscillatorSettings::sync
                                    ? syncLevels.levels[i]
                                    : levelAt (centre + spread.octaves[i] + points.speedOctaves[j], levelKeep,
                                               level.rateOctaves);
                float values[4];
                TableReader::readCopiesAtLevels (rows, levels, points.bent, 4, values);
                for (int j = 0; j < 4; ++j)
                    at[j] = values[j];
                WarpReader::jumpFrom (at, false, keep, dt, jump, slopes);
                tau = (1.0 - x) / dt;
            }
            else
            {
                float now = 0.0f, owed = 0.0f;
                if (warpedReader().correction (x, dt, f0 * spread.ratios[i], now, owed))
                {
                    sum += now;
                    carry[i] = owed;
                }
                continue;
            }

            float now = 0.0f, owed = 0.0f;
            WarpReader::spreadJump (jump, slopes, tau, now, owed);
            sum += now;
            carry[i] = owed;
        }
    }

    // Advance the playing copies; the others stay where they are.
    if (std::abs (base) * spread.widest < 1.0)
    {
        advancePhases (phase, spread.steps, base, copies);
    }
    else
    {
        for (int i = 0; i < copies; ++i)
        {
            const double y = phase[i] + base * spread.ratios[i];
            const double x = y - std::floor (y);
            phase[i] = x >= 0.0 && x < 1.0 ? x : 0.0;
        }
    }

    beforeLast = last;
    if (settings.unison > 1)
        sum = sum / spread.divisor;
    sum = era.quantise (sum);
    last = sum;
    return sum;
}

void WavetableOscillator::Core::takeOver (const Core& other) noexcept
{
    std::copy (std::begin (other.phase), std::end (other.phase), std::begin (phase));
    std::copy (std::begin (other.carry), std::end (other.carry), std::begin (carry));
    lastFmOffset = other.lastFmOffset;
    last = other.last;
    beforeLast = other.beforeLast;
}

//==============================================================================
const brim::filters::HalfBand::List& WavetableOscillator::decimatorDesign()
{
    return brim::filters::HalfBand::designs().stages[0].down;
}

void WavetableOscillator::prepare (double sampleRate) noexcept
{
    reader.prepare (sampleRate);
    reader2x.prepare (2.0 * reader.rate);
    step = static_cast<float> (1.0 / (0.005 * reader.rate));
    decimatorDesign();
}

void WavetableOscillator::reset() noexcept
{
    core.start();
    core2x.start();
    std::fill (std::begin (decimatorState), std::end (decimatorState), 0.0f);
    delayedBranch = 0.0f;
    output = 0.0f;
    ready = false;
}

float WavetableOscillator::decimate (float earlier, float later) noexcept
{
    const auto& design = decimatorDesign();

    float direct = earlier;
    const int directCount = design.directCount();
    for (int i = 0; i < directCount; ++i)
        direct = allPass (direct, design.coefficients[i], decimatorState[i]);

    float delayed = later;
    for (int i = directCount; i < design.count; ++i)
        delayed = allPass (delayed, design.coefficients[i], decimatorState[i]);

    const float y = 0.5f * (direct + delayedBranch);
    delayedBranch = delayed;
    return y;
}

float WavetableOscillator::nextSample (const OscillatorSettings& settings) noexcept
{
    // Twice the rate while a warp bends the phase and the era lets no
    // aliasing through on purpose (its mip bias is still 0). A NaN era reads
    // as 0.
    const bool use2x = clampWarp (settings.warp) != OscillatorSettings::off && ! (settings.era > 0.3f);

    // Settled on the plain core: no fade, no decimator; (1 - 0) x is x.
    if (ready && ! use2x && mix == 0.0f && target == 0.0f)
    {
        output = core.next (settings, reader);
        return output;
    }

    if (ready)
    {
        // The core taking over continues from the other's phases.
        if (use2x != (target > 0.5f))
        {
            if (use2x)
            {
                core2x.takeOver (core);

                // A decimator still sounding (a fade toward the plain core
                // turned back) keeps its state: clearing it would drop the
                // 2x core's output for a sample, a click.
                if (! (mix > 0.0f))
                {
                    std::fill (std::begin (decimatorState), std::end (decimatorState), 0.0f);
                    delayedBranch = 0.0f;
                }
            }
            else
            {
                core.takeOver (core2x);
            }
        }
    }
    else
    {
        // The first sample after a start picks its core without a crossfade.
        mix = use2x ? 1.0f : 0.0f;
        ready = true;
    }

    // A remainder below a hundredth of a step is the rounding of the steps
    // added so far: the fade ends there rather than one sample later.
    target = use2x ? 1.0f : 0.0f;
    mix = mix < target ? std::min (mix + step, target) : std::max (mix - step, target);
    if (std::abs (target - mix) < 0.01f * step)
        mix = target;

    float out = 0.0f;
    if (mix < 1.0f)
        out = (1.0f - mix) * core.next (settings, reader);

    if (mix > 0.0f)
    {
        const float earlier = core2x.next (settings, reader2x);
        const float later = core2x.next (settings, reader2x);
        out += mix * decimate (earlier, later);
    }

    output = out;
    return out;
}

void WavetableOscillator::drawCycle (const OscillatorSettings& settings, double frequency, float* points,
                                     int count) const noexcept
{
    if (points == nullptr)
        return;

    // Never more than one cycle, whatever the caller's count says.
    const int n = std::clamp (count, 0, cyclePoints);

    const auto shape = EraShape::fromEra (settings.era);
    const auto choice = reader.levelFor (frequency, shape.mipBias);
    const int warp = clampWarp (settings.warp);

    if (warp == OscillatorSettings::sync || warp == OscillatorSettings::bend || warp == OscillatorSettings::mirror)
    {
        const float amount = clampAmount (settings.warpAmount);
        const float share = std::abs (amount);
        const WarpReader warped { settings.table, reader, shape, settings.position, warp, amount, choice,
                                  reader.levelFor (2.0 * frequency, shape.mipBias) };
        for (int i = 0; i < n; ++i)
        {
            const double x = static_cast<double> (i) / cyclePoints;
            float value = warped.read (x, false, frequency);
            if (warp == OscillatorSettings::mirror)
                value = value + share * (warped.read (x, true, frequency) - value);
            points[i] = shape.quantise (value);
        }
        return;
    }

    const auto rows = settings.table != nullptr ? TableReader::rowsFor (*settings.table, choice, settings.position, shape)
                                                : TableReader::silentRows (shape);

    constexpr int group = 4;
    for (int first = 0; first < n; first += group)
    {
        const int here = std::min (group, n - first);
        double phases[group];
        float values[group];
        for (int lane = 0; lane < group; ++lane)
            phases[lane] = static_cast<double> (first + lane) / cyclePoints;

        TableReader::readCopies (rows, phases, 0.0, here, values);
        for (int lane = 0; lane < here; ++lane)
            points[first + lane] = shape.quantise (values[lane]);
    }
}
}
