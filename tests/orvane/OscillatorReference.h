#pragma once

// A slow, literal reading of a wavetable, written independently of the
// oscillator's shared-weight reader, for the oscillator tests to compare
// against: one cubic or linear evaluation per row in nested form, the frames
// blended inside each level, the levels blended last.

#include "brim/wavetable/Wavetable.h"
#include "orvane/EraShape.h"
#include "orvane/TableReader.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testing_helpers
{
inline float referenceRead (const brim::wavetable::Wavetable& table, double phase, int level, float blend,
                            float position, const orvane::EraShape& era)
{
    const int last = table.frames - 1;
    const float p = std::clamp (position, 0.0f, 1.0f) * static_cast<float> (last);
    const int f = std::clamp (static_cast<int> (p), 0, last);
    const int next = std::min (f + 1, last);
    float frac = p - static_cast<float> (f);

    if (era.frameSteps > 0.0f)
    {
        if (era.frameSteps >= 0.999f)
            frac = frac < 0.5f ? 0.0f : 1.0f;
        else
            frac = std::clamp ((frac - 0.5f) / (1.0f - era.frameSteps) + 0.5f, 0.0f, 1.0f);
    }

    const bool onlyNext = frac >= 1.0f && f != last;
    const bool blendNext = frac > 0.0f && f != last;

    double r = (phase - std::floor (phase)) * 2048.0;
    if (era.phaseStep > 1.0)
        r = era.phaseStep * std::floor (r / era.phaseStep);
    const int i = static_cast<int> (r);
    const float t = static_cast<float> (r - i);

    auto interpolate = [&] (int frame, int k)
    {
        const float* row = table.level (frame, k);
        const float p0 = row[(i - 1) & 2047], p1 = row[i & 2047], p2 = row[(i + 1) & 2047], p3 = row[(i + 2) & 2047];
        const float linear = p1 + t * (p2 - p1);
        if (era.cubicToLinear <= 0.0f && k >= 5)
            return linear;

        float c = (((0.5f * (p3 - p0) + 1.5f * (p1 - p2)) * t + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t
                   + 0.5f * (p2 - p0)) * t + p1;
        if (era.cubicToLinear > 0.0f)
        {
            c = c + era.cubicToLinear * (linear - c);
            if (era.dropSample > 0.0f)
                c = c + era.dropSample * (p1 - c);
        }
        return c;
    };

    auto levelRead = [&] (int k)
    {
        if (onlyNext)
            return interpolate (next, k);
        float v = interpolate (f, k);
        if (blendNext)
            v = v + frac * (interpolate (next, k) - v);
        return v;
    };

    float v = levelRead (level);
    if (blend > 0.0f && level != 10)
        v = v + blend * (levelRead (level + 1) - v);
    return v;
}

// A table of noise: every frame and level different, so a read from the wrong
// row, frame or index shows.
inline brim::wavetable::Wavetable noiseTable (int frames, unsigned seed = 7)
{
    brim::wavetable::Wavetable table ("noise", frames);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int f = 0; f < frames; ++f)
        for (int l = 0; l < brim::wavetable::Wavetable::levels; ++l)
        {
            float* row = table.level (f, l);
            for (int i = 0; i < 2048; ++i)
                row[i] = dist (rng);
            row[2048] = row[0];
        }
    return table;
}
}
