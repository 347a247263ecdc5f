#include "brim/host/Clock.h"

#include <algorithm>
#include <cmath>

namespace brim::hostfollowing
{
namespace
{
using logicgrid::BigU;
using logicgrid::exactValueOf;
using logicgrid::Int128;
using logicgrid::UInt128;

// Host positions and loop points are kept between 2^-32 and 2^32 quarter
// notes in magnitude (smaller ones count as 0, far below a tick), and tempos
// between 2^-32 and 2^32 BPM. Within these bounds every exact sum the clock
// forms fits its 512-bit integer with room to spare. The exact tempo range
// lies well inside the tempo bounds.
constexpr double quarterNoteLimit = 4294967296.0;       // 2^32
constexpr double quarterNoteFloor = 1.0 / 4294967296.0; // 2^-32
constexpr double tempoLimit = 4294967296.0;
constexpr double tempoFloor = 1.0 / 4294967296.0;
constexpr double sampleRateLimit = 4294967296.0;
constexpr std::int64_t hostTimeLimit = std::int64_t (1) << 62;
constexpr int loopOffsetBits = 125;

double usablePosition (double quarterNotes) noexcept
{
    if (! std::isfinite (quarterNotes) || std::abs (quarterNotes) < quarterNoteFloor)
        return 0.0;
    return std::clamp (quarterNotes, -quarterNoteLimit, quarterNoteLimit);
}

// 0 when the host gave no usable tempo.
double usableTempo (double bpm) noexcept
{
    if (! std::isfinite (bpm) || ! (bpm > 0.0))
        return 0.0;
    return std::clamp (bpm, tempoFloor, tempoLimit);
}

// The host's sample time as the clock counts it: a negative time is taken one
// lower.
std::int64_t hostTimeOf (std::int64_t time) noexcept
{
    const auto t = std::clamp (time, -hostTimeLimit, hostTimeLimit);
    return t < 0 ? t - 1 : t;
}

// The ticks of a host position, in double arithmetic as the host would count.
std::int64_t ticksOf (double quarterNotes) noexcept
{
    return (std::int64_t) std::floor (quarterNotes * Clock::ticksPerQuarterNote + 0.5);
}

bool isExactTempo (double bpm) noexcept
{
    return bpm >= Clock::lowestExactTempo && bpm < Clock::exactTempoLimit;
}

// ceil (T × s × 15360 / (F × 600000)) − 614400: the ticks of exact-frame
// sample s.
Int128 exactTicksAt (std::uint64_t tempoUnits, std::uint64_t wholeRate, Int128 s) noexcept
{
    return logicgrid::ceilDivide ((Int128) tempoUnits * s * Clock::ticksPerQuarterNote,
                                  (Int128) wholeRate * Clock::unitsPerMinute)
         - Clock::originTicks;
}

UInt128 magnitudeOf (Int128 x) noexcept { return x < 0 ? (UInt128) 0 - (UInt128) x : (UInt128) x; }

// A signed sum of terms (magnitude × factor × 2^shift) in two 512-bit halves.
struct SignedSum
{
    BigU positive, negative;

    void add (UInt128 magnitude, bool isNegative, std::uint64_t factor, int shift) noexcept
    {
        if (magnitude == 0 || factor == 0)
            return;

        auto term = BigU::of (magnitude);
        term.multiply (factor);
        term.shiftLeft (shift);
        (isNegative ? negative : positive).add (term);
    }

    // The magnitude of the sum; returns true when the sum is negative.
    bool resolve (BigU& magnitude) const noexcept
    {
        if (positive.compare (negative) >= 0)
        {
            magnitude = positive;
            magnitude.subtract (negative);
            return false;
        }

        magnitude = negative;
        magnitude.subtract (positive);
        return true;
    }
};

int trailingZeroBits (const BigU& x) noexcept
{
    for (int i = 0; i < BigU::limbCount; ++i)
        if (x.limbs[(std::size_t) i] != 0)
            return 64 * i + __builtin_ctzll (x.limbs[(std::size_t) i]);
    return 0;
}
}

//==============================================================================
void Clock::prepare (double newSampleRate) noexcept
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = std::clamp (newSampleRate, 1.0, sampleRateLimit);
    else
        sampleRate = 44100.0;

    valid = false;
    haveMatch = false;
    pending = 0;
}

std::uint64_t Clock::wholeSampleRate() const noexcept
{
    return (std::uint64_t) sampleRate;
}

//==============================================================================
double Clock::positionAt (std::int64_t s) const noexcept
{
    const Int128 denominator = samplesPerMinute * tempoScale;

    if (exact && loopOffset == 0 && denominator != 0)
    {
        // s × T / (600000 × F) − 40, as one fraction over 600000 × F.
        const Int128 numerator = ((Int128) s - originOffset + originSamples) * tempoUnits
                               - originQuarterNotes * denominator;
        return logicgrid::roundedOnce (BigU::of (magnitudeOf (numerator)), (std::uint64_t) denominator, 0, numerator < 0);
    }

    return plainPositionAt (s);
}

double Clock::plainPositionAt (std::int64_t s) const noexcept
{
    // anchorPosition + s × tempo / (60 × F) − loopOffset, every term aligned to
    // the smallest exponent among them, over the one divisor 60 × F.
    const std::uint64_t divisor = 60u * wholeSampleRate();
    const auto anchor = exactValueOf (anchorPosition);
    const auto bpm = exactValueOf (tempo);
    const Int128 travelled = (Int128) s * bpm.mantissa;

    int lowest = std::numeric_limits<int>::max();
    if (anchor.mantissa != 0)  lowest = std::min (lowest, anchor.exponent);
    if (travelled != 0)        lowest = std::min (lowest, bpm.exponent);
    if (loopOffset != 0)       lowest = std::min (lowest, loopOffsetExponent);

    if (lowest == std::numeric_limits<int>::max())
        return 0.0;

    SignedSum sum;
    sum.add (magnitudeOf (anchor.mantissa), anchor.mantissa < 0, divisor, anchor.exponent - lowest);
    sum.add (magnitudeOf (travelled), travelled < 0, 1, bpm.exponent - lowest);
    sum.add (magnitudeOf (loopOffset), loopOffset > 0, divisor, loopOffsetExponent - lowest);

    BigU magnitude;
    const bool negative = sum.resolve (magnitude);
    return logicgrid::roundedOnce (magnitude, divisor, lowest, negative);
}

std::int64_t Clock::sinceOf (double position, double bpm, double rate) noexcept
{
    const auto tempoInteger = logicgrid::tempoUnitsOf (bpm);

    if (tempoInteger == 0 || ! (rate >= 1.0))
        return 0;

    const auto wholeRate = (std::uint64_t) std::min (rate, sampleRateLimit);
    const std::uint64_t factor = wholeRate * (std::uint64_t) unitsPerMinute;

    // Positions far below a sample only decide on which side of a sample
    // boundary the result falls, and 2^-80 decides it the same way; positions
    // far beyond 2^200 saturate the result anyway.
    double q = std::isfinite (position) ? position : 0.0;
    if (q != 0.0 && std::abs (q) < 0x1p-80)
        q = std::copysign (0x1p-80, q);
    q = std::clamp (q, -0x1p200, 0x1p200);

    // (q + 40) × F × 600000 as an integer over 2^k.
    const auto value = exactValueOf (q);
    const int lowest = value.mantissa != 0 ? std::min (value.exponent, 0) : 0;

    SignedSum sum;
    sum.add (magnitudeOf (value.mantissa), value.mantissa < 0, factor, value.exponent - lowest);
    sum.add ((UInt128) originQuarterNotes, false, factor, -lowest);

    BigU magnitude;
    const bool negative = sum.resolve (magnitude);
    const bool remainder = magnitude.divide (tempoInteger) != 0;
    const bool lost = magnitude.shiftRight (-lowest);

    // floor of a negative quotient is minus the ceil of its magnitude.
    if (negative && (remainder || lost))
        magnitude.add (BigU::of (1));

    if (magnitude.bitLength() > 63)
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();

    const auto result = (std::int64_t) magnitude.limbs[0];
    return negative ? -result : result;
}

Int128 Clock::expectedTicks (std::int64_t s) const noexcept
{
    if (exact)
    {
        const auto tempoInteger = logicgrid::tempoUnitsOf (tempo);
        if (tempoInteger != 0)
            return exactTicksAt (tempoInteger, wholeSampleRate(), s);
    }

    const double ticks = std::ceil (positionAt (s) * ticksPerQuarterNote);
    return (Int128) std::clamp (ticks, -0x1p100, 0x1p100);
}

//==============================================================================
int Clock::samplesUntilWrap (int n) const noexcept
{
    if (! valid || n < 1 || ! looping)
        return n;

    if (exact)
    {
        if (loopEndSample <= sample)
            return n;
        return (int) std::min<std::int64_t> (loopEndSample - sample, n);
    }

    const double p = positionAt (sample);
    if (p >= loopEnd)
        return n;

    // The answer is the first sample after this one whose position reaches the
    // loop end, if it lies within n. Positions rise with the sample, so the
    // floating-point estimate is checked against its neighbour and a bisection
    // finishes the search when the estimate misses.
    const auto reaches = [this] (std::int64_t k) { return positionAt (k) >= loopEnd; };
    const std::int64_t last = sample + n;
    const double estimate = std::ceil (sampleRate * (loopEnd - p) * 60.0 / tempo);
    const std::int64_t g = sample + (std::int64_t) std::clamp (estimate, 1.0, (double) n);
    std::int64_t below = sample, above = last + 1;

    if (reaches (g))
    {
        if (g - 1 == sample || ! reaches (g - 1))
            return (int) (g - sample);
        above = g - 1;
    }
    else
    {
        if (g + 1 > last)
            return n;
        if (reaches (g + 1))
            return (int) (g + 1 - sample);
        below = g + 1;
    }

    while (above - below > 1)
    {
        const auto middle = below + (above - below) / 2;
        (reaches (middle) ? above : below) = middle;
    }

    return (int) std::min<std::int64_t> (above - sample, n);
}

bool Clock::advance (int n) noexcept
{
    if (n < 1 || ! valid)
        return false;

    const std::int64_t end = sample + n;
    bool wrap = false;

    if (looping)
    {
        if (exact)
            wrap = sample < loopEndSample && loopEndSample <= end;
        else
            wrap = positionAt (sample) < loopEnd && loopEnd <= positionAt (end);
    }

    sample = end;
    expectedHostTime += n;
    wrapped = wrap && pending - n <= 0;
    pending = std::max (pending - n, 0);

    if (! wrap)
        return false;

    if (exact)
    {
        sample = end - loopEndSample + loopStartSample;
        expectedHostTime = sample - originOffset;
    }
    else
    {
        addLoopLength();
    }

    return true;
}

void Clock::addLoopLength() noexcept
{
    const auto end = exactValueOf (loopEnd);
    const auto start = exactValueOf (loopStart);

    int lowest = std::numeric_limits<int>::max();
    if (end.mantissa != 0)    lowest = std::min (lowest, end.exponent);
    if (start.mantissa != 0)  lowest = std::min (lowest, start.exponent);
    if (loopOffset != 0)      lowest = std::min (lowest, loopOffsetExponent);

    if (lowest == std::numeric_limits<int>::max())
        return;

    SignedSum sum;
    sum.add (magnitudeOf (loopOffset), loopOffset < 0, 1, loopOffsetExponent - lowest);
    sum.add (magnitudeOf (end.mantissa), end.mantissa < 0, 1, end.exponent - lowest);
    sum.add (magnitudeOf (start.mantissa), start.mantissa > 0, 1, start.exponent - lowest);

    BigU magnitude;
    const bool negative = sum.resolve (magnitude);

    if (magnitude.isZero())
    {
        loopOffset = 0;
        loopOffsetExponent = 0;
        return;
    }

    int exponent = lowest;
    const int zeros = trailingZeroBits (magnitude);
    magnitude.shiftRight (zeros);
    exponent += zeros;

    // Only an absurd number of wraps of an oddly placed loop gets here; then
    // the lowest bits, far below a tick, give way.
    if (const int excess = magnitude.bitLength() - loopOffsetBits; excess > 0)
    {
        magnitude.shiftRight (excess);
        exponent += excess;
    }

    const auto kept = (Int128) magnitude.low128();
    loopOffset = negative ? -kept : kept;
    loopOffsetExponent = exponent;
}

//==============================================================================
BufferReport Clock::buffer (const HostBuffer& hb) noexcept
{
    BufferReport report;
    const double hostTempo = usableTempo (hb.tempo);

    if (! hb.valid || hostTempo <= 0.0 || hb.numSamples < 1)
    {
        valid = false;
        wrapped = false;
        pending = 0;
        return report;
    }

    // Samples of the previous block the caller did not advance.
    for (int p = pending; p > 0;)
    {
        const int k = std::max (samplesUntilWrap (p), 1);
        advance (k);
        p -= k;
    }

    const std::int64_t t = hostTimeOf (hb.time);
    const double position = usablePosition (hb.position);
    const std::int64_t hostTicks = ticksOf (position);
    const bool wasValid = valid;

    if (! valid)
    {
        wrapped = false;
        report.verdict = 1;
    }
    else
    {
        report.wrapped = wrapped;
        wrapped = false;

        const std::int64_t s = sample;
        const double p = positionAt (s);
        const bool sameTime = hb.hasTime && t == expectedHostTime;
        const bool timeJump = hb.hasTime && t != expectedHostTime;
        const Int128 difference = (Int128) hostTicks - expectedTicks (s);
        report.tickDifference = (double) difference;
        const bool inStep = difference == 0 || difference == -1;

        const double window = std::max (std::max (hostTempo, tempo) * hb.numSamples / 60.0 / sampleRate,
                                        1.0 / ticksPerQuarterNote);
        const bool sameTempo = hostTempo == tempo;

        if (! exact && looping && ! report.wrapped && sameTempo && p < loopEnd
            && (loopEnd - p) * ticksPerQuarterNote <= 1.0 && hostTicks == ticksOf (loopStart))
        {
            // The host wrapped at the block edge while the clock stopped just
            // short of the loop end.
            report.wrapped = true;
            report.wrapAtEdge = true;
            report.verdict = (sameTime && inStep) ? 2 : 5;
        }
        else if (sameTempo && sameTime && inStep)
        {
            report.verdict = 2;
        }
        else if (sameTempo && timeJump)
        {
            report.verdict = 3;
        }
        else if ((double) hostTicks >= std::ceil ((p + window) * ticksPerQuarterNote)
                 || (double) hostTicks <= std::floor ((p - window) * ticksPerQuarterNote))
        {
            report.verdict = 3;
            report.tempoChangedInJump = ! sameTempo;
        }
        else
        {
            report.verdict = sameTempo ? 5 : 4;
        }
    }

    if (report.verdict == 2)
    {
        report.exact = exact;
        report.anchorPosition = anchorPosition;
        report.anchorSample = sample;
        report.loopOffset = loopOffset == 0 ? 0.0
                                            : logicgrid::roundedOnce (BigU::of (magnitudeOf (loopOffset)), 1,
                                                                      loopOffsetExponent, loopOffset < 0);
    }
    else
    {
        const auto wholeRate = wholeSampleRate();
        std::uint64_t hostTempoUnits = 0;
        std::int64_t offset = 0;
        bool match = false;

        if (isExactTempo (hostTempo))
        {
            hostTempoUnits = logicgrid::tempoUnitsOf (hostTempo);
            offset = (std::int64_t) (wholeRate * (std::uint64_t) originUnits / hostTempoUnits);
            const Int128 difference = (Int128) hostTicks - exactTicksAt (hostTempoUnits, wholeRate, (Int128) t + offset);
            match = hb.hasTime && (difference == 0 || difference == -1);
        }

        report.anchored = true;
        report.timeMatches = match;
        report.timeMatchChanged = haveMatch && lastMatch != match;
        lastMatch = match;
        haveMatch = true;

        const bool seen = wasValid && mismatchSeen;
        mismatchSeen = seen || ! match;

        // Exact positions divide by 60 × F × 10000, which only exists for a
        // whole sample rate up to the limit: at any other rate the clock stays
        // in plain mode even when the host's time and position agree.
        const bool ratioExists = isExactTempo (hostTempo)
                              && sampleRate <= highestExactSampleRate
                              && sampleRate == std::floor (sampleRate)
                              && hostTempoUnits < (std::uint64_t (1) << 60);

        if (match && ! seen && ratioExists)
        {
            exact = true;
            anchorPosition = -(double) originQuarterNotes;
            sample = offset + t;
        }
        else
        {
            exact = false;
            anchorPosition = position;
            sample = 0;
        }

        originOffset = offset;
        loopOffset = 0;
        loopOffsetExponent = 0;

        if (ratioExists)
        {
            tempoUnits = hostTempoUnits;
            tempoScale = tempoUnitsPerBpm;
            samplesPerMinute = 60 * (Int128) wholeRate;
            originSamples = (Int128) originUnits * wholeRate / hostTempoUnits;
        }
        else
        {
            tempoUnits = 0;
            tempoScale = 1;
            samplesPerMinute = 0;
            originSamples = 0;
        }

        report.exact = exact;
        report.anchorPosition = anchorPosition;
        report.anchorSample = sample;
        report.loopOffset = 0.0;
    }

    valid = true;
    tempo = hostTempo;
    expectedHostTime = t;
    loopStart = usablePosition (hb.loopStart);
    loopEnd = usablePosition (hb.loopEnd);

    if (exact)
    {
        loopEndSample = sinceOf (loopEnd, hostTempo, sampleRate);
        loopStartSample = sinceOf (loopStart, hostTempo, sampleRate);
        looping = hb.looping && loopEndSample > loopStartSample;
    }
    else
    {
        looping = hb.looping && (loopEnd - loopStart) * 60.0 * sampleRate / hostTempo >= 1.0;
    }

    pending = hb.numSamples;
    return report;
}
}
