#pragma once

#include "brim/fx/Effect.h"
#include "brim/fx/TempoOscillator.h"

#include <array>

namespace brim::fx
{
// Effect 1, "tr": scales each channel by a level that follows a trapezoid
// (attack, hold, decay and rest shares of the cycle) or a pattern of 16 steps
// with linear edges, dipping by the depth where the level is low. The right
// channel runs at a phase offset or at a rate ratio of the left; the phase is
// a running count of cycles, so a ratio stays locked to the left channel over
// any number of cycles. The phase advances only while the effect is on.
class Tremolo
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept;
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return 0; }

    void requestRelock() noexcept { lfo.requestRelock(); }

    TempoOscillator lfo { false };

private:
    // What shapes the level over one cycle, read once per piece.
    struct Shape
    {
        bool steps = false;
        double attack = 0.25, hold = 0.25, decay = 0.25;   // shares of the cycle, summing to at most 1
        std::array<double, 16> levels {};
        double edgeSeconds = 0.0;    // each step's ramp from the step before
        double cycleSeconds = 1.0;

        // The level at a position 0 <= x < 1 of the cycle.
        double level (double x) const noexcept;
    };

    double sampleRate = 48000.0;
    double c20 = 0.001;
    double depth = 0.0;
    bool depthStarted = false;
};
}
