/*
 * Runs a per-sample modulation envelope through delay, attack, hold, decay, sustain, release and
 * off stages for six modes, and can jump it far ahead in closed form. next() advances one sample
 * and switches stage when a counter runs out or a level is reached; noteOff() starts the ending
 * that fits the mode. A straight segment is computed from its start and sample count, and a curve
 * from a state multiplied by a fixed factor each sample. skip() relies on samplesBeforeChange(),
 * which searches those formulas for a stage's remaining length, and on moveWithinStage(). Settings
 * are built from the parameter values, tempo-synced or in seconds, plus matrix offsets.
 */
#include "brim/envelope/ModEnvelope.h"

#include <algorithm>
#include <cmath>

namespace brim
{
namespace
{
using envelope::Settings;

// Without these margins a segment could creep toward a level it never reaches exactly. With them
// it ends on its last rounded sample, and the value is snapped to exactly 1 or to the target.
constexpr double attackTop = 0.99999;      // an attack at or above this has arrived
constexpr double decayMargin = 0.00001;    // a decay this close to its target has arrived

// About 3000 years at 48 kHz: far past any stage, and four of them still add
// up without overflow.
constexpr std::int64_t longestCount = std::int64_t (1) << 52;

// Stages whose end is set by a level, not a count, are searched this far.
constexpr std::int64_t unbounded = longestCount * 4;

// 1e9 seconds is about 32 years; cleanTime caps every time here.
constexpr float longestSeconds = 1.0e9f;

float valueOf (const std::atomic<float>* p) noexcept
{
    // Relaxed: each value is read on its own, with no ordering against other parameters. An
    // unbound pointer reads as 0.
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}

// NaN and negative times are 0; absurd ones are capped.
float cleanTime (float seconds) noexcept
{
    return seconds > 0.0f ? std::min (seconds, longestSeconds) : 0.0f;
}

float cleanIn (float x, float low, float high) noexcept
{
    return x >= low ? std::min (x, high) : low;   // NaN gives low
}

int truncatedIndex (float x, int highest) noexcept
{
    // Written as ! (x >= 0) so that NaN also gives 0. The cast then only sees values from 0 up to
    // highest; 2.7 with highest 5 gives 2.
    if (! (x >= 0.0f))
        return 0;
    return x >= static_cast<float> (highest) ? highest : static_cast<int> (x);
}

// The first count of next() calls, from 1 up to limit, at which a stage ends:
// the smallest i with crosses (i), or limit when none does before it (a count
// ends the stage there anyway). crosses must be monotone in i. The search
// gallops from the guess, so a good guess costs a handful of evaluations.
template <typename Crosses>
std::int64_t firstCrossing (std::int64_t guess, std::int64_t limit, Crosses&& crosses) noexcept
{
    // A stage with a limit of 1 or less ends on the very next call.
    if (limit <= 1)
        return 1;

    guess = std::clamp<std::int64_t> (guess, 1, limit);
    std::int64_t below = 0, above = limit;   // the answer lies in (below, above]

    // Gallops down from a guess that crosses, with strides 1, 2, 4 and so on, until a probe does
    // not cross; or gallops up from a guess that does not cross until one does. Example: answer 7,
    // guess 10: probes 9 and 7 cross and 3 does not, then bisecting (3, 7] tries 5 and 6 and
    // returns 7.
    if (crosses (guess))
    {
        above = guess;
        for (std::int64_t stride = 1;; stride *= 2)
        {
            const auto probe = above - stride;
            if (probe < 1)
                break;
            if (! crosses (probe))
            {
                below = probe;
                break;
            }
            above = probe;
        }
    }
    else
    {
        below = guess;
        for (std::int64_t stride = 1;; stride *= 2)
        {
            // Stops before probing limit itself, which never needs testing: limit is the answer
            // when nothing below it crosses.
            if (stride >= limit - below)
                break;
            const auto probe = below + stride;
            if (crosses (probe))
            {
                above = probe;
                break;
            }
            below = probe;
        }
    }

    // Keeps the bracket: crosses holds at above (or above is limit) and fails at below (or below
    // is 0).
    while (above - below > 1)
    {
        const auto middle = below + (above - below) / 2;
        if (crosses (middle))
            above = middle;
        else
            below = middle;
    }
    return above;
}

// A count estimate from a real number of samples.
std::int64_t guessedCount (double samples, std::int64_t limit) noexcept
{
    // NaN, values below 1 and negatives give 1. Otherwise ceil rounds up, because a stage can only
    // end on a whole call.
    if (! (samples >= 1.0))
        return 1;
    if (samples >= static_cast<double> (limit))
        return limit;
    return static_cast<std::int64_t> (std::ceil (samples));
}

// Samples for a curve at state s with factor f to fall to threshold t.
double samplesToState (double s, double f, double t) noexcept
{
    if (! (t > 0.0) || ! (f > 0.0) || ! (f < 1.0))
        return static_cast<double> (unbounded);
    // Each sample multiplies the state by f, so s·f^n = t gives n = log(t/s)/log(f). A threshold
    // already passed gives 0 or less, which guessedCount turns into 1.
    return std::log (t / s) / std::log (f);
}
}

//==============================================================================
std::int64_t ModEnvelope::samplesFor (double seconds) const noexcept
{
    // Rounds to the nearest sample: 0.01 s at 48 kHz is 480. NaN, zero and negative times give 0,
    // and the cap keeps the sum of four stages inside int64.
    const double x = sampleRate * seconds;
    if (! (x > 0.0))
        return 0;
    if (x >= static_cast<double> (longestCount))
        return longestCount;
    return std::llround (x);
}

void ModEnvelope::start() noexcept
{
    // Set in every mode, but only a DADSR reads it, as its delay count.
    counter = samplesFor (settings.delay);
    gate = true;

    if (settings.mode == Settings::dadsr)
        stage = Stage::delay;
    else
        beginAttack();
}

void ModEnvelope::beginStraight (double from) noexcept
{
    preciseValue = from;
    segmentStart = from;
    segmentSamples = 0;
    segmentStep = 0.0;   // no step yet: the first sample takes its own
    curved = false;
}

void ModEnvelope::beginCurve (float from, std::int64_t samples, double amount) noexcept
{
    preciseValue = from;
    curveStart = from;
    // The state starts at 1 and is multiplied by curveFactor each sample, so after `samples` steps
    // it reaches curveEnd = e^-amount; curveScale maps that span onto 0..1. Example: amount 6
    // gives a curveEnd of about 0.0025, and over 480 samples a factor of e^-0.0125. Every caller
    // checks the curve setting before calling, so amount is never 0.
    curveState = 1.0;
    curveEnd = std::exp (-amount);
    curveFactor = std::exp (-amount / static_cast<double> (samples));
    curveScale = 1.0 / (1.0 - curveEnd);
    curveSteps = samples;
    curved = true;
}

void ModEnvelope::beginAttack() noexcept
{
    stage = Stage::attack;
    beginStraight (value);
    // A negative attack curve is concave, a positive one convex, and 0 stays straight.
    concave = settings.attackCurve < 0.0f;

    // The curve always spans N(attack) steps from whatever level it starts at, while a straight
    // attack keeps its slope. Attack curves use up to 6 units of exponent, while decay and release
    // curves use up to 8.
    if (settings.attackCurve != 0.0f)
        beginCurve (value, std::max<std::int64_t> (samplesFor (settings.attack), 1), 6.0 * std::abs (settings.attackCurve));
}

void ModEnvelope::startCurve (Stage, float fromValue) noexcept
{
    // The stage argument is not read. A straight decay keeps decayStep's slope, while a curve
    // spans N(decay) steps from fromValue.
    beginStraight (fromValue);

    if (settings.curve != 0.0f)
        beginCurve (fromValue, std::max<std::int64_t> (samplesFor (settings.decay), 1), 8.0 * std::abs (settings.curve));
}

void ModEnvelope::finishAttack() noexcept
{
    // AHDSR and Trapezoid hold at the top first, and ASR waits at 1 until note-off. AD, ADSR and
    // DADSR start falling from exactly 1.
    switch (settings.mode)
    {
        case Settings::ahdsr:
        case Settings::trapezoid:
            stage = Stage::hold;
            counter = samplesFor (settings.hold);
            break;
        case Settings::asr:
            stage = Stage::sustain;
            break;
        default:
            stage = Stage::decay;
            startCurve (Stage::decay, 1.0f);
            break;
    }
}

void ModEnvelope::finishDecay() noexcept
{
    if (settings.mode == Settings::ad)
    {
        stage = Stage::idle;
    }
    else if (settings.mode == Settings::trapezoid)
    {
        // A looping Trapezoid goes on to its off gap while the key is held, or always when it runs
        // free; the off stage then begins a new attack.
        if (settings.loop && (gate || settings.freeTrigger))
        {
            stage = Stage::off;
            counter = samplesFor (settings.off);
        }
        else
        {
            stage = Stage::idle;
        }
    }
    else
    {
        stage = Stage::sustain;
    }
}

//==============================================================================
double ModEnvelope::straightStep (float time, double rise) noexcept
{
    // Recomputed only when the time, rise or rate changes, so a steady parameter costs no rounding
    // per sample. Attack and decay share this cache.
    if (time != stepTime || rise != stepRise || sampleRate != stepRate)
    {
        stepTime = time;
        stepRise = rise;
        stepRate = sampleRate;
        // Example: an attack of 0.01 s at 48 kHz gives 1/480 per sample. A time of 0 samples is
        // treated as one sample.
        stepSize = rise / static_cast<double> (std::max<std::int64_t> (samplesFor (time), 1));
    }
    return stepSize;
}

double ModEnvelope::attackStep() noexcept
{
    // This is the slope of a full 0-to-1 rise, so an attack starting at 0.5 arrives in about half
    // the attack time.
    return straightStep (settings.attack, 1.0);
}

double ModEnvelope::decayTarget() const noexcept
{
    // AD and Trapezoid fall to 0; the other modes fall to the sustain level, read from the current
    // settings.
    return settings.mode == Settings::ad || settings.mode == Settings::trapezoid ? 0.0 : settings.sustain;
}

double ModEnvelope::decayStep() noexcept
{
    // Negative: the slope of a fall from 1 to the target over N(decay), whatever level the decay
    // starts from.
    return straightStep (settings.decay, -(1.0 - decayTarget()));
}

double ModEnvelope::straightAt (std::int64_t samples) const noexcept
{
    // Computed from the segment's start and sample count rather than summed sample by sample, so
    // no rounding builds up along a segment. The imprecise form does the same sum in float.
    if (settings.precise)
        return segmentStart + static_cast<double> (samples) * segmentStep;

    return static_cast<double> (static_cast<float> (segmentStart)
                                + static_cast<float> (samples) * static_cast<float> (segmentStep));
}

double ModEnvelope::straightNext (double step) noexcept
{
    // A changed step (on the first sample, or after the time, target or rate moves) starts a new
    // segment at the current value. The line then bends there instead of jumping.
    if (step != segmentStep)
    {
        segmentStart = preciseValue;
        segmentSamples = 0;
        segmentStep = step;
    }

    ++segmentSamples;
    preciseValue = straightAt (segmentSamples);
    return preciseValue;
}

double ModEnvelope::attackCurveAt (double s) const noexcept
{
    const double m = curveEnd;
    // Both shapes are 0 at s = 1 and 1 at s = curveEnd. The convex one, (1 - s)/(1 - m), rises
    // fast and then slows; the concave one, (1 - s)·m/((1 - m)·s), starts slowly and then speeds
    // up.
    const double shape = concave ? (1.0 - s) * m * curveScale / s : (1.0 - s) * curveScale;
    return curveStart + (1.0 - curveStart) * shape;
}

double ModEnvelope::decayCurveAt (double s) const noexcept
{
    const double target = decayTarget();
    // Gives curveStart at s = 1 and the target at s = curveEnd.
    return target + (curveStart - target) * (s - curveEnd) * curveScale;
}

double ModEnvelope::releaseCurveAt (double s) const noexcept
{
    // Like a decay to 0: curveStart at s = 1 and 0 at s = curveEnd.
    return curveStart * (s - curveEnd) * curveScale;
}

//==============================================================================
float ModEnvelope::next() noexcept
{
    switch (stage)
    {
        // Idle leaves value as it is; every stage that ends in idle has already set it to 0 or to
        // the decay target.
        case Stage::idle:
            break;

        case Stage::delay:
        case Stage::off:
            // A counter of N begins the attack on the Nth call, and 0 or 1 begins it on the first.
            // That call returns the old value; the attack's first step comes on the next call.
            if (counter-- <= 1)
                beginAttack();
            break;

        case Stage::attack:
        {
            double v = 1.0;
            if (curved)
            {
                // The last of the curve's steps snaps to 1 instead of being evaluated, so a curved
                // attack always ends within N(attack) calls.
                const auto before = curveSteps--;
                curveState *= curveFactor;
                if (before >= 2)
                    v = attackCurveAt (curveState);
            }
            else
            {
                v = straightNext (attackStep());
            }

            // On arrival the value is set to exactly 1 and the stage changes on this same call, so
            // the next call runs the new stage.
            if (v >= attackTop)
            {
                value = 1.0f;
                finishAttack();
            }
            else
            {
                value = static_cast<float> (v);
            }
            break;
        }

        case Stage::hold:
            if (counter-- <= 1)
            {
                stage = Stage::decay;
                // Decays from the held value, which the attack left at exactly 1.
                startCurve (Stage::decay, value);
            }
            break;

        case Stage::decay:
        {
            const double target = decayTarget();
            double v = target;
            bool goesOn = false;
            if (curved)
            {
                const auto before = curveSteps--;
                curveState *= curveFactor;
                // The curve's last step yields the target itself.
                if (before > 1)
                {
                    v = decayCurveAt (curveState);
                    goesOn = v > target + decayMargin;
                }
            }
            else
            {
                v = straightNext (decayStep());
                goesOn = v > target + decayMargin;
            }

            // A NaN value also fails goesOn, so the decay ends at its target instead of carrying
            // NaN on.
            if (goesOn)
            {
                value = static_cast<float> (v);
            }
            else
            {
                value = static_cast<float> (target);
                finishDecay();
            }
            break;
        }

        case Stage::sustain:
            // Read on every call, so a sustain change from the parameters or the matrix takes
            // effect at once.
            value = settings.mode == Settings::asr ? 1.0f : settings.sustain;
            break;

        case Stage::release:
        {
            // A straight release counts its samples down, so it ends after
            // exactly N(release) samples whatever rounding the fall collects.
            double v = 0.0;
            if (curved)
            {
                const auto before = curveSteps--;
                curveState *= curveFactor;
                if (before >= 2)
                    v = releaseCurveAt (curveState);
            }
            else
            {
                // With a counter of N, the Nth call yields 0 and goes idle. Example: 0.5 over 4
                // samples steps through 0.375, 0.25, 0.125 and then 0.
                const auto before = counter--;
                ++segmentSamples;
                if (before >= 2)
                    v = segmentStart - static_cast<double> (segmentSamples) * releaseStep;
            }

            if (v <= 0.0)
            {
                stage = Stage::idle;
                value = 0.0f;
            }
            else
            {
                value = static_cast<float> (v);
            }
            break;
        }
    }

    return value;
}

void ModEnvelope::noteOff() noexcept
{
    gate = false;

    // AD ignores the key and runs to its end, and an idle envelope has nothing to end.
    if (settings.mode == Settings::ad || stage == Stage::idle)
        return;

    if (settings.mode == Settings::trapezoid)
    {
        // A free-running cycle is shared by every note, so no note's key stops it.
        if (settings.freeTrigger)
            return;

        // In the off gap the level is already 0, so the envelope stops at once.
        if (stage == Stage::off || value <= 0.0f)
        {
            stage = Stage::idle;
            value = 0.0f;
            return;
        }

        // Down to 0 from where it is: a curve is shortened in proportion to
        // the level, a straight fall keeps its usual slope.
        stage = Stage::decay;
        beginStraight (value);
        if (settings.curve != 0.0f)
        {
            // Example: a level of 0.5 with a 480-sample decay gives a 240-sample curve. The gate
            // is now closed, so finishDecay stops at 0 instead of looping.
            const auto full = static_cast<double> (samplesFor (settings.decay));
            beginCurve (value, std::max<std::int64_t> (std::llround (static_cast<double> (value) * full), 1),
                        8.0 * std::abs (settings.curve));
        }
        return;
    }

    // A release always takes the release time, from any level.
    const auto samples = std::max<std::int64_t> (samplesFor (settings.release), 1);
    stage = Stage::release;
    beginStraight (value);
    // Falls from the level reached: 0.8 over 400 samples drops 0.002 a sample.
    releaseStep = static_cast<double> (value) / static_cast<double> (samples);
    counter = samples;

    if (settings.curve != 0.0f)
        beginCurve (value, samples, 8.0 * std::abs (settings.curve));
}

//==============================================================================
std::int64_t ModEnvelope::samplesBeforeChange() const noexcept
{
    // Counts the next() calls that leave the stage unchanged; the call after them is the one that
    // changes it. Stages that end at a level find this count with firstCrossing over their line or
    // curve, starting from a guess that solves the formula directly.
    switch (stage)
    {
        case Stage::idle:
        case Stage::sustain:
            // Neither stage ends by itself; only noteOff or a new start moves them on.
            return unbounded;

        case Stage::delay:
        case Stage::off:
        case Stage::hold:
            // The call that sees a counter of 1 or less changes stage, so counter - 1 calls stay.
            return counter <= 1 ? 0 : counter - 1;

        case Stage::attack:
        {
            if (curved)
            {
                const double s = curveState, f = curveFactor, m = curveEnd;
                // share is the shape value at which the curve reaches attackTop, and threshold is
                // the curve state that gives that shape, solved from the convex or concave
                // formula. A start already at attackTop arrives on the first call.
                const double share = (attackTop - curveStart) / (1.0 - curveStart);
                const double threshold = concave ? m / (m + share * (1.0 - m)) : 1.0 - share * (1.0 - m);
                const auto guess = curveStart >= attackTop ? 1.0 : samplesToState (s, f, threshold);
                // By the last of curveSteps the attack snaps to 1, so the search never needs to go
                // further.
                const auto limit = std::max<std::int64_t> (curveSteps, 1);
                return firstCrossing (guessedCount (guess, limit), limit, [&] (std::int64_t i)
                {
                    return attackCurveAt (s * std::pow (f, static_cast<double> (i))) >= attackTop;
                }) - 1;
            }

            const auto from = segmentSamples;
            // Solves start + (from + i)·step = attackTop for i. A step of 0 gives an infinite
            // guess, which guessedCount clamps to the limit; skip takes such a sample with next()
            // before asking.
            const double guess = (attackTop - segmentStart) / segmentStep - static_cast<double> (from);
            return firstCrossing (guessedCount (guess, unbounded), unbounded, [&] (std::int64_t i)
            {
                return straightAt (from + i) >= attackTop;
            }) - 1;
        }

        case Stage::decay:
        {
            const double target = decayTarget();
            if (curved)
            {
                const double s = curveState, f = curveFactor, m = curveEnd;
                const double span = curveStart - target;
                // Solves target + span·(s - m)/(1 - m) = target + decayMargin for the state s. A
                // start at or below the target arrives at once.
                const auto guess = span > 0.0 ? samplesToState (s, f, m + decayMargin * (1.0 - m) / span) : 1.0;
                const auto limit = std::max<std::int64_t> (curveSteps, 1);
                return firstCrossing (guessedCount (guess, limit), limit, [&] (std::int64_t i)
                {
                    return ! (decayCurveAt (s * std::pow (f, static_cast<double> (i))) > target + decayMargin);
                }) - 1;
            }

            const auto from = segmentSamples;
            const auto arrived = [&] (std::int64_t i) { return ! (straightAt (from + i) > target + decayMargin); };
            // A flat or rising line has either arrived by its first sample or never will. ADSR
            // with sustain 1, for instance, has a step of 0 and arrives at once.
            if (! (segmentStep < 0.0))
                return arrived (1) ? 0 : unbounded;

            const double guess = (target + decayMargin - segmentStart) / segmentStep - static_cast<double> (from);
            return firstCrossing (guessedCount (guess, unbounded), unbounded, arrived) - 1;
        }

        case Stage::release:
        {
            if (curved)
            {
                const double s = curveState, f = curveFactor, m = curveEnd;
                // State m is where the curve meets 0; a start at 0 or below ends at once.
                const auto guess = curveStart > 0.0f ? samplesToState (s, f, m) : 1.0;
                const auto limit = std::max<std::int64_t> (curveSteps, 1);
                return firstCrossing (guessedCount (guess, limit), limit, [&] (std::int64_t i)
                {
                    return releaseCurveAt (s * std::pow (f, static_cast<double> (i))) <= 0.0;
                }) - 1;
            }

            const auto from = segmentSamples;
            const auto limit = std::max<std::int64_t> (counter, 1);
            // A straight release ends when its counter runs out, and a positive start reaches that
            // point first, so the guess is the counter itself.
            const auto guess = segmentStart > 0.0 ? limit : std::int64_t (1);
            return firstCrossing (guess, limit, [&] (std::int64_t i)
            {
                return segmentStart - static_cast<double> (from + i) * releaseStep <= 0.0;
            }) - 1;
        }
    }

    return 0;
}

void ModEnvelope::moveWithinStage (std::int64_t samples) noexcept
{
    // Requires samples to be no more than samplesBeforeChange(), so the stage holds throughout and
    // no transition is skipped.
    if (samples <= 0)
        return;

    const auto moveCurve = [&]
    {
        curveSteps -= samples;
        curveState *= std::pow (curveFactor, static_cast<double> (samples));
    };

    switch (stage)
    {
        case Stage::idle:
            break;

        case Stage::delay:
        case Stage::off:
        case Stage::hold:
            counter -= samples;
            break;

        case Stage::attack:
        case Stage::decay:
            if (curved)
            {
                moveCurve();
                value = static_cast<float> (stage == Stage::attack ? attackCurveAt (curveState) : decayCurveAt (curveState));
            }
            else
            {
                // Lands where next() would have, since both compute from the segment's start and
                // count.
                segmentSamples += samples;
                preciseValue = straightAt (segmentSamples);
                value = static_cast<float> (preciseValue);
            }
            break;

        case Stage::sustain:
            value = settings.mode == Settings::asr ? 1.0f : settings.sustain;
            break;

        case Stage::release:
            if (curved)
            {
                moveCurve();
                value = static_cast<float> (releaseCurveAt (curveState));
            }
            else
            {
                // The counter falls with the samples, so the release still ends on its Nth call.
                counter -= samples;
                segmentSamples += samples;
                value = static_cast<float> (segmentStart - static_cast<double> (segmentSamples) * releaseStep);
            }
            break;
    }
}

void ModEnvelope::skip (std::int64_t samples) noexcept
{
    // A looping Trapezoid comes back to the same state at every new attack:
    // once one whole cycle has gone by, the rest is taken modulo its length.
    std::int64_t leftAtLastCycle = -1;

    // Works a stage at a time: within a stage it moves in closed form, and each stage change goes
    // through one real next() call.
    while (samples > 0)
    {
        if (stage == Stage::idle)
            return;

        // A straight stage whose step has changed restarts its count at the
        // next sample: take that one sample as it comes.
        if (! curved && (stage == Stage::attack || stage == Stage::decay)
            && (stage == Stage::attack ? attackStep() : decayStep()) != segmentStep)
        {
            next();
            --samples;
            continue;
        }

        const auto staying = samplesBeforeChange();
        if (samples <= staying)
        {
            moveWithinStage (samples);
            return;
        }

        moveWithinStage (staying);
        samples -= staying;
        const bool fromOff = stage == Stage::off;
        // The changing sample goes through next(), so each transition runs exactly as it would in
        // real time.
        next();
        --samples;

        // At the first off-to-attack change the remaining count is recorded; at the second, the
        // difference is one cycle's length, and the rest is taken modulo it. Example: skipping
        // 1,000,000 samples with a 1000-sample cycle leaves 999,500 and then 998,500, and 998,500
        // mod 1000 leaves 500.
        if (fromOff && stage == Stage::attack)
        {
            // This check keeps the cycle length positive before it is used as a divisor.
            if (leftAtLastCycle >= 0 && leftAtLastCycle > samples)
                samples %= leftAtLastCycle - samples;
            leftAtLastCycle = samples;
        }
    }
}

//==============================================================================
namespace envelope
{
Settings Parameters::settings (double tempo, const float* offsets) const
{
    return withOffsets (unmodulated (tempo), offsets);
}

Settings Parameters::unmodulated (double tempo) const
{
    Settings s;
    // NaN and negative values give mode 0, and values past the last mode give the last.
    s.mode = truncatedIndex (valueOf (mode), Settings::trapezoid);

    float* const times[] { &s.delay, &s.attack, &s.hold, &s.decay, &s.release, &s.off };
    const std::atomic<float>* const seconds[] { delay, attack, hold, decay, release, off };
    const std::atomic<float>* const lengths[] { delayDiv, attackDiv, holdDiv, decayDiv, releaseDiv, offDiv };

    const bool synced = valueOf (sync) > 0.5f;
    const double beatsPerMinute = tempo >= 1.0 ? tempo : 1.0;   // 0, negative or undefined: 1 BPM

    for (int i = 0; i < 6; ++i)
    {
        if (synced)
        {
            // The index is truncated and capped at the last division. "1/8" is 0.5 beats, which is
            // 0.25 s at 120 BPM.
            const auto& division = divisions[truncatedIndex (valueOf (lengths[i]), divisionCount - 1)];
            *times[i] = cleanTime (static_cast<float> (division.beats * 60.0 / beatsPerMinute));
        }
        else
        {
            *times[i] = cleanTime (valueOf (seconds[i]));
        }
    }

    // Left raw: withOffsets adds the matrix offset first and clamps afterwards, so modulation can
    // pull an out-of-range sum back into range.
    s.sustain = valueOf (sustain);
    s.curve = cleanIn (valueOf (curve), 0.0f, 1.0f);
    s.attackCurve = cleanIn (valueOf (attackCurve), -1.0f, 1.0f);

    // Only a Trapezoid can run free, and a free run always loops.
    const bool freeTrigger = s.mode == Settings::trapezoid && valueOf (trigger) > 0.5f;
    s.loop = valueOf (loop) > 0.5f || freeTrigger;
    s.freeTrigger = freeTrigger;
    s.precise = precise;
    return s;
}

Settings Parameters::withOffsets (Settings s, const float* offsets) noexcept
{
    if (offsets != nullptr)
    {
        // One unit of modulation is four octaves of time.
        const auto scaled = [] (float time, float offset)
        {
            // An offset of 0.25 doubles a time, and -1 divides it by 16. A zero or non-finite
            // offset returns the time untouched, without a pass through exp2.
            return offset != 0.0f && std::isfinite (offset) ? cleanTime (time * std::exp2 (4.0f * offset)) : time;
        };
        s.delay = scaled (s.delay, offsets[0]);
        s.attack = scaled (s.attack, offsets[1]);
        s.hold = scaled (s.hold, offsets[2]);
        s.decay = scaled (s.decay, offsets[3]);
        // Sustain moves linearly, not in octaves, and a non-finite offset is ignored.
        if (std::isfinite (offsets[4]))
            s.sustain += offsets[4];
        s.release = scaled (s.release, offsets[5]);
        s.off = scaled (s.off, offsets[6]);
    }

    // Clamped even without offsets, so a NaN sustain becomes 0 and every Settings returned here
    // has its sustain in 0..1.
    s.sustain = cleanIn (s.sustain, 0.0f, 1.0f);
    return s;
}
}
}
