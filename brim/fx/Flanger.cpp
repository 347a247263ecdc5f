#include "brim/fx/Flanger.h"

#include "brim/fx/Divisions.h"
#include "brim/fx/SoftLimit.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double notNaN (double v, double fallback) noexcept
{
    return std::isnan (v) ? fallback : v;
}

// What enters the wet line: a NaN there would circle in the feedback loop for
// good (even at feedback 0, as 0 x NaN is NaN), so it enters as silence.
float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
}

void Flanger::prepare (const Setup& setup)
{
    sampleRate = setup.sampleRate;
    c20 = setup.c20;
    c50 = setup.c50;
    size = std::max (setup.flangerLookAhead, 0);

    for (auto& line : lookAhead)
        line.prepare (size + 8);
    const int wetLength = static_cast<int> (std::min (sampleRate * 0.08, 1.0e8)) + 4;
    for (auto& line : wet)
        line.prepare (wetLength);

    lfo.prepare();
    reset();
}

void Flanger::reset() noexcept
{
    for (auto& line : lookAhead)
        line.clear();
    for (auto& line : wet)
        line.clear();
    lfo.phase = 0.0;
    depth = {};
    mix = {};
    key = {};
}

void Flanger::setLive (bool isLive) noexcept
{
    if (isLive == live)
        return;

    live = isLive;
    for (auto& line : lookAhead)
        line.clear();
    for (auto& line : wet)
        line.clear();
}

float Flanger::tap (const DelayLine& line, const Sweep& sweep, double phase, double base) const noexcept
{
    const double fs = sampleRate;

    switch (sweep.mode)
    {
        case throughZero:
        {
            // Swings around the dry path's delay: from 1 sample through base to 2 base.
            const double d = std::sin (2.0 * pi * phase) * sweep.depth * base;
            return line.read (d + base - 1.0);
        }

        case barberpoleUp:
        case barberpoleDown:
        {
            // Three taps a third of a cycle apart, each gliding over eight
            // octaves of delay under a sin² window; the windows sum to 1.5.
            const double longest = fs * 0.01 * std::max (sweep.depth, 0.05);
            float sum = 0.0f;
            for (int j = 0; j < 3; ++j)
            {
                double u = phase + j / 3.0;
                u -= std::floor (u);
                const double d = longest * std::exp2 (-8.0 * (sweep.mode == barberpoleUp ? u : 1.0 - u));
                const double s = std::sin (pi * u);
                sum += static_cast<float> (s * s / 1.5) * line.read (d + base - 1.0);
            }
            return sum;
        }

        default:
        {
            // 0.1 ms plus up to 6 ms; full key tracking sweeps between one and
            // two periods of the note.
            const double m = 0.5 + 0.5 * std::sin (2.0 * pi * phase);
            double d = fs * 0.0001 + m * fs * sweep.depth * 0.006;
            if (sweep.keyTrack > 0.0 && sweep.period > 0.0)
                d += sweep.keyTrack * (sweep.period * (1.0 + sweep.depth * m) - d);
            return line.read (d + base - 1.0);
        }
    }
}

void Flanger::process (const Piece& piece) noexcept
{
    const auto& p = piece.parameters;
    const auto& modulation = piece.modulation;
    const auto& context = piece.context;
    const double fs = sampleRate;

    const bool on = isOn (p.flOn);
    int mode = std::clamp (choiceOf (p.flMode), 0, 3);
    if (live && mode == throughZero)
        mode = classic;
    const int dryDelay = live ? 0 : size;

    const double rate = std::clamp (notNaN (std::exp2 (4.0 * modulation[Modulation::flRate]) * valueOf (p.flRate), 0.0), 0.0, fs * 0.5);
    const bool sync = isOn (p.flSync);
    const double beats = divisionBeats (valueOf (p.flDivision));
    const auto feedback = static_cast<float> (std::clamp (notNaN (static_cast<double> (valueOf (p.flFeedback)) + modulation[Modulation::flFeedback], 0.0),
                                                          -0.95, 0.95));
    const double keyTrack = std::clamp (notNaN (valueOf (p.flKeyTrack), 0.0), 0.0, 1.0);
    const double mixTarget = on ? std::clamp (notNaN (static_cast<double> (valueOf (p.flMix)) + modulation[Modulation::flMix], 0.0), 0.0, 1.0)
                                : 0.0;
    const double depthTarget = std::clamp (notNaN (static_cast<double> (valueOf (p.flDepth)) + modulation[Modulation::flDepth], 0.0), 0.0, 1.0);
    const double piecePeriod = context.newestNote > 0.0f ? fs / context.newestNote : 0.0;
    const float* notes = context.notesNewest;

    // The feedback tap is the output tap whenever both read behind the dry
    // path; in live mode the loop keeps the length it has with look-ahead.
    const bool feedbackIsWet = dryDelay == size || mode == throughZero;

    float* channels[] = { piece.left, piece.right };
    for (int i = 0; i < piece.length; ++i)
    {
        // The transport is read as delayed by the effects in front only.
        double phase = lfo.advance (rate, sync, beats, context, i);
        if (! std::isfinite (phase))
            phase = lfo.phase = 0.0;   // a broken timeline must not stop the sweep for good
        const double dep = depth.next (depthTarget, c20);
        const double mx = mix.next (mixTarget, c20);

        double period = 0.0;
        if (keyTrack > 0.0)
        {
            double target = piecePeriod;
            if (notes != nullptr)
                target = notes[i] > 0.0f ? fs / notes[i] : 0.0;
            period = key.next (target, c50);
        }
        else
        {
            key.started = false;
        }

        const Sweep sweep { mode, dep, period, keyTrack };
        const bool wetRuns = mx > 0.0 || on;

        for (int c = 0; c < 2; ++c)
        {
            float* x = channels[c];
            const float in = x[i];

            auto& dryLine = lookAhead[c];
            dryLine.write (in);
            const float dry = dryDelay == 0 ? in : dryLine.read (std::min (dryDelay, dryLine.getMask() - 4));

            auto& wetLine = wet[c];
            if (wetRuns)
            {
                double channelPhase = phase;
                if (c == 1)
                {
                    channelPhase += 0.25;
                    channelPhase -= std::floor (channelPhase);
                }

                // Both taps read the line before this sample enters it.
                const float out = tap (wetLine, sweep, channelPhase, dryDelay);
                const float back = feedbackIsWet ? out : tap (wetLine, sweep, channelPhase, size);
                wetLine.write (finiteOrZero (softLimit (in + feedback * back)));
                x[i] = dry + static_cast<float> (mx) * out;
            }
            else
            {
                wetLine.write (finiteOrZero (in));
                x[i] = dry;
            }
        }
    }
}
}
