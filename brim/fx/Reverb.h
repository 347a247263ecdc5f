#pragma once

#include "brim/fx/Effect.h"

namespace brim::fx
{
// Effect 5, "rv". For now a stand-in that leaves the sound untouched; the chain runs it only while it is switched on.
class Reverb
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept {}
    void process (const Piece&) noexcept {}

    int getLookAhead() const noexcept { return 0; }
};
}
