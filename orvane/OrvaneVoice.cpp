#include "orvane/OrvaneVoice.h"

#include "brim/wavetable/BuiltinTables.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr double defaultRate = 48000.0;

// Samples in a time, halves away from zero, at least one.
int atLeastOneSample (double samples) noexcept
{
    return std::max (1, static_cast<int> (std::lround (samples)));
}
}

OrvaneVoice::OrvaneVoice (const Shared& sharedRecord)
    : shared (&sharedRecord)
{
    for (auto& oscillator : oscillators)
        oscillator.prepare (defaultRate);

    fastCoefficient = static_cast<float> (std::exp (-1.0 / (0.01 * defaultRate)));
    slowCoefficient = static_cast<float> (std::exp (-1.0 / (0.02 * defaultRate)));

    // The built-in tables are made on first use, which must not be on the
    // audio thread.
    brim::wavetable::getWavetables();

    // Until the first preparation the voice can still be started: its router
    // and sources already match the layout.
    if (shared->layout != nullptr)
    {
        router.prepare (*shared->layout);
        sources.assign (static_cast<std::size_t> (shared->layout->sourceCount()), 0.0f);
    }
}

void OrvaneVoice::prepare (double newSampleRate, int maxBlockLength)
{
    const double fs = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? std::clamp (newSampleRate, 8000.0, 768000.0)
                                                                           : defaultRate;
    const auto length = static_cast<std::size_t> (std::max (1, maxBlockLength));
    sampleRate = fs;

    for (auto& oscillator : oscillators)
        oscillator.prepare (fs);

    filters.prepare (fs, static_cast<int> (length));
    controls.prepare (static_cast<int> (length));

    for (auto* buffer : { &filterBuffer, &leftGain, &rightGain, &notePeriod, &frequency })
        buffer->assign (length, 0.0f);

    // Half the longest period the split reads (an eighth of a second) plus
    // room for the cubic's taps.
    const auto ringSize = std::bit_ceil (static_cast<std::size_t> (std::ceil (fs * 0.5 * 0.125)) + 12);
    splitRing.assign (ringSize, 0.0f);
    splitMask = static_cast<int> (ringSize) - 1;
    splitPosition = 0;

    for (auto& envelope : envelopes)
        envelope.sampleRate = fs;

    fastCoefficient = static_cast<float> (std::exp (-1.0 / (0.01 * fs)));
    slowCoefficient = static_cast<float> (std::exp (-1.0 / (0.02 * fs)));

    if (shared->layout != nullptr)
    {
        router.prepare (*shared->layout);
        sources.assign (static_cast<std::size_t> (shared->layout->sourceCount()), 0.0f);
    }

    velocityRampLength = velocityRampPosition = atLeastOneSample (fs / 100.0);
    fadeLength = atLeastOneSample (fs / 250.0);
    endStep = static_cast<float> (1.0 / (0.01 * fs));
    fading = active = released = false;
}
