#include "brim/fx/Reverb.h"

#include "brim/fx/Exponential.h"
#include "brim/fx/SoftLimit.h"
#include "brim/fx/SafeValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int lines = Reverb::lineCount;

// The lines' lengths at scale 1, in milliseconds: mutually prime-ish, from
// 29.7 to 101.9 ms.
constexpr std::array<double, lines> lineMilliseconds { 29.7, 37.1, 41.1, 43.7, 47.3, 53.9, 59.3, 61.7,
                                                       67.1, 71.3, 73.7, 79.9, 83.1, 89.3, 97.1, 101.9 };

// How the network input enters each line: +, +, -, - repeated.
constexpr std::array<float, lines> inputSigns { 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1 };

// The bloom's all-pass delays per unit of bloom, and the diffusers' delays,
// in seconds.
constexpr std::array<double, 4> bloomSeconds { 0.083, 0.131, 0.197, 0.293 };
constexpr std::array<double, Reverb::diffuserCount> diffusionSeconds { 0.0043, 0.0061, 0.0087, 0.0113 };
constexpr float bloomCoefficient = 0.6f;

constexpr double shortestDecay = 0.05;   // seconds of T60

// The shimmer's guard: the longest the shimmer may stretch the decay time,
// as a factor; how long its energy figures are averaged; how fast its gain
// falls and recovers (seconds).
constexpr double shimmerStretch = 1.25;
constexpr double guardAveraging = 0.05;
constexpr double guardAttackSeconds = 0.005;
constexpr double guardReleaseSeconds = 0.1;
// The least the room for the shimmer may scale the lines' own feedback to,
// and, with the bands' decays set apart, how far it reaches (see process).
constexpr double minimumRoom = 0.5;
constexpr double roomReach = 0.5;

// A value moving toward its target at one of two rates (down, up), landing on
// the target when within a thousandth of it: a one-pole approach alone stops
// short of 1 by some ulps, and the guard's room and gain mean "nothing held
// back" only at exactly 1.
inline float follow (float value, float target, float down, float up) noexcept
{
    value += (target < value ? down : up) * (target - value);
    return std::abs (target - value) < 1.0e-3f ? target : value;
}

// 1 - e^(-1 / (seconds x fs)): a one-pole smoother's step.
float smoothingStep (double seconds, double fs) noexcept
{
    return static_cast<float> (-std::expm1 (-1.0 / (seconds * fs)));
}
constexpr float idleLevel = 1.0e-6f;

// A second-order Butterworth high-pass section.
template <typename Biquad>
Biquad butterworthHighPass (double fs, double frequency) noexcept
{
    const double k = std::tan (pi * frequency / fs);
    const double n = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
    Biquad q;
    q.b0 = static_cast<float> (n);
    q.b1 = static_cast<float> (-2.0 * n);
    q.b2 = static_cast<float> (n);
    q.a1 = static_cast<float> (2.0 * (k * k - 1.0) * n);
    q.a2 = static_cast<float> ((1.0 - std::sqrt (2.0) * k + k * k) * n);
    return q;
}

// The crossovers' Butterworth state-variable filter. A crossover too close to
// Nyquist (at a very low rate) is held below it.
template <typename Crossover>
Crossover crossover (double fs, double frequency) noexcept
{
    const double g = std::tan (pi * std::min (frequency, 0.45 * fs) / fs);
    const double a1 = 1.0 / (1.0 + g * (g + std::sqrt (2.0)));
    return { static_cast<float> (a1), static_cast<float> (g * a1), static_cast<float> (g * g * a1) };
}

// One sample of that filter on x with states s1, s2: returns the low-pass and
// sets band to the band-pass (x - 2 sqrt 2 band is its all-pass).
inline float stateVariable (float a1, float a2, float a3, float& s1, float& s2, float x, float& band) noexcept
{
    const float v3 = x - s2;
    const float v1 = a1 * s1 + a2 * v3;
    const float v2 = s2 + a2 * s1 + a3 * v3;
    s1 = 2.0f * v1 - s1;
    s2 = 2.0f * v2 - s2;
    band = v1;
    return v2;
}

constexpr float twoRootTwo = 2.82842712474619f;

// std::clamp (std::round (x), low, high) for whole-number bounds from 1 to
// 2^52 and an x that is not NaN, without a library call or a branch (the size
// can move every sample): clamping first changes nothing, and from 1 to 2^52
// c + 0.5 is exact or rounds to the same whole part, so that its whole part is
// c rounded half away from zero.
inline double roundedWithin (double x, double low, double high) noexcept
{
    const double c = std::clamp (x, low, high);
    return static_cast<double> (static_cast<std::int64_t> (c + 0.5));
}

// An all-pass whose delay line is read before this sample's write, so that
// input and output lie delay + 1 samples apart.
inline float allPass (DelayLine& line, double delay, float coefficient, float u) noexcept
{
    const float d = line.read (delay);
    const float w = u + coefficient * d;
    line.write (w);
    return d - coefficient * w;
}

// Sums over the 16 lines in four independent lanes, so that each stays in
// one vector register: of w[k] v[k]^2 ...
inline float weightedEnergy (const float* w, const float (&v)[lines]) noexcept
{
    float lane[4] = {};
    for (int k = 0; k < lines; k += 4)
        for (int j = 0; j < 4; ++j)
            lane[j] += w[k + j] * (v[k + j] * v[k + j]);
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// ... and, in the same pass, of the input's signs times v[k] and of v[k]^2
// unweighted.
inline float weightedEnergy (const float* w, const float (&v)[lines], float& alongInput, float& energy) noexcept
{
    float lane[4] = {}, along[4] = {}, whole[4] = {};
    for (int k = 0; k < lines; k += 4)
        for (int j = 0; j < 4; ++j)
        {
            const float square = v[k + j] * v[k + j];
            lane[j] += w[k + j] * square;
            whole[j] += square;
            along[j] += inputSigns[static_cast<std::size_t> (k + j)] * v[k + j];
        }
    alongInput = (along[0] + along[1]) + (along[2] + along[3]);
    energy = (whole[0] + whole[1]) + (whole[2] + whole[3]);
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// The largest x within [0, 1] with a x^2 + b x <= c, for a > 0 and c >= 0:
// the larger root of a x^2 + b x - c.
inline double largestWithin (double a, double b, double c) noexcept
{
    const double discriminant = b * b + 4.0 * a * c;
    if (discriminant <= 0.0 || a <= 0.0)
        return 0.0;
    return std::clamp ((std::sqrt (discriminant) - b) / (2.0 * a), 0.0, 1.0);
}

// Soft-limits a sample of the 16 lines in place. Values beyond -1..1 are
// rare, so the common case is a vector test, and only a sample that needs it
// is limited lane by lane.
inline void limit (float (&v)[lines]) noexcept
{
    int over = 0;
    for (int k = 0; k < lines; ++k)
        over |= std::abs (v[k]) > 1.0f ? 1 : 0;

    if (over != 0)
        for (int k = 0; k < lines; ++k)
            v[k] = softLimit (v[k]);
}
}

// The values of one call.
struct Reverb::Settings
{
    bool frozen = false;
    bool tune = false;
    double decay = 1.0;          // d = 2^(4 rvdecay)
    double decayHigh = 0.0;      // d x rvDecayHigh, without the floor
    double tLow = 1.0, tMid = 1.0, tHigh = 1.0;
    float shimmerAmount = 0.0f;
    float shimmerRatio = 1.0f;
    float guardFall = 1.0f;      // the energy's fall per sample at the shortest decay
    double leastRoom = 0.5;      // the least room the shimmer's guard may make
    float mixTarget = 0.0f;
    float diffusion = 0.0f;      // g
    bool bloom = false;
    std::array<double, 4> bloomDelays {};
    std::array<double, diffuserCount> diffusionDelays {};
    double predelay = 0.0;
};

Reverb::Reverb() = default;

void Reverb::prepare (const Setup& setup)
{
    sampleRate = setup.sampleRate > 0.0 && std::isfinite (setup.sampleRate) ? setup.sampleRate : 48000.0;
    const double fs = sampleRate;

    // The network rings: each as long as one DelayLine of int(0.35 fs) + 4.
    int length = 8;
    while (length < static_cast<int> (0.35 * fs) + 4 && length < (1 << 26))
        length <<= 1;
    networkMask = length - 1;
    networkStride = length + linePadding;
    network.assign (static_cast<std::size_t> (networkStride) * lines, 0.0f);

    predelayLine.prepare (static_cast<int> (0.3 * fs) + 4);
    for (auto& line : bloomLines)
        line.prepare (static_cast<int> (0.45 * fs) + 4);
    for (auto& line : diffusionLines)
        line.prepare (static_cast<int> (0.02 * fs) + 4);
    for (auto& r : resonators)
        r.line.prepare (static_cast<int> (fs / 20.0) + 12);
    shimmer.prepare (fs, 0.08, 0.02);

    lowSplit = crossover<Crossover> (fs, 250.0);
    midSplit = crossover<Crossover> (fs, 4000.0);
    shimmerHighPass = butterworthHighPass<Biquad> (fs, 80.0);
    guardSmoothing = smoothingStep (guardAveraging, fs);
    guardAttack = smoothingStep (guardAttackSeconds, fs);
    guardRelease = smoothingStep (guardReleaseSeconds, fs);

    reset();
}

void Reverb::reset() noexcept
{
    std::fill (network.begin(), network.end(), 0.0f);
    networkWrite = 0;
    lengths.fill (0.0);
    targets.fill (0.0);
    wholeLengths.fill (0);
    bank = {};
    gainsStale = true;
    shimmerS1 = shimmerS2 = 0.0f;

    predelayLine.clear();
    for (auto& line : bloomLines)
        line.clear();
    for (auto& line : diffusionLines)
        line.clear();
    shimmer.reset();
    guard = {};
    guardSharesFor = -1.0;

    mix = 0.0f;
    mixReady = false;

    for (auto& r : resonators)
    {
        r.line.clear();
        r.frequency = 0.0;
        r.level = 0.0f;
        r.state = 0.0f;
        r.active = false;
        r.feedbackFor = -1.0;
        r.feedbackTmid = -1.0;
    }
}

double Reverb::getLineLength (int line) const noexcept
{
    return line >= 0 && line < lines ? lengths[static_cast<std::size_t> (line)] : 0.0;
}

float Reverb::getLineSample (int line, int delay) const noexcept
{
    if (line < 0 || line >= lines || network.empty())
        return 0.0f;
    const auto slot = static_cast<std::size_t> ((networkWrite - 1 - delay) & networkMask);
    return network[static_cast<std::size_t> (line) * static_cast<std::size_t> (networkStride) + slot];
}

double Reverb::getResonatorFrequency (int k) const noexcept
{
    return k >= 0 && k < resonatorCount ? resonators[static_cast<std::size_t> (k)].frequency : 0.0;
}

float Reverb::getResonatorLevel (int k) const noexcept
{
    return k >= 0 && k < resonatorCount ? resonators[static_cast<std::size_t> (k)].level : 0.0f;
}

void Reverb::computeGains (const Settings& s) noexcept
{
    // 10^(-3 L / (fs T)): a T60 of T for a line whose loop is L samples.
    const double ln10 = std::log (10.0);
    const auto perSampleLow = static_cast<float> (-3.0 * ln10 / (sampleRate * s.tLow));
    const auto perSampleMid = static_cast<float> (-3.0 * ln10 / (sampleRate * s.tMid));
    const auto perSampleHigh = static_cast<float> (-3.0 * ln10 / (sampleRate * s.tHigh));

    if (s.frozen)
    {
        std::fill (std::begin (bank.gainLow), std::end (bank.gainLow), 1.0f);
        std::fill (std::begin (bank.gainMid), std::end (bank.gainMid), 1.0f);
        std::fill (std::begin (bank.gainHigh), std::end (bank.gainHigh), 1.0f);
    }
    else
    {
        // During a size glide this runs every sample: the 48 exponentials go
        // four at a time, straight from the lengths.
        using Floats = exponential::Floats;
        for (std::size_t k = 0; k < lines; k += 4)
        {
            const Floats length { static_cast<float> (lengths[k]), static_cast<float> (lengths[k + 1]),
                                  static_cast<float> (lengths[k + 2]), static_cast<float> (lengths[k + 3]) };
            const Floats low = exponential::of (perSampleLow * length);
            const Floats mid = exponential::of (perSampleMid * length);
            const Floats high = exponential::of (perSampleHigh * length);
            std::memcpy (bank.gainLow + k, &low, sizeof low);
            std::memcpy (bank.gainMid + k, &mid, sizeof mid);
            std::memcpy (bank.gainHigh + k, &high, sizeof high);
        }
    }
    gainsStale = false;
    gainsFrozen = s.frozen;
    gainsLow = s.tLow;
    gainsMid = s.tMid;
    gainsHigh = s.tHigh;
}

// A held note's resonator frequency: at least 20 Hz, at most fs / 4.
double Reverb::noteFrequency (float f) const noexcept
{
    return f < 20.0f ? 20.0 : std::min (static_cast<double> (f), sampleRate / 4.0);
}

// Whether a resonator already rings at every held note. Notes are compared
// by the frequency a resonator would take for them, so that a note outside
// 20 Hz .. fs / 4 counts as matched by the resonator that took it.
bool Reverb::allMatched (const float* held, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (! std::isfinite (held[i]))
            continue;
        const double f = noteFrequency (held[i]);
        bool found = false;
        for (const auto& r : resonators)
            if (r.frequency > 0.0 && std::abs (r.frequency / f - 1.0) < 0.0005)
            {
                found = true;
                break;
            }
        if (! found)
            return false;
    }
    return true;
}

void Reverb::matchNotes (const float* held, int count) noexcept
{
    std::array<bool, resonatorCount> claimed {};
    for (int i = 0; i < count; ++i)
    {
        if (! std::isfinite (held[i]))
            continue;
        const double f = noteFrequency (held[i]);

        int match = -1;
        for (int k = 0; k < resonatorCount && match < 0; ++k)
        {
            const double F = resonators[static_cast<std::size_t> (k)].frequency;
            if (F > 0.0 && std::abs (F / f - 1.0) < 0.0005)
                match = k;
        }

        if (match < 0)
        {
            // The quietest free resonator takes the note; with all eight
            // claimed the note is left out.
            for (int k = 0; k < resonatorCount; ++k)
                if (! claimed[static_cast<std::size_t> (k)]
                    && (match < 0 || resonators[static_cast<std::size_t> (k)].level < resonators[static_cast<std::size_t> (match)].level))
                    match = k;
            if (match < 0)
                continue;
            resonators[static_cast<std::size_t> (match)].frequency = f;
        }
        claimed[static_cast<std::size_t> (match)] = true;
    }
}

void Reverb::setUpResonators (const Settings& s) noexcept
{
    const auto damping = static_cast<float> (clampSafe (0.7 * s.decayHigh / s.tMid + 0.3, 0.3, 1.0));

    for (auto& r : resonators)
    {
        r.active = r.frequency > 0.0 && (s.tune || r.level >= idleLevel);
        if (! r.active)
            continue;

        const double period = sampleRate / r.frequency;
        if (s.frozen)
        {
            r.damping = 1.0f;
            r.delay = period - 1.0;
            r.feedback = 1.0f;
            r.inputGain = 0.0f;
            continue;
        }

        // The damping low-pass delays the loop by about (1 - a) / a samples.
        r.damping = damping;
        r.delay = period - 1.0 - (1.0 - damping) / damping;
        if (r.feedbackFor != r.frequency || r.feedbackTmid != s.tMid)
        {
            r.lossyFeedback = static_cast<float> (std::pow (10.0, -3.0 / (r.frequency * s.tMid)));
            r.feedbackFor = r.frequency;
            r.feedbackTmid = s.tMid;
        }
        r.feedback = r.lossyFeedback;
        r.inputGain = s.tune ? std::sqrt (2.0f * (1.0f - r.feedback)) : 0.0f;
    }
}

// The shimmer's feed, kept within a share of what the decay gains take out
// of the network by making room for it in the loop.
//
// The energy is counted. The feed f reaches the lines through the same unit
// vector as the input (a quarter of +1 or -1 per line), so with a gain g it
// adds 2 g f c + (g f)^2 to what is written, c the lines' own feedback along
// that vector (the Householder matrix keeps energy). The decay gains take
// |read|^2 - |after gains|^2 out of each line; line k's share of that (set
// in process) is what may be given back so that the line's energy, which
// falls to e^x of itself per pass, falls to e^(x / shimmerStretch) instead.
// The figures are averaged over about 50 ms in the frame of the shortest
// decay (the past is weighed as if it had fallen at that rate), so that the
// average follows a tail falling faster than the averaging.
//
// Where the feed would add more than the share, the lines' own feedback is
// scaled by a room r below 1, which takes (1 - r^2) of what they keep
// (|after gains|^2) and r of the cross term: the largest r with
//   (r^2 - 1) kept + r 2 f c + f^2 <= share of what the gains take out.
// The tail's energy then still falls at the rate the decays set, and the
// shifted part takes the place of the unshifted one: the more shimmer, the
// sooner the played pitch fades and the more the shifted pitches carry the
// tail. Only where no room down to minimumRoom is enough (the shifter
// returns more than the lines hold: its read head jumps back to older,
// louder signal, or a shift's alias falls back on itself) is the feed's gain
// g lowered below 1, as a backstop. Room and gain move within about 5 ms
// when lower and 100 ms when higher. Whatever the shifter does, the network
// loses at least (1 - share) of what its gains take out, so every tail ends;
// where the feed stays within its share, room and gain stay exactly 1.
float Reverb::guardedShimmer (float feed, float before, const float (&o)[lines], const Settings& s) noexcept
{
    const float fall = s.guardFall;
    float along = 0.0f, kept = 0.0f;
    const float after = weightedEnergy (guardShares, o, along, kept);

    auto& g = guard;
    const double c = guardSmoothing;
    const double keep = (1.0 - c) * fall;
    g.taken = keep * g.taken + c * static_cast<double> (before - after);
    g.kept = keep * g.kept + c * static_cast<double> (kept);
    g.cross = keep * g.cross + c * (0.5f * feed * along);
    g.power = keep * g.power + c * (static_cast<double> (feed) * feed);

    double room = 1.0, gain = 1.0;
    if (g.cross + g.power > g.taken)
    {
        // The largest room with the feed whole: the larger root of
        // kept r^2 + cross r - (kept + taken - power), where it lies below 1.
        const double spare = g.kept + g.taken - g.power;
        const double discriminant = g.cross * g.cross + 4.0 * g.kept * spare;
        room = g.kept > 0.0 && discriminant >= 0.0 ? (std::sqrt (discriminant) - g.cross) / (2.0 * g.kept) : -1.0;
        const double least = s.leastRoom;
        if (! (room >= least && room < 1.0))
        {
            // The backstop: the room at its least, and the largest gain with
            // (least^2 - 1) kept + least gain cross + gain^2 power <= taken.
            room = least;
            gain = largestWithin (g.power, least * g.cross, g.taken + (1.0 - least * least) * g.kept);
        }
    }
    g.room = follow (g.room, static_cast<float> (room), guardAttack, guardRelease);
    g.gain = follow (g.gain, static_cast<float> (gain), guardAttack, guardRelease);
    return g.gain * feed;
}

template <bool gliding, bool shimmering>
void Reverb::runSample (float& left, float& right, const Settings& s) noexcept
{
    // Pre-delay.
    float x = s.frozen ? 0.0f : 0.5f * (left + right);
    if (! std::isfinite (x))
        x = 0.0f;
    predelayLine.write (x);
    const float pre = predelayLine.read (s.predelay);

    // Resonators.
    float even = 0.0f, odd = 0.0f;
    for (int k = 0; k < resonatorCount; ++k)
    {
        auto& r = resonators[static_cast<std::size_t> (k)];
        if (! r.active)
            continue;
        const float read = r.line.read (r.delay);
        r.state += r.damping * (read - r.state);
        const float y = r.feedback * r.state;
        r.line.write (softLimit (r.inputGain * pre + y));
        r.level = std::max (std::abs (y), r.level * resonatorDecay);
        (k % 2 == 0 ? even : odd) += y;
    }

    // Bloom, then the diffusers: the network input u.
    float u = pre;
    if (s.bloom)
        for (std::size_t j = 0; j < bloomLines.size(); ++j)
            u = allPass (bloomLines[j], s.bloomDelays[j], bloomCoefficient, u);
    for (std::size_t j = 0; j < diffusionLines.size(); ++j)
        u = allPass (diffusionLines[j], s.diffusionDelays[j], s.diffusion, u);

    // Read every line so that its loop delay is its length.
    alignas (16) float o[lines];
    const float* ring = network.data();
    if constexpr (gliding)
    {
        // The taps are gathered line by line; the 16 cubics run side by side.
        const double top = static_cast<double> (networkMask - 4);
        const int newest = networkWrite - 1;
        alignas (16) float p0[lines], p1[lines], p2[lines], p3[lines], fraction[lines];
        for (int k = 0; k < lines; ++k)
        {
            auto& length = lengths[static_cast<std::size_t> (k)];
            const double target = targets[static_cast<std::size_t> (k)];
            length += 0.0005 * (target - length);
            if (std::abs (target - length) < 0.001)
                length = target;

            const double d = std::clamp (length - 1.0, 0.0, top);
            const int i = static_cast<int> (d);
            fraction[k] = static_cast<float> (d - i);
            const float* line = ring + static_cast<std::size_t> (k) * static_cast<std::size_t> (networkStride);
            p0[k] = line[(newest - (std::max (i, 1) - 1)) & networkMask];
            p1[k] = line[(newest - i) & networkMask];
            p2[k] = line[(newest - (i + 1)) & networkMask];
            p3[k] = line[(newest - (i + 2)) & networkMask];
        }
        catmullRoms<lines> (p0, p1, p2, p3, fraction, o);
        gainsStale = true;
    }
    else
    {
        for (int k = 0; k < lines; ++k)
            o[k] = ring[static_cast<std::size_t> (k) * static_cast<std::size_t> (networkStride)
                        + static_cast<std::size_t> ((networkWrite - wholeLengths[static_cast<std::size_t> (k)]) & networkMask)];
    }

    // What the lines gave before their decay gains, for the shimmer's guard.
    float before = 0.0f;
    if constexpr (shimmering)
        before = weightedEnergy (guardShares, o);

    // Three bands per line, each with its own decay gain. Each crossover is a
    // Linkwitz-Riley pair: the low side is the Butterworth low-pass twice, the
    // high side the Butterworth all-pass less the low side, in phase with it.
    // With r the part above 250 Hz and m its part below 4 kHz, the loop's
    //   gainLow AP4k(low) + gainMid m + gainHigh (AP4k(r) - m)
    // is computed as AP4k(gainLow low + gainHigh r) + (gainMid - gainHigh) m,
    // one all-pass instead of two.
    {
        const Crossover lo = lowSplit, mi = midSplit;
        auto& b = bank;
        for (int k = 0; k < lines; ++k)
        {
            const float v = o[k];
            float band = 0.0f, unused = 0.0f;
            const float lowOnce = stateVariable (lo.a1, lo.a2, lo.a3, b.s1[0][k], b.s2[0][k], v, band);
            const float low = stateVariable (lo.a1, lo.a2, lo.a3, b.s1[1][k], b.s2[1][k], lowOnce, unused);
            const float rest = (v - twoRootTwo * band) - low;
            const float midOnce = stateVariable (mi.a1, mi.a2, mi.a3, b.s1[2][k], b.s2[2][k], rest, unused);
            const float mid = stateVariable (mi.a1, mi.a2, mi.a3, b.s1[3][k], b.s2[3][k], midOnce, unused);
            const float outer = b.gainLow[k] * low + b.gainHigh[k] * rest;
            stateVariable (mi.a1, mi.a2, mi.a3, b.s1[4][k], b.s2[4][k], outer, band);
            o[k] = (outer - twoRootTwo * band) + (b.gainMid[k] - b.gainHigh[k]) * mid;
        }
    }

    // Shimmer: the tail pitch-shifted back into the network input.
    if constexpr (shimmering)
    {
        const auto& q = shimmerHighPass;
        const float h0 = o[0] + o[5];
        const float h = q.b0 * h0 + shimmerS1;
        shimmerS1 = q.b1 * h0 - q.a1 * h + shimmerS2;
        shimmerS2 = q.b2 * h0 - q.a2 * h;
        const float feed = s.shimmerAmount * shimmer.process (h, s.shimmerRatio);
        u += s.frozen ? feed : guardedShimmer (feed, before, o, s);
    }

    // Householder feedback: each line gets its own output minus 1/8 of the
    // sum, plus its share of the input, limited.
    float quarter[4];
    for (int j = 0; j < 4; ++j)
        quarter[j] = (o[j] + o[j + 4]) + (o[j + 8] + o[j + 12]);
    const float m = 0.125f * ((quarter[0] + quarter[1]) + (quarter[2] + quarter[3]));
    const float share = 0.25f * u;
    // The room made for the shimmer, if any, scales the lines' own feedback.
    const float room = shimmering && ! s.frozen ? guard.room : 1.0f;

    alignas (16) float in[lines];
    if (room == 1.0f)
        for (int k = 0; k < lines; ++k)
            in[k] = o[k] - m + inputSigns[static_cast<std::size_t> (k)] * share;
    else
        for (int k = 0; k < lines; ++k)
            in[k] = room * (o[k] - m) + inputSigns[static_cast<std::size_t> (k)] * share;
    limit (in);
    float* column = network.data() + networkWrite;
    for (int k = 0; k < lines; ++k)
        column[static_cast<std::size_t> (k) * static_cast<std::size_t> (networkStride)] = in[k];
    networkWrite = (networkWrite + 1) & networkMask;

    // Output.
    if (! mixReady)
    {
        mix = s.mixTarget;
        mixReady = true;
    }
    else
    {
        mix += (s.mixTarget - mix) * mixCoefficient;
    }

    const float wetLeft = ((o[0] - o[2]) + (o[4] - o[6]) + (o[8] - o[10]) + (o[12] - o[14])) + 2.0f * even + odd;
    const float wetRight = ((o[1] - o[3]) + (o[5] - o[7]) + (o[9] - o[11]) + (o[13] - o[15])) + 2.0f * odd + even;
    left += 0.35f * mix * wetLeft;
    right += 0.35f * mix * wetRight;
}

void Reverb::process (const Piece& piece) noexcept
{
    if (network.empty() || piece.length <= 0)
        return;

    const auto& p = piece.parameters;
    const auto& mod = piece.modulation;
    const auto& context = piece.context;
    const double fs = sampleRate;

    // Size: the line lengths' scale, 0.25 to 1.5.
    const double size = std::exp2 (4.0 * finiteOr (mod[Modulation::rvSize], 0.0)) * finiteOr (valueOf (p.rvSize), 0.0);
    const double scale = ! (size >= 0.0) ? 0.25 : 0.25 + 1.25 * std::min (size, 1.0);

    bool gliding = false;
    const double longest = static_cast<double> (networkMask - 12);
    for (std::size_t k = 0; k < lines; ++k)
    {
        targets[k] = roundedWithin (scale * lineMilliseconds[k] * 0.001 * fs, 8.0, longest);
        if (lengths[k] == 0.0)
        {
            lengths[k] = targets[k];
            gainsStale = true;
        }
        gliding = gliding || lengths[k] != targets[k];
        wholeLengths[k] = static_cast<int> (lengths[k]);
    }

    Settings s;
    s.frozen = isOn (p.rvFreeze);
    s.tune = choiceOf (p.rvTune) == 1;
    s.decay = std::exp2 (4.0 * finiteOr (mod[Modulation::rvDecay], 0.0));
    s.decayHigh = s.decay * finiteOr (valueOf (p.rvDecayHigh), 0.0);
    s.tLow = std::max (s.decay * finiteOr (valueOf (p.rvDecayLow), 0.0), shortestDecay);
    s.tMid = std::max (s.decay * finiteOr (valueOf (p.rvDecayMid), 0.0), shortestDecay);
    s.tHigh = std::max (s.decayHigh, shortestDecay);
    if (! std::isfinite (s.tLow) || ! std::isfinite (s.tMid) || ! std::isfinite (s.tHigh))
        s.tLow = s.tMid = s.tHigh = shortestDecay;

    s.shimmerAmount = static_cast<float> (clampSafe (finiteOr (valueOf (p.rvShimmer), 0.0) + finiteOr (mod[Modulation::rvShimmer], 0.0), 0.0, 0.7));
    const double semitones = finiteOr (valueOf (p.rvShimmerPitch), 0.0);
    if (semitones != shimmerRatioSemitones)
    {
        shimmerRatio = static_cast<float> (std::exp2 (semitones / 12.0));
        shimmerRatioSemitones = semitones;
    }
    s.shimmerRatio = shimmerRatio;
    // The shimmer's guard: its averaging falls at the shortest decay's rate;
    // each line's share follows from its length and the longest decay.
    if (s.shimmerAmount > 0.0f)
    {
        const double shortest = std::min ({ s.tLow, s.tMid, s.tHigh });
        s.guardFall = static_cast<float> (std::pow (10.0, -6.0 / (fs * shortest)));
        const double slowest = std::max ({ s.tLow, s.tMid, s.tHigh });
        // With one decay for all bands, what the room takes from the lines
        // comes back as shifted pitches that last as long. With the decays
        // set apart, a shift may move energy from a slow band into a fast
        // one, where it dies sooner (shortening the tail), or from a fast
        // band into a slow one (lengthening it). So the room then reaches
        // only as far as the bands are alike: what it takes per pass of the
        // shortest line is at most roomReach times what the slowest band's
        // own decay takes, times shortest / (slowest - shortest). Bands far
        // apart keep nearly all of the feed within its share, as the guard's
        // gain holds it; bands nearly alike leave the room free.
        s.leastRoom = minimumRoom;
        if (shortest < slowest)
        {
            const double alike = shortest / (slowest - shortest);
            const double shortestLine = *std::min_element (targets.begin(), targets.end());
            s.leastRoom = std::max (minimumRoom, std::pow (10.0, -3.0 * roomReach * alike * shortestLine / (fs * slowest)));
        }
        if (slowest != guardSharesFor || targets != guardSharesLengths)
        {
            // A line whose energy falls to e^x of itself on a pass may get
            // back (e^(x / stretch) - e^x) / (1 - e^x) of what its gains take
            // out: about 1 - 1 / stretch for long decays, less where a pass
            // loses much.
            for (std::size_t k = 0; k < lines; ++k)
            {
                const double x = -6.0 * std::log (10.0) * targets[k] / (fs * slowest);
                guardShares[k] = static_cast<float> ((std::exp (x / shimmerStretch) - std::exp (x)) / -std::expm1 (x));
            }
            guardSharesFor = slowest;
            guardSharesLengths = targets;
        }
    }
    s.mixTarget = static_cast<float> (clampSafe (finiteOr (valueOf (p.rvMix), 0.0) + finiteOr (mod[Modulation::rvMix], 0.0), 0.0, 1.0));
    // The parameter keeps diffusion within 0..1, but a caller filling the
    // values directly may not: an all-pass gain beyond 1 in size is unstable.
    s.diffusion = static_cast<float> (clampSafe (0.7 * finiteOr (valueOf (p.rvDiffusion), 0.0), 0.0, 0.7));
    const double bloom = finiteOr (valueOf (p.rvBloom), 0.0);
    s.bloom = bloom > 0.0;
    for (std::size_t j = 0; j < s.bloomDelays.size(); ++j)
        s.bloomDelays[j] = bloom * fs * bloomSeconds[j];
    for (std::size_t j = 0; j < s.diffusionDelays.size(); ++j)
        s.diffusionDelays[j] = std::max (fs * diffusionSeconds[j] - 1.0, 0.0);
    s.predelay = fs * finiteOr (valueOf (p.rvPredelay), 0.0) * 0.001;

    // The gains follow the lengths; they only need computing again when the
    // lengths, the decay times or freeze changed.
    if (gainsStale || s.frozen != gainsFrozen || s.tLow != gainsLow || s.tMid != gainsMid || s.tHigh != gainsHigh)
        computeGains (s);

    // Held notes: each sample's own list when the chain gives per-sample
    // notes, else the context's list for the whole call.
    const bool perSample = context.notesHeld != nullptr && context.notesCount != nullptr;
    const auto heldAt = [&] (int i, int& count) -> const float*
    {
        if (perSample)
        {
            count = std::min<int> (context.notesCount[i], 16);
            return context.notesHeld + static_cast<std::size_t> (i) * 16;
        }
        count = std::clamp (context.heldCount, 0, 16);
        return context.held.data();
    };

    for (int i = 0; i < piece.length; ++i)
    {
        // A segment starts at the call's first sample, at every sample of a
        // size glide (which runs as one-sample calls), and where a held note
        // finds no resonator ringing at it.
        int count = 0;
        const float* held = heldAt (i, count);
        const bool segmentStart = i == 0 || gliding || (s.tune && perSample && ! allMatched (held, count));
        if (segmentStart)
        {
            if (s.tune && count > 0)
                matchNotes (held, count);
            setUpResonators (s);
        }

        const bool shimmering = s.shimmerAmount > 0.0f;
        if (gliding)
        {
            if (gainsStale)
                computeGains (s);
            if (shimmering)
                runSample<true, true> (piece.left[i], piece.right[i], s);
            else
                runSample<true, false> (piece.left[i], piece.right[i], s);
        }
        else if (shimmering)
        {
            runSample<false, true> (piece.left[i], piece.right[i], s);
        }
        else
        {
            runSample<false, false> (piece.left[i], piece.right[i], s);
        }
    }

    // Lengths that reached their targets read as whole samples from now on.
    for (std::size_t k = 0; k < lines; ++k)
        wholeLengths[k] = static_cast<int> (lengths[k]);
}
}
