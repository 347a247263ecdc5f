#pragma once

#include "brim/fx/Effect.h"
#include "brim/fx/PitchShifter.h"
#include "brim/fx/Smoother.h"

#include <array>

namespace brim::fx
{
// Two chains of four second-order all-pass sections whose outputs, once
// chain A's is delayed by one sample, stay 90 degrees apart across the audio
// band: a signal and its quadrature, from which a frequency shifter turns
// every partial by the same number of hertz. Each section computes
// y[n] = a (x[n] + y[n-2]) - x[n-2] in double precision.
class QuadraturePair
{
public:
    struct Output
    {
        double a;   // chain A's output of the previous sample
        double b;   // chain B's output of this sample
    };

    void reset() noexcept;
    Output process (double x) noexcept;

private:
    struct Section
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    std::array<Section, 4> chainA {}, chainB {};
    double previousA = 0.0;
};

// Effect 2, "ch": adds 2, 4, 6 or 8 shifted copies of the mono sum to the
// dry stereo signal, which stays at full level. In "Cents" each copy is pitch
// shifted by its share of a detune between the outermost copies, so beats
// speed up for higher notes; in "Hz" and "Sync" each is frequency shifted by
// its share of a beat rate, so every partial beats at the same rate ("Sync"
// takes the rate from the tempo). The copies are spread across the stereo
// field with equal-power gains.
class Chorus
{
public:
    static constexpr int maxCopies = 8;

    enum Mode { cents, hertz, sync };

    // Where the copies sit and what they send to each side: positions run
    // from -1 to 1; at spread 0 every copy sends 1 / sqrt(count) to both
    // sides, at spread 1 the outermost copies are hard left and hard right.
    // Entries from count on are 0.
    struct Layout
    {
        int count = 0;
        std::array<double, maxCopies> position {}, left {}, right {};
    };

    static Layout layout (int count, double spread) noexcept;

    // Phase of copy v after a rebuild for count copies: pi v² / count.
    static double startPhase (int v, int count) noexcept;

    // The frequency-shifted copies' level normaliser: scaled by it, the
    // copies' gains summed with the start phases plus any of 64 evenly spaced
    // phase slopes never exceed sqrt(2) on either side; never above 1.
    static double levelNormaliser (const Layout& layout) noexcept;

    void prepare (const Setup& setup);
    void reset() noexcept;
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return 0; }

    // Read-outs of the running state.
    double getPhase (int v) const noexcept { return phases[static_cast<std::size_t> (v & (maxCopies - 1))]; }
    double getNormaliser() const noexcept { return normaliser; }

private:
    // A one-pole smoother that starts at its first target and lands on a
    // target once within a hair of it.
    void processCents (const Piece& piece, const Layout& copies, double amountTarget, double mixTarget) noexcept;
    void processShifted (const Piece& piece, const Layout& copies, double amountTarget, double mixTarget) noexcept;

    std::array<PitchShifter, maxCopies> shifters;
    QuadraturePair quadrature;

    Layout placement;   // count 0: rebuild
    double placementSpread = 0.0;

    std::array<double, maxCopies> phases {};
    int phaseCount = 0;   // 0: rebuild

    double normaliser = 1.0;
    int normaliserCount = 0;   // 0: recompute
    double normaliserSpread = 0.0;

    // The copies' pitch ratios in cents mode, and the half-detune in octaves
    // and the copy count they were computed for (a settled detune keeps them).
    std::array<float, maxCopies> ratios {};
    double ratiosOctaves = -1.0;
    int ratiosCount = 0;   // 0: recompute

    Smoother amount, mix;
    double c20 = 0.001;
    double sampleRate = 48000.0;
};
}
