#pragma once

#include "orvane/EraShape.h"
#include "orvane/TableReader.h"
#include "brim/filters/HalfBand.h"

namespace orvane
{
// One oscillator's settings for one sample, filled by the voice for every
// sample; also what the wavetable display draws a cycle from.
struct OscillatorSettings
{
    // The warp modes, in the order of the warp parameter's choices.
    enum Warp
    {
        off = 0,
        sync = 1,
        bend = 2,
        mirror = 3,
        fm = 4
    };

    const brim::wavetable::Wavetable* table = nullptr;  // built-in or the slot's published user table
    double frequency = 440.0;       // Hz, before the table's own pitch offset
    float position = 0.0f;          // 0 = first frame, 1 = last frame
    int warp = off;                 // 0..4
    float warpAmount = 0.0f;        // clamped to -1..1
    float fmInput = 0.0f;           // the modulating oscillator's previous output
    bool fmSelf = false;            // the oscillator modulates itself
    int unison = 1;                 // copies, clamped to 1..8 where counted
    float detuneCents = 0.0f;       // detune of the outermost copies
    float era = 0.0f;               // 0..1 degradation
};

// One wavetable oscillator of a voice: up to eight detuned unison copies read
// from a band-limited table, with the era's degradation, phase warps
// (Sync, Bend, Mirror) and phase-modulation FM. The jumps the warps make at a
// copy's cycle start (Sync, Bend) or half cycle (Mirror) are smoothed by a
// two-sample polynomial step and ramp correction; while a warp is on and the
// era is clean the oscillator runs at twice the rate behind a half-band
// decimator, crossfading over 5 ms whenever it changes between the two.
// Plain class; nothing here allocates, locks or throws.
class WavetableOscillator
{
public:
    static constexpr int maxUnison = 8;
    static constexpr int cyclePoints = 512;

    // One running oscillator at one reading rate.
    struct Core
    {
        double phase[maxUnison] {};      // cycles, 0 <= phase < 1
        float carry[maxUnison] {};       // correction owed to each copy's next sample
        double lastFmOffset = 0.0;       // FM phase offset of the previous sample
        float last = 0.0f;               // previous output
        float beforeLast = 0.0f;         // the output before that

        // Copy i at the fractional part of 0.61803398875 i, all history
        // cleared: how every note starts.
        void start() noexcept;

        // Advances every copy by one sample of the reader's rate and returns
        // the sum of the copies (divided by the square root of their number).
        float next (const OscillatorSettings& settings, const TableReader& reader) noexcept;

        // Takes over another core's running state: phases, carries, FM
        // history and last outputs.
        void takeOver (const Core& other) noexcept;

    private:
        // The copies' frequency ratios, kept until the table's pitch offset,
        // the unison count or the detune changes.
        struct Spread
        {
            bool known = false;
            int pitchOffset = 0;
            int unison = 1;                 // as set
            float detuneCents = 0.0f;       // as set
            int copies = 1;
            double pitchRatio = 1.0;        // 2^(pitch offset / 12)
            double ratios[maxUnison] {};    // each copy against the centre frequency
            double steps[maxUnison] {};     // the ratios of the playing copies, 0 for the others
            double octaves[maxUnison] {};   // the same in octaves
            double topRatio = 1.0;          // the highest copy, which picks the level
            double widest = 1.0;            // the largest ratio in magnitude
            float divisor = 1.0f;           // square root of the copy count
        };

        void updateSpread (int pitchOffset, int unison, float detuneCents) noexcept;

        Spread spread;
        EraShape era;
        float eraValue = 0.0f;
        bool eraKnown = false;

        // The rows of the previous sample and everything they were made from,
        // so an unchanged table, level, position and era reuse them.
        struct RowsKey
        {
            const float* data = nullptr;
            std::size_t size = 0;
            int frames = 0;
            int level = -1;
            float blend = 0.0f;
            float position = 0.0f;
            float era = 0.0f;

            bool operator== (const RowsKey&) const = default;
        };

        RowsKey rowsKey;
        TableReader::Rows rows;

        // The same for Mirror's folded read.
        RowsKey mirrorRowsKey;
        TableReader::Rows mirrorRows;

        // log2 of a positive frequency without a logarithm for every small
        // change: near the last frequency taken exactly (within a sixteenth
        // of it) it is that one's log2 plus a short series in
        // (f - anchor) / (f + anchor), exact to double rounding.
        struct Octaves
        {
            double anchor = -1.0;           // a frequency whose log2 was taken
            double anchorOctaves = 0.0;     // its log2

            double of (double frequency) noexcept;
        };

        // Chooses levels as TableReader::levelFor does, the logarithm taken
        // through Octaves.
        struct LevelChoice
        {
            double frequency = -1.0;        // of the level held
            float bias = -1.0f;
            double rate = 0.0;
            TableReader::Level level;

            Octaves octaves;
            double rateOctaves = 0.0;       // log2 (1024 / (rate / 2))
            double keep = 1.0;              // 1 - mip bias

            TableReader::Level choose (double frequency, float mipBias, double rate) noexcept;
        };

        // The level of the previous sample and what chose it.
        LevelChoice level;
        LevelChoice mirrorLevel;

        // The centre frequency's octaves, for the copies' bent speeds.
        Octaves centreOctaves;

        // Where Sync and Bend read a wrapping copy's jump, and how fast the
        // bent phase moves there (in octaves above the copy's speed): the
        // same for every copy, kept while the warp and amount stay.
        struct WrapReads
        {
            int warp = -1;
            float amount = 0.0f;
            double bent[4] {};
            double speedOctaves[4] {};
        };

        const WrapReads& wrapReads (int warp, float amount) noexcept;

    public:
        // Sync's copies all run k times their own speed, so their levels
        // stay while that speed, the mip bias and the spread do: the two
        // samples of the 2x core share them, and so does a held note.
        struct SyncLevels
        {
            bool known = false;
            double speed = 0.0;             // octaves of the centre copy's synced speed
            double keep = 0.0;
            double rateOctaves = 0.0;
            int copies = 0;
            TableReader::Level levels[maxUnison];
        };

    private:
        SyncLevels syncLevels;

        WrapReads wrap;
    };

    // The 2x-to-1x decimator: the same half-band design as the voice filters'
    // step down from twice the rate (direct path first, then the delayed path
    // after its one-sample delay). Made on first use; prepare makes sure that
    // is not on the audio thread.
    static const brim::filters::HalfBand::List& decimatorDesign();

    // Sets the reading rates; run whenever the processor prepares.
    void prepare (double sampleRate) noexcept;

    // A voice start: unison phases placed, every history cleared.
    void reset() noexcept;

    // The per-sample step: returns the oscillator's output and keeps it in
    // output.
    float nextSample (const OscillatorSettings& settings) noexcept;

    // One cycle for the display: min(count, 512) points at phases i / 512, a
    // single copy without detune, FM or correction, warped as in playback,
    // the level chosen for frequency at the oscillator's 1x rate. Changes
    // nothing.
    void drawCycle (const OscillatorSettings& settings, double frequency, float* points, int count) const noexcept;

    // One output sample of the decimator from two samples of the 2x core
    // (earlier first).
    float decimate (float earlier, float later) noexcept;

    TableReader reader;                 // the sample rate
    TableReader reader2x;               // twice the sample rate
    Core core;                          // runs at the sample rate
    Core core2x;                        // runs at twice it
    float decimatorState[brim::filters::HalfBand::maxCoefficients] {};
    float delayedBranch = 0.0f;         // the delayed path's output of the previous sample
    float mix = 0.0f;                   // share of the 2x core in the output
    float target = 0.0f;                // 0 or 1: where mix is heading
    float step = 1.0f / 220.5f;         // mix change per sample: a 5 ms crossfade
    float output = 0.0f;
    bool ready = false;
};
}
