#pragma once

#include "brim/matrix/Layout.h"

#include <cstdint>
#include <vector>

namespace brim::matrix
{
class PinState;

// One cell of the pin state that can do something: a depth other than zero
// in set A or set B on a cell that is not blank.
struct Route
{
    std::uint16_t src = 0;   // source index in layout order
    std::uint16_t dst = 0;   // destination index in layout order
    float amountA = 0.0f;    // depth in pin set A
    float amountB = 0.0f;    // depth in pin set B

    bool operator== (const Route&) const = default;
};

static_assert (sizeof (Route) == 12);

// The compact copy of the pin state the audio thread works from: only the
// routes, sorted by destination and within a destination by source, so every
// destination's routes are adjacent. One list drives every router. It lives
// on the audio thread; updateRouteList rebuilds it there at the start of a
// block when the pin state's version moved.
struct RouteList
{
    std::vector<Route> routes;          // room for every cell; the first count are meaningful
    std::int32_t count = 0;
    std::int32_t morphBegin = 0;        // [morphBegin, morphEnd): the routes into "morph"
    std::int32_t morphEnd = 0;
    std::int32_t version = 0;           // pin-state version the routes were built from; 0: never built
    std::int32_t flagsVersion = 0;      // pin-state version the two masks were computed for
    std::uint32_t envToLevel = 0;       // bit n - 1: envelope n reaches "level" with a positive depth in A or B
    std::uint32_t oscSources = 0;       // bit i: oscillator source i (0 to 2) feeds some route

    // Sizes the storage for every cell of the layout, so rebuilds never
    // allocate, and forgets the routes: the next update rebuilds.
    void prepare (const Layout& layout);
};

// Once per block, on the audio thread: rebuilds the list when the pin state's
// version differs from the list's, then the masks when they are stale. Reads
// the cells without a lock; a rebuild that overlapped an edit is repeated at
// the next block because the editor increases the version after writing.
// Allocates nothing and calls nothing that may.
void updateRouteList (RouteList& list, const PinState& pins) noexcept;
}
