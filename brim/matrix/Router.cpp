/*
 * Computes one router's destination outputs from source values, each sample. The effective morph
 * is the Matrix Morph value plus the routes into the morph destination, clamped to 0..1. From it,
 * additive destinations sum depth × source onto a base of 0, and multiplicative ones multiply
 * factors onto a base of 1. The blended depths are cached in a plan, which is reused while the
 * list, its version, its count and the morph stay the same. When the list holds more routes than
 * the router was prepared for, the routes are walked directly. With tracking on, each routed
 * destination's minimum and maximum output are kept until resetTracking.
 */
#include "brim/matrix/Router.h"

#include <algorithm>

namespace brim::matrix
{
namespace
{
constexpr auto multiplicative = static_cast<std::uint32_t> (DestinationKind::Multiplicative);

// One route's depth at the effective morph m: A blended toward B.
inline float depthAt (const Route& r, float m) noexcept
{
    // With A 0.2, B 0.8 and m 0.5 the depth is 0.2 + 0.6 × 0.5 = 0.5.
    return r.amountA + (r.amountB - r.amountA) * m;
}

// How a route of depth `depth` and source value v scales a multiplicative
// destination.
inline float factorOf (float depth, float v) noexcept
{
    // A positive depth pulls the factor down as the source falls: depth 0.5 gives 0.5 at v 0 and 1
    // at v 1. A negative depth pulls it down as the source rises: depth -0.5 gives 1 at v 0 and
    // 0.5 at v 1.
    return depth < 0.0f ? 1.0f + depth * v : 1.0f - depth * (1.0f - v);
}
}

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
        // A base of 1 leaves an unrouted multiplicative destination unchanged, just as 0 does for
        // an additive one.
        base[d] = kind == kindOf (DestinationKind::Multiplicative) ? 1.0f : 0.0f;
    }

    outputs = base;
    trackMin.assign (count, trackMinReset);
    trackMax.assign (count, trackMaxReset);
    tracking = false;
    seenVersion = 0;
    morphIndex = l.productDestinations + family::morphDestination;
    effectiveMorph = 0.0f;

    // Room for a route on every cell; a second preparation of the same size
    // keeps the storage.
    const auto cells = static_cast<std::size_t> (l.sourceCount()) * count;
    plan.list = nullptr;
    plan.routes = nullptr;
    // A count of -1 together with a null list matches no route list, so the first evaluate always
    // builds a plan.
    plan.count = -1;
    plan.addCount = plan.mulCount = plan.additiveCount = plan.destinationCount = 0;
    plan.add.assign (cells, Step {});
    plan.mul.assign (cells, Step {});
    plan.destinations.assign (cells, 0);
}

void Router::resetTracking() noexcept
{
    std::fill (trackMin.begin(), trackMin.end(), trackMinReset);
    std::fill (trackMax.begin(), trackMax.end(), trackMaxReset);
}

bool Router::planFor (const RouteList& list, float m) noexcept
{
    const int count = list.count;
    const auto room = plan.add.size();
    // A plan needs room for every route, and a count beyond the route storage would read past it,
    // so either case drops the plan.
    if (static_cast<std::size_t> (count) > room || static_cast<std::size_t> (count) > list.routes.size())
    {
        plan.count = -1;
        return false;
    }

    const auto* routes = list.routes.data();
    int adds = 0, muls = 0, additive = 0, multiplied = 0;
    std::int32_t* const destinations = plan.destinations.data();

    // Additive destinations fill the list from the front, multiplicative
    // ones from the back, then move up behind them.
    for (int i = 0; i < count;)
    {
        const int d = routes[i].dst;
        const bool product = kinds[static_cast<std::size_t> (d)] == multiplicative;
        if (product)
            destinations[room - 1 - static_cast<std::size_t> (multiplied++)] = d;
        else
            destinations[additive++] = d;

        for (; i < count && routes[i].dst == d; ++i)
        {
            const Step step { routes[i].src, d, depthAt (routes[i], m) };
            if (product)
                plan.mul[static_cast<std::size_t> (muls++)] = step;
            else
                plan.add[static_cast<std::size_t> (adds++)] = step;
        }
    }
    for (int j = 0; j < multiplied; ++j)
        destinations[additive + j] = destinations[room - 1 - static_cast<std::size_t> (j)];

    plan.list = &list;
    plan.routes = routes;
    plan.version = list.version;
    plan.count = count;
    plan.morph = m;
    plan.addCount = adds;
    plan.mulCount = muls;
    plan.additiveCount = additive;
    plan.destinationCount = additive + multiplied;
    return true;
}

void Router::evaluate (const RouteList& list, const float* sources, float x) noexcept
{
    jassert (layout != nullptr);

    if (list.version != seenVersion)
    {
        // The plan writes only routed destinations, so when the list changes the outputs return to
        // base; a destination that lost its last route does not keep a stale value.
        std::copy (base.begin(), base.end(), outputs.begin());
        seenVersion = list.version;
    }

    const auto* routes = list.routes.data();

    float offset = 0.0f;
    // The morph routes are weighted at the knob value x, since the effective morph is what is
    // being worked out here.
    for (int i = list.morphBegin; i < list.morphEnd; ++i)
    {
        const auto& r = routes[i];
        offset += sources[r.src] * depthAt (r, x);
    }

    // Written so that a morph that is not a number becomes 0.
    const float unclamped = x + offset;
    // With x 0.8 and an offset of 0.5, 1.3 clamps to 1. A NaN fails the comparison and gives 0.
    const float m = unclamped > 0.0f ? std::min (unclamped, 1.0f) : 0.0f;
    effectiveMorph = m;

    const int count = list.count;
    // With no routes, the outputs stay as they are, which is base after any version change.
    if (count < 1)
        return;

    const auto* kind = kinds.data();
    const auto* start = base.data();
    auto* out = outputs.data();
    auto* lo = trackMin.data();
    auto* hi = trackMax.data();
    const bool track = tracking;

    // The morph is part of the key, so a morph that moves each sample rebuilds the plan each
    // sample.
    const bool planned = plan.list == &list && plan.routes == routes && plan.version == list.version
                         && plan.count == count && plan.morph == m;
    if (planned || planFor (list, m))
    {
        // Sums build up in the outputs, from their bases.
        const auto* destinations = plan.destinations.data();
        // Additive outputs restart from their base because the steps below add onto them.
        for (int j = 0; j < plan.additiveCount; ++j)
            out[destinations[j]] = start[destinations[j]];

        const auto* add = plan.add.data();
        for (int i = 0; i < plan.addCount; ++i)
        {
            const Step step = add[i];
            out[step.destination] += step.depth * sources[step.source];
        }

        // Products in a register, each destination's routes in a row.
        const auto* mul = plan.mul.data();
        // The multiplicative steps are grouped by destination because planFor walks the
        // destination-sorted routes, so each product is built in one pass.
        for (int i = 0; i < plan.mulCount;)
        {
            const int d = mul[i].destination;
            float value = start[d];
            for (; i < plan.mulCount && mul[i].destination == d; ++i)
                value *= factorOf (mul[i].depth, sources[mul[i].source]);
            out[d] = value;
        }

        if (track)
        {
            // Only destinations in the plan are tracked; unrouted ones keep their reset range.
            for (int j = 0; j < plan.destinationCount; ++j)
            {
                const int d = destinations[j];
                lo[d] = std::min (lo[d], out[d]);
                hi[d] = std::max (hi[d], out[d]);
            }
        }
        return;
    }

    // A list larger than the router was prepared for: the routes as they are.
    for (int i = 0; i < count;)
    {
        const int d = routes[i].dst;
        float value = start[d];

        if (kind[d] == multiplicative)
        {
            for (; i < count && routes[i].dst == d; ++i)
                value *= factorOf (depthAt (routes[i], m), sources[routes[i].src]);
        }
        else
        {
            for (; i < count && routes[i].dst == d; ++i)
                value += depthAt (routes[i], m) * sources[routes[i].src];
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
