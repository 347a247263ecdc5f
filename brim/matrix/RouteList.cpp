/*
 * Condenses the pin state into the route list the audio thread uses. The rebuild walks
 * destinations in order and sources within each, keeping cells that are not blank and are non-zero
 * in A or B. This destination-major walk keeps each destination's routes adjacent and lets the
 * routes into the morph destination be marked as one span. Two bitmasks are then derived from the
 * routes. updateRouteList repeats either step only when the pin state's version moved.
 */
#include "brim/matrix/RouteList.h"

#include "brim/matrix/PinState.h"

namespace brim::matrix
{
namespace
{
void rebuild (RouteList& list, const PinState& pins) noexcept
{
    const int sources = pins.sourceCount();
    const int destinations = pins.destinationCount();
    const int morph = pins.layout->productDestinations + family::morphDestination;
    const int capacity = static_cast<int> (list.routes.size());
    jassert (capacity >= sources * destinations);   // prepared for this layout

    list.count = 0;
    list.morphBegin = list.morphEnd = 0;

    for (int d = 0; d < destinations; ++d)
    {
        if (d == morph)
            list.morphBegin = list.count;

        // The capacity test stops the writes at the storage end if the list was prepared for a
        // smaller layout.
        for (int s = 0; s < sources && list.count < capacity; ++s)
        {
            const float a = pins.cell (PinState::Set::A, s, d);
            const float b = pins.cell (PinState::Set::B, s, d);
            // A cell non-zero in only one set is kept, because the morph can blend toward that
            // set.
            if (a == 0.0f && b == 0.0f)   // either zero
                continue;
            if (pins.isBlank (s, d))
                continue;

            list.routes[static_cast<std::size_t> (list.count++)]
                = { static_cast<std::uint16_t> (s), static_cast<std::uint16_t> (d), a, b };
        }

        if (d == morph)
            list.morphEnd = list.count;
    }
}

void computeMasks (RouteList& list, const Layout& layout) noexcept
{
    const int level = layout.productDestinations + family::levelDestination;
    const int firstEnvelope = layout.productSources + family::envelopeSource;

    list.envToLevel = 0;
    list.oscSources = 0;

    for (int i = 0; i < list.count; ++i)
    {
        const auto& route = list.routes[static_cast<std::size_t> (i)];
        const int envelope = route.src - firstEnvelope;
        // The envelope index counts from the first family envelope source; a route from that
        // source + 2 sets bit 2. Only depths above 0 count.
        if (route.dst == level && envelope >= 0 && envelope < 4 && (route.amountA > 0.0f || route.amountB > 0.0f))
            list.envToLevel |= 1u << envelope;
        if (route.src < 3)
            list.oscSources |= 1u << route.src;
    }
}
}

void RouteList::prepare (const Layout& layout)
{
    routes.assign (static_cast<std::size_t> (layout.sourceCount()) * static_cast<std::size_t> (layout.destinationCount()),
                   Route {});
    count = 0;
    morphBegin = morphEnd = 0;
    // Version 0 forces a rebuild, because the pin state's version is at least 2 once it is
    // constructed.
    version = 0;
    flagsVersion = 0;
    envToLevel = oscSources = 0;
}

void updateRouteList (RouteList& list, const PinState& pins) noexcept
{
    // The acquire load pairs with the version increment in PinState, so the cells read by the
    // rebuild are at least as new as v.
    const auto v = pins.version.load (std::memory_order_acquire);

    if (v != list.version)
    {
        rebuild (list, pins);
        list.version = v;
    }

    if (v != list.flagsVersion)
    {
        computeMasks (list, *pins.layout);
        list.flagsVersion = v;
    }
}
}
