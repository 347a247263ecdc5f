#pragma once

#include "brim/envelope/EnvelopeParameters.h"

#include <cstdint>

namespace brim::envelope
{
// One envelope's settings as the state machine reads them: times in seconds
// (synced divisions and matrix offsets already applied), levels and curve
// amounts clamped to their ranges.
struct Settings
{
    enum Mode : int { ad = 0, asr, adsr, ahdsr, dadsr, trapezoid };

    int mode = ad;
    float delay = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f;   // hold is the Trapezoid's "on" time
    float sustain = 0.0f;                                           // 0 to 1
    float release = 0.0f, off = 0.0f;                               // off is the Trapezoid's pause
    float curve = 0.0f;                                             // decay and release, 0 to 1 (0 = straight)
    float attackCurve = 0.0f;                                       // -1 to 1 (0 = straight)
    bool loop = false;                                              // the Trapezoid repeats while gated
    bool freeTrigger = false;                                       // Trapezoid shared by all notes
    bool precise = false;                                           // straight segments in double precision
};
}

namespace brim
{
// A per-sample modulation envelope. Plain data with its state machine: a voice
// replaces `settings` whenever it refreshes them and the stage, value and
// counters carry on. Nothing here allocates, locks or throws.
//
// Counts are 64-bit: a long synced stage at a high sample rate passes 2^31
// samples. Straight segments are computed from their start as
// start + samples x step rather than by summing steps, so that `skip` can move
// an envelope by any number of samples in closed form and land exactly where
// stepping would.
struct ModEnvelope
{
    enum class Stage : int { idle = 0, delay, attack, hold, decay, sustain, release, off };

    envelope::Settings settings;

    double sampleRate = 48000.0;
    Stage stage = Stage::idle;
    float value = 0.0f;              // the output
    double releaseStep = 0.0;        // fall per sample of a straight release
    double preciseValue = 0.0;       // current value of a straight segment
    std::int64_t counter = 0;        // samples left in delay, hold, off or a straight release
    bool gate = false;               // the key is down
    bool curved = false;             // the current segment follows a curve
    bool concave = false;            // the attack curve starts slowly
    float curveStart = 0.0f;         // value at the curved segment's start
    double curveState = 1.0;         // e^(-k x samples / n)
    double curveEnd = 1.0;           // e^-k
    double curveFactor = 1.0;        // e^(-k / n)
    double curveScale = 1.0;         // 1 / (1 - e^-k)
    std::int64_t curveSteps = 0;     // samples left on the curve

    // The straight segment under way: its start value, the samples taken since
    // that start and the step those samples took. A new step (the stage time
    // or the sustain changed) restarts the count from the current value.
    double segmentStart = 0.0;
    std::int64_t segmentSamples = 0;
    double segmentStep = 0.0;

    // The step of a straight attack or decay, kept for the time, rise and
    // sample rate it was worked out for: settings arrive every 16 samples,
    // the step is wanted every sample.
    float stepTime = -1.0f;
    double stepRise = 0.0, stepRate = 0.0, stepSize = 0.0;

    // Samples in a time at the sample rate, rounded half away from zero; 0 for
    // negative or undefined times, capped far beyond any musical length.
    std::int64_t samplesFor (double seconds) const noexcept;

    // A note start: delay for "DADSR", else the attack from the current value
    // (which is not reset: a re-excited voice attacks from where it is).
    void start() noexcept;

    // Advances one sample and returns the value.
    float next() noexcept;

    // Advances by any number of samples with the current settings, landing
    // where that many calls of next() would; the cost does not grow with the
    // count, only with the stage changes on the way.
    void skip (std::int64_t samples) noexcept;

    // Ends the gate.
    void noteOff() noexcept;

    // The decay segment from value: the decay curve over N(decay) samples when
    // the curve amount is not 0, else a straight fall. The stage is the
    // caller's to set.
    void startCurve (Stage forStage, float fromValue) noexcept;

private:
    void beginAttack() noexcept;
    void beginStraight (double from) noexcept;
    void beginCurve (float from, std::int64_t samples, double amount) noexcept;
    void finishAttack() noexcept;
    void finishDecay() noexcept;

    double straightStep (float time, double rise) noexcept;
    double attackStep() noexcept;
    double decayTarget() const noexcept;
    double decayStep() noexcept;
    double straightAt (std::int64_t samples) const noexcept;
    double straightNext (double step) noexcept;
    double attackCurveAt (double state) const noexcept;
    double decayCurveAt (double state) const noexcept;
    double releaseCurveAt (double state) const noexcept;

    std::int64_t samplesBeforeChange() const noexcept;
    void moveWithinStage (std::int64_t samples) noexcept;
};
}
