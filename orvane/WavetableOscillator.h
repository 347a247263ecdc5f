#pragma once

#include "orvane/EraShape.h"
#include "orvane/TableReader.h"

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
// from a band-limited table, with the era's degradation and phase-modulation
// FM. Plain class; nothing here allocates, locks or throws.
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

        // The level of the previous sample and what chose it.
        double levelFrequency = -1.0;
        float levelBias = 0.0f;
        double levelRate = 0.0;
        TableReader::Level level;
    };

    // Sets the reading rate; run whenever the processor prepares.
    void prepare (double sampleRate) noexcept;

    // A voice start: unison phases placed, every history cleared.
    void reset() noexcept;

    // The per-sample step: returns the oscillator's output and keeps it in
    // output.
    float nextSample (const OscillatorSettings& settings) noexcept;

    // One cycle for the display: min(count, 512) points at phases i / 512, a
    // single copy without detune or FM, the level chosen for frequency at the
    // oscillator's rate. Changes nothing.
    void drawCycle (const OscillatorSettings& settings, double frequency, float* points, int count) const noexcept;

    TableReader reader;
    Core core;
    float output = 0.0f;
    bool ready = false;
};
}
