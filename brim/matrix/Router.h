#pragma once

#include "brim/matrix/RouteList.h"

#include <cstdint>
#include <vector>

namespace brim::matrix
{
// Turns the route list and one set of source values into one value per
// destination, once per sample. The processor owns a global router and every
// voice its own; all of them read the same route list. Audio thread only,
// except prepare.
struct Router
{
    static constexpr float trackMinReset = 1.0e30f;
    static constexpr float trackMaxReset = -1.0e30f;

    const Layout* layout = nullptr;
    std::vector<std::uint32_t> kinds;   // each destination's DestinationKind
    std::vector<float> outputs;         // each destination's current value
    std::vector<float> base;            // the value with no route: 1 for Multiplicative, else 0
    std::vector<float> trackMin;        // per routed destination, the smallest output since the last reset
    std::vector<float> trackMax;        // ... and the largest
    bool tracking = false;              // evaluate widens trackMin and trackMax
    std::int32_t seenVersion = 0;       // the route-list version outputs were last reset for
    std::int32_t morphIndex = 0;        // the "morph" destination
    float effectiveMorph = 0.0f;        // the A/B morph of the last evaluation

    // Binds the router to the layout and sizes everything; outputs start at
    // their base, tracking off. Before the first evaluate and at every
    // preparation.
    void prepare (const Layout& layout);

    // One sample. sources holds one value per source in layout order; x is the
    // Matrix Morph knob (0 to 1). Routes into "morph" first move the morph
    // (with x itself); then every routed destination starts from its base and
    // each of its routes adds depth * source, or multiplies by its factor for
    // a Multiplicative destination, the depth blended from A to B by the
    // effective morph. Destinations without routes keep their value; all of
    // them return to their base when the list was rebuilt since the last call.
    // Allocates nothing.
    void evaluate (const RouteList& list, const float* sources, float x) noexcept;

    // Empties the tracked ranges.
    void resetTracking() noexcept;
};
}
