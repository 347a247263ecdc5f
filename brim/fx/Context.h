#pragma once

#include <cmath>

#include <array>
#include <cstdint>

namespace brim::fx
{
// What the chain remembers of the host timeline for every chain sample, so
// that an effect running behind the chain's input reads the timeline as it
// was when its current sample entered the chain. Rings of mask + 1 entries;
// chain sample s lives at s & mask.
struct TransportHistory
{
    const double* beats = nullptr;            // beat position, 0 without a timeline
    const std::int64_t* positions = nullptr;  // host position in samples
    const std::uint8_t* running = nullptr;    // transport running (and a timeline given)
    int mask = 0;
};

// The host context of a sub-block. The processor fills one for the whole
// sub-block (latency, clock and offset 0, no history); the chain hands each
// effect a copy per piece in which the timeline and note pointers start at the
// piece's first sample, latency is the look-ahead of the effects in front of
// it and the history is the chain's.
struct Context
{
    double sampleRate = 48000.0;
    const double* beats = nullptr;     // beat position of each sample, or null without a host timeline
    double bpm = 120.0;
    float newestNote = 0.0f;           // Hz, 0 when none
    std::array<float, 16> held {};     // held note frequencies
    int heldCount = 0;
    int latency = 0;                   // samples of look-ahead in front of the reading effect
    std::int64_t clock = 0;            // chain sample of the first sample
    int offset = 0;                    // first sample within the sub-block
    bool playing = false;              // host transport running
    std::int64_t position = 0;         // host position in samples of the first sample
    const TransportHistory* history = nullptr;
    const float* notesNewest = nullptr;        // per sample: newest note in Hz, 0 when none
    const std::uint8_t* notesCount = nullptr;  // per sample: held frequencies 0 .. 16
    const float* notesHeld = nullptr;          // per sample: 16 held frequencies
    bool exactClock = false;           // the host-following clock runs in its exact mode
};

// The beat position of sample i of a context's piece, delayed by the context's
// latency: the beat stored when that sample entered the chain while the
// transport ran, else the current beat moved back by the latency at the
// current tempo. Without a current timeline and no stored one it is 0.
inline double delayedBeat (const Context& c, int i) noexcept
{
    if (c.latency != 0 && c.history != nullptr)
    {
        const auto u = static_cast<std::size_t> ((c.clock + i - c.latency) & c.history->mask);
        if (c.history->running[u] != 0)
            return c.history->beats[u];
    }

    if (c.beats == nullptr)
        return 0.0;
    if (c.latency == 0)
        return c.beats[i];

    // A tempo that is not a number must not turn every oscillator's phase into one.
    const double shift = static_cast<double> (c.latency) * c.bpm / (60.0 * c.sampleRate);
    return std::isfinite (shift) ? c.beats[i] - shift : c.beats[i];
}

// The host position in samples of sample i of a context's piece, delayed by
// the context's latency, from the history while the transport ran.
inline std::int64_t delayedPosition (const Context& c, int i) noexcept
{
    if (c.latency != 0 && c.history != nullptr)
    {
        const auto u = static_cast<std::size_t> ((c.clock + i - c.latency) & c.history->mask);
        if (c.history->running[u] != 0)
            return c.history->positions[u];
    }

    return c.position + i - c.latency;
}
}
