#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

namespace orvane
{
// Follows an incoming MIDI clock (24 ticks a quarter note): Song Position
// Pointer and Start place the beat, every Timing Clock tick moves it on a
// twenty-fourth of a beat and refines the tempo from the smoothed time
// between ticks. The clock counts as followed while a tick came within the
// last half second. Audio thread only; nothing here allocates.
struct MidiClockFollower
{
    static constexpr int ticksPerQuarterNote = 24;
    static constexpr double lowestTempo = 20.0;
    static constexpr double highestTempo = 400.0;

    std::int64_t midiClockTicks = 0;      // ticks since the last Start or Song Position Pointer
    double midiTickInterval = 0.0;        // smoothed samples between ticks; 0 = no estimate yet
    double sinceMidiTick = std::numeric_limits<double>::max();   // samples since the last tick

    // Preparation: no tick seen.
    void forget() noexcept { sinceMidiTick = std::numeric_limits<double>::max(); }

    bool isFollowed (double sampleRate) const noexcept { return sinceMidiTick < sampleRate * 0.5; }

    // One MIDI message at the current sample. Song Position Pointer, Start
    // and Timing Clock move the beat (and a tick the tempo and the source, 2
    // for the MIDI clock); every other message, and a pointer shorter than
    // three bytes, changes nothing. Tempo and beat only ever take finite
    // values: a result that would not be finite keeps the last one.
    void take (const juce::uint8* data, int size, double sampleRate, double& tempo, double& beatPosition,
               int& tempoSource) noexcept;

    // The beat as far as the clock allows: never past the next tick.
    double limit (double beat) const noexcept
    {
        const double next = static_cast<double> (midiClockTicks + 1) / ticksPerQuarterNote;
        return beat < next ? beat : next;
    }

    // One sample has passed.
    void step() noexcept { sinceMidiTick += 1.0; }
};
}
