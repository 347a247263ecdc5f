/*
 * Shifts pitch with a fractional read head drifting through a power-of-two history ring, then
 * splices it to a better-matching position before it runs out of room. prepare sizes everything
 * from the sample rate, then resets. process writes a sample and moves the head by 1 - ratio. It
 * then either reads the head or runs the raised-cosine crossfade that splice starts once score has
 * ranked the candidates.
 */
#include "brim/fx/PitchShifter.h"

#include "brim/fx/FractionalRead.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// A whole number of samples from a product that may be garbage: at least
// floor, and floor itself for NaN.
int wholeAtLeast (double value, int floor) noexcept
{
    // NaN fails the comparison and yields floor; the 1e7 cap keeps the cast within int.
    if (! (value >= static_cast<double> (floor)))
        return floor;
    return static_cast<int> (std::min (value, 1.0e7));
}

// Sum of a[i] * b[i] in eight independent lanes, which the compiler can keep
// in vector registers.
float dot (const float* a, const float* b, int count) noexcept
{
    constexpr int lanes = 8;
    float acc[lanes] = {};
    int i = 0;
    // For count 35, four passes cover 32 products and the tail loop adds the last 3.
    for (; i + lanes <= count; i += lanes)
        for (int k = 0; k < lanes; ++k)
            acc[k] += a[i + k] * b[i + k];

    float sum = 0.0f;
    for (int k = 0; k < lanes; ++k)
        sum += acc[k];
    for (; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}
}

PitchShifter::PitchShifter()
{
    prepare (48000.0, 0.05, 0.01);
}

void PitchShifter::prepare (double sampleRate, double windowSeconds, double fadeSeconds)
{
    const double fs = sampleRate > 0.0 && sampleRate <= 1.0e7 ? sampleRate : 48000.0;

    double w = fs * windowSeconds;
    if (! (w >= 64.0))
        w = 64.0;
    window = std::min (w, 1.0e7);
    fadeLength = wholeAtLeast (fs * fadeSeconds, 16);
    // At 48 kHz with a 2400-sample window: min (600, 960) = 600 whole-sample candidates.
    searchRange = std::max (std::min (static_cast<int> (fs * 0.0125), static_cast<int> (0.4 * window)), 16);
    matchLength = std::max (static_cast<int> (fs * 0.006), 32);

    int length = 1;
    // The ring covers the furthest splice read, window + 2 + matchLength, plus a margin. At 48
    // kHz, 2400 + 288 + 68 = 2756 rounds up to 4096, mask 4095.
    const int needed = static_cast<int> (window + matchLength) + 68;
    while (length < needed)
        length <<= 1;

    ring.assign (static_cast<std::size_t> (length), 0.0f);
    mask = length - 1;

    reference.assign (static_cast<std::size_t> (matchLength), 0.0f);
    candidate.assign (static_cast<std::size_t> (matchLength), 0.0f);
    span.assign (static_cast<std::size_t> (searchRange + matchLength), 0.0f);

    fadeCurve.resize (static_cast<std::size_t> (fadeLength));
    for (int k = 0; k < fadeLength; ++k)
        fadeCurve[static_cast<std::size_t> (k)] = static_cast<float> (0.5 - 0.5 * std::cos (pi * k / fadeLength));

    reset();
}

void PitchShifter::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    // Mid-travel, so either shift direction has half a window before its first splice.
    delay = window / 2.0 + 2.0;
    oldDelay = delay;
    crossfading = false;
    fadeCounter = 0;
}

float PitchShifter::readAt (double d) const noexcept
{
    return readFractional (ring.data(), mask, writeIndex - 1, d);
}

float PitchShifter::process (float x, float ratio) noexcept
{
    ring[static_cast<std::size_t> (writeIndex)] = x;
    writeIndex = (writeIndex + 1) & mask;

    // Ratio 2 gives step -1, so the head closes on the input; ratio 0.5 gives +0.5.
    const double step = 1.0 - (std::isfinite (ratio) ? static_cast<double> (ratio) : 1.0);
    delay += step;

    if (crossfading)
    {
        oldDelay += step;
    }
    else
    {
        // Looking a full fade ahead lets the crossfade end before the head leaves 2 .. window + 2.
        // With step -1 and a 480-sample fade, it splices once delay drops below 482.
        const double ahead = delay + step * fadeLength;
        const bool runsOut = (step < 0.0 && ahead < 2.0) || (step > 0.0 && ahead > window + 2.0);
        if (! runsOut)
            return readAt (delay);

        // Falls into the crossfade below on this same sample, where u = 0 leaves the outgoing head
        // at full level.
        splice (step);
    }

    const float u = fadeCurve[static_cast<std::size_t> (fadeCounter)];
    const float out = (1.0f - u) * readAt (oldDelay) + u * readAt (delay);
    if (++fadeCounter >= fadeLength)
        crossfading = false;
    return out;
}

double PitchShifter::score (const float* s) const noexcept
{
    const float correlation = dot (reference.data(), s, matchLength);
    const float energy = dot (s, s, matchLength);
    // Only the candidate's energy divides, since the reference is the same for every candidate;
    // the 1e-12 keeps silence from dividing by zero.
    return static_cast<double> (correlation) / std::sqrt (1.0e-12 + static_cast<double> (energy));
}

void PitchShifter::splice (double step) noexcept
{
    oldDelay = delay;
    for (int i = 0; i < matchLength; ++i)
        reference[static_cast<std::size_t> (i)] = readAt (delay + i);

    // An upward shift (the head catching up with the input) jumps back to the
    // far end of its travel and searches towards the input; a downward shift
    // jumps forward and searches away from it.
    const int start = static_cast<int> (std::round (step < 0.0 ? window + 2.0 : 2.0));
    const int direction = step < 0.0 ? -1 : 1;
    // With step < 0 and window 2400: start 2402, lowest 1802, candidates 2402 down to 1802.
    const int lowest = direction < 0 ? start - searchRange : start;

    // The whole-sample history every candidate reads, in delay order.
    const int newest = writeIndex - 1;
    const int spanLength = searchRange + matchLength;
    // span[j] holds the sample lowest + j behind the newest, so candidate c starts at span + (c -
    // lowest).
    for (int j = 0; j < spanLength; ++j)
        span[static_cast<std::size_t> (j)] = ring[static_cast<std::size_t> ((newest - lowest - j) & mask)];

    double best = start;
    double bestScore = score (span.data() + (start - lowest));
    for (int j = 1; j <= searchRange; ++j)
    {
        const int c = start + direction * j;
        const double s = score (span.data() + (c - lowest));
        if (s > bestScore)
        {
            best = c;
            bestScore = s;
        }
    }

    // A quarter-sample refinement around the best whole position.
    const double base = std::floor (best);
    for (int m = 0; m < 7; ++m)
    {
        const double c = base - 0.75 + 0.25 * m;
        for (int i = 0; i < matchLength; ++i)
            candidate[static_cast<std::size_t> (i)] = readAt (c + i);

        const double s = score (candidate.data());
        if (s > bestScore)
        {
            best = c;
            bestScore = s;
        }
    }

    delay = best;
    crossfading = true;
    fadeCounter = 0;
}
}
