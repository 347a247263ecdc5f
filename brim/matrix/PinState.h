#pragma once

#include "brim/matrix/Layout.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace brim::matrix
{
// The player's matrix: two complete sets of depths, A and B, one per source
// and destination, which the routers blend with the morph. The depth of source
// s into destination d is element s * D + d of a set. Every depth lies in
// -1..1 and a blank cell always holds 0.
//
// Threads: only the message thread writes (the editor, state restore, preset
// loading). The audio thread reads version once per block and, when it moved,
// the cells. A writer changes cells first and then increases version, so a
// reader that met a half-finished change sees a newer version on its next
// block and reads again. The cells are relaxed atomics so that this sharing is
// well defined; a relaxed float load or store is a plain move.
class PinState
{
public:
    // The stored matrix's root type, shared by every file that names it.
    static inline const juce::Identifier treeType { "MATRIX" };

    enum class Set
    {
        A,
        B
    };

    // Both sets at the layout's defaults; version 2 afterwards (1, then the
    // reset). The layout must outlive the pin state and never change.
    explicit PinState (const Layout& layout);
    ~PinState();

    PinState (const PinState&) = delete;
    PinState& operator= (const PinState&) = delete;

    const Layout* const layout;
    const std::unique_ptr<std::atomic<float>[]> setA;
    const std::unique_ptr<std::atomic<float>[]> setB;
    std::atomic<std::int32_t> version { 1 };

    int sourceCount() const noexcept        { return sources; }
    int destinationCount() const noexcept   { return destinations; }

    // Any thread. Out-of-range indices read 0.
    float cell (Set set, int source, int destination) const noexcept;

    // Whether the layout blanks the cell, and the depth a reset gives it;
    // both worked out once at construction so the audio thread can ask.
    bool isBlank (int source, int destination) const noexcept;
    float defaultOf (int source, int destination) const noexcept;

    // Message thread. Stores the depth (0 on a blank cell, else clamped to
    // -1..1, 0 when not a number) and then increases version. Out-of-range
    // indices change nothing.
    void setCell (Set set, int source, int destination, float depth);

    // Message thread. Copies every cell of one set onto the other, then
    // increases version once.
    void copySet (Set from, Set to);

    // Message thread. Both sets to the layout's defaults (0 on blank cells),
    // then version + 1.
    void resetToDefaults();

    // A "MATRIX" tree with an "A" and a "B" child, each holding one "PIN"
    // ("src", "dst", "value" as a double) per cell that differs from its
    // default, source by source in layout order.
    juce::ValueTree toValueTree() const;

    // Message thread. Resets to the defaults, then reads the first "A" and
    // the first "B" child: every child whose "src" and "dst" name a source and
    // a destination of the layout sets that cell (later ones win), whatever
    // the child's type; each accepted child increases version once. Never
    // fails: unknown identifiers are skipped, depths are clamped, depths on
    // blank cells and depths that are not numbers become 0.
    void fromValueTree (const juce::ValueTree& tree);

    // A depth as a cell may hold it: not a number gives 0, anything else is
    // clamped to -1..1 (so infinities become -1 or 1).
    static float sanitise (double depth) noexcept;

private:
    const int sources, destinations;
    std::vector<std::uint8_t> blank;   // one per cell, 1 where blank
    std::vector<float> defaults;       // one per cell

    std::atomic<float>* cells (Set set) const noexcept { return set == Set::A ? setA.get() : setB.get(); }
    int indexOf (int source, int destination) const noexcept;
    void bumpVersion() noexcept;
};
}
