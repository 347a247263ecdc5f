#include "brim/follower/Detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brim::follower
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// The block is walked in chunks so that the level of every sample of a chunk
// can be gathered channel by channel in a small stack array.
constexpr int chunkLength = 64;

// Levels below this carry nothing audible (-600 dB); clearing them keeps the
// falling states out of the denormal range.
constexpr double negligible = 1.0e-30;

// Non-finite input samples count as silence, so one bad sample cannot lock a
// filter or the detector for good.
inline float finiteOrZero (float x) noexcept
{
    return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

// The -60..0 dB map onto 0..1.
inline double decibelsZeroToOne (double level) noexcept
{
    if (level <= 0.001)
        return 0.0;
    if (level >= 1.0)
        return 1.0;
    // 20 log10 (level), through the natural logarithm, which is the cheaper call.
    constexpr double decibelsPerNeper = 8.6858896380650365530225783783321;
    return std::clamp ((std::max (decibelsPerNeper * std::log (level), -60.0) + 60.0) / 60.0, 0.0, 1.0);
}

// Comparisons written so that NaN takes the lower bound.
inline float atLeast (float x, float lowest) noexcept { return x > lowest ? x : lowest; }

inline double between (double x, double lowest, double highest) noexcept
{
    return x > lowest ? (x < highest ? x : highest) : lowest;
}
}

// Attack and release are 10-to-90 % times: 2.2 time constants. The peak
// detector falls with 40 % of the release, kept between 1 and 20 ms.
double Detector::riseCoefficient (float attack, double rate) noexcept
{
    return std::exp (-2.2 / (rate * atLeast (attack, 0.0001f)));
}

void Detector::fallCoefficients (float release, double rate, Coefficients& c) noexcept
{
    const double fall = between (0.4 * static_cast<double> (release), 0.001, 0.02);
    c.decay = std::exp (-1.0 / (rate * fall));
    c.down = std::exp (-2.2 / (rate * atLeast (release, 0.0001f)));
}

Detector::Coefficients Detector::coefficients (const Settings& settings, double rate) noexcept
{
    Coefficients c;
    c.up = riseCoefficient (settings.attack, rate);
    fallCoefficients (settings.release, rate, c);
    return c;
}

Detector::Detector() noexcept
{
    updateFilter();
}

void Detector::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    ic1.fill (0.0f);
    ic2.fill (0.0f);
    updateFilter();
    cache.valid = false;
    envelope = 0.0;
    smoothed = 0.0;
}

void Detector::updateFilter() noexcept
{
    g = static_cast<float> (std::tan (pi * static_cast<double> (freq) / sampleRate));
    k = 1.0f / q;
    a = 1.0f / (1.0f + k * g + g * g);
}

void Detector::process (const float* const* channels, int numChannels,
                        float* out, int numSamples, const Settings& settings) noexcept
{
    numSamples = std::max (numSamples, 0);
    if (channels == nullptr)
        numChannels = 0;
    numChannels = std::clamp (numChannels, 0, maxChannels);

    const int filter = std::clamp (settings.filter, 0, 3);

    // Weights of the low-pass, band-pass and high-pass outputs: one of them is
    // the band scale, the others 0, so the selection costs no branch.
    float weights[3] = { 0.0f, 0.0f, 0.0f };

    if (filter != 0)
    {
        const bool bandPass = filter == 3;
        outputSelect = filter == 1 ? 0 : (filter == 2 ? 2 : 1);
        // Q of the band-pass is 2; its peak gain of 2 is undone by the band
        // scale of 0.5, so a sine at the centre reads its own peak.
        const float newFreq = static_cast<float> (between (settings.freq, 20.0, 0.45 * sampleRate));
        const float newQ = bandPass ? 2.0f : 0.7071f;
        if (newFreq != freq || newQ != q)
        {
            freq = newFreq;
            q = newQ;
            updateFilter();
        }
        weights[outputSelect] = bandPass ? 0.5f : 1.0f;
    }

    // The coefficients are only worked out again when their setting moved:
    // while the matrix modulates the times this runs once per sample.
    if (! cache.valid || ! (settings.gainDb == cache.gainDb))
    {
        cache.gainDb = settings.gainDb;
        cache.gain = settings.gainDb > -100.0f ? std::pow (10.0f, settings.gainDb / 20.0f) : 0.0f;
    }
    if (! cache.valid || ! (settings.attack == cache.attack))
    {
        cache.attack = settings.attack;
        cache.coefficients.up = riseCoefficient (settings.attack, sampleRate);
    }
    if (! cache.valid || ! (settings.release == cache.release))
    {
        cache.release = settings.release;
        fallCoefficients (settings.release, sampleRate, cache.coefficients);
    }
    cache.valid = true;

    const float gain = cache.gain;
    const auto& c = cache.coefficients;

    float blockPeak = 0.0f;
    float last = static_cast<float> (smoothed);

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);
        float level[chunkLength];

        if (filter == 0)
        {
            std::fill (level, level + length, 0.0f);
            for (int ch = 0; ch < numChannels; ++ch)
                if (const float* x = channels[ch]; x != nullptr)
                    for (int i = 0; i < length; ++i)
                        level[i] = std::max (level[i], std::abs (finiteOrZero (x[start + i])));
        }
        else
        {
            // The four channel filters run side by side, one lane each, so
            // the compiler can keep them in one vector register. A missing
            // channel runs on silence with its output masked, and its stored
            // state is left as it was.
            float in[chunkLength][maxChannels];
            float mask[maxChannels];
            for (int ch = 0; ch < maxChannels; ++ch)
            {
                const float* x = ch < numChannels ? channels[ch] : nullptr;
                mask[ch] = x != nullptr ? 1.0f : 0.0f;
                for (int i = 0; i < length; ++i)
                    in[i][ch] = x != nullptr ? finiteOrZero (x[start + i]) : 0.0f;
            }

            float s1[maxChannels], s2[maxChannels];
            std::copy (ic1.begin(), ic1.end(), s1);
            std::copy (ic2.begin(), ic2.end(), s2);

            for (int i = 0; i < length; ++i)
            {
                float y[maxChannels];
                for (int ch = 0; ch < maxChannels; ++ch)
                {
                    const float hp = a * (in[i][ch] - (g + k) * s1[ch] - s2[ch]);
                    const float bp = g * hp + s1[ch];
                    s1[ch] = g * hp + bp;
                    const float lp = g * bp + s2[ch];
                    s2[ch] = g * bp + lp;
                    y[ch] = std::abs (weights[0] * lp + weights[1] * bp + weights[2] * hp) * mask[ch];
                }
                level[i] = std::max (std::max (y[0], y[1]), std::max (y[2], y[3]));
            }

            for (int ch = 0; ch < maxChannels; ++ch)
            {
                if (mask[ch] == 0.0f)
                    continue;
                // A filter driven to overflow starts again from rest.
                const bool finite = std::isfinite (s1[ch]) && std::isfinite (s2[ch]);
                ic1[static_cast<std::size_t> (ch)] = finite ? s1[ch] : 0.0f;
                ic2[static_cast<std::size_t> (ch)] = finite ? s2[ch] : 0.0f;
            }
        }

        for (int i = 0; i < length; ++i)
        {
            // Instant rise, exponential fall, never below the current level:
            // falling on a sample that meets the held peak would make a
            // steady input read low and ripple at half the sample rate. (A NaN
            // target, from an infinite gain on silence, is passed over.)
            const double target = static_cast<double> (gain) * static_cast<double> (level[i]);
            envelope = std::max (c.decay * envelope, target);
            if (envelope < negligible)
                envelope = 0.0;

            const double db01 = decibelsZeroToOne (envelope);
            const double coefficient = db01 > smoothed ? c.up : c.down;
            smoothed = coefficient * smoothed + (1.0 - coefficient) * db01;
            if (smoothed < negligible)
                smoothed = 0.0;

            last = static_cast<float> (smoothed);
            if (out != nullptr)
                out[start + i] = last;

            blockPeak = std::max (blockPeak, level[i]);
        }

        if (! std::isfinite (envelope))
            envelope = 0.0;
    }

    peak.store (blockPeak);
    value.store (last);
}
}
