#include "brim/filters/Bank.h"

#include <algorithm>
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

std::uint32_t xorshift (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The generator's state read as a signed number, scaled to -1..1.
float signedUnit (std::uint32_t x) noexcept
{
    return static_cast<float> (static_cast<std::int32_t> (x)) / 2147483648.0f;
}

Mask laneMask (const bool (&on)[lanesCount]) noexcept
{
    auto m = Mask::expand (0u);
    for (std::size_t j = 0; j < Lanes::size(); ++j)
        m.set (j, on[j] ? 0xffffffffu : 0u);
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

Filter& filterOf (Bank& bank, int k) noexcept
{
    return k == 0 ? bank.filter1 : bank.filter2;
}

// A ladder that runs in four lanes with exactly the arithmetic of `process`:
// no sample-and-hold, no grit, no wrap-around.
bool fitsLanes (const Filter& f) noexcept
{
    return f.type == static_cast<int> (Type::ladderLP) && f.decimation == 1 && f.gritStep == 0.0f && f.wrap <= 0.0f;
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

    // After this plain-rate sample's settings reached the filters.
    void update() noexcept
    {
        bool all = true;
        for (int j = 0; j < count; ++j)
            all = all && fitsLanes (*filters[j]);

        if (! all)
        {
            handBack();
            return;
        }

        if (! together)
        {
            ladder = {};
            drive = {};
            lastOut = Lanes (0.0f);
            for (int j = 0; j < std::min (count, lanesCount); ++j)
            {
                const auto lane = static_cast<std::size_t> (j);
                const auto& l = filters[j]->ladder;
                ladder.s1.set (lane, l.s1);
                ladder.s2.set (lane, l.s2);
                ladder.s3.set (lane, l.s3);
                ladder.s4.set (lane, l.s4);
                lastOut.set (lane, filters[j]->held);
                loadCoefficients (j);
            }
            together = true;
            return;
        }

        for (int j = 0; j < count; ++j)
            if (filters[j]->version != versions[j])
                loadCoefficients (j);
    }

    // Four filter-rate samples, one per lane.
    Lanes run (Lanes x) noexcept
    {
        if (together)
        {
            lastOut = limit (ladder.tick (x, [this] (Lanes u) { return shape (u, drive); }));
            return lastOut;
        }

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
        }
        together = false;
    }

private:
    void loadCoefficients (int j) noexcept
    {
        if (j < 0 || j >= lanesCount)
            return;
        const auto lane = static_cast<std::size_t> (j);
        const auto& f = *filters[j];
        const auto& l = f.ladder;
        ladder.g1.set (lane, l.g1);
        ladder.g2.set (lane, l.g2);
        ladder.g3.set (lane, l.g3);
        ladder.g4.set (lane, l.g4);
        ladder.k.set (lane, l.k);
        ladder.k16.set (lane, l.k16);
        ladder.norm.set (lane, l.norm);
        ladder.w1.set (lane, l.w1);
        ladder.w2.set (lane, l.w2);
        ladder.w4.set (lane, l.w4);
        drive.gain.set (lane, f.drive.gain);
        drive.invGain.set (lane, f.drive.invGain);
        drive.bias.set (lane, f.drive.bias);
        drive.biasOut.set (lane, f.drive.biasOut);
        versions[j] = f.version;
    }

    Filter* filters[lanesCount] {};
    int count;
    int versions[lanesCount] {};
    bool together = false;
    Ladder<Lanes> ladder;
    Drive<Lanes> drive;
    Lanes lastOut { 0.0f };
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

struct Routing
{
    Mask parallel;                      // filter 2 takes the input rather than filter 1's output
    Mask secondOn;                      // filter 2 runs
    Mask firstAlone;                    // filter 2 Off in series: filter 1's output as it is
};

// The four filter-rate samples of one plain-rate sample, through both filters
// and their routing, in place. Everything it calls is inlined so that the
// second filter's work on one sample overlaps the first filter's on the next.
[[gnu::flatten]] void runFilters (Lanes* x, FilterLanes& first, FilterLanes& second, bool anyFirst, bool anySecond,
                                  const Routing& routing, Lanes mix) noexcept
{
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

void filterStretch (Bank* const* banks, float* const* signals, int count, int offset, int n,
                    const Controls* const* controls) noexcept
{
    Lanes* const plain = banks[0]->scratch.data();
    Lanes* const twice = plain + n;
    Lanes* const four = twice + 2 * n;

    // Per voice, what stays the same over the stretch.
    int type1[lanesCount] {}, type2[lanesCount] {};
    bool parallel[lanesCount] {}, secondOn[lanesCount] {}, firstAlone[lanesCount] {};
    float drift[lanesCount] {};
    bool anyFirst = false, anySecond = false;
    for (int j = 0; j < count; ++j)
    {
        const auto& c = *controls[j];
        type1[j] = clampType (c.type[0]);
        type2[j] = clampType (c.type[1]);
        parallel[j] = c.parallel;
        secondOn[j] = type2[j] != static_cast<int> (Type::off);
        firstAlone[j] = ! secondOn[j] && ! parallel[j];
        drift[j] = std::isnan (c.drift) ? 0.0f : std::clamp (c.drift, 0.0f, 1.0f);
        anyFirst = anyFirst || type1[j] != static_cast<int> (Type::off);
        anySecond = anySecond || secondOn[j];
    }
    const Routing routing { laneMask (parallel), laneMask (secondOn), laneMask (firstAlone) };

    // Interleave: one voice per lane, silent lanes where there is no voice.
    for (int i = 0; i < n; ++i)
    {
        alignas (16) float raw[lanesCount] {};
        for (int j = 0; j < count; ++j)
            raw[j] = signals[j][offset + i];
        plain[i] = Lanes::fromRawArray (raw);
    }

    Bank::HalfBandLanes inner, outer;
    inner.load (banks, count, 0);
    outer.load (banks, count, 1);
    inner.upsample (plain, twice, n);
    outer.upsample (twice, four, 2 * n);

    FilterLanes first (banks, count, 0), second (banks, count, 1);

    for (int i = 0; i < n; ++i)
    {
        const auto at = static_cast<std::size_t> (offset + i);
        float balance[lanesCount] {};
        for (int j = 0; j < count; ++j)
        {
            auto& bank = *banks[j];
            const auto& c = *controls[j];
            const float shift = bank.stepDrift (drift[j]);
            const int types[2] { type1[j], type2[j] };
            for (int k = 0; k < 2; ++k)
            {
                auto& f = filterOf (bank, k);
                if (types[k] != static_cast<int> (Type::off) || f.type != static_cast<int> (Type::off))
                    f.set (types[k], c.cutoff[k][at] * bank.cutoffFactor, std::clamp (c.resonance[k][at] + shift, 0.0f, 1.0f),
                           c.morph[k][at], c.drive[k][at], c.age, c.era[at]);
            }
            balance[j] = lanes::clamp (c.balance[at], 0.0f, 1.0f);
        }

        if (anyFirst)
            first.update();
        if (anySecond)
            second.update();
        const Lanes mix = gather (balance);

        runFilters (four + 4 * i, first, second, anyFirst, anySecond, routing, mix);
    }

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

    // A stretch longer than the scratch or than any voice's controls is
    // filtered in pieces, never read or written past their ends.
    int room = static_cast<int> (banks[0]->scratch.size() / 7);
    for (int j = 0; j < count; ++j)
        numSamples = std::min (numSamples, controls[j]->capacity());
    if (room < 1)
        return;

    for (int offset = 0; offset < numSamples; offset += room)
        filterStretch (banks, signals, count, offset, std::min (room, numSamples - offset), controls);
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
