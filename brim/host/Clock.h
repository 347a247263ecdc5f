#pragma once

#include "brim/host/ClockArithmetic.h"

#include <cstdint>
#include <limits>

namespace brim::hostfollowing
{
// What the processor reports about the host's transport for one block.
struct HostBuffer
{
    bool valid = false;          // the host supplied a usable transport for this block
    bool hasTime = false;        // the host gave its sample time
    std::int64_t time = 0;       // the host's sample time at the block start (0 when not given)
    int numSamples = 0;          // the block length
    double tempo = 0.0;          // BPM
    double position = 0.0;       // quarter notes at the block start
    bool looping = false;        // the host loops
    double loopStart = 0.0;      // quarter notes
    double loopEnd = 0.0;        // quarter notes
};

// What Clock::buffer concluded about one report.
//
// Verdicts: 0 the report is not usable (the clock stops following); 1 the
// first usable report; 2 the host continues exactly where the clock expected;
// 3 the host jumped; 4 the tempo changed with the position still in reach;
// 5 the position drifted within reach at the same tempo, or the host gives no
// sample time to check continuity against.
struct BufferReport
{
    int verdict = 0;
    bool tempoChangedInJump = false;   // with verdict 3: the tempo changed as well
    bool anchored = false;             // the clock re-anchored on this report
    bool exact = false;                // the clock is in exact mode after this report
    bool timeMatches = false;          // at re-anchoring: the host's sample time and position agree
    bool timeMatchChanged = false;     // timeMatches differs from the previous re-anchoring's
    bool wrapped = false;              // the timeline restarted at the loop start at this block's start
    bool wrapAtEdge = false;           // a wrap was recognised at the block edge (plain mode)
    double anchorPosition = 0.0;       // the clock's anchor position after the report
    std::int64_t anchorSample = 0;     // the clock's sample at the block start
    double loopOffset = 0.0;           // the accumulated wrap offset (plain mode), else 0
    double tickDifference = std::numeric_limits<double>::quiet_NaN(); // host ticks minus expected ticks
};

// The audio thread's timeline, following the host's transport. Positions are
// counted in ticks of 1/15360 quarter note for every comparison with the host,
// and the tempo is taken as a whole number of 1/10000 BPM.
//
// While the host's sample time and its position agree, the clock runs in exact
// mode: the position of a sample is then a pure function of the host's sample
// time, measured from an origin 40 quarter notes before position 0 so that the
// clock's own sample counter stays non-negative through a pre-roll. Otherwise
// (plain mode) it counts samples from the host's last position. Either way a
// position is formed exactly from integers and rounded once, so a position far
// into a session is as exact as the first one.
//
// Per block: buffer(), then any number of positionAt() calls and, over the
// block's samples in order, runs cut with samplesUntilWrap() passed to
// advance(). Samples the caller does not advance are advanced by the next
// buffer() call. Nothing here allocates; the clock belongs to the audio thread.
class Clock
{
public:
    static constexpr int ticksPerQuarterNote = 15360;
    static constexpr int tempoUnitsPerBpm = 10000;
    static constexpr int originQuarterNotes = 40;
    static constexpr std::int64_t originTicks = 614400;        // 40 quarter notes
    static constexpr std::int64_t unitsPerMinute = 600000;     // 60 × 10000
    static constexpr std::int64_t originUnits = 24000000;      // 40 × 600000
    static constexpr double lowestExactTempo = 0.00005;
    static constexpr double exactTempoLimit = 1000000000.0;    // exact tempos lie below this
    static constexpr double highestExactSampleRate = 10000000.0;

    Clock() = default;

    // Preparation: takes the sample rate and forgets the previous host report.
    // A rate that is not finite or not positive keeps 44100 Hz; others are
    // kept between 1 Hz and 2^32 Hz.
    void prepare (double newSampleRate) noexcept;

    BufferReport buffer (const HostBuffer& hb) noexcept;

    // The position in quarter notes of clock sample s.
    double positionAt (std::int64_t s) const noexcept;

    // How many of the next n samples lie before the loop end.
    int samplesUntilWrap (int n) const noexcept;

    // Moves the clock n samples on; true when it wrapped at the loop end.
    bool advance (int n) noexcept;

    // The sample, in the exact frame, at which a position falls:
    // floor (F × (q + 40) × 600000 / T (tempo)). 0 when the tempo gives no
    // tempo integer; saturates at the 64-bit limits.
    static std::int64_t sinceOf (double position, double tempo, double sampleRate) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getTempo() const noexcept { return tempo; }
    double getLoopStart() const noexcept { return loopStart; }
    double getLoopEnd() const noexcept { return loopEnd; }
    std::int64_t getSample() const noexcept { return sample; }
    std::int64_t getExpectedHostTime() const noexcept { return expectedHostTime; }
    std::int64_t getOriginOffset() const noexcept { return originOffset; }
    std::int64_t getLoopStartSample() const noexcept { return loopStartSample; }
    std::int64_t getLoopEndSample() const noexcept { return loopEndSample; }
    int getPending() const noexcept { return pending; }
    bool isValid() const noexcept { return valid; }
    bool isLooping() const noexcept { return looping; }
    bool isExact() const noexcept { return exact; }

private:
    using Int128 = logicgrid::Int128;

    double sampleRate = 44100.0;
    double tempo = 0.0;
    double anchorPosition = 0.0;
    double loopStart = 0.0, loopEnd = 0.0;
    Int128 loopOffset = 0;            // quarter notes removed by wraps: loopOffset × 2^loopOffsetExponent
    int loopOffsetExponent = 0;
    Int128 tempoUnits = 0;
    Int128 tempoScale = 1;
    Int128 samplesPerMinute = 0;
    Int128 originSamples = 0;
    std::int64_t sample = 0;
    std::int64_t expectedHostTime = 0;
    std::int64_t originOffset = 0;
    std::int64_t loopStartSample = 0, loopEndSample = 0;
    int pending = 0;
    bool valid = false, looping = false, wrapped = false;
    bool haveMatch = false, lastMatch = false, mismatchSeen = false;
    bool exact = false;

    std::uint64_t wholeSampleRate() const noexcept;
    Int128 expectedTicks (std::int64_t s) const noexcept;
    double plainPositionAt (std::int64_t s) const noexcept;
    void addLoopLength() noexcept;
};
}
