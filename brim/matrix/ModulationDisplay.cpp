#include "brim/matrix/ModulationDisplay.h"

namespace brim::matrix
{
ModulationDisplay::ModulationDisplay (const Layout& l)
    : layout (&l)
{
    const auto d = static_cast<std::size_t> (l.destinationCount());
    slots.assign (d, Slot {});
    heldMin.assign (d, 0.0f);
    heldMax.assign (d, 0.0f);
    hasHistory.assign (d, false);
    globalOnly.assign (d, true);
    globalSource.assign (d, false);
    lastRouter.assign (d, nullptr);

    // A destination is global-only unless a per-voice source has a cell into it.
    for (int s = 0; s < l.sourceCount(); ++s)
    {
        if (family::isGlobalSource (s - l.productSources))
            continue;
        for (int dst = 0; dst < l.destinationCount(); ++dst)
            if (l.blankReasonOf (s, dst).isEmpty())
                globalOnly[static_cast<std::size_t> (dst)] = false;
    }
}
}
