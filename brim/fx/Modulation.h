#pragma once

#include <array>
#include <cstdint>

namespace brim::fx
{
// One sample of the global modulation matrix's output for the 18 effect
// destinations; 0 where nothing modulates. The field order is the order of the
// matrix's effect destinations.
struct Modulation
{
    enum Field
    {
        htDepth, htRate,
        trDepth, trRate,
        chAmount, chMix,
        flDepth, flRate, flFeedback, flMix,
        dlFeedback, dlMix, dlTransform, dlPrism,
        rvSize, rvDecay, rvMix, rvShimmer,
        fieldCount
    };

    std::array<float, fieldCount> values {};

    float operator[] (Field f) const noexcept { return values[static_cast<std::size_t> (f)]; }
    float& operator[] (Field f) noexcept { return values[static_cast<std::size_t> (f)]; }
};

static_assert (Modulation::fieldCount == 18);

// The fields an effect reads, by effect id: a piece of that effect is cut
// where one of these changes.
struct ModulationFields
{
    int first, count;
};

inline constexpr std::array<ModulationFields, 6> modulationFieldsOf { {
    { Modulation::htDepth, 2 },
    { Modulation::trDepth, 2 },
    { Modulation::chAmount, 2 },
    { Modulation::flDepth, 4 },
    { Modulation::dlFeedback, 4 },
    { Modulation::rvSize, 4 },
} };

// The chain's modulation ring as the harmonic tremolo's LFO reads it: the
// record of chain sample s is records[s & mask]; clock is the chain sample of
// the current sub-block's first sample.
struct ModulationRing
{
    const Modulation* records = nullptr;
    int mask = 0;
    std::int64_t clock = 0;

    const Modulation& at (std::int64_t s) const noexcept { return records[s & mask]; }
};
}
