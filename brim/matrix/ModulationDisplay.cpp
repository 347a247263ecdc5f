/*
 * Hands each block's modulation to the knob rings in two steps around rendering. prepareBlock
 * switches range tracking on for the router of the shown voice and for the global router, and off
 * for routers no longer shown. publishBlock then copies each routed destination's output and swept
 * range from its router into that destination's slot. Ranges keep widening across blocks through
 * heldMin and heldMax until the editor counts resetRequests up. Every router's tracked range is
 * cleared at the end of each publish, so the next block tracks only its own samples.
 */
#include "brim/matrix/ModulationDisplay.h"

#include <algorithm>

namespace brim::matrix
{
// lastRouter starts null, so the first publish of each destination clears its history instead of
// merging with the zero ranges set here.
ModulationDisplay::ModulationDisplay (const Layout& l)
    : layout (&l)
{
    const auto d = static_cast<std::size_t> (l.destinationCount());
    slots = std::vector<Slot> (d);
    heldMin.assign (d, 0.0f);
    heldMax.assign (d, 0.0f);
    hasHistory.assign (d, false);
    globalOnly.assign (d, true);
    globalSource.assign (d, false);
    lastRouter.assign (d, nullptr);

    // A destination is global-only unless a per-voice source has a cell into it.
    for (int s = 0; s < l.sourceCount(); ++s)
    {
        // Whether a source is global is decided by its offset past the instrument's own sources,
        // the same test isGlobal uses.
        if (family::isGlobalSource (s - l.productSources))
            continue;
        for (int dst = 0; dst < l.destinationCount(); ++dst)
            if (l.blankReasonOf (s, dst).isEmpty())
                globalOnly[static_cast<std::size_t> (dst)] = false;
    }
}

bool ModulationDisplay::isGlobal (int source) const noexcept
{
    return family::isGlobalSource (source - layout->productSources);
}

void ModulationDisplay::startTracking (Router& router) noexcept
{
    // Only a router that was not tracking is reset, so a range it gathered while tracking is kept,
    // while one left over from before tracking stopped is dropped.
    if (! router.tracking)
        router.resetTracking();
    router.tracking = true;
}

void ModulationDisplay::prepareBlock (const RouteList& list, Router& global, Router* shownVoice, bool& globalRoutesActive) noexcept
{
    // The route list is scanned again only when its version moves, and the scan stops at the first
    // route from a global source.
    if (list.version != globalCheckVersion)
    {
        globalCheckVersion = list.version;
        hasGlobalRoutes = false;
        for (int r = 0; r < list.count && ! hasGlobalRoutes; ++r)
            hasGlobalRoutes = isGlobal (list.routes[static_cast<std::size_t> (r)].src);
    }

    const bool followGlobal = hasGlobalRoutes && enabled;
    globalRoutesActive = followGlobal;

    // A different global router object than before stops tracking, so it is no longer updated for
    // a display that no longer reads it.
    if (globalRouter != nullptr && globalRouter != &global)
        globalRouter->tracking = false;
    globalRouter = &global;
    if (followGlobal)
        startTracking (global);
    else
        global.tracking = false;

    // Tracking is switched off on the previous shown voice, so it stops updating ranges that
    // nobody reads.
    if (shownVoice != voiceRouter)
    {
        if (voiceRouter != nullptr)
            voiceRouter->tracking = false;
        voiceRouter = shownVoice;
    }
    if (voiceRouter != nullptr)
    {
        if (enabled)
            startTracking (*voiceRouter);
        else
            voiceRouter->tracking = false;
    }
}

void ModulationDisplay::publishBlock (const RouteList& list, float morph, Router* shownVoice) noexcept
{
    if (! enabled)
        return;

    const auto* routes = list.routes.data();
    const int count = list.count;

    // The active set depends on the depth at the Matrix Morph knob. For example, with A 0.5, B
    // -0.5 and morph 0.5 the depth is 0, and the destination counts as not routed by that route.
    if (list.version != shownPinVersion || morph != shownMorph)
    {
        shownPinVersion = list.version;
        shownMorph = morph;
        for (auto& slot : slots)
            slot.routed = false;
        std::fill (globalSource.begin(), globalSource.end(), false);

        for (int r = 0; r < count; ++r)
        {
            const auto& route = routes[r];
            if (route.amountA + (route.amountB - route.amountA) * morph == 0.0f)
                continue;
            slots[route.dst].routed = true;
            if (isGlobal (route.src))
                globalSource[route.dst] = true;
        }

        for (auto& slot : slots)
            slot.active.store (slot.routed, std::memory_order_relaxed);
        // Clearing all history after the set changed makes every range restart at this block's
        // values.
        std::fill (hasHistory.begin(), hasHistory.end(), false);
        version.fetch_add (1, std::memory_order_relaxed);
    }

    const auto requests = resetRequests.load (std::memory_order_relaxed);
    const bool resetPending = requests != resetSeen;

    // Only destinations written below end the block fresh; a destination whose routes vanished
    // stays stale.
    for (auto& slot : slots)
        slot.fresh.store (false, std::memory_order_relaxed);

    for (int r = 0; r < count; ++r)
    {
        const auto d = static_cast<std::size_t> (routes[r].dst);
        // Routes are sorted by destination, so skipping a repeat of the previous destination
        // publishes each destination once.
        if (r > 0 && routes[r - 1].dst == routes[r].dst)
            continue;

        Router* router = shownVoice != nullptr && ! globalOnly[d] ? shownVoice : globalRouter;
        if (router == nullptr)
            continue;
        // The global router is skipped when it is not tracking. With no voice shown, it is also
        // skipped for destinations that no global source reaches.
        if (router == globalRouter && ((shownVoice == nullptr && ! globalSource[d]) || ! router->tracking))
            continue;

        const float value = router->outputs[d];
        float lo = value, hi = value;
        // A tracked minimum above the maximum means nothing was tracked this block, so the range
        // is just the current value.
        if (router->tracking && (router == voiceRouter || router == globalRouter) && router->trackMin[d] <= router->trackMax[d])
        {
            lo = std::min (value, router->trackMin[d]);
            hi = std::max (value, router->trackMax[d]);
        }

        // When a destination's router changes, for example to a newer voice, its history is
        // dropped, so ranges from different routers never merge.
        if (lastRouter[d] != router)
        {
            hasHistory[d] = false;
            lastRouter[d] = router;
        }
        // A pending reset skips the merge, so this block's range replaces the held one.
        if (! resetPending && hasHistory[d])
        {
            lo = std::min (lo, heldMin[d]);
            hi = std::max (hi, heldMax[d]);
        }

        auto& slot = slots[d];
        slot.value.store (value, std::memory_order_relaxed);
        slot.min.store (lo, std::memory_order_relaxed);
        slot.max.store (hi, std::memory_order_relaxed);
        slot.fresh.store (true, std::memory_order_relaxed);
        heldMin[d] = lo;
        heldMax[d] = hi;
        hasHistory[d] = true;
    }

    // resetSeen is taken only after every slot has restarted, so one request restarts all slots in
    // the same block.
    if (resetPending)
        resetSeen = requests;

    if (voiceRouter != nullptr)
        voiceRouter->resetTracking();
    if (globalRouter != nullptr)
        globalRouter->resetTracking();
}
}
