#pragma once

#include "brim/fx/Effect.h"
#include "brim/fx/TempoOscillator.h"

namespace brim::fx
{
// Effect 4, "dl". For now a stand-in that leaves the sound untouched.
class Delay
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept {}
    void process (const Piece&) noexcept {}

    int getLookAhead() const noexcept { return 0; }

    void requestRelock() noexcept
    {
        for (auto& shifter : shifters)
            shifter.requestRelock();
    }

    // The frequency shifters of the left and right units.
    TempoOscillator shifters[2] { TempoOscillator { true }, TempoOscillator { true } };
};
}
