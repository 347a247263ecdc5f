/*
 * Implements the chorus effect: each piece of audio is mixed to mono and its shifted copies are
 * added back onto the dry stereo signal. In cents mode each copy is pitch shifted with a per-copy
 * ratio. In the other two modes the quadrature all-pass pair supplies a signal and its 90-degree
 * partner, which every copy rotates by its own running phase. process() picks the mode, caches the
 * copy layout, start phases and level normaliser until the copy count or spread moves, then hands
 * the piece to one of two loops. prepare() must run before process(); reset() zeroes the counts so
 * the next process() rebuilds every cache.
 */
#include "brim/fx/Chorus.h"

#include "brim/fx/Divisions.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Coefficients of the two all-pass chains, in processing order.
constexpr std::array<double, 4> coefficientsA { 0.47940086558884, 0.8762184935393101,
                                                0.9765975895081993, 0.9974992559355491 };
constexpr std::array<double, 4> coefficientsB { 0.16175849836770106, 0.7330289323414905,
                                                0.9453497003291133, 0.9905991566845292 };

// A knob's value with NaN replaced, so that clamping it means something.
double notNaN (double v, double fallback) noexcept
{
    return std::isnan (v) ? fallback : v;
}

// Equal to within the smallest normal float absolutely or one float epsilon
// relatively.
bool nearlyEqual (double a, double b) noexcept
{
    const double difference = std::abs (a - b);
    return difference <= 1.1754944e-38 || difference <= 1.1920929e-7 * std::max (std::abs (a), std::abs (b));
}
}

void QuadraturePair::reset() noexcept
{
    chainA = {};
    chainB = {};
    previousA = 0.0;
}

// Chain B's output is for this sample, but chain A's is from the previous call. That gives the
// one-sample delay that keeps the two outputs 90 degrees apart, so the result must be built before
// previousA is overwritten.
QuadraturePair::Output QuadraturePair::process (double x) noexcept
{
    auto run = [] (std::array<Section, 4>& chain, const std::array<double, 4>& coefficients, double in) noexcept
    {
        for (std::size_t k = 0; k < chain.size(); ++k)
        {
            auto& s = chain[k];
            const double out = coefficients[k] * (in + s.y2) - s.x2;
            // The history shifts only after out is computed, because out needs the old x2 and y2.
            s.x2 = s.x1;
            s.x1 = in;
            s.y2 = s.y1;
            s.y1 = out;
            in = out;
        }
        return in;
    };

    const double b = run (chainB, coefficientsB, x);
    const Output out { previousA, b };
    previousA = run (chainA, coefficientsA, x);
    return out;
}

Chorus::Layout Chorus::layout (int count, double spread) noexcept
{
    Layout l;
    l.count = std::clamp (count, 2, maxCopies);
    spread = notNaN (spread, 0.0);

    const double half = 0.5 * (l.count - 1);
    const double scale = std::sqrt (2.0) / std::sqrt (static_cast<double> (l.count));
    for (int v = 0; v < l.count; ++v)
    {
        const auto k = static_cast<std::size_t> (v);
        l.position[k] = (v - half) / half;
        const double angle = (std::clamp (l.position[k] * spread, -1.0, 1.0) + 1.0) * pi / 4.0;
        l.left[k] = std::cos (angle) * scale;
        l.right[k] = std::sin (angle) * scale;
    }
    return l;
}

double Chorus::startPhase (int v, int count) noexcept
{
    // Example for count 4: copies 0..3 start at 0, pi/4, pi and 9pi/4. The max guards a count of
    // 0.
    return pi * v * v / std::max (count, 1);
}

// For each of the 64 slopes, the copies' gains are summed as unit phasors with phases 2pi j/64 · v
// plus the start phase, and the larger magnitude of the two sides is kept. An all-zero layout
// yields 1.
double Chorus::levelNormaliser (const Layout& l) noexcept
{
    double largest = 0.0;
    for (int j = 0; j < 64; ++j)
    {
        double leftRe = 0.0, leftIm = 0.0, rightRe = 0.0, rightIm = 0.0;
        for (int v = 0; v < l.count; ++v)
        {
            const auto k = static_cast<std::size_t> (v);
            const double theta = twoPi * j / 64.0 * v + startPhase (v, l.count);
            const double c = std::cos (theta), s = std::sin (theta);
            leftRe += l.left[k] * c;
            leftIm += l.left[k] * s;
            rightRe += l.right[k] * c;
            rightIm += l.right[k] * s;
        }
        largest = std::max ({ largest, std::hypot (leftRe, leftIm), std::hypot (rightRe, rightIm) });
    }
    return largest > 0.0 ? std::min (std::sqrt (2.0) / largest, 1.0) : 1.0;
}

// reset() runs last so the freshly prepared shifters and every cache start cleared.
void Chorus::prepare (const Setup& setup)
{
    sampleRate = setup.sampleRate;
    c20 = setup.c20;
    for (auto& shifter : shifters)
        shifter.prepare (sampleRate, 0.03, 0.015);
    reset();
}

void Chorus::reset() noexcept
{
    for (auto& shifter : shifters)
        shifter.reset();
    quadrature.reset();
    phases = {};
    phaseCount = 0;
    // Zero counts and an empty placement force the phases, layout, normaliser and ratios to be
    // rebuilt on the next process().
    normaliserCount = 0;
    normaliser = 1.0;
    ratiosCount = 0;
    placement = {};
    amount = {};
    mix = {};
}

void Chorus::process (const Piece& piece) noexcept
{
    const auto& p = piece.parameters;
    // When off, the piece is left untouched, so the output is the dry signal.
    if (! isOn (p.chOn))
        return;

    // Choices 0..3 map to 2, 4, 6 or 8 copies.
    const int count = 2 * std::clamp (choiceOf (p.chVoices), 0, 3) + 2;
    const int mode = std::clamp (choiceOf (p.chMode), 0, 2);
    const double amountModulation = notNaN (piece.modulation[Modulation::chAmount], 0.0);

    double amountTarget = 0.0;
    if (mode == cents)
    {
        amountTarget = std::clamp (notNaN (valueOf (p.chCents) * (1.0 + amountModulation), 0.0), 0.0, 100.0);
    }
    else if (mode == hertz)
    {
        amountTarget = std::clamp (notNaN (valueOf (p.chHz) * (1.0 + amountModulation), 0.0), 0.0, 40.0);
    }
    else
    {
        // One beat per division; a tempo that is no number counts as the slowest.
        const double bpm = std::clamp (notNaN (piece.context.bpm, 1.0), 1.0, 1.0e6);
        // The rate is one cycle per division length. Example: at 120 bpm with a division of one
        // beat, the period is 0.5 s and the rate is 2 Hz.
        amountTarget = 1.0 / (divisionBeats (valueOf (p.chDivision)) * 60.0 / bpm);
    }

    const double mixTarget = std::clamp (notNaN (static_cast<double> (valueOf (p.chMix)) + piece.modulation[Modulation::chMix], 0.0),
                                         0.0, 1.0);

    // Phases are rebuilt only when the count changes, so a switch of mode or spread keeps them
    // running on.
    if (count != phaseCount)
    {
        for (int v = 0; v < maxCopies; ++v)
            phases[static_cast<std::size_t> (v)] = v < count ? startPhase (v, count) : 0.0;
        phaseCount = count;
    }

    // Pieces can be one sample long under modulation: the layout is kept
    // until the count or the spread moves.
    const double spread = notNaN (valueOf (p.chSpread), 0.0);
    if (count != placement.count || spread != placementSpread)
    {
        placement = layout (count, spread);
        placementSpread = spread;
    }

    if (mode == cents)
    {
        processCents (piece, placement, amountTarget, mixTarget);
        return;
    }

    // This uses a loose comparison, unlike the exact one for the layout, because the normaliser
    // costs 64 × count sine-cosine pairs. A spread that moves by a float hair keeps the old value.
    // Cents mode returns before this point, as it never uses the normaliser.
    if (count != normaliserCount || ! nearlyEqual (spread, normaliserSpread))
    {
        normaliser = levelNormaliser (placement);
        normaliserCount = count;
        normaliserSpread = spread;
    }

    processShifted (piece, placement, amountTarget, mixTarget);
}

// Gains are narrowed to float once per piece. Amount and mix are smoothed per sample, and the
// summed copies are added on top of the dry samples.
void Chorus::processCents (const Piece& piece, const Layout& copies, double amountTarget, double mixTarget) noexcept
{
    const int count = copies.count;
    std::array<float, maxCopies> gainLeft {}, gainRight {};
    for (std::size_t k = 0; k < maxCopies; ++k)
    {
        gainLeft[k] = static_cast<float> (copies.left[k]);
        gainRight[k] = static_cast<float> (copies.right[k]);
    }

    for (int i = 0; i < piece.length; ++i)
    {
        const double detune = amount.next (amountTarget, c20);
        const float m = static_cast<float> (mix.next (mixTarget, c20));
        const float mono = (piece.left[i] + piece.right[i]) * 0.5f;

        // The outermost copies are detuned by half the amount each, up and down.
        const double octaves = 0.5 * detune / 1200.0;
        // Ratios are recomputed only while the smoothed detune is still moving or the count
        // changes; the initial -1 and count 0 force the first computation. Example: 20 cents with
        // 2 copies gives octaves 10/1200, so the ratios are 2^(±1/120), about ±10 cents.
        if (octaves != ratiosOctaves || count != ratiosCount)
        {
            for (int v = 0; v < count; ++v)
                ratios[static_cast<std::size_t> (v)] = static_cast<float> (std::exp2 (copies.position[static_cast<std::size_t> (v)] * octaves));
            ratiosOctaves = octaves;
            ratiosCount = count;
        }

        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int v = 0; v < count; ++v)
        {
            const auto k = static_cast<std::size_t> (v);
            const float copy = shifters[k].process (mono, ratios[k]);
            sumLeft += copy * gainLeft[k];
            sumRight += copy * gainRight[k];
        }

        piece.left[i] += m * sumLeft;
        piece.right[i] += m * sumRight;
    }
}

// Each copy is a frequency shift: rotating the pair (a, b) by phase φ as a cos φ + b sin φ moves
// every partial by the phase's rate.
void Chorus::processShifted (const Piece& piece, const Layout& copies, double amountTarget, double mixTarget) noexcept
{
    std::array<double, maxCopies> gainLeft {}, gainRight {};
    for (std::size_t k = 0; k < maxCopies; ++k)
    {
        gainLeft[k] = copies.left[k] * normaliser;
        gainRight[k] = copies.right[k] * normaliser;
    }

    const auto count = static_cast<std::size_t> (copies.count);
    // A step of rate × pi / sampleRate per sample is half the rate in hertz at position 1.
    // Example: at 4 Hz and 48 kHz, the outermost copies shift by +2 and -2 Hz, 4 Hz apart.
    const double perHertz = pi / sampleRate;
    for (int i = 0; i < piece.length; ++i)
    {
        const double rate = amount.next (amountTarget, c20);
        const auto m = static_cast<float> (mix.next (mixTarget, c20));
        float mono = (piece.left[i] + piece.right[i]) * 0.5f;
        if (! std::isfinite (mono))
            mono = 0.0f;   // one bad sample must not stay in the all-passes for good
        const auto q = quadrature.process (mono);

        // The outermost copies turn by half the beat rate each, in opposite
        // directions.
        const double step = rate * perHertz;
        double sumLeft = 0.0, sumRight = 0.0;
        for (auto k = std::size_t {}; k < count; ++k)
        {
            double phase = phases[k] + copies.position[k] * step;
            // Wrapping to [0, 2pi) keeps the phase small, so precision does not drain away over
            // long runs.
            phase -= twoPi * std::floor (phase / twoPi);
            phases[k] = phase;

            const double copy = q.a * std::cos (phase) + q.b * std::sin (phase);
            sumLeft += copy * gainLeft[k];
            sumRight += copy * gainRight[k];
        }

        piece.left[i] += m * static_cast<float> (sumLeft);
        piece.right[i] += m * static_cast<float> (sumRight);
    }
}
}
