// Where the music is, once per block: the tempo, the beat and host sample
// position of every sample, from an incoming MIDI clock while it ticks, else
// the host's transport through the host-following clock while it plays, else
// the instrument's own count at the last tempo. Audio thread; nothing here
// allocates.
#include "orvane/OrvaneProcessor.h"

#include "orvane/HostPosition.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double samplePositionLimit = 4611686018427387904.0;   // 2^62
constexpr std::int64_t hostTimeLimit = std::int64_t (1) << 62;

// The host's sample time as the clock counts it: a negative time one lower.
std::int64_t clockTimeOf (std::int64_t time) noexcept
{
    const auto t = std::clamp (time, -hostTimeLimit, hostTimeLimit);
    return t < 0 ? t - 1 : t;
}

// The sample a host position falls on at a tempo, rounded half away from 0.
std::int64_t samplesAt (double quarterNotes, double bpm, double sampleRate) noexcept
{
    const double samples = std::round (quarterNotes * 60.0 / bpm * sampleRate);
    if (! (samples == samples))
        return 0;
    return static_cast<std::int64_t> (std::clamp (samples, -samplePositionLimit, samplePositionLimit));
}
}

void OrvaneProcessor::followTransport (juce::MidiBuffer& midi, int n)
{
    contextFlag = false;
    blockSamplePosition = 0;
    bool placeRunnersAgain = false;

    const double rate = transportRate;
    const double goodTempo = tempo;
    const double goodBeat = beatPosition;
    int source = tempoSource.load (std::memory_order_relaxed);

    const auto host = orvane::HostPosition::read (getPlayHead());

    bool following = false;
    if (! midiClock.isFollowed (rate))
    {
        if (host.hasTempo)
        {
            tempo = host.tempo;
            source = 1;

            if (host.playing && n >= 1 && host.hasPosition)
            {
                brim::hostfollowing::HostBuffer report;
                report.valid = true;
                report.hasTime = host.hasTime;
                report.time = host.hasTime ? host.time : 0;
                report.numSamples = n;
                report.tempo = host.tempo;
                report.position = host.position;
                report.looping = host.looping;
                report.loopStart = host.loopStart;
                report.loopEnd = host.loopEnd;

                const bool jumped = clock.isValid() && host.hasTime && clockTimeOf (host.time) != clock.getExpectedHostTime();
                const auto verdict = clock.buffer (report);

                following = contextFlag = clock.isValid();
                blockSamplePosition = host.hasTime ? clock.getExpectedHostTime() : samplesAt (host.position, host.tempo, rate);
                placeRunnersAgain = verdict.verdict == 1 || verdict.verdict == 3 || jumped || verdict.wrapped;
            }
        }
        else
        {
            source = 0;
        }
    }

    // Not following the host this block: the clock forgets its report.
    if (! following && clock.isValid())
        clock.buffer (brim::hostfollowing::HostBuffer {});

    const bool positionsHoldBlock = n >= 1 && beatPositions.size() >= static_cast<std::size_t> (n)
                                    && samplePositions.size() >= static_cast<std::size_t> (n);
    double* const beats = positionsHoldBlock ? beatPositions.data() : nullptr;
    std::int64_t* const positions = positionsHoldBlock ? samplePositions.data() : nullptr;

    const auto events = blockEvents (midi);
    auto event = events.begin();
    const auto lastEvent = events.end();

    for (int i = 0; i < n;)
    {
        // With the host a run ends where its loop wraps.
        const int run = following ? std::clamp (clock.samplesUntilWrap (n - i), 1, n - i) : n - i;
        const std::int64_t runSample = clock.getSample();
        const std::int64_t runTime = clock.getExpectedHostTime();

        for (int j = 0; j < run; ++j, ++i)
        {
            for (; event != lastEvent && (*event).samplePosition <= i; ++event)
            {
                const auto message = *event;
                midiClock.take (message.data, message.numBytes, rate, tempo, beatPosition, source);
            }

            const bool ticking = midiClock.isFollowed (rate);
            double beat = 0.0;
            std::int64_t position = 0;
            if (! following || ticking)
            {
                beat = beatPosition;
                position = blockSamplePosition + i;
                beatPosition += tempo / 60.0 / rate;
                if (ticking)
                    beatPosition = midiClock.limit (beatPosition);
            }
            else
            {
                beatPosition = clock.positionAt (runSample + j);
                beat = beatPosition;
                position = host.hasTime ? runTime + j : blockSamplePosition + i;
            }

            if (positionsHoldBlock)
            {
                beats[i] = beat;
                positions[i] = position;
            }
            midiClock.step();
        }

        if (following)
            clock.advance (run);
    }

    if (following && ! midiClock.isFollowed (rate))
        beatPosition = clock.positionAt (clock.getSample());

    // Whatever came in, tempo and beat stay numbers.
    if (! std::isfinite (tempo) || ! (tempo > 0.0))
        tempo = goodTempo;
    if (! std::isfinite (beatPosition))
        beatPosition = goodBeat;

    editorTempo.store (static_cast<float> (tempo), std::memory_order_release);
    tempoSource.store (source, std::memory_order_release);

    if (placeRunnersAgain)
    {
        const std::int64_t at = positionsHoldBlock ? samplePositions.front() : blockSamplePosition;
        for (std::size_t k = 0; k < freeRunners.size(); ++k)
            freeRunners[k].placeAt (params.envelopes[k], tempo, at);
        fxChain.requestRelock();
    }

    voiceTempo = tempo;

    fxContext.sampleRate = rate;
    fxContext.bpm = tempo;
    fxContext.playing = contextFlag;
    fxContext.exactClock = clock.isExact();
}
