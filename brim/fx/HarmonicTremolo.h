#pragma once

#include "brim/fx/DelayLine.h"
#include "brim/fx/Effect.h"
#include "brim/fx/TempoOscillator.h"

namespace brim::fx
{
// Effect 0, "ht". For now a stand-in that passes the sound through with the
// effect's look-ahead of N samples (none in live mode), and whose LFO step
// leaves both voice gains at 1.
class HarmonicTremolo
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept;
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return live ? 0 : size; }
    void setLive (bool isLive) noexcept;
    void requestRelock() noexcept { lfo.requestRelock(); }

    // The LFO step of one sub-block of n samples, run by the processor's
    // global modulation before the voices: reads the processor's own
    // (undelayed) parameters, the sub-block's context and modulation records,
    // and writes n gains for the voices' even harmonics and n for their odd
    // harmonics.
    void stepLfo (const Parameters& current, int n, const Context& context, const ModulationRing& modulation,
                  float* evenGains, float* oddGains) noexcept;

    TempoOscillator lfo { true };
    int lastLiveMode = -1;

private:
    DelayLine lookAhead[2];
    int size = 256;
    bool live = false;
};
}
