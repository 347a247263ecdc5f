#pragma once

#include "brim/wavetable/FftEngine.h"
#include "brim/wavetable/Wavetable.h"

#include <complex>
#include <vector>

// The spectral tools of the wavetable family. They are internal to
// brim/wavetable: the model, the built-in set and the importer share them.
namespace brim::wavetable::detail
{
// Harmonics 0 to 1024 of one cycle, unnormalised DFT coefficients (a cosine
// of amplitude A at harmonic k gives A n / 2 for a cycle of n samples).
// Entry 0 is always zero.
using Spectrum = std::vector<std::complex<float>>;

inline constexpr int spectrumSize = 1025;

// A cycle's length as a power of two, for the transforms.
inline constexpr int cycleOrder = 11;
static_assert ((1 << cycleOrder) == Wavetable::cycleLength);

// The C4 pitch at which tables are matched in loudness.
inline constexpr double referencePitchHz = 261.6255653;

// The spectrum of one cycle of any length. The harmonic at exactly half the
// length is kept only with keepNyquist set and an even length. Power-of-two
// lengths go through the given transform.
Spectrum spectrumOfCycle (const float* samples, int length, bool keepNyquist, const FftEngine& engine = fftEngine());

// One 2048-sample cycle rebuilt from a spectrum (no DC).
std::vector<float> synthesise (const Spectrum& spectrum);

// Fills the 11 levels and the RMS entry of one frame, with the gain that makes
// the frame played at referenceHz as loud as a full-scale sine at C4 under
// K-weighting (or 1 / peak when referenceHz is 0).
void render (Wavetable& table, int frame, const Spectrum& spectrum, double referenceHz);

// Fractional position of the smoothest upward zero crossing of the cycle,
// relative to sample 0, in (-1025, 1025). A silent cycle gives 0.
double upwardZeroCrossing (const Spectrum& spectrum);

// The squared magnitude of the K-weighting filter at 48 kHz.
double kWeighting (double frequencyHz);
}
