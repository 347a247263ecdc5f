#pragma once

#include "brim/wavetable/Wavetable.h"
#include "orvane/EraShape.h"

namespace orvane
{
// Reads a band-limited wavetable at a phase, a mip level and a frame position,
// degraded by an era shape. It knows only the sample rate it reads at (the
// oscillator's, or twice it for an oversampled core); everything else comes in
// with each read.
//
// A read mixes up to four rows of 2048 samples: the frame below the position
// and the one above it, each at the chosen level and at the next one. Which
// rows and how they blend depends only on the table, level, position and era,
// so an oscillator works it out once per sample (rowsFor) and then reads all
// its unison copies from it (readCopies, or sumCopies for their sum); the
// interpolation weights of each
// copy's phase are computed once and shared by every row, and the four taps
// of a read are handled as one vector.
class TableReader
{
public:
    // The mip level to read and how far to crossfade toward level + 1.
    struct Level
    {
        int level = 0;      // 0..10
        float blend = 0.0f; // 0..1
    };

    // What every read of one sample shares.
    struct Rows
    {
        const float* lowerFrame = nullptr;      // frame below the position, at the level
        const float* upperFrame = nullptr;      // frame above it, at the level
        const float* lowerFrameNext = nullptr;  // the same frames at level + 1
        const float* upperFrameNext = nullptr;
        float rowMix[5] {};     // shares of the four rows, and of the level within the blend
        bool blendFrames = false;
        bool blendLevels = false;
        bool linearLevel = false;               // the level reads linearly rather than cubically
        bool linearNextLevel = false;
        float cubicToLinear = 0.0f;
        float dropSample = 0.0f;
        double phaseStep = 1.0;
        bool silent = false;                    // no table: every read is 0
    };

    static constexpr int cycleLength = brim::wavetable::Wavetable::cycleLength;
    static constexpr int indexMask = cycleLength - 1;
    static constexpr int topLevel = brim::wavetable::Wavetable::levels - 1;

    // Levels from here up read linearly unless the era asks for its own mix.
    static constexpr int firstLinearLevel = 5;

    // A rate that is not positive (or NaN) leaves the rate as it was.
    void prepare (double sampleRate) noexcept
    {
        if (sampleRate > 0.0)
            rate = sampleRate;
    }

    // The level for a frequency in Hz: level J keeps harmonics up to 2^0.3
    // times Nyquist, and the upper half of each octave crossfades toward the
    // next level. A full mip bias reads level 1 for every frequency.
    // Frequencies below 0.001 Hz (and NaN) count as 0.001 Hz.
    Level levelFor (double frequency, float mipBias) const noexcept;

    // One value of the table at a phase in cycles (only its fractional part
    // counts).
    float read (const brim::wavetable::Wavetable& table, double phase, Level level, float position,
                const EraShape& era) const noexcept;

    // The rows and blends for a level, a frame position (clamped to 0..1, NaN
    // as 0) and an era. A table without frames reads silence.
    static Rows rowsFor (const brim::wavetable::Wavetable& table, Level level, float position,
                         const EraShape& era) noexcept;

    // The sum of what readCopies would read, in one pass: the copies' tap
    // products are added before the single horizontal sum.
    static float sumCopies (const Rows& rows, const double* phases, double offset, int count) noexcept;

    // The sum of count copies, each read at its own level and blend toward
    // the next level (the warps that bend every copy's speed apart): rows
    // made for level 0 give the frames and their blend, the copies' phases
    // are in 0..1. The same arithmetic as a read at each copy's level.
    static float sumCopiesAtLevels (const Rows& rows, const Level* levels, const double* phases, int count) noexcept;

    // The reads of sumCopiesAtLevels one by one into values (count entries).
    static void readCopiesAtLevels (const Rows& rows, const Level* levels, const double* phases, int count,
                                    float* values) noexcept;

    // What rowsFor returns, written into rows (every field): what an
    // oscillator runs when its level or position moves.
    static void fillRows (Rows& rows, const brim::wavetable::Wavetable& table, Level level, float position,
                          const EraShape& era) noexcept;

    // Rows that read silence, for an oscillator without a table.
    static Rows silentRows (const EraShape& era) noexcept;

    // Reads count copies at phases[i] + offset, phases in 0..1 and offset in
    // 0..1, into values (count entries).
    static void readCopies (const Rows& rows, const double* phases, double offset, int count,
                            float* values) noexcept;

    double rate = 44100.0;
};
}
