#include "brim/filters/Filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace brim::filters
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double minimumRate = 4.0 * 8000.0;
constexpr double maximumRate = 4.0 * 768000.0;

// Control values reach `set` from modulation sums; a NaN there would poison
// every state of the filter for the rest of the note.
float finiteOrZero (float v) noexcept
{
    return std::isnan (v) ? 0.0f : v;
}

float clamp01 (float v) noexcept
{
    return std::clamp (v, 0.0f, 1.0f);
}

// Nearest whole number, halves away from zero (as std::round rounds).
int nearestInt (double v) noexcept
{
    return static_cast<int> (std::round (v));
}

// tan (pi t) for 0 <= t < 0.5, to within a few units in the last place of a
// double: a rational approximation on 0..pi/4 and, above t = 0.25, its
// reciprocal at pi (0.5 - t) (0.5 - t is exact there). Much cheaper than the
// library's tan, which also reduces arguments this never needs; rounded to
// the float coefficients the filters use, the two agree.
template <typename T>
inline T tanPi (T t) noexcept
{
    const auto upper = t > 0.25;
    const T x = pi * (upper ? 0.5 - t : t);
    const T z = x * x;
    const T p = (-1.30936939181383777646e4 * z + 1.15351664838587416140e6) * z - 1.79565251976484877988e7;
    const T q = (((z + 1.36812963470692954678e4) * z - 1.32089234440210967447e6) * z + 2.50083801823357915839e7) * z
                - 5.38695755929454629881e7;
    const T y = x + x * z * p / q;
    if constexpr (std::is_floating_point_v<T>)
    {
        return upper ? 1.0 / y : y;
    }
    else
    {
        // Only a filter rate held far down reaches the upper half: the
        // reciprocal is skipped when no lane needs it.
        for (int j = 0; j < static_cast<int> (sizeof (T) / sizeof (y[0])); ++j)
            if (upper[j] != 0)
                return upper ? 1.0 / y : y;
        return y;
    }
}

// Two voices' doubles side by side: the same operations as on one double,
// lane by lane, in one register.
typedef double DoublePair __attribute__ ((vector_size (16)));

// The ladder's coefficients from the normalised cutoff t = cutoff / rate, for
// a double or for two at once (bit for bit the same per lane).
template <typename T>
struct LadderCoefficients
{
    T g1, g2, g3, g4, k, k16, norm, w1, w2, w4;
};

template <typename T>
inline LadderCoefficients<T> ladderCoefficients (T t, T resonance, T stability, T morph) noexcept
{
    LadderCoefficients<T> c;
    const T bigG = tanPi (t);
    const T g1 = bigG / (1.0 + bigG);
    c.g1 = g1;
    c.g2 = g1 * g1;
    c.g3 = g1 * g1 * g1;
    c.g4 = g1 * g1 * g1 * g1;
    c.k = resonance * (4.0 + 1.6 * stability);
    c.k16 = 1.6 * c.k;
    c.norm = 1.0 / (1.0 + c.k * c.g4);

    // Morph moves the output from stage 4 through stage 2 to stage 1
    // (24 -> 12 -> 6 dB per octave), lifted to make up for the resonance's
    // loss of level.
    const T f = 2.0 * morph;
    const T lift = 1.0 + 0.35 * c.k;
    const auto below = f < 1.0;
    const T zero {};
    c.w1 = below ? zero : lift * (f - 1.0);
    c.w2 = below ? lift * f : lift * (2.0 - f);
    c.w4 = below ? lift * (1.0 - f) : zero;
    return c;
}

void store (Ladder<float>& l, const LadderCoefficients<double>& c) noexcept
{
    l.g1 = static_cast<float> (c.g1);
    l.g2 = static_cast<float> (c.g2);
    l.g3 = static_cast<float> (c.g3);
    l.g4 = static_cast<float> (c.g4);
    l.k = static_cast<float> (c.k);
    l.k16 = static_cast<float> (c.k16);
    l.norm = static_cast<float> (c.norm);
    l.w1 = static_cast<float> (c.w1);
    l.w2 = static_cast<float> (c.w2);
    l.w4 = static_cast<float> (c.w4);
}

LadderCoefficients<double> lane (const LadderCoefficients<DoublePair>& c, int j) noexcept
{
    return { c.g1[j], c.g2[j], c.g3[j], c.g4[j], c.k[j], c.k16[j], c.norm[j], c.w1[j], c.w2[j], c.w4[j] };
}

struct StateVariableCoefficients
{
    float g, k, a1, a2, a3;
};

StateVariableCoefficients stateVariableCoefficients (double g, double k) noexcept
{
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    return { static_cast<float> (g), static_cast<float> (k),
             static_cast<float> (a1), static_cast<float> (a2), static_cast<float> (a3) };
}

// One trapezoidal state-variable step; returns the band-pass node m1 and
// writes the low-pass node m2.
inline float stateVariableStep (Filter::StateVariable& s, float z, float& m2) noexcept
{
    const float m3 = z - s.ic2;
    const float m1 = s.a1 * s.ic1 + s.a2 * m3;
    m2 = s.ic2 + s.a2 * s.ic1 + s.a3 * m3;
    return m1;
}
}

Filter::Filter()
{
    prepare (rate);
}

void Filter::prepare (double filterRate)
{
    // Four times any sample rate a host may run at; nonsense (0, NaN, absurdly
    // high) is clamped rather than sizing a useless or enormous delay line.
    rate = std::isnan (filterRate) ? minimumRate : std::clamp (filterRate, minimumRate, maximumRate);

    // Room for the longest comb (20 Hz) and the interpolation's reach.
    const auto needed = static_cast<int> (std::ceil (rate / 20.0)) + 8;
    int size = 1;
    while (size < needed)
        size <<= 1;

    comb.buffer.assign (static_cast<std::size_t> (size), 0.0f);
    comb.mask = size - 1;
    reset();

    // Everything derived depends on the rate: the next `set` recomputes it even
    // when its inputs repeat (a NaN never equals what `set` compares).
    inputs.cutoff = std::numeric_limits<float>::quiet_NaN();
    lastCutoff = -1.0f;
    ++version;
}

void Filter::reset() noexcept
{
    ladder.clear();
    stateVariable.ic1 = stateVariable.ic2 = 0.0f;
    for (auto& section : formant.sections)
        section.ic1 = section.ic2 = 0.0f;
    std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);
    comb.write = 0;
    comb.damping = 0.0f;
    countdown = 0;
    held = 0.0f;
}

void Filter::set (int newType, float cutoff, float resonance, float newMorph, float driveAmount, float age, float era) noexcept
{
    if (setInputs (newType, cutoff, resonance, newMorph, driveAmount, age, era))
        computeCoefficients();
}

bool Filter::setInputs (int newType, float cutoff, float resonance, float newMorph, float driveAmount, float age, float era) noexcept
{
    newType = std::clamp (newType, static_cast<int> (Type::off), static_cast<int> (Type::formant));
    const Inputs next { finiteOrZero (cutoff), finiteOrZero (resonance), finiteOrZero (newMorph),
                        finiteOrZero (driveAmount), finiteOrZero (age), finiteOrZero (era) };

    if (newType == type && next == inputs)
        return false;

    if (newType != type)
    {
        type = newType;
        reset();
        inputs = {};
        lastCutoff = -1.0f;
        ++version;
    }

    inputs = next;
    ++version;

    // What the era and the rate decide changes only when one of them does;
    // a modulated cutoff alone skips it.
    if (! (next.era == eraCache.era && rate == eraCache.rate))
        deriveFromEra (next.era);

    // Stepped cutoff: 96 steps per octave down to whole octaves. A cutoff
    // still inside the last step's range (kept clear of its edges, where the
    // rounding decides) lands on the same step without the logarithm.
    double fc = std::clamp (static_cast<double> (next.cutoff), 20.0, 20000.0);
    if (eraCache.stepped > 0.0f)
    {
        if (fc > snap.low && fc < snap.high)
        {
            fc = snap.value;
        }
        else
        {
            const double steps = eraCache.stepsPerOctave;
            const double step = std::round (std::log2 (fc) * steps);
            fc = std::exp2 (step / steps);
            snap.value = fc;
            snap.low = std::exp2 ((step - 0.5) / steps) * (1.0 + 1.0e-9);
            snap.high = std::exp2 ((step + 0.5) / steps) * (1.0 - 1.0e-9);
        }
    }

    const double filterRate = eraCache.filterRate;
    const double d = std::min (fc, 0.49 * filterRate);
    const float stability = eraCache.stability;

    if (! (next.drive == driveCache.drive && next.age == driveCache.age))
    {
        driveCache.drive = next.drive;
        driveCache.age = next.age;
        drive.gain = 8.0f * next.drive * next.drive + 0.25f;
        drive.invGain = 1.0f / drive.gain;
        drive.bias = 0.3f * next.age;
        drive.biasOut = sat (std::clamp (drive.bias * drive.gain, -1.5f, 1.5f));
    }
    morph = clamp01 (next.morph);
    const float r = clamp01 (next.resonance);

    const auto cutoffNow = static_cast<float> (d);
    const auto rateNow = static_cast<float> (filterRate);
    if (cutoffNow == lastCutoff && r == lastResonance && stability == lastStability && morph == lastMorph && rateNow == lastRate)
        return false;

    lastCutoff = cutoffNow;
    lastResonance = r;
    lastStability = stability;
    lastMorph = morph;
    lastRate = rateNow;

    coefficientCutoff = d;
    coefficientRate = filterRate;
    return true;
}

void Filter::computeCoefficients() noexcept
{
    const double d = coefficientCutoff;
    const double filterRate = coefficientRate;
    const float r = lastResonance;
    const float stability = lastStability;

    switch (static_cast<Type> (type))
    {
        case Type::ladderLP:
            store (ladder, ladderCoefficients<double> (d / filterRate, r, stability, morph));
            break;

        case Type::stateVariable:
        {
            const double k = 2.0 - 2.0 * r * (0.985 + 0.03 * stability);
            const auto c = stateVariableCoefficients (tanPi (d / filterRate), k);
            stateVariable.g = c.g;
            stateVariable.k = c.k;
            stateVariable.a1 = c.a1;
            stateVariable.a2 = c.a2;
            stateVariable.a3 = c.a3;
            break;
        }

        case Type::comb:
            // The cutoff sets the comb's pitch; morph turns the feedback from
            // positive to negative.
            comb.delay = static_cast<float> (std::clamp (filterRate / d, 2.0, static_cast<double> (comb.mask - 4)));
            comb.feedback = r * 0.97f * (1.0f - 2.0f * morph);
            break;

        case Type::formant:
            setFormants (lastCutoff, r, lastRate);
            break;

        case Type::off:
            break;
    }
}

void Filter::computeLadderCoefficients (Filter* const* filters, int count) noexcept
{
    int j = 0;
    for (; j + 1 < count; j += 2)
    {
        auto& a = *filters[j];
        auto& b = *filters[j + 1];
        const DoublePair t = DoublePair { a.coefficientCutoff, b.coefficientCutoff } / DoublePair { a.coefficientRate, b.coefficientRate };
        const auto c = ladderCoefficients<DoublePair> (t, DoublePair { a.lastResonance, b.lastResonance },
                                                       DoublePair { a.lastStability, b.lastStability }, DoublePair { a.morph, b.morph });
        store (a.ladder, lane (c, 0));
        store (b.ladder, lane (c, 1));
    }
    if (j < count)
        filters[j]->computeCoefficients();
}

void Filter::deriveFromEra (float era) noexcept
{
    eraCache.era = era;
    eraCache.rate = rate;

    // The era ramps: each character of an early digital filter fades in over
    // its own stretch of the era. 0.39999998 is 1 - 0.6 in float, so that era 1
    // gives exactly full wrap-around. Stability beyond 0 lets the resonance
    // run past the point of self-oscillation.
    const float stepped = clamp01 ((era - 0.1f) / 0.9f);
    const float lowRate = clamp01 ((era - 0.3f) / 0.7f);
    const float grit = clamp01 ((era - 0.5f) * 2.0f);
    wrap = clamp01 ((era - 0.6f) / 0.39999998f);
    eraCache.stability = clamp01 ((era - 0.7f) / 0.3f);

    eraCache.stepped = stepped;
    eraCache.stepsPerOctave = stepped > 0.0f ? std::pow (96.0, 1.0 - static_cast<double> (stepped)) : 0.0;
    snap = {};

    // Low filter rate: compute one sample in `decimation` and hold it, down to
    // about 8 kHz.
    decimation = lowRate > 0.0f ? std::max (1, nearestInt (std::exp2 (static_cast<double> (lowRate) * std::log2 (rate / 8000.0))))
                                : 1;
    eraCache.filterRate = rate / decimation;

    gritStep = grit > 0.0f ? static_cast<float> (std::exp2 (16.0 * static_cast<double> (grit) - 23.0)) : 0.0f;
}

void Filter::setFormants (float cutoff, float resonance, float filterRate) noexcept
{
    // One row per vowel: F1, gain 1, F2, gain 2, F3, gain 3.
    static constexpr float table[5][6] {
        { 730.0f, 1.0f, 1090.0f, 0.5f,  2440.0f, 0.25f },   // A
        { 530.0f, 1.0f, 1840.0f, 0.4f,  2480.0f, 0.3f },    // E
        { 270.0f, 1.0f, 2290.0f, 0.25f, 3010.0f, 0.2f },    // I
        { 570.0f, 1.0f, 840.0f,  0.45f, 2410.0f, 0.1f },    // O
        { 300.0f, 1.0f, 870.0f,  0.3f,  2240.0f, 0.08f },   // U
    };

    const float position = 4.0f * morph;
    const int row = std::min (static_cast<int> (position), 3);
    const float t = position - static_cast<float> (row);
    const auto& a = table[row];
    const auto& b = table[row + 1];

    // A cutoff of 1 kHz gives the vowels as spoken.
    const float scale = cutoff / 1000.0f;
    const double k = 2.0 - 2.0 * 0.985 * (0.75 + 0.24 * static_cast<double> (resonance));

    for (int j = 0; j < 3; ++j)
    {
        float f = scale * (a[2 * j] + t * (b[2 * j] - a[2 * j]));
        f = f < 20.0f ? 20.0f : std::min (f, 0.45f * filterRate);

        const auto c = stateVariableCoefficients (tanPi (static_cast<double> (f) / static_cast<double> (filterRate)), k);
        auto& section = formant.sections[j];
        section.g = c.g;
        section.k = c.k;
        section.a1 = c.a1;
        section.a2 = c.a2;
        section.a3 = c.a3;
        formant.gains[j] = a[2 * j + 1] + t * (b[2 * j + 1] - a[2 * j + 1]);
    }
}

float Filter::compute (float x) noexcept
{
    switch (static_cast<Type> (type))
    {
        case Type::ladderLP:
            return ladder.tick (x, [this] (float u) { return shape (u, drive, wrap); });

        case Type::stateVariable:
        {
            // The first integrator saturates, which tames the resonance.
            auto& s = stateVariable;
            const float z = shape (x, drive, wrap);
            float m2;
            const float m1 = stateVariableStep (s, z, m2);
            s.ic1 = 2.0f * sat ((2.0f * m1 - s.ic1) * 0.5f);
            s.ic2 = 2.0f * m2 - s.ic2;

            const float lp = m2;
            const float bp = s.k * m1;
            const float hp = z - s.k * m1 - m2;
            const float notch = lp + hp;
            const float m = 3.0f * morph;

            if (m < 1.0f)
                return lp + m * (bp - lp);
            if (m < 2.0f)
                return bp + (m - 1.0f) * (hp - bp);
            return hp + (m - 2.0f) * (notch - hp);
        }

        case Type::comb:
        {
            auto& c = comb;
            const int whole = static_cast<int> (c.delay);
            const float t = c.delay - static_cast<float> (whole);
            const float r1 = c.buffer[static_cast<std::size_t> ((c.write - whole) & c.mask)];
            const float r2 = c.buffer[static_cast<std::size_t> ((c.write - whole - 1) & c.mask)];
            const float delayed = r1 + t * (r2 - r1);
            c.damping += 0.35f * (delayed - c.damping);
            const float y = shape (x, drive, wrap) + c.feedback * c.damping;
            c.buffer[static_cast<std::size_t> (c.write)] = y;
            c.write = (c.write + 1) & c.mask;
            return y * (1.0f - 0.6f * std::abs (c.feedback));
        }

        case Type::formant:
        {
            const float z = shape (x, drive, wrap);
            float y = 0.0f;
            for (int j = 0; j < 3; ++j)
            {
                auto& s = formant.sections[j];
                float m2;
                const float m1 = stateVariableStep (s, z, m2);
                s.ic1 = 2.0f * m1 - s.ic1;
                s.ic2 = 2.0f * m2 - s.ic2;
                y += formant.gains[j] * s.k * m1;
            }
            return y;
        }

        case Type::off:
            break;
    }

    return x;
}

float Filter::process (float x) noexcept
{
    if (type == static_cast<int> (Type::off))
        return x;

    if (decimation > 1)
    {
        if (countdown >= 1)
        {
            --countdown;
            return held;
        }
        countdown = decimation - 1;
    }

    float y = compute (x);

    if (gritStep > 0.0f)
        y = gritStep * std::round (y / gritStep);

    y = limit (y);
    held = y;
    return y;
}
}
