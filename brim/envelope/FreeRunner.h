#pragma once

#include "brim/envelope/ModEnvelope.h"

#include <cstdint>

namespace brim::envelope
{
// The one envelope a section shares among all its notes while it is a
// Trapezoid with trigger "Free". It runs against the host timeline: placed on
// every jump, so that a song position always shows the same phase, and
// advanced once per sub-block. A note copies the runner's state at its start
// and then runs that copy by itself. Audio thread only; nothing allocates.
struct FreeRunner
{
    ModEnvelope envelope;
    bool placed = false;
    double sampleRate = 48000.0;

    void setSampleRate (double newSampleRate) noexcept;

    // Restarts the cycle and moves it to the host sample position: the phase
    // is (position mod cycle length) samples into the cycle, found in closed
    // form whatever the position.
    void placeAt (const Parameters& parameters, double tempo, std::int64_t position) noexcept;

    // The per-sub-block step: fresh settings at the tempo, keeping the stage
    // and value; a runner not yet placed starts here.
    void advance (const Parameters& parameters, double tempo, int samples) noexcept;

    // Samples in one nominal cycle: N(attack) + N(hold) + N(decay) + N(off).
    std::int64_t cycleLength() const noexcept;
};
}
