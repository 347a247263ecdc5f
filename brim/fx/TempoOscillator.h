#pragma once

#include "brim/fx/Context.h"

namespace brim::fx
{
// The phase of an effect's LFO or frequency shifter, which follows the host:
// synced to beats when it can be, locked to the host's sample position while
// the transport runs at an unchanged rate, free-running otherwise. A rate
// change unlocks it until the next jump of the timeline raises the re-lock
// request.
//
// Per sample, with rate r (Hz), sync and a division of D beats, reading the
// delayed transport of the context (Context.h):
//   sync and a timeline:  phase = beat / max(D, 0.000001) + 0.000000001
//   transport running:    on a re-lock request the rate is remembered; at the
//                         remembered rate phase = position / fs x r, else the
//                         remembered rate is forgotten and phase += r / fs
//   stopped:              the request is dropped; phase += r / fs
// An oscillator made with wraps keeps only the fraction of its phase; one
// without keeps a running count of cycles.
class TempoOscillator
{
public:
    explicit TempoOscillator (bool keepsFraction) noexcept : wraps (keepsFraction) {}

    // Returns the phase of sample i of the context's piece.
    double advance (double rate, bool sync, double divisionBeats, const Context& context, int i) noexcept;

    // Raised by the processor when the host timeline jumps.
    void requestRelock() noexcept { relock = true; }

    // Preparation lowers the request; the phase is the owner's to keep or reset.
    void prepare() noexcept { relock = false; }

    double phase = 0.0;
    double rememberedRate = -1.0;
    bool relock = false;

private:
    bool wraps;
};
}
