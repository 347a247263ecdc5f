/*
 * Applies the tremolo to each piece. The parameters are read once into a Shape, along with the
 * rate and beat division. Each sample then smooths the depth, advances the shared oscillator and
 * reads a level for each channel's cycle position. Reset restarts the phase and lets the depth
 * take its next target unsmoothed.
 */
#include "brim/fx/Tremolo.h"

#include "brim/fx/Divisions.h"
#include "brim/fx/SafeValues.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
namespace
{
// Floors divisors so that zero-length segments and all-zero shares divide safely.
constexpr double tiny = 0.000001;

double fraction (double x) noexcept
{
    return x - std::floor (x);
}
}

double Tremolo::Shape::level (double x) const noexcept
{
    // Trapezoid: ramps up over attack, holds at 1, then ramps down over decay. With shares of 0.25
    // each, x = 0.6 gives 1 − 0.1/0.25 = 0.6.
    if (! steps)
    {
        if (x < attack)
            return x / std::max (attack, tiny);
        if (x - attack < hold)
            return 1.0;
        if (x - attack - hold < decay)
            return 1.0 - (x - attack - hold) / std::max (decay, tiny);
        return 0.0;
    }

    const double u = 16.0 * x;
    // The clamp keeps x at or near 1 inside the table. For x = 0.53, u = 8.48 and k = 8.
    const int k = std::clamp (static_cast<int> (u), 0, 15);
    const double step = levels[static_cast<std::size_t> (k)];
    if (edgeSeconds > 0.0)
    {
        // Each step ramps from the full value of the one before, even when
        // that one was too short to reach it.
        const double e = cycleSeconds * (u - k) / 16.0;
        // e is the number of seconds into the step. With a 1 s cycle, u = 8.48 gives 0.03 s, which
        // is past a 0.01 s edge, so the full step value applies.
        if (e < edgeSeconds)
        {
            // Step 0 ramps from step 15, carrying the pattern across the cycle boundary.
            const double previous = levels[static_cast<std::size_t> ((k + 15) & 15)];
            return previous + (step - previous) * e / edgeSeconds;
        }
    }
    return step;
}

void Tremolo::prepare (const Setup& setup)
{
    sampleRate = setup.sampleRate;
    c20 = setup.c20;
    lfo.prepare();
    reset();
}

void Tremolo::reset() noexcept
{
    lfo.phase = 0.0;
    depthStarted = false;
}

void Tremolo::process (const Piece& piece) noexcept
{
    const auto& p = piece.parameters;
    // Returning before the oscillator is advanced freezes the phase while the effect is off.
    if (! isOn (p.trOn))
        return;

    const auto& context = piece.context;
    // Modulation acts in units of four octaves: 0.5 multiplies the rate by 4. A value that is not
    // finite counts as 0.
    const double modulatedRate = std::exp2 (4.0 * clampFinite (piece.modulation[Modulation::trRate], -1.0e6, 1.0e6, 0.0))
                               * valueOf (p.trRate);
    // A negative or NaN rate gives 0. The cap is one cycle per sample.
    const double rate = modulatedRate >= 0.0 ? std::min (modulatedRate, sampleRate) : 0.0;
    const bool sync = isOn (p.trSync);
    const double beats = divisionBeats (valueOf (p.trDivision));
    const double bpm = clampFinite (context.bpm, 1.0, 1.0e6, 120.0);

    // Only what the shape in use reads: under modulation a piece can be one
    // sample long.
    Shape shape;
    shape.steps = choiceOf (p.trShape) == 1;
    if (shape.steps)
    {
        for (std::size_t k = 0; k < shape.levels.size(); ++k)
            shape.levels[k] = clampFinite (valueOf (p.trStep[k]), 0.0, 1.0, 0.0);
        shape.edgeSeconds = clampFinite (valueOf (p.trSmooth), 0.0, 1.0e6, 0.0) * 0.001;
        // For example, one synced beat at 120 BPM gives a 0.5 s cycle.
        shape.cycleSeconds = sync ? beats * 60.0 / bpm : 1.0 / std::max (rate, 0.001);
    }
    else
    {
        const double attack = clampFinite (valueOf (p.trAttack), 0.0, 1.0, 0.0);
        const double hold = clampFinite (valueOf (p.trHold), 0.0, 1.0, 0.0);
        const double decay = clampFinite (valueOf (p.trDecay), 0.0, 1.0, 0.0);
        const double rest = clampFinite (valueOf (p.trRest), 0.0, 1.0, 0.0);
        // All-zero shares leave the level at 0 everywhere, so the signal dips by the full depth.
        const double sum = std::max (attack + hold + decay + rest, tiny);
        shape.attack = attack / sum;
        shape.hold = hold / sum;
        shape.decay = decay / sum;
    }

    // Right channel: "In phase", "90°", "180°" offset the phase; "3:2",
    // "4:3", "2:1" scale the running count of cycles.
    const int stereo = std::clamp (choiceOf (p.trStereo), 0, 5);
    const bool ratio = stereo >= 3;
    const double factor = divisionTable[static_cast<std::size_t> (ratio ? rateRatiosAt + stereo - 3 : stereoOffsetsAt + stereo)];

    const double target = clampFinite (valueOf (p.trDepth) + piece.modulation[Modulation::trDepth], 0.0, 1.0, 0.0);
    if (! depthStarted)
    {
        depth = target;
        depthStarted = true;
    }

    float* left = piece.left;
    float* right = piece.right;
    for (int i = 0; i < piece.length; ++i)
    {
        depth += c20 * (target - depth);

        double phase = lfo.advance (rate, sync, beats, context, i);
        if (! std::isfinite (phase))
            phase = lfo.phase = 0.0;   // a broken timeline must not stop the tremolo for good
        const double xL = fraction (phase);
        // Because this oscillator does not wrap, scaling its running cycle count keeps the ratio
        // locked.
        const double xR = fraction (ratio ? phase * factor : phase + factor);

        // Level 1 passes the sample unchanged; at depth 0.5 and level 0.2 the gain is 0.6.
        left[i] = static_cast<float> (left[i] * (1.0 - depth * (1.0 - shape.level (xL))));
        right[i] = static_cast<float> (right[i] * (1.0 - depth * (1.0 - shape.level (xR))));
    }
}
}
