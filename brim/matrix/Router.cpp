#include "brim/matrix/Router.h"

#include <algorithm>

namespace brim::matrix
{
void Router::prepare (const Layout& l)
{
    layout = &l;
    const auto count = l.destinations.size();

    kinds.resize (count);
    base.resize (count);
    for (std::size_t d = 0; d < count; ++d)
    {
        const auto kind = l.destinations[d].kind;
        kinds[d] = static_cast<std::uint32_t> (kind);
        base[d] = kind == kindOf (DestinationKind::Multiplicative) ? 1.0f : 0.0f;
    }

    outputs = base;
    trackMin.assign (count, trackMinReset);
    trackMax.assign (count, trackMaxReset);
    tracking = false;
    seenVersion = 0;
    morphIndex = l.productDestinations + family::morphDestination;
    effectiveMorph = 0.0f;
}

void Router::resetTracking() noexcept
{
    std::fill (trackMin.begin(), trackMin.end(), trackMinReset);
    std::fill (trackMax.begin(), trackMax.end(), trackMaxReset);
}

void Router::evaluate (const RouteList& list, const float* sources, float x) noexcept
{
    jassert (layout != nullptr);

    if (list.version != seenVersion)
    {
        std::copy (base.begin(), base.end(), outputs.begin());
        seenVersion = list.version;
    }

    const auto* routes = list.routes.data();

    float offset = 0.0f;
    for (int i = list.morphBegin; i < list.morphEnd; ++i)
    {
        const auto& r = routes[i];
        offset += sources[r.src] * (r.amountA + (r.amountB - r.amountA) * x);
    }

    // Written so that a morph that is not a number becomes 0.
    const float unclamped = x + offset;
    const float m = unclamped > 0.0f ? std::min (unclamped, 1.0f) : 0.0f;
    effectiveMorph = m;

    const int count = list.count;
    if (count < 1)
        return;

    const auto* kind = kinds.data();
    const auto* start = base.data();
    auto* out = outputs.data();
    auto* lo = trackMin.data();
    auto* hi = trackMax.data();
    const bool track = tracking;
    constexpr auto multiplicative = static_cast<std::uint32_t> (DestinationKind::Multiplicative);

    // The routes of one destination are adjacent: each destination is summed
    // (or multiplied) in a register from its base and stored once.
    for (int i = 0; i < count;)
    {
        const int d = routes[i].dst;
        float value = start[d];

        if (kind[d] == multiplicative)
        {
            for (; i < count && routes[i].dst == d; ++i)
            {
                const auto& r = routes[i];
                const float depth = r.amountA + (r.amountB - r.amountA) * m;
                const float v = sources[r.src];
                value *= depth < 0.0f ? 1.0f + depth * v : 1.0f - depth * (1.0f - v);
            }
        }
        else
        {
            for (; i < count && routes[i].dst == d; ++i)
            {
                const auto& r = routes[i];
                value += (r.amountA + (r.amountB - r.amountA) * m) * sources[r.src];
            }
        }

        out[d] = value;

        if (track)
        {
            lo[d] = std::min (lo[d], value);
            hi[d] = std::max (hi[d], value);
        }
    }
}
}
