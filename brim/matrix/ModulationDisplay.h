#pragma once

#include "brim/matrix/Layout.h"
#include "brim/matrix/RouteList.h"
#include "brim/matrix/Router.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace brim::matrix
{
// The hand-over of modulation to the panel's knob rings: once per block the
// audio thread writes one slot per destination with its current output and
// the range it swept; the editor reads the slots and asks for fresh ranges
// after each look. The processor owns one for its lifetime.
//
// Values come from one router per destination: the shown voice's (the newest
// sounding note) where a voice computes the destination, else the global
// router. Everything here belongs to the audio thread except the slots,
// version and resetRequests, which the editor reads (and counts up).
struct ModulationDisplay
{
    // The slots are read by the editor while the audio thread writes them:
    // every shared field is an atomic of its own, written and read relaxed,
    // so a reader sees each field whole and the writer never waits. A slot
    // read during a write may mix two blocks, which only affects one frame.
    struct Slot
    {
        std::atomic<float> value { 0.0f };    // the destination's output at the end of the latest block
        std::atomic<float> min { 0.0f };      // the range since the editor's last reset request
        std::atomic<float> max { 0.0f };
        std::atomic<bool> active { false };   // some route reaches it with a depth other than 0
        std::atomic<bool> fresh { false };    // written in the latest block
        bool routed = false;                  // working flag of the refresh (becomes active); audio thread only
    };

    // Every vector sized to the layout's destinations, slots and ranges zero,
    // and globalOnly worked out from the layout's blank cells. The layout
    // must outlive the display.
    explicit ModulationDisplay (const Layout& layout);

    ModulationDisplay (const ModulationDisplay&) = delete;
    ModulationDisplay& operator= (const ModulationDisplay&) = delete;

    // Start of a block, right after the route list was brought up to date and
    // before anything renders: notes whether global routes exist (and so
    // whether the global router must run per sample, into globalRoutesActive)
    // and switches tracking on for the global router and the shown voice's
    // router (null: no voice sounds), off for routers no longer shown.
    void prepareBlock (const RouteList& list, Router& global, Router* shownVoice, bool& globalRoutesActive) noexcept;

    // End of a block, after every voice and effect rendered: refreshes the
    // active set when the list or the Matrix Morph knob moved, then writes the
    // slot of every routed destination from its router, merging ranges until
    // the editor asks for a reset. Does nothing while disabled.
    void publishBlock (const RouteList& list, float morph, Router* shownVoice) noexcept;

    const Layout* const layout;
    std::vector<Slot> slots;
    std::atomic<std::int32_t> version { 0 };        // moves when the set of active destinations was recomputed
    std::atomic<std::int32_t> resetRequests { 0 };  // the editor counts it up after each look
    bool enabled = true;                            // the read-out is wanted: routers track, slots are written
    Router* voiceRouter = nullptr;                  // the router of the voice being shown
    Router* globalRouter = nullptr;
    std::vector<float> heldMin, heldMax;
    std::vector<bool> hasHistory;
    std::vector<bool> globalOnly;                   // no per-voice source can reach the destination
    std::vector<bool> globalSource;
    std::vector<const Router*> lastRouter;
    std::int32_t globalCheckVersion = -1;
    bool hasGlobalRoutes = false;
    std::int32_t shownPinVersion = 0;
    std::int32_t resetSeen = 0;
    float shownMorph = -1.0f;                       // the first block always refreshes

private:
    bool isGlobal (int source) const noexcept;
    static void startTracking (Router& router) noexcept;
};
}
