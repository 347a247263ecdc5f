#include "brim/filters/Bank.h"
#include "brim/voice/Xorshift.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace brim::filters
{
namespace
{
using Mask = Lanes::vMaskType;

constexpr int lanesCount = Bank::maxVoices;
constexpr int targetPeriod = 512;       // plain-rate samples per drift target
constexpr int factorPeriod = 16;        // plain-rate samples between cutoff factor updates

int clampType (int type) noexcept
{
    return std::clamp (type, static_cast<int> (Type::off), static_cast<int> (Type::formant));
}



// All bits set in the lanes that are on, none in the others; built in
// registers (through the compiler's vector type of the same width) rather
// than lane by lane through memory, since the early digital ladders build one
// every sample.
Mask laneMask (const bool (&on)[lanesCount]) noexcept
{
    typedef std::uint32_t Native __attribute__ ((vector_size (sizeof (Mask))));
    const Native bits { on[0] ? 0xffffffffu : 0u, on[1] ? 0xffffffffu : 0u, on[2] ? 0xffffffffu : 0u, on[3] ? 0xffffffffu : 0u };
    Mask m;
    std::memcpy (&m, &bits, sizeof (m));
    return m;
}

// Lane by lane: `a` where the mask is set, else `b`, bit for bit.
Lanes select (Mask mask, Lanes a, Lanes b) noexcept
{
    Mask aBits;
    const Lanes aMasked = a & mask;
    static_assert (sizeof (aBits) == sizeof (aMasked));
    std::memcpy (&aBits, &aMasked, sizeof (aBits));
    return (b & ~mask) | aBits;
}

Lanes gather (const float (&values)[lanesCount]) noexcept
{
    alignas (16) float raw[lanesCount];
    std::copy (std::begin (values), std::end (values), raw);
    return Lanes::fromRawArray (raw);
}

// Four values into the lanes of a register, built in registers rather than
// through memory (the compiler's vector type of the same width does that).
Lanes fromFloats (float a, float b, float c, float d) noexcept
{
    typedef float Native __attribute__ ((vector_size (sizeof (Lanes))));
    const Native v { a, b, c, d };
    Lanes result;
    std::memcpy (&result, &v, sizeof (result));
    return result;
}

// The compiler's vector types of the register's width, for what the register
// type lacks: conversions to whole numbers and comparisons with selection.
typedef float NativeFloats __attribute__ ((vector_size (sizeof (Lanes))));
typedef std::int32_t NativeInts __attribute__ ((vector_size (sizeof (Lanes))));

NativeFloats native (Lanes v) noexcept
{
    NativeFloats x;
    std::memcpy (&x, &v, sizeof (x));
    return x;
}

Lanes fromNative (NativeFloats x) noexcept
{
    Lanes v;
    std::memcpy (&v, &x, sizeof (v));
    return v;
}

constexpr NativeInts signBits { INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN };
constexpr NativeInts magnitudeBits { INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX };
constexpr NativeFloats ones { 1.0f, 1.0f, 1.0f, 1.0f };
constexpr NativeFloats halves { 0.5f, 0.5f, 0.5f, 0.5f };
constexpr NativeFloats allWhole { 8388608.0f, 8388608.0f, 8388608.0f, 8388608.0f };   // 2^23: every float this large is whole

// The whole number below x (std::floor), lane by lane, bit for bit: the
// truncation towards zero, one lower where that lies above x, with x's sign
// (so -0 stays -0); x itself where it is already whole, infinite or NaN.
Lanes floorOf (Lanes v) noexcept
{
    const NativeFloats x = native (v);
    const NativeInts sign = std::bit_cast<NativeInts> (x) & signBits;
    NativeFloats t = __builtin_convertvector (__builtin_convertvector (x, NativeInts), NativeFloats);
    t = t > x ? t - ones : t;
    const NativeInts withSign = std::bit_cast<NativeInts> (t) | sign;
    const NativeInts magnitude = std::bit_cast<NativeInts> (x) & magnitudeBits;
    const NativeFloats result = std::bit_cast<NativeFloats> (magnitude) < allWhole ? std::bit_cast<NativeFloats> (withSign) : x;
    return fromNative (result);
}

// The nearest whole number, halves away from zero (std::round), lane by lane,
// bit for bit, in the same way.
Lanes roundOf (Lanes v) noexcept
{
    const NativeFloats x = native (v);
    const NativeInts sign = std::bit_cast<NativeInts> (x) & signBits;
    NativeFloats t = __builtin_convertvector (__builtin_convertvector (x, NativeInts), NativeFloats);
    const NativeFloats rest = x - t;
    const NativeInts restMagnitude = std::bit_cast<NativeInts> (rest) & magnitudeBits;
    const NativeInts awayBits = std::bit_cast<NativeInts> (ones) | sign;
    t = std::bit_cast<NativeFloats> (restMagnitude) >= halves ? t + std::bit_cast<NativeFloats> (awayBits) : t;
    const NativeInts withSign = std::bit_cast<NativeInts> (t) | sign;
    const NativeInts magnitude = std::bit_cast<NativeInts> (x) & magnitudeBits;
    const NativeFloats result = std::bit_cast<NativeFloats> (magnitude) < allWhole ? std::bit_cast<NativeFloats> (withSign) : x;
    return fromNative (result);
}

// A filter stage's saturating input with each lane's share of wrap-around:
// `shape` with a wrap, exactly, in the lanes whose wrap is above 0, and
// without in the others.
Lanes shapeWrapped (Lanes u, const Drive<Lanes>& drive, Lanes wrap, Mask wrapping) noexcept
{
    const Lanes d = drive.gain * (u + drive.bias);
    const Lanes s = sat (d);
    const Lanes folded = d - floorOf ((d + 1.0f) * 0.5f) * 2.0f;
    const Lanes mixed = select (wrapping, s + wrap * (folded - s), s);
    return (mixed - drive.biasOut) * drive.invGain;
}

Filter& filterOf (Bank& bank, int k) noexcept
{
    return k == 0 ? bank.filter1 : bank.filter2;
}

// Every ladder runs in four lanes with exactly the arithmetic of `process`,
// the early digital one's hold, grit and wrap-around included.
bool fitsLanes (const Filter& f) noexcept
{
    return f.type == static_cast<int> (Type::ladderLP);
}

// A ladder without hold, grit or wrap-around: one that can step beside the
// other slot's ladders.
bool plainLadder (const Filter& f) noexcept
{
    return fitsLanes (f) && f.decimation <= 1 && f.gritStep == 0.0f && f.wrap <= 0.0f;
}

// One of the two filter slots of a group. While every voice's filter is a
// plain ladder, the four ladders run together in the lanes: coefficients are
// gathered again only from lanes whose filter moved, and the states live in
// the lanes until a filter stops qualifying or the stretch ends, when they are
// handed back. Otherwise each lane's filter runs on its own.
class FilterLanes
{
public:
    FilterLanes (Bank* const* banks, int voices, int slot) noexcept : count (std::clamp (voices, 0, lanesCount))
    {
        for (int j = 0; j < count; ++j)
            filters[j] = &filterOf (*banks[j], slot);
    }

    // Whether every voice's filter in this slot can run in the lanes.
    bool fits() const noexcept
    {
        for (int j = 0; j < count; ++j)
            if (! fitsLanes (*filters[j]))
                return false;
        return true;
    }

    // Whether they are all plain ladders: what stepping beside the other
    // slot's ladders needs.
    bool fitsPlain() const noexcept
    {
        for (int j = 0; j < count; ++j)
            if (! plainLadder (*filters[j]))
                return false;
        return true;
    }

    // Whether the ladders in the lanes are all plain.
    bool plain() const noexcept { return ! holding && ! gritty && ! wrapping; }

    // After this plain-rate sample's settings reached the filters.
    void update() noexcept
    {
        if (! fits())
        {
            handBack();
            return;
        }

        if (! together)
        {
            ladder = {};
            drive = {};
            lastOut = Lanes (0.0f);

            alignas (16) float raw[5][lanesCount] {};
            for (int j = 0; j < std::min (count, lanesCount); ++j)
            {
                const auto& f = *filters[j];
                raw[0][j] = f.ladder.s1;
                raw[1][j] = f.ladder.s2;
                raw[2][j] = f.ladder.s3;
                raw[3][j] = f.ladder.s4;
                raw[4][j] = f.held;
                countdowns[j] = f.countdown;
            }
            ladder.s1 = Lanes::fromRawArray (raw[0]);
            ladder.s2 = Lanes::fromRawArray (raw[1]);
            ladder.s3 = Lanes::fromRawArray (raw[2]);
            ladder.s4 = Lanes::fromRawArray (raw[3]);
            lastOut = Lanes::fromRawArray (raw[4]);
            loadCoefficients();
            together = true;
            readDecimations();
            return;
        }

        readDecimations();
        for (int j = 0; j < count; ++j)
        {
            if (filters[j]->version != versions[j])
            {
                loadCoefficients();
                return;
            }
        }
    }

    // Four filter-rate samples, one per lane.
    Lanes run (Lanes x) noexcept
    {
        if (together && plain())
        {
            lastOut = limit (ladder.tick (x, [this] (Lanes u) { return shape (u, drive); }));
            return lastOut;
        }

        if (together)
            return runEarly (x);

        alignas (16) float raw[lanesCount];
        x.copyToRawArray (raw);
        for (int j = 0; j < count; ++j)
            raw[j] = filters[j]->process (raw[j]);
        for (int j = count; j < lanesCount; ++j)
            raw[j] = 0.0f;
        return Lanes::fromRawArray (raw);
    }

    // Writes the lanes' states back to the filters that are still ladders.
    void handBack() noexcept
    {
        if (! together)
            return;

        for (int j = 0; j < std::min (count, lanesCount); ++j)
        {
            auto& f = *filters[j];
            if (f.type != static_cast<int> (Type::ladderLP))
                continue;
            const auto lane = static_cast<std::size_t> (j);
            f.ladder.s1 = ladder.s1.get (lane);
            f.ladder.s2 = ladder.s2.get (lane);
            f.ladder.s3 = ladder.s3.get (lane);
            f.ladder.s4 = ladder.s4.get (lane);
            f.held = lastOut.get (lane);
            f.countdown = countdowns[j];
        }
        together = false;
    }

private:
    void readDecimations() noexcept
    {
        holding = false;
        for (int j = 0; j < count; ++j)
        {
            decimations[j] = filters[j]->decimation;
            holding = holding || decimations[j] > 1;
        }
    }

    // The early digital ladder: each lane computes one sample in its
    // decimation and holds it in between, quantises its output to its grit
    // step and wraps its stages' inputs by its share, as `process` does; the
    // lanes that hold keep their states and output.
    Lanes runEarly (Lanes x) noexcept
    {
        bool computes[lanesCount] { true, true, true, true };
        if (holding)
        {
            bool any = false;
            for (int j = 0; j < count; ++j)
            {
                if (decimations[j] <= 1)
                {
                    computes[j] = true;
                }
                else if (countdowns[j] >= 1)
                {
                    --countdowns[j];
                    computes[j] = false;
                }
                else
                {
                    countdowns[j] = decimations[j] - 1;
                    computes[j] = true;
                }
                any = any || computes[j];
            }
            if (! any)
                return lastOut;
        }

        const Lanes s1 = ladder.s1, s2 = ladder.s2, s3 = ladder.s3, s4 = ladder.s4;
        Lanes y = wrapping ? ladder.tick (x, [this] (Lanes u) { return shapeWrapped (u, drive, wrap, wrapMask); })
                           : ladder.tick (x, [this] (Lanes u) { return shape (u, drive); });
        if (gritty)
            y = select (gritMask, gritStep * roundOf (lanes::divide (y, gritStep)), y);
        y = limit (y);

        if (! holding)
        {
            lastOut = y;
            return y;
        }

        const Mask mask = laneMask (computes);
        ladder.s1 = select (mask, ladder.s1, s1);
        ladder.s2 = select (mask, ladder.s2, s2);
        ladder.s3 = select (mask, ladder.s3, s3);
        ladder.s4 = select (mask, ladder.s4, s4);
        lastOut = select (mask, y, lastOut);
        return lastOut;
    }

    static constexpr int rows = 14;

    // Every lane's coefficients, gathered straight into whole registers; a
    // lane without a voice gets a silent ladder.
    void loadCoefficients() noexcept
    {
        static constexpr float idle[rows] { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f, 4.0f, 0.0f, 0.0f };
        float values[lanesCount][rows];
        for (int j = 0; j < lanesCount; ++j)
        {
            if (j >= count)
            {
                std::copy (std::begin (idle), std::end (idle), values[j]);
                continue;
            }
            const auto& f = *filters[j];
            const auto& l = f.ladder;
            const float v[rows] { l.g1, l.g2, l.g3, l.g4, l.k, l.k16, l.norm, l.w1, l.w2, l.w4,
                                  f.drive.gain, f.drive.invGain, f.drive.bias, f.drive.biasOut };
            std::copy (std::begin (v), std::end (v), values[j]);
            versions[j] = f.version;
        }

        Lanes* const targets[rows] { &ladder.g1, &ladder.g2, &ladder.g3, &ladder.g4, &ladder.k, &ladder.k16,
                                     &ladder.norm, &ladder.w1, &ladder.w2, &ladder.w4,
                                     &drive.gain, &drive.invGain, &drive.bias, &drive.biasOut };
        for (int r = 0; r < rows; ++r)
            *targets[r] = fromFloats (values[0][r], values[1][r], values[2][r], values[3][r]);

        loadEarlyDigital (! together);
    }

    // The lanes' grit steps and shares of wrap-around, which move only with
    // the era: gathered again only when one of them did (or always).
    void loadEarlyDigital (bool always) noexcept
    {
        bool moved = always;
        for (int j = 0; j < count; ++j)
            moved = moved || filters[j]->gritStep != gritSteps[j] || filters[j]->wrap != wraps[j];
        if (! moved)
            return;

        bool grits[lanesCount] {}, wrapsOn[lanesCount] {};
        for (int j = 0; j < lanesCount; ++j)
        {
            gritSteps[j] = j < count ? filters[j]->gritStep : 0.0f;
            wraps[j] = j < count ? filters[j]->wrap : 0.0f;
            grits[j] = gritSteps[j] > 0.0f;
            wrapsOn[j] = wraps[j] > 0.0f;
        }
        gritStep = fromFloats (gritSteps[0], gritSteps[1], gritSteps[2], gritSteps[3]);
        wrap = fromFloats (wraps[0], wraps[1], wraps[2], wraps[3]);
        gritMask = laneMask (grits);
        wrapMask = laneMask (wrapsOn);
        gritty = grits[0] || grits[1] || grits[2] || grits[3];
        wrapping = wrapsOn[0] || wrapsOn[1] || wrapsOn[2] || wrapsOn[3];
    }

    Filter* filters[lanesCount] {};
    int count;
    std::uint32_t versions[lanesCount] {};
    int decimations[lanesCount] {};     // while `together`: each lane's sample-and-hold
    int countdowns[lanesCount] {};
    float gritSteps[lanesCount] {}, wraps[lanesCount] {};
    Lanes gritStep { 0.0f }, wrap { 0.0f };  // each lane's output quantisation step and share of wrap-around
    Mask gritMask, wrapMask;            // the lanes that quantise, that wrap

public:
    // While `together`, the four ladders' coefficients and states, and their
    // last outputs.
    bool together = false;
    bool holding = false;               // some lane computes less often than every sample
    bool gritty = false;                // some lane quantises its output
    bool wrapping = false;              // some lane wraps its stages' inputs
    Ladder<Lanes> ladder;
    Drive<Lanes> drive;
    Lanes lastOut { 0.0f };
};

// Two registers of four lanes that step together: a ladder over this type
// runs two ladders with every operation issued for both at once, so the two
// chains of dependent operations overlap instead of following each other.
struct LanePair
{
    Lanes a, b;

    LanePair() noexcept = default;
    LanePair (float v) noexcept : a (Lanes::expand (v)), b (Lanes::expand (v)) {}
    LanePair (Lanes first, Lanes second) noexcept : a (first), b (second) {}

    friend LanePair operator+ (LanePair x, LanePair y) noexcept { return { x.a + y.a, x.b + y.b }; }
    friend LanePair operator- (LanePair x, LanePair y) noexcept { return { x.a - y.a, x.b - y.b }; }
    friend LanePair operator* (LanePair x, LanePair y) noexcept { return { x.a * y.a, x.b * y.b }; }
    friend LanePair operator* (LanePair x, float y) noexcept { return { x.a * y, x.b * y }; }

    static LanePair min (LanePair x, LanePair y) noexcept { return { Lanes::min (x.a, y.a), Lanes::min (x.b, y.b) }; }
    static LanePair max (LanePair x, LanePair y) noexcept { return { Lanes::max (x.a, y.a), Lanes::max (x.b, y.b) }; }
};

// Two pairs that step together: the ladders of two groups' paired slots.
struct LaneQuad
{
    LanePair a, b;

    LaneQuad() noexcept = default;
    LaneQuad (float v) noexcept : a (v), b (v) {}
    LaneQuad (LanePair first, LanePair second) noexcept : a (first), b (second) {}

    friend LaneQuad operator+ (LaneQuad x, LaneQuad y) noexcept { return { x.a + y.a, x.b + y.b }; }
    friend LaneQuad operator- (LaneQuad x, LaneQuad y) noexcept { return { x.a - y.a, x.b - y.b }; }
    friend LaneQuad operator* (LaneQuad x, LaneQuad y) noexcept { return { x.a * y.a, x.b * y.b }; }
    friend LaneQuad operator* (LaneQuad x, float y) noexcept { return { x.a * y, x.b * y }; }

    static LaneQuad min (LaneQuad x, LaneQuad y) noexcept { return { LanePair::min (x.a, y.a), LanePair::min (x.b, y.b) }; }
    static LaneQuad max (LaneQuad x, LaneQuad y) noexcept { return { LanePair::max (x.a, y.a), LanePair::max (x.b, y.b) }; }
};

template <typename T>
auto coefficientsOf (Ladder<T>& l) noexcept
{
    return std::array { &l.g1, &l.g2, &l.g3, &l.g4, &l.k, &l.k16, &l.norm, &l.w1, &l.w2, &l.w4 };
}

template <typename T>
auto coefficientsOf (Drive<T>& d) noexcept
{
    return std::array { &d.gain, &d.invGain, &d.bias, &d.biasOut };
}

template <typename T>
auto statesOf (Ladder<T>& l) noexcept
{
    return std::array { &l.s1, &l.s2, &l.s3, &l.s4 };
}

// Both slots' four-lane ladders side by side: filter 1 in the first half of
// every pair, filter 2 in the second.
struct PairedLadders
{
    void load (FilterLanes& first, FilterLanes& second) noexcept
    {
        loadFirst (first);
        loadSecond (second);
        const auto pairs = statesOf (ladder);
        const auto a = statesOf (first.ladder), b = statesOf (second.ladder);
        for (std::size_t r = 0; r < pairs.size(); ++r)
            *pairs[r] = { *a[r], *b[r] };
    }

    // New coefficients for one half; the states stay.
    void loadFirst (FilterLanes& first) noexcept { take (first, &LanePair::a); }
    void loadSecond (FilterLanes& second) noexcept { take (second, &LanePair::b); }

    // Filter 1 on x.a and filter 2 on x.b, each output limited as `process` does.
    LanePair run (LanePair x) noexcept
    {
        const LanePair y = ladder.tick (x, [this] (LanePair u) { return shape (u, drive); });
        return { limit (y.a), limit (y.b) };
    }

    // The states back to the slots.
    void handBack (FilterLanes& first, FilterLanes& second) noexcept
    {
        const auto pairs = statesOf (ladder);
        const auto a = statesOf (first.ladder), b = statesOf (second.ladder);
        for (std::size_t r = 0; r < pairs.size(); ++r)
        {
            *a[r] = pairs[r]->a;
            *b[r] = pairs[r]->b;
        }
    }

    Ladder<LanePair> ladder;
    Drive<LanePair> drive;

private:
    void take (FilterLanes& slot, Lanes LanePair::* half) noexcept
    {
        const auto pairs = coefficientsOf (ladder);
        const auto lanes = coefficientsOf (slot.ladder);
        for (std::size_t r = 0; r < pairs.size(); ++r)
            pairs[r]->*half = *lanes[r];

        const auto drivePairs = coefficientsOf (drive);
        const auto driveLanes = coefficientsOf (slot.drive);
        for (std::size_t r = 0; r < drivePairs.size(); ++r)
            drivePairs[r]->*half = *driveLanes[r];
    }
};

struct Routing
{
    Mask parallel;                      // filter 2 takes the input rather than filter 1's output
    Mask secondOn;                      // filter 2 runs
    Mask firstAlone;                    // filter 2 Off in series: filter 1's output as it is
    bool allSeries = false;             // every voice runs both filters in series
    bool allParallel = false;           // every voice runs both filters in parallel
};

// Both slots and their routing over the filter-rate samples of a stretch.
// When both slots run as four-lane ladders, their two ladders step together:
// in parallel on the same sample; in series with filter 2 one sample behind
// filter 1, across the plain-rate samples, so that the chains of dependent
// operations of the two filters always overlap. Filter 2's last sample is then
// pending until the next plain-rate sample, which runs it beside filter 1's
// first one, still with the coefficients it was due.
class Slots
{
public:
    Slots (FilterLanes& f1, FilterLanes& f2, const Routing& r, bool anyFirstOn, bool anySecondOn) noexcept
        : first (f1), second (f2), routing (r), anyFirst (anyFirstOn), anySecond (anySecondOn)
    {
    }

    // After this plain-rate sample's settings reached the filters and before
    // the slots take them: a pending sample is finished while the slots still
    // hold the coefficients it was due, if the pairing cannot go on.
    void beforeUpdate() noexcept
    {
        if (pending && ! (first.fitsPlain() && second.fitsPlain()))
            finish();
    }

    // The four filter-rate samples of one plain-rate sample, in place.
    [[gnu::flatten]] void run (Lanes* x, Lanes mix) noexcept
    {
        const bool paired = anyFirst && anySecond && first.together && second.together && first.plain() && second.plain();

        if (paired && routing.allSeries)
        {
            runSeries (x, mix);
            return;
        }

        if (paired && routing.allParallel)
        {
            pair.load (first, second);
            LanePair y;
            for (int s = 0; s < 4; ++s)
            {
                y = pair.run ({ x[s], x[s] });
                x[s] = y.a + mix * (y.b - y.a);
            }
            pair.handBack (first, second);
            first.lastOut = y.a;
            second.lastOut = y.b;
            return;
        }

        for (int s = 0; s < 4; ++s)
        {
            const Lanes input = x[s];
            const Lanes o1 = anyFirst ? first.run (input) : input;
            Lanes other = input;
            if (anySecond)
                other = select (routing.secondOn, second.run (select (routing.parallel, input, o1)), input);
            x[s] = select (routing.firstAlone, o1, o1 + mix * (other - o1));
        }
    }

    // Runs a pending filter-2 sample alone and hands the states back.
    void finish() noexcept
    {
        if (! pending)
            return;

        pair.handBack (first, second);
        first.lastOut = pendingO1;
        *pendingOut = pendingO1 + pendingMix * (second.run (pendingO1) - pendingO1);
        pending = false;
    }

    // Both filters of every lane in series as plain ladders at this sample:
    // the slots step filter 2 one sample behind filter 1.
    bool pairedSeries() const noexcept
    {
        return anyFirst && anySecond && first.together && second.together && first.plain() && second.plain()
               && routing.allSeries;
    }

    // Two groups' slots, both pairedSeries and both with a filter-2 sample
    // pending or neither: their paired ladders step together, so that the
    // four chains of dependent operations overlap. Each group's samples are
    // exactly those of its own run.
    static void runSeriesSideBySide (Slots& a, Lanes* xa, Lanes mixA, Slots& b, Lanes* xb, Lanes mixB) noexcept
    {
        Ladder<LaneQuad> ladder;
        Drive<LaneQuad> drive;
        Lanes o1a, o1b;
        if (a.pending && b.pending)
        {
            a.pair.loadFirst (a.first);
            b.pair.loadFirst (b.first);
            join (a.pair, b.pair, ladder, drive);
            const LaneQuad y = tick (ladder, drive, { { xa[0], a.pendingO1 }, { xb[0], b.pendingO1 } });
            *a.pendingOut = a.pendingO1 + a.pendingMix * (y.a.b - a.pendingO1);
            *b.pendingOut = b.pendingO1 + b.pendingMix * (y.b.b - b.pendingO1);
            o1a = y.a.a;
            o1b = y.b.a;
            split (ladder, a.pair, b.pair);
        }
        else
        {
            o1a = a.first.run (xa[0]);
            a.pair.load (a.first, a.second);
            o1b = b.first.run (xb[0]);
            b.pair.load (b.first, b.second);
        }

        a.pair.loadSecond (a.second);
        b.pair.loadSecond (b.second);
        join (a.pair, b.pair, ladder, drive);
        for (int s = 1; s < 4; ++s)
        {
            const LaneQuad y = tick (ladder, drive, { { xa[s], o1a }, { xb[s], o1b } });
            xa[s - 1] = o1a + mixA * (y.a.b - o1a);
            xb[s - 1] = o1b + mixB * (y.b.b - o1b);
            o1a = y.a.a;
            o1b = y.b.a;
        }
        split (ladder, a.pair, b.pair);

        a.pending = b.pending = true;
        a.pendingO1 = o1a;
        b.pendingO1 = o1b;
        a.pendingMix = mixA;
        b.pendingMix = mixB;
        a.pendingOut = xa + 3;
        b.pendingOut = xb + 3;
    }

    bool isPending() const noexcept { return pending; }

private:
    // Two paired ladders' coefficients and states into one ladder of quads.
    static void join (PairedLadders& p, PairedLadders& q, Ladder<LaneQuad>& ladder, Drive<LaneQuad>& drive) noexcept
    {
        const auto to = coefficientsOf (ladder);
        const auto fromP = coefficientsOf (p.ladder), fromQ = coefficientsOf (q.ladder);
        for (std::size_t r = 0; r < to.size(); ++r)
            *to[r] = { *fromP[r], *fromQ[r] };
        const auto states = statesOf (ladder);
        const auto statesP = statesOf (p.ladder), statesQ = statesOf (q.ladder);
        for (std::size_t r = 0; r < states.size(); ++r)
            *states[r] = { *statesP[r], *statesQ[r] };
        const auto driveTo = coefficientsOf (drive);
        const auto driveP = coefficientsOf (p.drive), driveQ = coefficientsOf (q.drive);
        for (std::size_t r = 0; r < driveTo.size(); ++r)
            *driveTo[r] = { *driveP[r], *driveQ[r] };
    }

    // The states back to the two paired ladders.
    static void split (Ladder<LaneQuad>& ladder, PairedLadders& p, PairedLadders& q) noexcept
    {
        const auto states = statesOf (ladder);
        const auto statesP = statesOf (p.ladder), statesQ = statesOf (q.ladder);
        for (std::size_t r = 0; r < states.size(); ++r)
        {
            *statesP[r] = states[r]->a;
            *statesQ[r] = states[r]->b;
        }
    }

    // One filter-rate sample of the two paired ladders, each output limited
    // as PairedLadders::run does.
    static LaneQuad tick (Ladder<LaneQuad>& ladder, const Drive<LaneQuad>& drive, LaneQuad x) noexcept
    {
        const LaneQuad y = ladder.tick (x, [&drive] (LaneQuad u) { return shape (u, drive); });
        return { { limit (y.a.a), limit (y.a.b) }, { limit (y.b.a), limit (y.b.b) } };
    }

    void runSeries (Lanes* x, Lanes mix) noexcept
    {
        Lanes o1;
        if (pending)
        {
            pair.loadFirst (first);
            const LanePair y = pair.run ({ x[0], pendingO1 });
            *pendingOut = pendingO1 + pendingMix * (y.b - pendingO1);
            o1 = y.a;
        }
        else
        {
            o1 = first.run (x[0]);
            pair.load (first, second);
        }

        pair.loadSecond (second);
        for (int s = 1; s < 4; ++s)
        {
            const LanePair y = pair.run ({ x[s], o1 });
            x[s - 1] = o1 + mix * (y.b - o1);
            o1 = y.a;
        }

        pending = true;
        pendingO1 = o1;
        pendingMix = mix;
        pendingOut = x + 3;
    }

    FilterLanes& first;
    FilterLanes& second;
    const Routing& routing;
    const bool anyFirst, anySecond;
    PairedLadders pair;
    bool pending = false;
    Lanes pendingO1, pendingMix;
    Lanes* pendingOut = nullptr;
};

// One cascade of first-order all-pass sections (in z^2) over the given states.
inline Lanes allpassChain (const float* coefficients, Lanes* states, int first, int last, Lanes u) noexcept
{
    for (int s = first; s < last; ++s)
    {
        const Lanes w = states[s] + u * coefficients[s];
        states[s] = u - w * coefficients[s];
        u = w;
    }
    return u;
}

// What moved at a plain-rate sample of a group's stretch, one bit per voice
// j: filter 1's controls (bit j), filter 2's (bit j + 4) and the balance
// (bit j + 8); the era moves both filters.
constexpr std::uint32_t firstMoved = 1u, secondMoved = 1u << lanesCount, balanceMoved = 1u << (2 * lanesCount);

// Whether a[i] differs from a[i - 1] (a NaN always differs), for four
// samples from i, lane by lane.
NativeInts movedAt (const float* a, int i) noexcept
{
    NativeFloats now, before;
    std::memcpy (&now, a + i, sizeof (now));
    std::memcpy (&before, a + i - 1, sizeof (before));
    return now != before;
}

// Marks voice j's bits in every sample of moved[1, n) where its controls
// differ from the sample before; the first sample is left to the caller.
// A filter that is Off over the stretch (firstOn, secondOn false) is set
// Off at the first sample and never again, so its controls are not looked at.
// Four samples at a time.
void markMoved (const Controls& c, int offset, int n, int j, bool firstOn, bool secondOn, std::uint32_t* moved) noexcept
{
    const float* first[] { c.cutoff[0].data() + offset, c.resonance[0].data() + offset, c.drive[0].data() + offset,
                           c.morph[0].data() + offset };
    const float* second[] { c.cutoff[1].data() + offset, c.resonance[1].data() + offset, c.drive[1].data() + offset,
                            c.morph[1].data() + offset };
    const float* era = c.era.data() + offset;
    const float* balance = c.balance.data() + offset;
    const auto bitsOf = [j] (std::uint32_t bit)
    {
        const auto b = static_cast<std::int32_t> (bit << j);
        return NativeInts { b, b, b, b };
    };
    const NativeInts firstBits = bitsOf (firstOn ? firstMoved : 0u), secondBits = bitsOf (secondOn ? secondMoved : 0u),
                     balanceBits = bitsOf (balanceMoved);
    const int firstRows = firstOn ? 4 : 0, secondRows = secondOn ? 4 : 0;

    int i = 1;
    for (; i + 4 <= n; i += 4)
    {
        const NativeInts both = movedAt (era, i);
        NativeInts one = both, two = both;
        for (int r = 0; r < firstRows; ++r)
            one |= movedAt (first[r], i);
        for (int r = 0; r < secondRows; ++r)
            two |= movedAt (second[r], i);
        NativeInts marks;
        std::memcpy (&marks, moved + i, sizeof (marks));
        marks |= (one & firstBits) | (two & secondBits) | (movedAt (balance, i) & balanceBits);
        std::memcpy (moved + i, &marks, sizeof (marks));
    }
    for (; i < n; ++i)
    {
        const bool both = era[i] != era[i - 1];
        bool one = both, two = both;
        for (int r = 0; r < firstRows; ++r)
            one = one || first[r][i] != first[r][i - 1];
        for (int r = 0; r < secondRows; ++r)
            two = two || second[r][i] != second[r][i - 1];
        moved[i] |= ((one && firstOn ? firstMoved : 0u) | (two && secondOn ? secondMoved : 0u)
                     | (balance[i] != balance[i - 1] ? balanceMoved : 0u)) << j;
    }
}

// One group's stretch, taken sample by sample: `begin` interleaves and
// oversamples the signals, `update` brings one plain-rate sample's settings
// to the filters, `run` filters its four filter-rate samples and `end` steps
// back down and writes the results. Two groups may step side by side.
class GroupStretch
{
public:
    GroupStretch (Bank* const* groupBanks, float* const* groupSignals, int voices, int start, int samples,
                  const Controls* const* groupControls) noexcept
        : banks (groupBanks), signals (groupSignals), controls (groupControls), count (voices), offset (start),
          n (samples), plain (banks[0]->scratch.data()), twice (plain + n), four (twice + 2 * n), moved (banks[0]->moved.data()),
          routing (routingOf (*this)), first (banks, count, 0), second (banks, count, 1),
          slots (first, second, routing, anyFirst, anySecond)
    {
    }

    void begin() noexcept
    {
        // Interleave: one voice per lane, silent lanes where there is no voice. A
        // NaN or infinity would stay in the oversampler's all-pass states for the
        // rest of the note, so it enters as silence.
        for (int i = 0; i < n; ++i)
        {
            alignas (16) float raw[lanesCount] {};
            for (int j = 0; j < count; ++j)
            {
                const float v = signals[j][offset + i];
                raw[j] = std::isfinite (v) ? v : 0.0f;
            }
            plain[i] = Lanes::fromRawArray (raw);
        }

        inner.load (banks, count, 0);
        outer.load (banks, count, 1);
        inner.upsample (plain, twice, n);
        outer.upsample (twice, four, 2 * n);

        // Which voices' controls move where: a voice whose controls and drift
        // factor stay as they were gives its filters the settings they already
        // hold, which changes nothing, so it is not set at all. The first
        // sample sets every voice.
        std::fill (moved, moved + n, 0u);
        for (int j = 0; j < count; ++j)
            markMoved (*controls[j], offset, n, j, type1[j] != static_cast<int> (Type::off), type2[j] != static_cast<int> (Type::off), moved);
        moved[0] = ~0u;
    }

    void update (int i) noexcept
    {
        const auto at = static_cast<std::size_t> (offset + i);
        const std::uint32_t movedNow = moved[i];
        bool anyMoved = false;
        Filter* ladders[2 * lanesCount];
        int ladderCount = 0;
        for (int j = 0; j < count; ++j)
        {
            auto& bank = *banks[j];
            const auto& c = *controls[j];
            const float factorBefore = bank.cutoffFactor;
            const float shift = bank.stepDrift (drift[j]);
            const bool factorMoved = ! (bank.cutoffFactor == factorBefore);
            const std::uint32_t mine = movedNow >> j;
            if ((mine & balanceMoved) != 0)
            {
                balance[j] = lanes::clamp (c.balance[at], 0.0f, 1.0f);
                anyMoved = true;
            }

            const int types[2] { type1[j], type2[j] };
            for (int k = 0; k < 2; ++k)
            {
                auto& f = filterOf (bank, k);
                if (types[k] == static_cast<int> (Type::off) && f.type == static_cast<int> (Type::off))
                    continue;
                if (! factorMoved && (mine & (k == 0 ? firstMoved : secondMoved)) == 0)
                    continue;
                anyMoved = true;
                if (! f.setInputs (types[k], c.cutoff[k][at] * bank.cutoffFactor, std::clamp (c.resonance[k][at] + shift, 0.0f, 1.0f),
                                   c.morph[k][at], c.drive[k][at], c.age, c.era[at]))
                    continue;
                if (f.type == static_cast<int> (Type::ladderLP))
                    ladders[ladderCount++] = &f;
                else
                    f.computeCoefficients();
            }
        }

        // Nothing was set, so the lanes, the slots and the mix stay as they are.
        if (! anyMoved)
            return;

        // A modulated cutoff moves every ladder's coefficients at once:
        // computed together, they cost far less than one by one.
        Filter::computeLadderCoefficients (ladders, ladderCount);

        slots.beforeUpdate();
        if (anyFirst)
            first.update();
        if (anySecond)
            second.update();
        mix = gather (balance);
    }

    void run (int i) noexcept { slots.run (four + 4 * i, mix); }

    void end() noexcept
    {
        slots.finish();
        first.handBack();
        second.handBack();

        outer.downsample (four, twice, 2 * n);
        inner.downsample (twice, plain, n);
        inner.store (banks, count, 0);
        outer.store (banks, count, 1);

        for (int i = 0; i < n; ++i)
        {
            alignas (16) float raw[lanesCount];
            limit (plain[i]).copyToRawArray (raw);
            for (int j = 0; j < count; ++j)
                signals[j][offset + i] = raw[j];
        }
    }

    // Both filters in series in every lane, as plain ladders at this sample.
    bool pairedSeries() const noexcept { return slots.pairedSeries(); }

    static void runSeriesSideBySide (GroupStretch& a, GroupStretch& b, int i) noexcept
    {
        Slots::runSeriesSideBySide (a.slots, a.four + 4 * i, a.mix, b.slots, b.four + 4 * i, b.mix);
    }

    static bool inStep (const GroupStretch& a, const GroupStretch& b) noexcept
    {
        return a.slots.isPending() == b.slots.isPending();
    }

    // Only filter 1 sounds, in every lane, as four plain ladders in the lanes
    // at this sample: what running beside another group's ladders needs.
    bool plainFirstOnly() const noexcept { return anyFirst && ! anySecond && first.together && first.plain(); }

    // Two groups whose filter 1 is all they run, each a plain four-lane
    // ladder at this sample: their ladders step together, so that the two
    // chains of dependent operations overlap; each lane's arithmetic is its
    // own group's, as `run` would do it.
    static void runSideBySide (GroupStretch& a, GroupStretch& b, int i, PairedLadders& pair) noexcept
    {
        pair.loadFirst (a.first);
        pair.loadSecond (b.first);
        const auto states = statesOf (pair.ladder);
        const auto fromA = statesOf (a.first.ladder), fromB = statesOf (b.first.ladder);
        for (std::size_t r = 0; r < states.size(); ++r)
            *states[r] = { *fromA[r], *fromB[r] };

        Lanes* const x = a.four + 4 * i;
        Lanes* const y = b.four + 4 * i;
        LanePair out;
        for (int s = 0; s < 4; ++s)
        {
            out = pair.run ({ x[s], y[s] });
            x[s] = select (a.routing.firstAlone, out.a, out.a + a.mix * (x[s] - out.a));
            y[s] = select (b.routing.firstAlone, out.b, out.b + b.mix * (y[s] - out.b));
        }

        pair.handBack (a.first, b.first);
        a.first.lastOut = out.a;
        b.first.lastOut = out.b;
    }

private:
    // Per voice, what stays the same over the stretch, and the routing it makes.
    static Routing routingOf (GroupStretch& g) noexcept
    {
        bool parallel[lanesCount] {}, secondOn[lanesCount] {}, firstAlone[lanesCount] {};
        for (int j = 0; j < g.count; ++j)
        {
            const auto& c = *g.controls[j];
            g.type1[j] = clampType (c.type[0]);
            g.type2[j] = clampType (c.type[1]);
            parallel[j] = c.parallel;
            secondOn[j] = g.type2[j] != static_cast<int> (Type::off);
            firstAlone[j] = ! secondOn[j] && ! parallel[j];
            g.drift[j] = std::isnan (c.drift) ? 0.0f : std::clamp (c.drift, 0.0f, 1.0f);
            g.anyFirst = g.anyFirst || g.type1[j] != static_cast<int> (Type::off);
            g.anySecond = g.anySecond || secondOn[j];
        }
        Routing r { laneMask (parallel), laneMask (secondOn), laneMask (firstAlone) };
        r.allSeries = r.allParallel = true;
        for (int j = 0; j < g.count; ++j)
        {
            r.allSeries = r.allSeries && secondOn[j] && ! parallel[j];
            r.allParallel = r.allParallel && secondOn[j] && parallel[j];
        }
        return r;
    }

    Bank* const* banks;
    float* const* signals;
    const Controls* const* controls;
    int count, offset, n;
    Lanes* const plain;
    Lanes* const twice;
    Lanes* const four;
    std::uint32_t* const moved;

    int type1[lanesCount] {}, type2[lanesCount] {};
    float drift[lanesCount] {};
    float balance[lanesCount] {};
    bool anyFirst = false, anySecond = false;

    Routing routing;
    FilterLanes first, second;
    Slots slots;
    Bank::HalfBandLanes inner, outer;
    Lanes mix { 0.0f };
};

void filterStretch (Bank* const* banks, float* const* signals, int count, int offset, int n,
                    const Controls* const* controls) noexcept
{
    GroupStretch group (banks, signals, count, offset, n, controls);
    group.begin();
    for (int i = 0; i < n; ++i)
    {
        group.update (i);
        group.run (i);
    }
    group.end();
}

// Two groups' stretches side by side, sample by sample; each group's samples
// are exactly those it gets alone.
void filterStretches (Bank* const* banks, float* const* signals, int countA, int countB, int offset, int n,
                      const Controls* const* controls) noexcept
{
    GroupStretch a (banks, signals, countA, offset, n, controls);
    GroupStretch b (banks + lanesCount, signals + lanesCount, countB, offset, n, controls + lanesCount);
    PairedLadders pair;
    a.begin();
    b.begin();
    for (int i = 0; i < n; ++i)
    {
        a.update (i);
        b.update (i);
        if (a.plainFirstOnly() && b.plainFirstOnly())
        {
            GroupStretch::runSideBySide (a, b, i, pair);
        }
        else if (a.pairedSeries() && b.pairedSeries() && GroupStretch::inStep (a, b))
        {
            GroupStretch::runSeriesSideBySide (a, b, i);
        }
        else
        {
            a.run (i);
            b.run (i);
        }
    }
    a.end();
    b.end();
}
}

//==============================================================================
void Controls::prepare (int maxSamples)
{
    const auto size = static_cast<std::size_t> (std::max (0, maxSamples));
    for (int k = 0; k < 2; ++k)
    {
        cutoff[k].assign (size, 0.0f);
        resonance[k].assign (size, 0.0f);
        drive[k].assign (size, 0.0f);
        morph[k].assign (size, 0.0f);
    }
    balance.assign (size, 0.0f);
    era.assign (size, 0.0f);
}

int Controls::capacity() const noexcept
{
    std::size_t size = balance.size();
    for (const auto* v : { &cutoff[0], &cutoff[1], &resonance[0], &resonance[1], &drive[0], &drive[1],
                           &morph[0], &morph[1], &balance, &era })
        size = std::min (size, v->size());
    return static_cast<int> (size);
}

//==============================================================================
void Bank::prepare (double sampleRate, int maxBlockSize)
{
    const double fs = std::isnan (sampleRate) ? 48000.0 : std::clamp (sampleRate, 8000.0, 768000.0);
    filter1.prepare (4.0 * fs);
    filter2.prepare (4.0 * fs);
    scratch.assign (7 * static_cast<std::size_t> (std::max (1, maxBlockSize)), Lanes (0.0f));
    moved.assign (static_cast<std::size_t> (std::max (1, maxBlockSize)), 0u);

    // The designs are built on first use, which allocates: never let that be
    // on the audio thread.
    HalfBand::designs();
    driftCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.6 * fs)));
    clearStates();
    driftSmoothed = 0.0f;
    cutoffFactor = 1.0f;
    lastDrift = 0.0f;
    targetCountdown = 0;
    factorCountdown = 0;
}

void Bank::start (std::uint32_t noteSeed) noexcept
{
    filter1.reset();
    filter2.reset();
    clearStates();

    rng = xorshift (noteSeed);
    driftOffset = signedUnit (rng);
    rng = xorshift (rng);
    resonanceOffset = signedUnit (rng);
    rng = xorshift (rng);
    driftTarget = signedUnit (rng);
    driftSmoothed = 0.0f;
    targetCountdown = 0;
    factorCountdown = 0;
}

void Bank::clearStates() noexcept
{
    stages[0].clear();
    stages[1].clear();
}

float Bank::stepDrift (float d) noexcept
{
    if (targetCountdown-- < 2)
    {
        targetCountdown = targetPeriod;
        rng = xorshift (rng);
        driftTarget = signedUnit (rng);
    }

    driftSmoothed += driftCoefficient * (driftTarget - driftSmoothed);

    // 30 cents of walk and 50 of fixed offset at full drift.
    if (factorCountdown-- < 2 || d != lastDrift)
    {
        factorCountdown = factorPeriod;
        lastDrift = d;
        cutoffFactor = std::exp2 (d * (30.0f * driftSmoothed + 50.0f * driftOffset) / 1200.0f);
    }

    return d * 0.05f * resonanceOffset;
}

void Bank::processGroup (Bank* const* banks, float* const* signals, int count, int numSamples,
                         const Controls* const* controls) noexcept
{
    count = std::min (count, maxVoices);
    if (count < 1 || numSamples < 1)
        return;

    const auto& lead = *controls[0];
    if (clampType (lead.type[0]) == static_cast<int> (Type::off) && clampType (lead.type[1]) == static_cast<int> (Type::off))
    {
        // Nothing runs, so nothing is set either: a filter switched off here
        // is cleared now, or it would resume its old state (a click) when
        // switched on again.
        for (int j = 0; j < count; ++j)
        {
            auto& bank = *banks[j];
            if (bank.filter1.type == static_cast<int> (Type::off) && bank.filter2.type == static_cast<int> (Type::off))
                continue;
            bank.filter1.set (static_cast<int> (Type::off), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            bank.filter2.set (static_cast<int> (Type::off), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            bank.clearStates();
        }
        return;
    }

    // A stretch longer than the scratch is filtered in pieces; nothing past
    // the end of any voice's controls is read, or filtered.
    int room = static_cast<int> (banks[0]->scratch.size() / 7);
    for (int j = 0; j < count; ++j)
        numSamples = std::min (numSamples, controls[j]->capacity());
    if (room < 1)
        return;

    for (int offset = 0; offset < numSamples; offset += room)
        filterStretch (banks, signals, count, offset, std::min (room, numSamples - offset), controls);
}

void Bank::processGroups (Bank* const* banks, float* const* signals, int count, int numSamples,
                          const Controls* const* controls) noexcept
{
    count = std::min (count, 2 * maxVoices);
    if (count <= maxVoices)
    {
        processGroup (banks, signals, count, numSamples, controls);
        return;
    }

    const int second = count - maxVoices;
    const auto allOff = [] (const Controls& c)
    {
        return clampType (c.type[0]) == static_cast<int> (Type::off) && clampType (c.type[1]) == static_cast<int> (Type::off);
    };

    // Side by side only where each group would be filtered in the same
    // pieces alone.
    const int room = static_cast<int> (banks[0]->scratch.size() / 7);
    int samplesA = numSamples, samplesB = numSamples;
    for (int j = 0; j < maxVoices; ++j)
        samplesA = std::min (samplesA, controls[j]->capacity());
    for (int j = maxVoices; j < count; ++j)
        samplesB = std::min (samplesB, controls[j]->capacity());

    if (numSamples < 1 || room < 1 || allOff (*controls[0]) || allOff (*controls[maxVoices]) || samplesA != samplesB
        || static_cast<int> (banks[maxVoices]->scratch.size() / 7) != room)
    {
        processGroup (banks, signals, maxVoices, numSamples, controls);
        processGroup (banks + maxVoices, signals + maxVoices, second, numSamples, controls + maxVoices);
        return;
    }

    for (int offset = 0; offset < samplesA; offset += room)
        filterStretches (banks, signals, maxVoices, second, offset, std::min (room, samplesA - offset), controls);
}

//==============================================================================
void Bank::HalfBandLanes::load (const Bank* const* banks, int count, int stage) noexcept
{
    design = &HalfBand::designs().stages[stage];
    count = std::clamp (count, 0, lanesCount);
    for (int s = 0; s < HalfBand::maxCoefficients; ++s)
    {
        float ups[lanesCount] {}, downs[lanesCount] {};
        for (int j = 0; j < count; ++j)
        {
            ups[j] = banks[j]->stages[stage].up[s];
            downs[j] = banks[j]->stages[stage].down[s];
        }
        up[s] = gather (ups);
        down[s] = gather (downs);
    }

    float branch[lanesCount] {};
    for (int j = 0; j < count; ++j)
        branch[j] = banks[j]->stages[stage].delayedBranch;
    delayedBranch = gather (branch);
}

void Bank::HalfBandLanes::store (Bank* const* banks, int count, int stage) const noexcept
{
    count = std::clamp (count, 0, lanesCount);
    alignas (16) float raw[lanesCount];
    for (int s = 0; s < HalfBand::maxCoefficients; ++s)
    {
        up[s].copyToRawArray (raw);
        for (int j = 0; j < count; ++j)
            banks[j]->stages[stage].up[s] = raw[j];
        down[s].copyToRawArray (raw);
        for (int j = 0; j < count; ++j)
            banks[j]->stages[stage].down[s] = raw[j];
    }
    delayedBranch.copyToRawArray (raw);
    for (int j = 0; j < count; ++j)
        banks[j]->stages[stage].delayedBranch = raw[j];
}

void Bank::HalfBandLanes::upsample (const Lanes* input, Lanes* output, int n) noexcept
{
    // Both paths take the same input; the direct path gives the earlier
    // output sample, the delayed path the later one.
    const auto& list = design->up;
    const int direct = list.directCount();
    for (int i = 0; i < n; ++i)
    {
        output[2 * i] = allpassChain (list.coefficients, up, 0, direct, input[i]);
        output[2 * i + 1] = allpassChain (list.coefficients, up, direct, list.count, input[i]);
    }
}

void Bank::HalfBandLanes::downsample (const Lanes* input, Lanes* output, int n) noexcept
{
    // The direct path runs on the earlier sample of each pair, the delayed
    // path on the later one, whose output joins the next pair's.
    const auto& list = design->down;
    const int direct = list.directCount();
    for (int i = 0; i < n; ++i)
    {
        const Lanes directOut = allpassChain (list.coefficients, down, 0, direct, input[2 * i]);
        const Lanes delayedOut = allpassChain (list.coefficients, down, direct, list.count, input[2 * i + 1]);
        output[i] = (delayedBranch + directOut) * 0.5f;
        delayedBranch = delayedOut;
    }
}
}
