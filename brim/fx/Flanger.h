#pragma once

#include "brim/fx/DelayLine.h"
#include "brim/fx/Effect.h"
#include "brim/fx/TempoOscillator.h"

namespace brim::fx
{
// Effect 3, "fl". For now a stand-in that passes the sound through with the
// effect's look-ahead of L samples (none in live mode).
class Flanger
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept;
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return live ? 0 : size; }
    void setLive (bool isLive) noexcept;
    void requestRelock() noexcept { lfo.requestRelock(); }

    TempoOscillator lfo { true };

private:
    DelayLine lookAhead[2];
    int size = 120;
    bool live = false;
};
}
