#pragma once

#include "brim/fx/BandSplitter.h"
#include "brim/fx/DelayLine.h"
#include "brim/fx/Effect.h"
#include "brim/fx/TempoOscillator.h"
#include "brim/fx/Smoother.h"

#include <array>
#include <vector>

namespace brim::fx
{
// Effect 0, "ht": splits the sound in two or eight parts and dips them in turn
// with one LFO.
//
//   "Odd / Even"  the voices dip their even and odd harmonics in antiphase
//                 (the gains come from stepLfo); the effect itself only
//                 keeps its look-ahead
//   "Crossover"   lows against highs around the split frequency, which may
//                 follow a harmonic of the newest note
//   "Scan"        a dip that travels up eight octave bands
//
// With live mode off the split is a linear-phase band splitter per channel,
// always running (also when the effect is off), which delays the sound by N
// samples; with live mode on it is a chain of first-order crossovers with no
// delay. While it is off, or in "Odd / Even", it passes the sound delayed by
// exactly N samples.
//
// The LFO runs in the processor's global modulation, once per sample of every
// sub-block, and leaves its phases in two rings (left, right) indexed by chain
// sample; the effect reads them back N samples later when it looks ahead.
class HarmonicTremolo
{
public:
    void prepare (const Setup& setup);
    void reset() noexcept;
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return live ? 0 : size; }
    void setLive (bool isLive) noexcept;
    void requestRelock() noexcept { lfo.requestRelock(); }

    // The LFO step of one sub-block of n samples, run by the processor's
    // global modulation before the voices: reads the processor's own
    // (undelayed) parameters, the sub-block's context and modulation records,
    // and writes n gains for the voices' even harmonics and n for their odd
    // harmonics (both 1 unless the effect is on in "Odd / Even").
    void stepLfo (const Parameters& current, int n, const Context& context, const ModulationRing& modulation,
                  float* evenGains, float* oddGains) noexcept;

    TempoOscillator lfo { true };
    int lastLiveMode = -1;   // the mode the live crossovers last ran, -1 = none

private:
    // One first-order low-pass of the live crossover chain (trapezoidal
    // integrator).
    struct Section
    {
        double g = 0.0;
        double s = 0.0;
    };

    static constexpr int maxCrossovers = BandSplitter::maxBands - 1;

    void processLive (const Piece& piece, int from, int count, int mode, float split, bool keyTrack, float harmonic) noexcept;
    void processSplit (const Piece& piece, int from, int count, int mode, float split, bool keyTrack, float harmonic) noexcept;
    void clearSections() noexcept;

    double sampleRate = 48000.0;
    double c20 = 0.001;
    int size = 256;            // N
    int maxBlock = 1;          // B

    BandSplitter splitters[2];
    // While the bands are only summed (off, "Odd / Even") the output is the
    // input N samples earlier bit for bit, which is what the bands add up to;
    // the splitters still run so that switching on finds them filled.
    DelayLine delays[2];

    double lastRateModulation = 0.0;
    double rateMultiplier = 1.0;

    std::vector<float> phases[2];   // H entries each, chain sample & phaseMask
    int phaseMask = 0;
    std::vector<float> blockPhases, blockDepths;   // B: the LFO step's phases and depths
    std::vector<float> pieceDepths;                // B: the effect's smoothed depths

    Smoother gainDepth, effectDepth;
    int gainMode = -1;

    std::array<std::array<Section, maxCrossovers>, 2> sections {};
    float cachedFrequency = -1.0f;

    // What the splitters' weights were last computed for; 0 bands = none, so
    // the next piece computes them.
    int weightBands = 0;
    float weightFrequency = 0.0f;

    bool live = false;
};
}
