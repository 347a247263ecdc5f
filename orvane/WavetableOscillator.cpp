#include "orvane/WavetableOscillator.h"

#include <algorithm>
#include <cmath>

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
}

//==============================================================================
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
    spread.detuneCents = detuneCents;
    if (! (detuneCents == detuneCents))
        detuneCents = 0.0f;
    detuneCents = std::clamp (detuneCents, -detuneLimit, detuneLimit);

    spread.known = true;
    spread.pitchOffset = pitchOffset;
    spread.unison = unison;
    spread.pitchRatio = std::exp2 (static_cast<double> (pitchOffset) / 12.0);

    const int n = copiesFor (unison);
    spread.copies = n;
    spread.divisor = std::sqrt (static_cast<float> (n));

    const double cents = static_cast<double> (detuneCents);
    for (int i = 0; i < maxUnison; ++i)
        spread.ratios[i] = 1.0;

    if (unison >= 2)
    {
        // Copies spread evenly between -detune and +detune cents.
        for (int i = 0; i < n; ++i)
            spread.ratios[i] = std::exp2 ((2.0 * i / (n - 1) - 1.0) * cents / 1200.0);
        spread.topRatio = std::exp2 (cents / 1200.0);
    }
    else
    {
        spread.topRatio = 1.0;
    }

    spread.widest = 1.0;
    for (int i = 0; i < n; ++i)
        spread.widest = std::max (spread.widest, spread.ratios[i]);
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
    if (! (levelKey == levelFrequency && era.mipBias == levelBias && rate == levelRate))
    {
        level = reader.levelFor (levelKey, era.mipBias);
        levelFrequency = levelKey;
        levelBias = era.mipBias;
        levelRate = rate;
    }

    // Sync, Bend and Mirror read the plain phase here; their phase bends and
    // the correction of the jumps they make are not part of this core yet.
    double offset = 0.0;
    if (fmOffset != 0.0)
    {
        offset = fmOffset - std::floor (fmOffset);
        offset = offset >= 0.0 && offset < 1.0 ? offset : 0.0;
    }

    if (table != nullptr)
    {
        const RowsKey key { table->data.data(), table->data.size(), table->frames, level.level, level.blend,
                            settings.position, eraValue };
        if (! (key == rowsKey))
        {
            rows = TableReader::rowsFor (*table, level, settings.position, era);
            rowsKey = key;
        }
    }
    else
    {
        rows = TableReader::silentRows (era);
        rowsKey = {};
    }

    // The reads are linear in the samples, so the copies are summed inside
    // the reader. Per-copy wrap handling goes between the reads and the phase
    // advance: a copy about to wrap adds its correction to the sum and leaves
    // the rest in carry[i] for its next sample.
    float sum = TableReader::sumCopies (rows, phase, offset, copies);
    for (int i = 0; i < copies; ++i)
    {
        sum += carry[i];
        carry[i] = 0.0f;
    }

    // Advance the playing copies; the others stay where they are.
    const double base = f0 / rate;
    if (std::abs (base) * spread.widest < 1.0)
    {
        for (int i = 0; i < copies; ++i)
        {
            double y = phase[i] + base * spread.ratios[i];
            if (y >= 1.0)
                y -= 1.0;
            else if (y < 0.0)
                y += 1.0;
            phase[i] = y;
        }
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

//==============================================================================
void WavetableOscillator::prepare (double sampleRate) noexcept
{
    reader.prepare (sampleRate);
}

void WavetableOscillator::reset() noexcept
{
    core.start();
    output = 0.0f;
    ready = false;
}

float WavetableOscillator::nextSample (const OscillatorSettings& settings) noexcept
{
    // The first sample after a start would choose between the plain and the
    // oversampled core without a crossfade; only the plain core exists here.
    ready = true;
    output = core.next (settings, reader);
    return output;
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
