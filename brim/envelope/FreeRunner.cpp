/*
 * Keeps a section's shared free-running Trapezoid in step with the host. placeAt restarts the
 * envelope from 0 and jumps it to the phase a song position implies; advance steps it sample by
 * sample, with settings read afresh at the tempo and without matrix offsets. Either one clears the
 * placed flag whenever the section is not a free-triggered Trapezoid, so the first advance after
 * the section becomes one starts the cycle anew.
 */
#include "brim/envelope/FreeRunner.h"

#include <algorithm>

namespace brim::envelope
{
void FreeRunner::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // The envelope counts its own samples, so both copies of the rate must agree; placeAt and
    // advance copy it again anyway.
    envelope.sampleRate = newSampleRate;
}

std::int64_t FreeRunner::cycleLength() const noexcept
{
    const auto& s = envelope.settings;
    return envelope.samplesFor (s.attack) + envelope.samplesFor (s.hold)
         + envelope.samplesFor (s.decay) + envelope.samplesFor (s.off);
}

void FreeRunner::placeAt (const Parameters& parameters, double tempo, std::int64_t position) noexcept
{
    const auto settings = parameters.settings (tempo, nullptr);
    if (! settings.freeTrigger)
    {
        placed = false;
        return;
    }

    envelope.settings = settings;
    envelope.sampleRate = sampleRate;
    envelope.value = 0.0f;
    envelope.start();
    placed = true;

    // A length of 0 (all four times zero) leaves nothing to skip. Example: with a 1000-sample
    // cycle, position 2500 starts 500 samples in; a negative position is placed as 0.
    if (const auto length = cycleLength(); length >= 1)
        envelope.skip (std::max<std::int64_t> (position, 0) % length);
}

void FreeRunner::advance (const Parameters& parameters, double tempo, int samples) noexcept
{
    const auto settings = parameters.settings (tempo, nullptr);
    if (! settings.freeTrigger)
    {
        placed = false;
        return;
    }

    envelope.settings = settings;
    envelope.sampleRate = sampleRate;

    if (! placed)
    {
        envelope.start();
        placed = true;
    }

    for (int i = 0; i < samples; ++i)
        envelope.next();
}
}
