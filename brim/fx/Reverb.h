#pragma once

#include "brim/fx/DelayLine.h"
#include "brim/fx/Effect.h"
#include "brim/fx/PitchShifter.h"

#include <array>
#include <limits>
#include <vector>

namespace brim::fx
{
// Effect 5, "rv": a 16-line feedback delay network with a Householder
// feedback matrix, added to the dry signal, which stays at full level.
//
// Each line splits what it reads into three bands (below 250 Hz, 250 Hz to
// 4 kHz, above) and gives each band the gain that, for that line's own length,
// falls 60 dB in the band's decay time, so the decay holds exactly whatever
// the size; a size change glides the lengths and the gains follow them. The
// bands are Linkwitz-Riley (24 dB per octave) with the low band matched to the
// others' phase: at every frequency they are in phase and their magnitudes
// add up to 1, so a line's loop gain is a weighted mean of its three band
// gains and never exceeds the largest, whatever the decays. In
// front of the network: a pre-delay, a bloom of four slow all-passes (the tail
// builds up instead of starting at full level) and four diffusers. A pitch
// shifter feeds part of the tail back in (shimmer); where it would give back
// more than a share of what the decay gains take out, room is made for it in
// the loop, so that the shifted pitches take the place of the played ones
// and the shimmer may stretch a tail's decay a little but never hold it or
// grow it; freeze feeds silence and
// sets every gain to 1; "Tune" lets eight comb resonators ring at the held
// notes.
//
// The chain runs it only while it is switched on. The filters, gains, matrix
// and limiter run across the 16 lines as plain arrays.
class Reverb
{
public:
    static constexpr int lineCount = 16;
    static constexpr int resonatorCount = 8;
    static constexpr int diffuserCount = 4;

    Reverb();

    void prepare (const Setup& setup);
    void reset() noexcept;

    // Adds the reverb of (left + right) / 2 to both channels of the piece.
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return 0; }

    // Read-outs, for tests and displays.
    double getLineLength (int line) const noexcept;      // current delay in samples, 0 before the first call
    int getLineSize() const noexcept { return networkMask + 1; }
    float getLineSample (int line, int delay) const noexcept;   // delay 0: the newest
    int getPredelaySize() const noexcept { return predelayLine.getLength(); }
    int getBloomSize() const noexcept { return bloomLines[0].getLength(); }
    int getDiffusionSize() const noexcept { return diffusionLines[0].getLength(); }
    int getResonatorSize() const noexcept { return resonators[0].line.getLength(); }
    double getResonatorFrequency (int k) const noexcept;   // 0: none
    float getResonatorLevel (int k) const noexcept;

private:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    // A second-order Butterworth state-variable filter's coefficients
    // (trapezoidal integrators): one pass gives its low-pass and band-pass.
    struct Crossover
    {
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    };

    struct Resonator
    {
        DelayLine line;
        double frequency = 0.0;   // 0: none
        float level = 0.0f;
        float state = 0.0f;       // damping low-pass

        // Set up at a segment's start.
        bool active = false;
        double delay = 0.0;
        float damping = 1.0f, feedback = 0.0f, inputGain = 0.0f;

        // The feedback last computed, and for what.
        double feedbackFor = -1.0, feedbackTmid = -1.0;
        float lossyFeedback = 0.0f;
    };

    struct Settings;   // one call's values

    void computeGains (const Settings& s) noexcept;
    void matchNotes (const float* held, int count) noexcept;
    bool allMatched (const float* held, int count) const noexcept;
    void setUpResonators (const Settings& s) noexcept;
    double noteFrequency (float f) const noexcept;
    float guardedShimmer (float feed, float before, const float (&o)[lineCount], const Settings& s) noexcept;
    template <bool gliding, bool shimmering>
    void runSample (float& left, float& right, const Settings& s) noexcept;

    double sampleRate = 48000.0;

    // The network: one ring per line, line k from k x networkStride on. A
    // line's reads move through its own ring sample by sample, so one cache
    // line serves 16 reads; the padding keeps the 16 rings from sharing cache
    // sets.
    static constexpr int linePadding = 16;
    std::vector<float> network;
    int networkMask = 0;
    int networkStride = linePadding;
    int networkWrite = 0;

    alignas (16) std::array<double, lineCount> lengths {};
    alignas (16) std::array<double, lineCount> targets {};
    alignas (16) std::array<int, lineCount> wholeLengths {};

    // Per line: the band gains and the split's five filter states, side by
    // side so that one loop runs all 16 lines as vectors.
    struct LineBank
    {
        static constexpr int filters = 5;
        alignas (16) float gainLow[lineCount] {};
        alignas (16) float gainMid[lineCount] {};
        alignas (16) float gainHigh[lineCount] {};
        alignas (16) float s1[filters][lineCount] {};
        alignas (16) float s2[filters][lineCount] {};
    };
    LineBank bank;
    bool gainsStale = true;                    // the lengths moved since the gains were computed
    bool gainsFrozen = false;                  // and what they were computed for
    double gainsLow = 0.0, gainsMid = 0.0, gainsHigh = 0.0;

    Crossover lowSplit, midSplit;
    Biquad shimmerHighPass;
    float shimmerS1 = 0.0f, shimmerS2 = 0.0f;

    DelayLine predelayLine;
    std::array<DelayLine, 4> bloomLines;
    std::array<DelayLine, diffuserCount> diffusionLines;
    PitchShifter shimmer;

    // The shimmer's guard: the averages of what the decay gains take out of
    // the network (weighed by each line's share), of what the lines keep and
    // of the feed's two terms; the room made for the feed in the lines' own
    // feedback, and the gain on the feed.
    struct ShimmerGuard
    {
        double taken = 0.0, kept = 0.0, cross = 0.0, power = 0.0;
        float room = 1.0f, gain = 1.0f;
    };
    ShimmerGuard guard;
    alignas (16) float guardShares[lineCount] {};        // per line
    double guardSharesFor = -1.0;                         // the longest decay they were computed for
    std::array<double, lineCount> guardSharesLengths {};  // and the lengths
    float guardSmoothing = 0.0f, guardAttack = 0.0f, guardRelease = 0.0f;

    // The shimmer's pitch ratio and the semitones it was computed for.
    float shimmerRatio = 1.0f;
    double shimmerRatioSemitones = std::numeric_limits<double>::quiet_NaN();

    float mix = 0.0f;
    float mixCoefficient = 0.001f;
    bool mixReady = false;

    std::array<Resonator, resonatorCount> resonators;
    float resonatorDecay = 0.999f;
};
}
