#pragma once

#include "brim/fx/Effect.h"
#include "brim/fx/TempoOscillator.h"

namespace brim::fx
{
// Effect 1, "tr". For now a stand-in that leaves the sound untouched.
class Tremolo
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept {}
    void process (const Piece&) noexcept {}

    int getLookAhead() const noexcept { return 0; }

    void requestRelock() noexcept { lfo.requestRelock(); }

    TempoOscillator lfo { false };
};
}
