#pragma once

#include "brim/wavetable/Wavetable.h"

#include <vector>

namespace brim::wavetable
{
// The 39 built-in tables are computed from their recipes once per process, on
// first use, and never change afterwards. A table's index in the list is its
// identity in parameters, states, presets and table files.
inline constexpr int builtinTableCount = 39;

// Index 32 stands for an oscillator's own user table; it holds one sine frame.
inline constexpr int userTableIndex = 32;

// One run of consecutive built-in tables of one family, for the table menus.
struct WavetableSection
{
    juce::String name;
    int firstIndex = 0;
    int count = 0;
};

// One drawbar: its footage and its pitch as a multiple of half the frequency
// of the 8-foot fundamental (16' is 1, 8' is 2).
struct OrganFootage
{
    const char* label;
    int halfHarmonic;
};

// The shared built-in list, built on the first call of any of these functions
// (a caller that arrives during the build waits for it). Afterwards it is read
// from any thread without locks; index it with a table index clamped to 0..38.
const std::vector<Wavetable>& getWavetables();

// A new array with the 39 names in index order.
juce::StringArray getWavetableNames();

// The runs of equal families in index order, computed once.
const std::vector<WavetableSection>& getWavetableSections();

// The nine drawbars in drawbar order.
const std::vector<OrganFootage>& getOrganFootages();

namespace detail
{
// Computes the 39 tables from their recipes, in index order. Everything but
// start-up cost measurement goes through getWavetables.
std::vector<Wavetable> buildTables();

// How many times buildTables has run in this process.
int buildCount() noexcept;
}
}
