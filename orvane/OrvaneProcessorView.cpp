// What the editor's wavetable display shows: the viewed oscillator's table as
// a stack of frames, and the cycle it plays now. Message thread.
#include "orvane/OrvaneProcessor.h"

#include "brim/wavetable/BuiltinTables.h"
#include "orvane/WavetableOscillator.h"
#include "orvane/WavetableViewRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using brim::wavetable::Wavetable;

float valueOf (const std::atomic<float>* value, float fallback = 0.0f) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// A value clamped to 0..1, NaN as 0.
float unit (float value) noexcept
{
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

// A finite value as a whole number inside int range; NaN as 0.
int wholeNumber (double value, bool truncate) noexcept
{
    if (! (value == value))
        return 0;
    const double limit = static_cast<double> (std::numeric_limits<int>::max());
    const double whole = truncate ? std::trunc (value) : std::nearbyint (value);
    return static_cast<int> (std::clamp (whole, -limit, limit));
}

const Wavetable& tableOf (const brim::wavetable::LoadedTables& tables, int slot, int index) noexcept
{
    const int k = std::clamp (index, 0, brim::wavetable::builtinTableCount - 1);
    if (k == brim::wavetable::userTableIndex)
        return *tables.publishedTable (slot);
    return brim::wavetable::getWavetables()[static_cast<std::size_t> (k)];
}

// Rows spread evenly over the table, each read at one level for the whole
// display and blended toward the next level as the oscillator would.
void fillRows (orvane::WavetableSnapshot& snapshot, const Wavetable& table)
{
    namespace rows = orvane::viewrows;

    const int F = table.frames;
    const int count = rows::rowCount (F);
    snapshot.frameCount = count;
    snapshot.pointCount = rows::pointsPerRow;
    snapshot.frames.resize (static_cast<std::size_t> (count) * rows::pointsPerRow);

    const auto level = rows::levelFor (table.pitchOffset).forReader();
    const orvane::EraShape clean;

    double phases[rows::pointsPerRow];
    for (int j = 0; j < rows::pointsPerRow; ++j)
        phases[j] = static_cast<double> (j) / rows::pointsPerRow;

    for (int r = 0; r < count; ++r)
    {
        const int v = rows::frameOfRow (F, count, r);
        const float position = F < 2 ? 0.0f : unit (static_cast<float> (static_cast<double> (v) / (F - 1)));
        const auto reading = orvane::TableReader::rowsFor (table, level, position, clean);
        orvane::TableReader::readCopies (reading, phases, 0.0, rows::pointsPerRow,
                                         snapshot.frames.data() + static_cast<std::size_t> (r) * rows::pointsPerRow);
    }
}
}

void OrvaneProcessor::fillWavetableView (orvane::WavetableSnapshot& snapshot, bool full) const
{
    const int o = std::clamp (viewedOscillator.load (std::memory_order_relaxed), 0, 2);
    const auto& osc = params.oscillators[o];

    const float tableValue = valueOf (osc.table);
    const int t = wholeNumber (tableValue, false);
    const auto& table = tableOf (loadedTables, o, t);

    // Another table's title brings that table's frames with it, as the
    // view asks of its source.
    const auto title = "OSC " + juce::String (o + 1) + "  " + table.name.toUpperCase();
    full = full || title != snapshot.title;
    snapshot.title = title;

    if (full)
    {
        const auto generation = static_cast<std::int64_t> (loadedTables.generation.load (std::memory_order_acquire));
        snapshot.key = (static_cast<std::int64_t> (t) << 24) | (static_cast<std::int64_t> (o) << 40) | generation;
        fillRows (snapshot, table);
    }

    // The cycle playing now, else one drawn at the knobs.
    snapshot.cycle.resize (cyclePoints);
    const int n = publishedCycle.read (snapshot.cycle.data());
    if (n < 1)
    {
        orvane::OscillatorSettings settings;
        settings.table = &tableOf (loadedTables, o, wholeNumber (tableValue, true));
        settings.frequency = 440.0;
        settings.position = unit (valueOf (osc.position));
        settings.warp = std::clamp (wholeNumber (valueOf (osc.warp), true), 0, 4);
        settings.warpAmount = valueOf (osc.warpAmt);
        settings.unison = 1;
        settings.era = unit (valueOf (osc.era) + valueOf (params.eraOffset));

        orvane::WavetableOscillator drawer;
        drawer.prepare (48000.0);
        drawer.drawCycle (settings, orvane::viewrows::pitchFor (settings.table->pitchOffset), snapshot.cycle.data(),
                          cyclePoints);
    }
    else
    {
        snapshot.cycle.resize (static_cast<std::size_t> (n));
    }

    snapshot.position = publishedCycle.count.load (std::memory_order_acquire) >= 1
                            ? unit (publishedCycle.position.load (std::memory_order_acquire))
                            : unit (valueOf (osc.position));
}
