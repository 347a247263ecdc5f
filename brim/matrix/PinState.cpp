/*
 * Holds the two pin sets as flat arrays of atomic floats, one per cell, at index source ×
 * destinations + destination. The layout's blank cells and defaults are copied into plain vectors
 * once at construction. Every writer stores sanitised depths and then bumps version, which the
 * audio thread polls. Saving writes only the cells that differ from their default. Loading starts
 * from the defaults, so a cell absent from the tree gets its default back.
 */
#include "brim/matrix/PinState.h"
#include "brim/files/Report.h"
#include "brim/presets/Numbers.h"

#include <cmath>

namespace brim::matrix
{
// The audio thread reads cells: they must never hide a lock.
static_assert (std::atomic<float>::is_always_lock_free);

namespace
{
const juce::Identifier pinSetA { "A" };
const juce::Identifier pinSetB { "B" };
const juce::Identifier pinType { "PIN" };
const juce::Identifier srcKey { "src" };
const juce::Identifier dstKey { "dst" };
const juce::Identifier valueKey { "value" };

// The array size is the cell count, sources × destinations, the same product indexOf assumes.
std::unique_ptr<std::atomic<float>[]> zeroCells (const Layout& layout)
{
    // Value-initialised: every cell starts at 0.
    return std::make_unique<std::atomic<float>[]> (static_cast<std::size_t> (layout.sourceCount())
                                                   * static_cast<std::size_t> (layout.destinationCount()));
}
}

PinState::PinState (const Layout& l)
    : layout (&l),
      setA (zeroCells (l)),
      setB (zeroCells (l)),
      sources (l.sourceCount()),
      destinations (l.destinationCount())
{
    // The layout never changes after construction, so its answers are asked
    // once here: the audio thread then tests blank cells without calling into
    // the layout's callbacks (which build strings).
    const auto cellCount = static_cast<std::size_t> (sources) * static_cast<std::size_t> (destinations);
    blank.resize (cellCount);
    defaults.resize (cellCount);

    for (int s = 0; s < sources; ++s)
        for (int d = 0; d < destinations; ++d)
        {
            // blank[i] is filled before defaults[i] because the default of a blank cell is forced
            // to 0 from it.
            const auto i = static_cast<std::size_t> (indexOf (s, d));
            blank[i] = l.isBlank (s, d) ? 1 : 0;
            defaults[i] = blank[i] != 0 ? 0.0f : sanitise (l.defaultOf (s, d));
        }

    resetToDefaults();
}

PinState::~PinState() = default;

// With 3 destinations, source 2 and destination 1 give index 2 × 3 + 1 = 7. Any index out of range
// gives -1, which every caller turns into 0, false or no change.
int PinState::indexOf (int source, int destination) const noexcept
{
    if (source < 0 || source >= sources || destination < 0 || destination >= destinations)
        return -1;
    return source * destinations + destination;
}

// NaN is tested first because jlimit passes NaN through: it compares below neither bound. A value
// of 1e300 clamps to 1.0 before it is narrowed to float.
float PinState::sanitise (double depth) noexcept
{
    // Clamped while still a double: a finite double beyond the float range
    // has no float to become.
    if (std::isnan (depth))
        return 0.0f;
    return static_cast<float> (juce::jlimit (-1.0, 1.0, depth));
}

float PinState::cell (Set set, int source, int destination) const noexcept
{
    const auto i = indexOf (source, destination);
    return i < 0 ? 0.0f : cells (set)[i].load (std::memory_order_relaxed);
}

bool PinState::isBlank (int source, int destination) const noexcept
{
    const auto i = indexOf (source, destination);
    return i >= 0 && blank[static_cast<std::size_t> (i)] != 0;
}

float PinState::defaultOf (int source, int destination) const noexcept
{
    const auto i = indexOf (source, destination);
    return i < 0 ? 0.0f : defaults[static_cast<std::size_t> (i)];
}

void PinState::bumpVersion() noexcept
{
    // The increment is sequentially consistent, which includes release. It pairs with the acquire
    // load in updateRouteList, so a reader that sees the new version also sees the relaxed cell
    // stores made before it.
    version.fetch_add (1, std::memory_order_seq_cst);
}

void PinState::setCell (Set set, int source, int destination, float depth)
{
    const auto i = indexOf (source, destination);
    jassert (i >= 0);
    if (i < 0)
        return;

    // A blank cell is written as 0 whatever depth is passed, which keeps the rule that blank cells
    // hold 0.
    const float value = blank[static_cast<std::size_t> (i)] != 0 ? 0.0f : sanitise (depth);
    cells (set)[i].store (value, std::memory_order_relaxed);
    bumpVersion();
}

void PinState::copySet (Set from, Set to)
{
    const auto* source = cells (from);
    auto* target = cells (to);
    const int count = sources * destinations;
    for (int i = 0; i < count; ++i)
        target[i].store (source[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
    // One bump covers the whole copy; a reader that overlapped it sees the version move and reads
    // again.
    bumpVersion();
}

void PinState::resetToDefaults()
{
    const int count = sources * destinations;
    for (int i = 0; i < count; ++i)
    {
        const float value = defaults[static_cast<std::size_t> (i)];
        setA[static_cast<std::size_t> (i)].store (value, std::memory_order_relaxed);
        setB[static_cast<std::size_t> (i)].store (value, std::memory_order_relaxed);
    }
    // The whole reset is one version step, which the constructor counts on to leave version at 2.
    bumpVersion();
}

juce::ValueTree PinState::toValueTree() const
{
    juce::ValueTree root (treeType);

    for (const auto set : { Set::A, Set::B })
    {
        juce::ValueTree pins (set == Set::A ? pinSetA : pinSetB);
        const auto* values = cells (set);

        for (int s = 0; s < sources; ++s)
            for (int d = 0; d < destinations; ++d)
            {
                const auto i = static_cast<std::size_t> (indexOf (s, d));
                const float value = values[i].load (std::memory_order_relaxed);
                // Both the cells and defaults hold sanitised floats, so an exact comparison finds
                // the untouched cells. A depth that equals its default is left out and comes back
                // through the reset on load.
                if (value == defaults[i])
                    continue;

                juce::ValueTree pin (pinType);
                pin.setProperty (srcKey, layout->sources[static_cast<std::size_t> (s)].id, nullptr);
                pin.setProperty (dstKey, layout->destinations[static_cast<std::size_t> (d)].id, nullptr);
                pin.setProperty (valueKey, static_cast<double> (value), nullptr);
                pins.appendChild (pin, nullptr);
            }

        root.appendChild (pins, nullptr);
    }

    return root;
}

void PinState::fromValueTree (const juce::ValueTree& tree)
{
    // Resetting first means cells absent from the tree, and a set with no child at all, end at
    // their defaults.
    resetToDefaults();

    for (const auto set : { Set::A, Set::B })
    {
        const auto pins = tree.getChildWithName (set == Set::A ? pinSetA : pinSetB);
        auto* values = cells (set);

        // Any child type is read: what counts is that it names a cell.
        int leftOut = 0;
        for (const auto& pin : pins)
        {
            const int s = layout->findSource (pin.getProperty (srcKey).toString());
            const int d = layout->findDestination (pin.getProperty (dstKey).toString());
            if (s < 0 || d < 0)
            {
                ++leftOut;
                continue;
            }

            const auto i = static_cast<std::size_t> (indexOf (s, d));
            // A value that readNumber cannot read becomes 0, not the cell's default.
            const auto stored = presets::readNumber (pin.getProperty (valueKey)).value_or (0.0);
            values[i].store (blank[i] != 0 ? 0.0f : sanitise (stored), std::memory_order_relaxed);
            // Each accepted pin bumps version, so the audio thread may rebuild during a load, and
            // rebuilds once more after the last pin.
            bumpVersion();
        }

        // The count of skipped pins is reported against all children of the set, for example "2 of
        // the 40 pins".
        if (leftOut > 0)
        {
            files::reportLine ("Brimworth: " + juce::String (leftOut) + " of the " + juce::String (pins.getNumChildren())
                               + " pins of pin set " + (set == Set::A ? "A" : "B")
                               + " name no cell of the matrix and were left out");
        }
    }
}
}
