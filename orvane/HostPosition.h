#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace orvane
{
// What the host's play head says about the transport at a block's start, as
// far as the host said it and as far as it can be used: a tempo only when it
// is a finite number above 0, positions only when finite, everything held
// inside the range the host-following clock counts in. A host that sends
// garbage reads as one that gave less.
struct HostPosition
{
    bool hasTempo = false;
    double tempo = 0.0;              // BPM, 2^-32 to 2^32
    bool hasPosition = false;
    double position = 0.0;           // quarter notes, within ±2^32
    bool hasTime = false;
    std::int64_t time = 0;           // the host's sample time
    bool playing = false;
    bool looping = false;
    double loopStart = 0.0;          // quarter notes; 0 and 0 when not given
    double loopEnd = 0.0;

    // Asks the play head, when there is one; without one nothing is given.
    static HostPosition read (juce::AudioPlayHead* playHead);
    static HostPosition from (const juce::AudioPlayHead::PositionInfo& info) noexcept;
};
}
