#pragma once

#include "brim/filters/Filter.h"
#include "brim/filters/HalfBand.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

namespace brim::filters
{
// Four voices share one register. The bank's arithmetic, its scratch layout and
// the four-voice groups the voices are cut into all assume exactly four lanes:
// a build with wider registers (AVX) would silently leave half of each
// register unused and break the groups, so it must not compile.
using Lanes = juce::dsp::SIMDRegister<float>;
static_assert (Lanes::size() == 4, "the filter bank runs four voices in the four float lanes of a register");

// One voice's filter controls for a stretch of samples, filled by the voice:
// per-sample arrays (index 0 = filter 1, 1 = filter 2) and per-stretch values.
struct Controls
{
    std::vector<float> cutoff[2];       // Hz
    std::vector<float> resonance[2];    // 0..1 (clamped by the filter)
    std::vector<float> drive[2];        // 0..1.5
    std::vector<float> morph[2];        // 0..1 (clamped by the filter)
    std::vector<float> balance;         // 0..1: series, how much of filter 2; parallel, 1 <-> 2
    std::vector<float> era;             // 0..1

    int type[2] { 0, 0 };               // Type, 0..4
    bool parallel = false;              // the filters side by side rather than one after the other
    float age = 0.0f;                   // worn parts, 0..1
    float drift = 0.0f;                 // how far the voice's filters wander, 0..1

    // Sizes every array to maxSamples and zeroes it. Not for the audio thread.
    void prepare (int maxSamples);

    // The longest stretch the arrays hold.
    int capacity() const noexcept;
};

// One voice's two filters with their routing, their slow per-voice drift and
// the states of the four-times oversampler around them. The voices are
// filtered four at a time, one voice per lane, by `processGroup`; every bank
// keeps its own states, so a voice may sit in any lane of any group from one
// stretch to the next. Nothing here allocates after `prepare`.
class Bank
{
public:
    static constexpr int maxVoices = static_cast<int> (Lanes::size());

    // Sets both filters to four times sampleRate, sizes the scratch for blocks
    // of up to maxBlockSize samples and clears every state and the drift's walk.
    // The filter types are kept. Not for the audio thread.
    void prepare (double sampleRate, int maxBlockSize);

    // A fresh note: clears both filters and the oversampler, and seeds the
    // drift from a per-note value (its cutoff offset, resonance offset and
    // first target are the next three xorshift values). A legato note does
    // not call this.
    void start (std::uint32_t noteSeed) noexcept;

    // Filters in place the numSamples-sample signals of count (1 to 4) voices,
    // each with its own bank and controls; every result is soft-limited. When
    // the first voice has both filters Off the signals pass untouched.
    static void processGroup (Bank* const* banks, float* const* signals, int count, int numSamples,
                              const Controls* const* controls) noexcept;

    // processGroup for up to eight voices: the first four as one group, the
    // rest as another, with exactly the results of processGroup on each. While
    // both groups run only filter 1 as plain ladders, their ladders step side
    // by side, so that the two chains of dependent operations overlap.
    static void processGroups (Bank* const* banks, float* const* signals, int count, int numSamples,
                               const Controls* const* controls) noexcept;

    // One oversampling stage's states: the all-pass sections of the step up
    // and of the step down, and the step down's delayed path output waiting
    // for the next pair.
    struct HalfBandState
    {
        float up[HalfBand::maxCoefficients] {};
        float down[HalfBand::maxCoefficients] {};
        float delayedBranch = 0.0f;

        void clear() noexcept { *this = {}; }
    };

    // A group's view of one oversampling stage, four voices in four lanes.
    struct HalfBandLanes
    {
        const HalfBand::Stage* design = nullptr;
        Lanes up[HalfBand::maxCoefficients];
        Lanes down[HalfBand::maxCoefficients];
        Lanes delayedBranch;

        // Gathers stage `stage` of the banks (missing lanes get zeros) and
        // points at that stage's design; `store` writes the lanes back.
        void load (const Bank* const* banks, int count, int stage) noexcept;
        void store (Bank* const* banks, int count, int stage) const noexcept;

        // 2n output registers from n input registers.
        void upsample (const Lanes* input, Lanes* output, int n) noexcept;

        // n output registers from 2n input registers.
        void downsample (const Lanes* input, Lanes* output, int n) noexcept;
    };

    std::vector<Lanes> scratch;         // a group's 1x, 2x and 4x signals: 7 x the block size
    std::vector<std::uint32_t> moved;   // a group's plain-rate samples: bit j set where voice j's controls moved
    HalfBandState stages[2];            // 0: 1x <-> 2x, 1: 2x <-> 4x
    Filter filter1, filter2;

    // The drift: a fixed per-voice offset of cutoff and resonance and a slow
    // random walk of the cutoff, heading for a new target every 512 samples.
    std::uint32_t rng = 0;              // xorshift32 state
    float driftOffset = 0.0f;           // -1..1
    float resonanceOffset = 0.0f;       // -1..1
    float driftSmoothed = 0.0f;
    float driftTarget = 0.0f;           // -1..1
    float driftCoefficient = 0.0f;      // one-pole coefficient of a 0.6 s walk
    float cutoffFactor = 1.0f;          // current multiplier of both cutoffs
    float lastDrift = 0.0f;             // drift amount at the last recomputation
    int targetCountdown = 0;            // samples until a new target
    int factorCountdown = 0;            // samples until cutoffFactor is recomputed

    // One plain-rate sample of the drift at amount d (0..1); returns the
    // resonance shift and updates cutoffFactor.
    float stepDrift (float d) noexcept;

private:
    void clearStates() noexcept;
};
}
