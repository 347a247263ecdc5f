/*
 * Keeps a ring buffer of per-reading lows and highs and rebuilds the ring's band on each update by
 * scanning the slots in use. next wraps at window, and count stops at window, so a full buffer
 * scans all 36 slots. Change detection compares value, min and max with their values from before
 * the update.
 */
#include "ui/ModulationTracker.h"

#include <algorithm>
#include <cmath>

namespace ui
{
namespace
{
// A move of exactly the threshold stays quiet; one that is not a number
// (a hostile reading) is a change.
bool movedMoreThanAThousandth (float now, float before)
{
    return ! (std::abs (now - before) <= 0.001f);
}
}

void ModulationTracker::update (std::optional<Reading> reading, bool reset)
{
    const auto oldValue = value, oldMin = min, oldMax = max;
    const auto hadValue = hasValue;

    // Losing the reading clears the history too, so a ring that reappears starts from its first
    // new reading alone.
    if (reset || ! reading.has_value())
        count = next = 0;

    if (! reading.has_value())
    {
        hasValue = false;
    }
    else
    {
        value = reading->value;
        hasValue = true;
        // The reading's own value is folded into its low and high, so the band always covers the
        // value even when the reported extremes do not.
        mins[static_cast<size_t> (next)] = std::min (value, reading->min);
        maxs[static_cast<size_t> (next)] = std::max (value, reading->max);
        next = (next + 1) % window;
        count = std::min (count + 1, window);

        // Scanning slots 0 to count - 1 is correct before and after wrapping: until the buffer
        // wraps these are the filled slots, and afterwards they are all slots.
        min = max = value;
        for (int i = 0; i < count; ++i)
        {
            min = std::min (min, mins[static_cast<size_t> (i)]);
            max = std::max (max, maxs[static_cast<size_t> (i)]);
        }
    }

    // After a no-reading update only the appearance flag is compared, since the stale value and
    // extremes are not drawn.
    const auto changed = hasValue != hadValue
                      || (hasValue
                          && (movedMoreThanAThousandth (value, oldValue) || movedMoreThanAThousandth (min, oldMin)
                              || movedMoreThanAThousandth (max, oldMax)));
    if (changed && onChange)
        onChange();
}
}
