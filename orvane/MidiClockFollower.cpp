#include "orvane/MidiClockFollower.h"

#include <algorithm>
#include <cmath>

namespace orvane
{
namespace
{
constexpr juce::uint8 songPositionPointer = 0xF2;
constexpr juce::uint8 timingClock = 0xF8;
constexpr juce::uint8 start = 0xFA;

// Ticks are counted in whole numbers; a Song Position Pointer or a very long
// run of ticks can never make the count leave the range a beat is read from.
constexpr std::int64_t tickLimit = std::int64_t (1) << 52;
}

void MidiClockFollower::take (const juce::uint8* data, int size, double sampleRate, double& tempo,
                              double& beatPosition, int& tempoSource) noexcept
{
    if (data == nullptr || size < 1)
        return;

    switch (data[0])
    {
        case songPositionPointer:
        {
            if (size < 3)
                return;
            const int sixteenths = (data[1] & 0x7F) + 128 * (data[2] & 0x7F);
            midiClockTicks = 6 * static_cast<std::int64_t> (sixteenths) - 1;
            beatPosition = sixteenths / 4.0;
            return;
        }

        case start:
            midiClockTicks = -1;
            beatPosition = 0.0;
            return;

        case timingClock:
        {
            if (isFollowed (sampleRate))
            {
                midiTickInterval = midiTickInterval > 0.0 ? 0.9 * midiTickInterval + 0.1 * sinceMidiTick : sinceMidiTick;
                if (midiTickInterval > 0.0)
                {
                    const double estimate = sampleRate * 60.0 / (midiTickInterval * ticksPerQuarterNote);
                    if (! std::isnan (estimate))
                        tempo = std::clamp (estimate, lowestTempo, highestTempo);
                }
            }
            else
            {
                // The first tick after a pause places the beat but gives no tempo.
                midiTickInterval = 0.0;
            }

            midiClockTicks = std::min (midiClockTicks + 1, tickLimit);
            beatPosition = static_cast<double> (midiClockTicks) / ticksPerQuarterNote;
            sinceMidiTick = 0.0;
            tempoSource = 2;
            return;
        }

        default:
            return;
    }
}
}
