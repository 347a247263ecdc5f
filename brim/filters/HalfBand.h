#pragma once

namespace brim::filters
{
// Half-band low-pass filters made of two parallel chains of first-order
// all-pass sections (in z^2), one of them delayed by a sample: the cheapest
// way to double or halve a sample rate with a steep, non-rippling stop band.
// Each chain section maps input u with coefficient c and state z to
// w = z + c u and sets z = u - c w.
struct HalfBand
{
    static constexpr int maxCoefficients = 8;

    // The coefficients of one design: the direct path's sections in order,
    // then the delayed path's sections (after its one-sample delay).
    struct List
    {
        float coefficients[maxCoefficients] {};
        int count = 0;

        // The direct path holds the first half, rounded up.
        int directCount() const noexcept { return count - count / 2; }
    };

    // One oversampling stage: the design that doubles the rate and the one
    // that halves it again.
    struct Stage
    {
        List up, down;
    };

    // Stage 0 runs between the plain rate and twice it, stage 1 between twice
    // and four times it. Stage 0's down design is also what an oscillator
    // running at twice the rate decimates with.
    struct Designs
    {
        Stage stages[2];
    };

    // Built once per process on first use (thread-safe) and never changed.
    static const Designs& designs();
};
}
