#pragma once

#include "brim/matrix/Vocabulary.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace brim::matrix
{
// One concrete matrix: its rows and columns in order, the instrument's own
// entries first, how the columns spread over four pages, and the callbacks
// through which the instrument says which cells exist, which are greyed and
// what each holds after a reset. Built once, read-only afterwards; every index
// below is a combined index (source s, destination d) in this layout's order.
struct Layout
{
    static constexpr int pageCount = 4;

    // Non-empty text: the cell is blank (no pin, depth always 0), and why.
    std::function<juce::String (int source, int destination)> blankReason;
    // True greys the cell: the destination does nothing in the current settings.
    std::function<bool (int source, int destination)> dimmed;
    // Moves whenever dimmed may have changed.
    std::function<std::int64_t()> dimmingVersion;
    // The depth a cell holds after a reset.
    std::function<float (int source, int destination)> defaultValue;

    std::vector<Source> sources;
    std::vector<Destination> destinations;
    std::int32_t productSources = 0;        // how many sources are the instrument's own
    std::int32_t productDestinations = 0;   // how many destinations are the instrument's own
    juce::StringArray pageNames;
    std::array<std::vector<std::int32_t>, pageCount> pageColumns;   // ascending destination indices

    // The callbacks as every user reads them: an empty callback means no cell
    // is blank, nothing is dimmed, version 0 and defaults of 0.
    juce::String blankReasonOf (int source, int destination) const;
    bool isBlank (int source, int destination) const;
    bool isDimmed (int source, int destination) const;
    std::int64_t currentDimmingVersion() const;
    float defaultOf (int source, int destination) const;

    int sourceCount() const noexcept        { return static_cast<int> (sources.size()); }
    int destinationCount() const noexcept   { return static_cast<int> (destinations.size()); }

    // The first entry with exactly this identifier (case-sensitive), or -1.
    int findSource (const juce::String& id) const;
    int findDestination (const juce::String& id) const;
};

namespace family
{
// The texts of the blank cells: a per-voice source cannot reach what all notes share.
const juce::String& effectsBlankText();
const juce::String& followerBlankText();

// A layout of the instrument's own sources and destinations followed by the
// family's, with the instrument's page first and the family's three after it.
// Columns go to the page of their destination's group. blankReason and
// defaultValue are the family rules, found by offset from the instrument's
// counts; dimmed and dimmingVersion are left empty. The callbacks hold copies
// of the counts, so the layout may be moved or copied.
Layout makeLayout (std::vector<Source> productSources, std::vector<Destination> productDestinations,
                   const juce::String& productPageName);
}
}
