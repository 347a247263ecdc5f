#pragma once

#include "brim/filters/Shaping.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace brim::filters
{
// The filter types, in the order of the type parameters' choices.
enum class Type : int
{
    off = 0,
    ladderLP = 1,
    stateVariable = 2,
    comb = 3,
    formant = 4
};

// The four-pole ladder's coefficients and states. A template so that four
// voices can run the same arithmetic in the lanes of one register.
template <typename T>
struct Ladder
{
    T g1 { 0.0f }, g2 { 0.0f }, g3 { 0.0f }, g4 { 0.0f };   // one-pole gain and its powers
    T k { 0.0f };                                           // feedback
    T k16 { 0.0f };                                         // 1.6 k, around the feedback saturator
    T norm { 1.0f };                                        // 1 / (1 + k g1^4)
    T w1 { 0.0f }, w2 { 0.0f }, w4 { 0.0f };                // output weights of stages 1, 2 and 4
    T s1 { 0.0f }, s2 { 0.0f }, s3 { 0.0f }, s4 { 0.0f };   // trapezoidal integrator states

    void clear() noexcept { s1 = s2 = s3 = s4 = T (0.0f); }

    // One sample of the zero-delay-feedback ladder: the feedback is solved
    // from a linear estimate of stage 4, then saturated, and every stage's
    // input goes through `shapeInput`.
    template <typename Shaper>
    T tick (T x, Shaper&& shapeInput) noexcept
    {
        const T y4Estimate = (g4 * x + (T (1.0f) - g1) * (s4 + g1 * s3 + g2 * s2 + g3 * s1)) * norm;
        const T u = x - k16 * sat (y4Estimate * 0.625f);

        T v = g1 * (shapeInput (u) - s1);
        const T y1 = s1 + v;
        s1 = y1 + v;

        v = g1 * (shapeInput (y1) - s2);
        const T y2 = s2 + v;
        s2 = y2 + v;

        v = g1 * (shapeInput (y2) - s3);
        const T y3 = s3 + v;
        s3 = y3 + v;

        v = g1 * (shapeInput (y3) - s4);
        const T y4 = s4 + v;
        s4 = y4 + v;

        return w1 * y1 + w2 * y2 + w4 * y4;
    }
};

// One filter of one voice, running at four times the sample rate. `set` takes
// the settings once per sample at the plain rate and recomputes only what
// changed; `process` filters one sample at the filter's own rate. Nothing here
// allocates after `prepare`.
class Filter
{
public:
    // Sized for a filter rate of 4 x 48 kHz until prepared.
    Filter();

    // Sets the filter's own rate (four times the sample rate), sizes the comb's
    // delay line and clears every state. The type is kept.
    void prepare (double filterRate);

    // Clears every state (ladder, state variable, formant sections, comb line,
    // damping, hold), keeping the type and settings: what a new note needs.
    void reset() noexcept;

    // type is a Type (0..4, clamped); cutoff in Hz; resonance and morph 0..1
    // (clamped); drive from 0 up (1.5 at most from the voice); age and era 0..1.
    void set (int newType, float cutoff, float resonance, float newMorph, float drive, float age, float era) noexcept;

    // `set` in two halves, for a caller that computes several filters'
    // coefficients together: `setInputs` takes the settings and returns
    // whether the coefficients must be computed again, which
    // `computeCoefficients` then does. `computeLadderCoefficients` does it for
    // count "Ladder LP" filters that all need it, two at a time, with exactly
    // the arithmetic of `computeCoefficients`.
    bool setInputs (int newType, float cutoff, float resonance, float newMorph, float drive, float age, float era) noexcept;
    void computeCoefficients() noexcept;
    static void computeLadderCoefficients (Filter* const* filters, int count) noexcept;

    float process (float x) noexcept;

    // The inputs last given to `set`.
    struct Inputs
    {
        float cutoff = 0.0f, resonance = 0.0f, morph = 0.0f, drive = 0.0f, age = 0.0f, era = 0.0f;

        bool operator== (const Inputs&) const = default;
    };

    struct StateVariable
    {
        float g = 0.0f, k = 2.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
        float ic1 = 0.0f, ic2 = 0.0f;
    };

    struct Comb
    {
        std::vector<float> buffer;      // a power of two long
        int mask = 0;
        int write = 0;
        float delay = 2.0f;             // in samples of the filter's rate, fractional
        float feedback = 0.0f;
        float damping = 0.0f;
    };

    struct Formant
    {
        StateVariable sections[3];      // three band-passes in parallel
        float gains[3] { 1.0f, 0.0f, 0.0f };
    };

    double rate = 192000.0;
    int type = static_cast<int> (Type::off);
    Drive<float> drive;
    float wrap = 0.0f;                  // share of wrap-around, 0..1
    float morph = 0.0f;

    // Derived values of the last coefficient computation; lastCutoff = -1
    // forces the next one.
    float lastCutoff = -1.0f, lastResonance = 0.0f, lastStability = 0.0f, lastMorph = 0.0f, lastRate = 0.0f;

    int decimation = 1;                 // computes one sample in this many and holds it
    int countdown = 0;                  // samples left to hold
    float held = 0.0f;                  // last output
    float gritStep = 0.0f;              // output quantisation step, 0 = none
    std::uint32_t version = 0;          // moves whenever the inputs or the type change (wraps)

    Inputs inputs;
    Ladder<float> ladder;
    StateVariable stateVariable;
    Comb comb;
    Formant formant;

private:
    // What the era (at this rate) and the drive decide, kept from the last
    // `set` that changed them. A NaN key never matches: the next `set`
    // derives them again.
    struct EraDerived
    {
        float era = std::numeric_limits<float>::quiet_NaN();
        double rate = 0.0;
        float stepped = 0.0f, stability = 0.0f;
        double stepsPerOctave = 0.0;
        double filterRate = 192000.0;
    };

    struct DriveKey
    {
        float drive = std::numeric_limits<float>::quiet_NaN(), age = 0.0f;
    };

    // The stepped cutoff's last step and the cutoffs safely inside it.
    struct Snap
    {
        double low = 0.0, high = 0.0, value = 0.0;
    };

    EraDerived eraCache;
    double coefficientCutoff = 1000.0, coefficientRate = 192000.0;   // what the next coefficients are computed from
    DriveKey driveCache;
    Snap snap;

    void deriveFromEra (float era) noexcept;
    void setFormants (float cutoff, float resonance, float filterRate) noexcept;
    float compute (float x) noexcept;
};
}
