#pragma once

#include "brim/matrix/Layout.h"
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
struct ModulationDisplay
{
    struct Slot
    {
        float value = 0.0f;     // the destination's output at the end of the latest block
        float min = 0.0f;       // the range since the editor's last reset request
        float max = 0.0f;
        bool active = false;    // some route reaches it with a depth other than 0
        bool fresh = false;     // written in the latest block
        bool routed = false;    // working flag of the refresh (becomes active)
    };

    // Every vector sized to the layout's destinations, slots and ranges zero,
    // and globalOnly worked out from the layout's blank cells. The layout
    // must outlive the display.
    explicit ModulationDisplay (const Layout& layout);

    ModulationDisplay (const ModulationDisplay&) = delete;
    ModulationDisplay& operator= (const ModulationDisplay&) = delete;

    const Layout* const layout;
    std::vector<Slot> slots;
    std::atomic<std::int32_t> version { 0 };        // moves when the set of active destinations was recomputed
    std::atomic<std::int32_t> resetRequests { 0 };  // the editor counts it up after each look
    const Router* voiceRouter = nullptr;            // the router of the voice being shown
    const Router* globalRouter = nullptr;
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
};
}
