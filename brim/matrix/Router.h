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

    // The route list as one evaluation walks it, worked out again only when
    // the list or the effective morph changes (a held morph keeps it for
    // good): each route's source, destination and depth blended from A to B.
    // Additive destinations start from their base and each of their routes
    // adds into the output; multiplicative ones run route by route in
    // registers. The depths and the order of the additions are those of the
    // direct evaluation, so the outputs do not change by a bit.
    struct Step
    {
        std::int32_t source = 0;
        std::int32_t destination = 0;
        float depth = 0.0f;
    };

    struct Plan
    {
        const RouteList* list = nullptr;
        const Route* routes = nullptr;
        std::int32_t version = 0;
        std::int32_t count = -1;        // -1: nothing worked out yet
        float morph = 0.0f;
        std::int32_t addCount = 0, mulCount = 0, additiveCount = 0, destinationCount = 0;
        std::vector<Step> add;          // additive routes (room for every cell)
        std::vector<Step> mul;          // multiplicative routes, a destination's adjacent
        std::vector<std::int32_t> destinations;     // every routed destination, additive ones first
    };

    Plan plan;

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

private:
    // Works the plan out for list at effective morph m; false when
    // the list holds more routes than the router was prepared for.
    bool planFor (const RouteList& list, float m) noexcept;
};
}
