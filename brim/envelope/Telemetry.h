#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace brim::envelope
{
// What the audio thread tells the envelope display about the newest sounding
// note, once per block. Every field is its own atomic: a reader may see
// fields of two neighbouring blocks, never a torn value.
struct Telemetry
{
    std::atomic<bool> valid { false };            // false while no voice sounds
    std::atomic<double> sinceStart { 0.0 };       // seconds since the note started
    std::atomic<double> sinceRelease { -1.0 };    // seconds since its release, -1 while held
    std::array<std::atomic<float>, 4> values {};  // its four envelope values

    // No voice sounds.
    void clear() noexcept
    {
        valid.store (false, std::memory_order_relaxed);
    }

    // The newest note: its sample counts since start and since release (negative
    // while held) at the sample rate, and its four envelopes' values.
    void publish (std::int64_t samplesSinceStart, std::int64_t samplesSinceRelease, double sampleRate,
                  const float (&envelopeValues)[4]) noexcept
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 1.0;
        sinceStart.store (static_cast<double> (samplesSinceStart) / rate, std::memory_order_relaxed);
        sinceRelease.store (samplesSinceRelease < 0 ? -1.0 : static_cast<double> (samplesSinceRelease) / rate,
                            std::memory_order_relaxed);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i].store (envelopeValues[i], std::memory_order_relaxed);
        valid.store (true, std::memory_order_release);
    }
};
}
