#include "orvane/OutputStage.h"

#include "brim/fx/Chain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace orvane
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double defaultRate = 48000.0;
constexpr double highestRate = 1.0e7;   // keeps the rings of an absurd rate in bounds
constexpr int lanes = 32;               // the target ring's scan width: four vectors of eight

int roundToInt (double v) noexcept
{
    return static_cast<int> (std::lround (v));   // halves away from zero
}

double usableRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? std::min (sampleRate, highestRate) : defaultRate;
}

// A sample that is not a number, or infinite, counts as silence.
double finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? static_cast<double> (x) : 0.0;
}

// The blocker's tail ends instead of running into denormals.
double flushed (double y) noexcept
{
    return std::abs (y) < 1.0e-20 ? 0.0 : y;
}

// Two full-scale floats of opposite sign in a row differ by more than a
// float holds.
float toFloat (double y) noexcept
{
    return static_cast<float> (std::clamp (y, -static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX)));
}
}

OutputStage::OutputStage()
{
    setRate (defaultRate);
}

void OutputStage::setRate (double sampleRate)
{
    const double fs = usableRate (sampleRate);

    // A 5 Hz corner.
    for (auto* dc : { &dcLeft, &dcRight })
        *dc = { std::exp (-2.0 * pi * 5.0 / fs), 0.0, 0.0 };

    window = std::max (1, roundToInt (fs * 0.001));
    const auto w = static_cast<std::size_t> (window);
    delayLeft.assign (w, 0.0f);
    delayRight.assign (w, 0.0f);
    // Entries past W + 1 stay 1.0, which never lowers the minimum, so the scan
    // can run whole groups of lanes.
    targets.assign ((w + 1 + lanes - 1) / lanes * lanes, 1.0f);
    minima.assign (w, 1.0f);
    release = static_cast<float> (1.0 - std::exp (-1.0 / (fs * 0.1)));   // 100 ms

    knee = kneeStart;
    lowestSoftGain = 1.0f;

    fadeLength = std::max (1, roundToInt (fs * 0.01));   // 10 ms
    switchLatency = window;
    switchState = 0;
    switchCounter = 0;

    clearBrickWall();
}

void OutputStage::prepare (double sampleRate, bool live, brim::fx::Chain& chain)
{
    setRate (sampleRate);
    switchLatency = std::max (0, chain.getSplitterSize() + chain.getFlangerLookAhead() + window);
    liveNow.store (live, std::memory_order_relaxed);
    liveRequested = live;
    takeLiveMode (chain);
}

void OutputStage::clearBrickWall() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (targets.begin(), targets.end(), 1.0f);
    std::fill (minima.begin(), minima.end(), 1.0f);
    minimaSum = window;
    targetIndex = 0;
    minimaIndex = 0;
    ringMinimum = 1.0f;
    belowOne = 0;
    reduction = 0.0f;
    lowestGain = 1.0f;
}

void OutputStage::takeLiveMode (brim::fx::Chain& chain) noexcept
{
    const bool live = liveNow.load (std::memory_order_relaxed);
    // The chain's live flags; the harmonic tremolo forgets its crossover mode
    // and clears its splitters, the flanger clears its lines when its flag
    // changes (after a preparation they are clear already).
    chain.setLive (live);
    clearBrickWall();

    // Published whole: the message thread reads only this.
    const int effects = (chain.isHarmonicTremoloLive() ? 0 : chain.getSplitterSize())
                        + (chain.isFlangerLive() ? 0 : chain.getFlangerLookAhead());
    latency.store (effects + (live ? 0 : window), std::memory_order_relaxed);
}

bool OutputStage::startBlock (bool live, brim::fx::Chain& chain) noexcept
{
    if (switchState == 0)
    {
        if (live != liveNow.load (std::memory_order_relaxed))
        {
            liveRequested = live;
            switchState = 1;
            switchCounter = 0;
        }
        return false;
    }

    if (switchState == 2)
    {
        liveNow.store (liveRequested, std::memory_order_relaxed);
        switchState = liveRequested || switchLatency <= 0 ? 4 : 3;
        switchCounter = 0;
        takeLiveMode (chain);
        return true;
    }

    return false;
}

void OutputStage::blockDc (float* left, float* right, int n) noexcept
{
    // One bad sample must not poison the state for good.
    for (auto* dc : { &dcLeft, &dcRight })
        if (! std::isfinite (dc->lastInput) || ! std::isfinite (dc->lastOutput))
            dc->lastInput = dc->lastOutput = 0.0;

    // Both channels in one loop: two independent recursions overlap.
    const double c = dcLeft.coefficient;
    double xl = dcLeft.lastInput, yl = dcLeft.lastOutput;
    double xr = dcRight.lastInput, yr = dcRight.lastOutput;
    for (int i = 0; i < n; ++i)
    {
        const double inL = finiteOrZero (left[i]), inR = finiteOrZero (right[i]);
        yl = flushed ((inL - xl) + c * yl);
        yr = flushed ((inR - xr) + c * yr);
        xl = inL;
        xr = inR;
        left[i] = toFloat (yl);
        right[i] = toFloat (yr);
    }
    dcLeft.lastInput = xl;
    dcLeft.lastOutput = yl;
    dcRight.lastInput = xr;
    dcRight.lastOutput = yr;
}

void OutputStage::softKnee (float* samples, int n) noexcept
{
    const double k = knee;
    const double span = static_cast<double> (ceiling) - k;
    float lowest = lowestSoftGain;

    for (int i = 0; i < n; ++i)
    {
        float x = samples[i];
        if (std::isnan (x))
            x = 0.0f;
        const float a = std::abs (x);
        if (a <= knee)
        {
            samples[i] = x;
            continue;
        }

        const double over = (static_cast<double> (a) - k) / span;
        const double shaped = k + span * (1.0 - 1.0 / (1.0 + over));
        const float y = static_cast<float> (std::min (shaped, static_cast<double> (ceiling)));
        if (y != a)
            lowest = std::min (lowest, y / std::max (a, 1.0e-9f));
        samples[i] = std::copysign (y, x);
    }

    lowestSoftGain = lowest;
}

namespace
{
constexpr int width = 8;   // one vector of minima

inline void lowerTo (float* __restrict m, const float* __restrict t) noexcept
{
    for (int j = 0; j < width; ++j)
        m[j] = t[j] < m[j] ? t[j] : m[j];
}
}

float OutputStage::smallestTarget() const noexcept
{
    // Four independent vectors of lane-wise minima over whole groups, then
    // across vectors and lanes by halves: the form the compiler turns into
    // vector minima that do not wait on each other.
    float a[width], b[width], c[width], d[width];
    for (int j = 0; j < width; ++j)
        a[j] = b[j] = c[j] = d[j] = 1.0f;

    const float* t = targets.data();
    const int size = static_cast<int> (targets.size());
    for (int i = 0; i < size; i += lanes)
    {
        lowerTo (a, t + i);
        lowerTo (b, t + i + width);
        lowerTo (c, t + i + 2 * width);
        lowerTo (d, t + i + 3 * width);
    }

    lowerTo (a, b);
    lowerTo (c, d);
    lowerTo (a, c);
    for (int j = 0; j < 4; ++j)
        a[j] = a[j + 4] < a[j] ? a[j + 4] : a[j];
    for (int j = 0; j < 2; ++j)
        a[j] = a[j + 2] < a[j] ? a[j + 2] : a[j];
    return a[1] < a[0] ? a[1] : a[0];
}

void OutputStage::brickWall (float* left, float* right, int n, bool limiter) noexcept
{
    // The state lives in locals for the loop: the sample stores could
    // otherwise alias it and force it through memory every sample.
    const int w = window;
    const double width = w, perEntry = 1.0 / width;
    const float coefficient = release;
    float* const ring = targets.data();
    float* const mins = minima.data();
    float* const lineLeft = delayLeft.data();
    float* const lineRight = delayRight.data();
    int t = targetIndex, k = minimaIndex, low = belowOne;
    float smallest = ringMinimum;
    double sum = minimaSum;
    float r = reduction, lowest = lowestGain;

    for (int i = 0; i < n; ++i)
    {
        const float inLeft = left[i], inRight = right[i];

        // The gain this sample needs, held for W + 1 samples by the window
        // minimum and then averaged over W: a ramp that reaches it just as the
        // sample leaves the delay line. (T / max (peak, T) is exactly 1 up to
        // the ceiling.)
        const float peak = std::max (std::abs (inLeft), std::abs (inRight));
        const float target = limiter ? ceiling / std::max (peak, ceiling) : 1.0f;
        // The ring's minimum, kept up to date: a new target at or below it is
        // the new minimum; only when the minimum itself is overwritten by a
        // larger target must the ring be searched again.
        const float leaving = ring[t];
        ring[t] = target;
        if (target <= smallest)
            smallest = target;
        else if (leaving <= smallest)
            smallest = smallestTarget();
        const float m = std::min (1.0f, smallest);

        const float old = mins[k];
        low += static_cast<int> (m < 1.0f) - static_cast<int> (old < 1.0f);
        mins[k] = m;

        // With nothing below 1 the sum starts again from W, dropping what it
        // has drifted.
        sum = low == 0 ? width : sum + (static_cast<double> (m) - static_cast<double> (old));
        const double smooth = low == 0 ? 1.0 : std::min (sum * perEntry, 1.0);

        // Instant attack (the release step never goes below the wanted
        // reduction, so the larger of the two is the attack or the release),
        // 100 ms release, and an end to the release tail.
        const auto wanted = static_cast<float> (1.0 - smooth);
        r = std::max (wanted, r + (wanted - r) * coefficient);
        r = r < 1.0e-5f && wanted <= 0.0f ? 0.0f : r;

        const float g = 1.0f - r;
        lowest = std::min (lowest, g);

        const float outLeft = lineLeft[k], outRight = lineRight[k];
        lineLeft[k] = inLeft;
        lineRight[k] = inRight;
        left[i] = r > 0.0f ? std::clamp (outLeft * g, -ceiling, ceiling) : outLeft;
        right[i] = r > 0.0f ? std::clamp (outRight * g, -ceiling, ceiling) : outRight;

        t = t == w ? 0 : t + 1;
        k = k + 1 == w ? 0 : k + 1;
    }

    targetIndex = t;
    minimaIndex = k;
    ringMinimum = smallest;
    belowOne = low;
    minimaSum = sum;
    reduction = r;
    lowestGain = lowest;
}

void OutputStage::process (juce::AudioBuffer<float>& mix, int length, bool limiter,
                           juce::AudioBuffer<float>& output, int offset, int outputChannels) noexcept
{
    const int n = std::min (length, mix.getNumSamples());
    if (n < 1 || mix.getNumChannels() < 2)
        return;

    float* left = mix.getWritePointer (0);
    float* right = mix.getWritePointer (1);

    blockDc (left, right, n);

    if (liveNow.load (std::memory_order_relaxed))
    {
        if (limiter)
        {
            softKnee (left, n);
            softKnee (right, n);
        }
    }
    else
        brickWall (left, right, n, limiter);

    const int k = std::min (output.getNumChannels(), outputChannels);
    const int count = std::min (n, output.getNumSamples() - offset);
    if (k < 1 || offset < 0 || count < 1)
        return;

    if (k >= 2)
    {
        output.copyFrom (0, offset, left, count);
        output.copyFrom (1, offset, right, count);
        return;
    }

    float* mono = output.getWritePointer (0, offset);
    for (int i = 0; i < count; ++i)
        mono[i] = 0.5f * left[i] + 0.5f * right[i];
}

void OutputStage::fade (juce::AudioBuffer<float>& output, int n, int channels) noexcept
{
    const auto length = static_cast<float> (fadeLength);
    int i = 0;
    while (i < n && switchState != 0)
    {
        int run = n - i;
        int top = 0;      // the run's first gain is top / length
        int slope = 0;    // -1 fading out, +1 fading in, 0 silent

        switch (switchState)
        {
            case 1:   // fading out: (length - 1) / length down to 0
                run = std::min (run, fadeLength - switchCounter);
                top = fadeLength - switchCounter - 1;
                slope = -1;
                switchCounter += run;
                if (switchCounter >= fadeLength)
                    switchState = 2;
                break;

            case 2:   // silent until the next block start switches
                break;

            case 3:   // silent while the look-aheads fill
                run = std::clamp (switchLatency - switchCounter, 0, run);
                switchCounter += run;
                if (switchCounter >= switchLatency)
                {
                    switchState = 4;
                    switchCounter = 0;
                }
                break;

            default:  // 4, fading in: 1 / length up to 1
                run = std::min (run, fadeLength - switchCounter);
                top = switchCounter + 1;
                slope = 1;
                switchCounter += run;
                if (switchCounter >= fadeLength)
                    switchState = 0;
                break;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            float* s = output.getWritePointer (ch, i);
            if (slope == 0)
                std::fill (s, s + run, 0.0f);
            else
                for (int j = 0; j < run; ++j)
                    s[j] *= static_cast<float> (top + slope * j) / length;
        }
        i += run;
    }
}

void OutputStage::endBlock (juce::AudioBuffer<float>& output, int n, int outputChannels, std::atomic<float>& limiterGain,
                            std::atomic<float>& peakLeft, std::atomic<float>& peakRight) noexcept
{
    const int channels = output.getNumChannels();
    n = std::clamp (n, 0, output.getNumSamples());

    for (int ch = std::max (outputChannels, 0); ch < channels; ++ch)
        output.clear (ch, 0, output.getNumSamples());

    fade (output, n, std::min ({ 2, channels, std::max (outputChannels, 0) }));

    // Lowered, never raised: the editor raises it by taking it.
    const float lowest = std::min (lowestGain, lowestSoftGain);
    float current = limiterGain.load (std::memory_order_relaxed);
    while (lowest < current
           && ! limiterGain.compare_exchange_weak (current, lowest, std::memory_order_release, std::memory_order_relaxed))
    {
    }
    lowestGain = 1.0f;
    lowestSoftGain = 1.0f;

    auto peakOf = [&] (int ch)
    {
        return ch < channels && ch < outputChannels && n > 0 ? output.getMagnitude (ch, 0, n) : 0.0f;
    };
    peakLeft.store (peakOf (0), std::memory_order_release);
    peakRight.store (peakOf (outputChannels == 1 ? 0 : 1), std::memory_order_release);
}
}
