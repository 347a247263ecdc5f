#pragma once

#include "brim/fx/DelayLine.h"
#include "brim/fx/Effect.h"
#include "brim/fx/TempoOscillator.h"
#include "brim/fx/Smoother.h"

namespace brim::fx
{
// Effect 3, "fl": mixes each channel with a copy read from a swept delay line
// with feedback. "Classic" sweeps a short delay, optionally tuned to one or
// two periods of the newest note; "Through-zero" sweeps the wet path through
// the dry one, which therefore runs L samples late (the look-ahead); the two
// barberpole modes make an endless rising or falling sweep from three
// overlapping taps. The right channel's sweep runs a quarter cycle after the
// left's. The sum fed back into the wet line is soft-limited, so a runaway
// loop saturates instead of growing.
//
// The flanger runs every piece, switched on or not: its look-ahead line keeps
// the dry path L samples late, and switching it off fades the wet path out
// with the mix smoother. In live mode there is no look-ahead and
// "Through-zero" plays as "Classic".
class Flanger
{
public:
    enum Mode { classic, throughZero, barberpoleUp, barberpoleDown };

    void prepare (const Setup& setup);
    void reset() noexcept;
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return live ? 0 : size; }
    void setLive (bool isLive) noexcept;
    bool isLive() const noexcept { return live; }
    void requestRelock() noexcept { lfo.requestRelock(); }

    // The smoothed mix of the latest sample (0 once a switch-off has faded).
    double getMix() const noexcept { return mix.value; }

    TempoOscillator lfo { true };

private:
    // A one-pole smoother that starts at its first target and lands on a
    // target once within a hair of it, so a faded-out mix reaches 0.
    // What one sample's wet-line reads share.
    struct Sweep
    {
        int mode;
        double depth;
        double period;     // key period in samples, 0 for none
        double keyTrack;
    };

    float tap (const DelayLine& line, const Sweep& sweep, double phase, double base) const noexcept;

    DelayLine lookAhead[2];   // the dry path
    DelayLine wet[2];         // the flanged path with its feedback
    Smoother depth, mix, key;
    double c20 = 0.001, c50 = 0.001;
    double sampleRate = 48000.0;
    int size = 120;   // L
    bool live = false;
};
}
