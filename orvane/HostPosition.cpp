/*
 * Turns JUCE's optional play-head fields into plain values with has-flags. It drops a tempo that
 * is non-finite or not above 0 and positions that are non-finite, and clamps what remains to
 * 2^-32..2^32 BPM and ±2^32 quarter notes. read() fetches the position and passes it to from();
 * when either step has nothing, the result is the default with everything absent.
 */
#include "orvane/HostPosition.h"

#include <algorithm>
#include <cmath>

namespace orvane
{
namespace
{
constexpr double quarterNoteLimit = 4294967296.0;       // 2^32
constexpr double tempoLimit = 4294967296.0;
// The smallest tempo kept, so a positive but tiny BPM such as 1e-300 becomes 2^-32.
constexpr double tempoFloor = 1.0 / 4294967296.0;

bool finite (double x) noexcept
{
    return std::isfinite (x);
}

double quarterNotes (double x) noexcept
{
    return std::clamp (x, -quarterNoteLimit, quarterNoteLimit);
}
}

HostPosition HostPosition::from (const juce::AudioPlayHead::PositionInfo& info) noexcept
{
    HostPosition p;

    if (const auto bpm = info.getBpm(); bpm.hasValue() && finite (*bpm) && *bpm > 0.0)
    {
        p.hasTempo = true;
        p.tempo = std::clamp (*bpm, tempoFloor, tempoLimit);
    }

    if (const auto ppq = info.getPpqPosition(); ppq.hasValue() && finite (*ppq))
    {
        p.hasPosition = true;
        p.position = quarterNotes (*ppq);
    }

    if (const auto time = info.getTimeInSamples(); time.hasValue())
    {
        p.hasTime = true;
        p.time = *time;
    }

    p.playing = info.getIsPlaying();
    p.looping = info.getIsLooping();

    // Both loop ends must be finite; otherwise both stay 0.
    if (const auto loop = info.getLoopPoints(); loop.hasValue() && finite (loop->ppqStart) && finite (loop->ppqEnd))
    {
        p.loopStart = quarterNotes (loop->ppqStart);
        p.loopEnd = quarterNotes (loop->ppqEnd);
    }

    return p;
}

HostPosition HostPosition::read (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return {};
    if (const auto info = playHead->getPosition(); info.hasValue())
        return from (*info);
    return {};
}
}
