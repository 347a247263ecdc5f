/*
 * Carries out the per-sample phase rule set out in the header, choosing on each call between
 * following beats, locking to the sample position and running free.
 */
#include "brim/fx/TempoOscillator.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
double TempoOscillator::advance (double rate, bool sync, double divisionBeats, const Context& context, int i) noexcept
{
    const double fs = context.sampleRate;

    if (sync && context.beats != nullptr)
    {
        phase = delayedBeat (context, i) / std::max (divisionBeats, 0.000001) + 0.000000001;
    }
    else if (context.playing)
    {
        // Taking the current rate on a re-lock request lets the position lock apply from this
        // sample on.
        if (relock)
        {
            rememberedRate = rate;
            relock = false;
        }

        if (rate == rememberedRate)
        {
            phase = static_cast<double> (delayedPosition (context, i)) / fs * rate;
        }
        else
        {
            // Forgetting the rate keeps the lock off for any non-negative rate until the next
            // re-lock request.
            rememberedRate = -1.0;
            phase += rate / fs;
        }
    }
    else
    {
        relock = false;
        rememberedRate = -1.0;
        phase += rate / fs;
    }

    if (wraps)
        phase -= std::floor (phase);

    return phase;
}
}
