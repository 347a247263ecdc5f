#pragma once

#include "brim/fx/Effect.h"

namespace brim::fx
{
// Effect 2, "ch". For now a stand-in that leaves the sound untouched.
class Chorus
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept {}
    void process (const Piece&) noexcept {}

    int getLookAhead() const noexcept { return 0; }
};
}
