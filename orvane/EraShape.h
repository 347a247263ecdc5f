#pragma once

namespace orvane
{
// How far an oscillator's era (0..1) degrades its read, as six overlapping
// ramps: frames stepping, cubic becoming linear, linear becoming drop-sample,
// mip levels biased toward aliasing, phase quantised to table steps, and the
// output's bit depth falling. Every ramp is clamped to 0..1; a NaN era reads
// as 0.
struct EraShape
{
    float frameSteps = 0.0f;        // 0.05 .. 0.30
    float cubicToLinear = 0.0f;     // 0.10 .. 0.25
    float dropSample = 0.0f;        // 0.25 .. 0.45
    float mipBias = 0.0f;           // 0.30 .. 0.60
    float bitReduction = 0.0f;      // 0.55 .. 1.00
    double phaseStep = 1.0;         // 1 .. 64 table samples, 0.45 .. 0.85

    // Output steps per unit while bitReduction > 0: 2^15 (16-bit) down to
    // 2^5 (6-bit).
    float quantiseSteps = 32768.0f;

    static EraShape fromEra (float era) noexcept;

    // The output sample rounded to the bit depth (halves away from zero);
    // unchanged while bitReduction is 0.
    float quantise (float sample) const noexcept
    {
        if (! (bitReduction > 0.0f))
            return sample;
        return roundedSteps (quantiseSteps * sample) / quantiseSteps;
    }

private:
    static float roundedSteps (float x) noexcept;
};
}
