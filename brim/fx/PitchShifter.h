#pragma once

#include <vector>

namespace brim::fx
{
// A time-domain pitch shifter. A read head drifts through a short history at
// (1 - ratio) samples per sample; before it would run out of history (within
// one crossfade), it splices: it jumps to the position, near the far end of
// its travel, whose next few milliseconds best match what it is playing now
// (normalised correlation, refined to a quarter sample), and crossfades there
// with a raised cosine.
//
// The splice starts on the sample that finds the head running out: that
// sample is already the crossfade's first (the outgoing head at full level),
// so a crossfade lasts exactly the fade length counted from the trigger.
//
// Everything is sized by prepare; process never allocates.
class PitchShifter
{
public:
    PitchShifter();

    // Sizes the shifter for a head travel (window) and a crossfade, both in
    // seconds, then resets it.
    void prepare (double sampleRate, double windowSeconds, double fadeSeconds);

    // Zeroes the history and puts the head at half the window + 2 samples
    // behind the newest sample, with no crossfade running.
    void reset() noexcept;

    // Writes x and returns one sample shifted by ratio (2 = an octave up,
    // 0.5 = an octave down, 1 = unshifted but delayed by half the window + 2).
    // A ratio that is not a finite number counts as 1.
    float process (float x, float ratio) noexcept;

    double getWindow() const noexcept { return window; }
    double getDelay() const noexcept { return delay; }
    double getOldDelay() const noexcept { return oldDelay; }
    int getFadeLength() const noexcept { return fadeLength; }
    int getSearchRange() const noexcept { return searchRange; }
    int getMatchLength() const noexcept { return matchLength; }
    int getRingLength() const noexcept { return mask + 1; }
    bool isCrossfading() const noexcept { return crossfading; }

private:
    float readAt (double d) const noexcept;
    void splice (double step) noexcept;
    double score (const float* candidate) const noexcept;

    std::vector<float> ring;
    int mask = 0;
    int writeIndex = 0;

    std::vector<float> reference;   // matchLength: the signal at the current head
    std::vector<float> span;        // whole-sample history covering every candidate
    std::vector<float> candidate;   // matchLength: one refined candidate's signal
    std::vector<float> fadeCurve;   // fadeLength: the incoming head's gain

    double window = 64.0;
    double delay = 0.0;
    double oldDelay = 0.0;
    int fadeLength = 16;
    int fadeCounter = 0;
    int searchRange = 16;
    int matchLength = 32;
    bool crossfading = false;
};
}
