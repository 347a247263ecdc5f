// The wavetable model and its spectral tools.
#include "brim/wavetable/FftEngine.h"
#include "brim/wavetable/ParallelFor.h"
#include "brim/wavetable/Spectrum.h"
#include "brim/wavetable/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brim::wavetable
{
namespace
{
constexpr int cycle = Wavetable::cycleLength;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The largest prepared sample taken as it is; anything larger, or not a
// number at all, plays as silence (see buildWavetable).
constexpr float largestPreparedSample = 64.0f;

bool isPowerOfTwo (int n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

double fractionalPart (double v) noexcept { return v - std::floor (v); }

// Inverse real transform of harmonics 1 to highest of a spectrum, scaled by
// 1/2048, into out (2048 floats). work holds 2 x 2048 floats.
void synthesiseInto (const detail::Spectrum& spectrum, int highest, float* out, std::vector<float>& work,
                     const detail::FftEngine& engine = detail::fftEngine())
{
    // The inverse reads the half spectrum only (bins 0 to cycle / 2): what
    // is not copied from the spectrum there is cleared, and the rest of the
    // buffer is left as it is.
    work.resize (2 * cycle);
    const int last = std::max (0, std::min ({ highest, static_cast<int> (spectrum.size()) - 1, cycle / 2 }));
    work[0] = work[1] = 0.0f;
    for (int k = 1; k <= last; ++k)
    {
        work[static_cast<std::size_t> (2 * k)] = spectrum[static_cast<std::size_t> (k)].real();
        work[static_cast<std::size_t> (2 * k + 1)] = spectrum[static_cast<std::size_t> (k)].imag();
    }
    std::fill (work.begin() + 2 * (last + 1), work.begin() + cycle + 2, 0.0f);
    engine.inverse (detail::cycleOrder, work.data());
    std::copy (work.begin(), work.begin() + cycle, out);
}

void writeGuardedLevel (float* level, const float* samples, float gain) noexcept
{
    for (int i = 0; i < cycle; ++i)
        level[i] = gain * samples[i];
    level[cycle] = level[0];
}

// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), squared magnitude.
double biquadPower (const double (&b)[3], const double (&a)[3], double w) noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    const auto num = b[0] + b[1] * z1 + b[2] * z2;
    const auto den = a[0] + a[1] * z1 + a[2] * z2;
    return std::norm (num / den);
}
}

namespace detail
{
double kWeighting (double frequencyHz)
{
    static constexpr double shelfB[3] { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    static constexpr double shelfA[3] { 1.0, -1.69065929318241, 0.73248077421585 };
    static constexpr double highPassB[3] { 1.0, -2.0, 1.0 };
    static constexpr double highPassA[3] { 1.0, -1.99004745483398, 0.99007225036621 };
    const double w = twoPi * frequencyHz / 48000.0;
    return biquadPower (shelfB, shelfA, w) * biquadPower (highPassB, highPassA, w);
}

Spectrum spectrumOfCycle (const float* samples, int length, bool keepNyquist, const FftEngine& engine)
{
    Spectrum spectrum (spectrumSize);
    if (samples == nullptr || length < 3)
        return spectrum;

    const int highest = std::min ((keepNyquist && length % 2 == 0) ? length / 2 : (length - 1) / 2, spectrumSize - 1);

    if (isPowerOfTwo (length))
    {
        std::vector<float> work (2 * static_cast<std::size_t> (length), 0.0f);
        std::copy (samples, samples + length, work.begin());
        engine.forward (juce::roundToInt (std::log2 (length)), work.data());
        for (int k = 1; k <= highest; ++k)
            spectrum[static_cast<std::size_t> (k)] = { work[static_cast<std::size_t> (2 * k)], work[static_cast<std::size_t> (2 * k + 1)] };
        return spectrum;
    }

    // Cycles of other lengths (imported audio) take a direct DFT in double
    // precision; the angle is reduced exactly before it is scaled. The n
    // angles are tabulated once, and eight harmonics share each pass over the
    // samples, each with its own accumulators in sample order.
    const auto n = static_cast<std::size_t> (length);
    std::vector<double> cosines (n), sines (n);
    for (std::size_t m = 0; m < n; ++m)
    {
        const double a = twoPi * static_cast<double> (m) / static_cast<double> (n);
        cosines[m] = std::cos (a);
        sines[m] = std::sin (a);
    }

    constexpr int together = 8;
    for (int first = 1; first <= highest; first += together)
    {
        const int count = std::min (together, highest - first + 1);
        double re[together] {}, im[together] {};
        std::size_t step[together] {}, index[together] {};
        for (int h = 0; h < count; ++h)
            step[h] = static_cast<std::size_t> (first + h) % n;

        for (std::size_t j = 0; j < n; ++j)
        {
            const double x = samples[j];
            for (int h = 0; h < together; ++h)
            {
                re[h] += x * cosines[index[h]];
                im[h] += x * sines[index[h]];
                index[h] += step[h];
                if (index[h] >= n)
                    index[h] -= n;
            }
        }
        for (int h = 0; h < count; ++h)
            spectrum[static_cast<std::size_t> (first + h)] = { static_cast<float> (re[h]), static_cast<float> (-im[h]) };
    }
    return spectrum;
}

std::vector<float> synthesise (const Spectrum& spectrum)
{
    std::vector<float> out (cycle), work;
    synthesiseInto (spectrum, spectrumSize - 1, out.data(), work);
    return out;
}

void render (Wavetable& table, int frame, const Spectrum& spectrum, double referenceHz)
{
    std::vector<float> work;
    std::vector<float> levelSamples (static_cast<std::size_t> (Wavetable::levels) * cycle);

    for (int l = 0; l < Wavetable::levels; ++l)
        synthesiseInto (spectrum, Wavetable::highestHarmonic (l), levelSamples.data() + l * cycle, work);

    const float* level0 = levelSamples.data();
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    for (int i = 0; i < cycle; ++i)
    {
        peak = std::max (peak, std::abs (level0[i]));
        sumOfSquares += static_cast<double> (level0[i]) * level0[i];
    }
    const double meanSquare = sumOfSquares / cycle;

    float gain = 0.0f;
    if (referenceHz > 0.0 && sumOfSquares > 0.0)
    {
        double total = 0.0, weighted = 0.0;
        for (int k = 1; k < spectrumSize && k < static_cast<int> (spectrum.size()); ++k)
        {
            const double re = spectrum[static_cast<std::size_t> (k)].real();
            const double im = spectrum[static_cast<std::size_t> (k)].imag();
            const double power = (std::isinf (re) || std::isinf (im)) ? std::numeric_limits<double>::infinity()
                                                                      : re * re + im * im;
            total += power;
            const double f = k * referenceHz;
            if (f <= 20000.0)
                weighted += power * kWeighting (f);
        }
        const double estimate = meanSquare * weighted / total;
        const double target = 0.5 * kWeighting (referencePitchHz);
        gain = estimate > 0.0 ? static_cast<float> (std::sqrt (target / estimate)) : 0.0f;
    }
    else
    {
        gain = peak > 0.0f ? 1.0f / peak : 0.0f;
    }

    for (int l = 0; l < Wavetable::levels; ++l)
        writeGuardedLevel (table.level (frame, l), levelSamples.data() + l * cycle, gain);

    table.frameRms[static_cast<std::size_t> (frame)] = gain * static_cast<float> (std::sqrt (meanSquare));
}

double upwardZeroCrossing (const Spectrum& spectrum)
{
    std::vector<float> x (cycle), work;
    synthesiseInto (spectrum, spectrumSize - 1, x.data(), work, alignmentFftEngine());
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    if (! (peak > 0.0f))
        return 0.0;

    auto at = [&x] (int i) { return x[static_cast<std::size_t> ((i + cycle) % cycle)]; };

    bool found = false, bestSmooth = false;
    double bestPosition = 0.0;
    float bestCurvature = 0.0f;

    for (int i = 0; i < cycle; ++i)
    {
        const float x0 = at (i), x1 = at (i + 1);
        if (! (x0 <= 0.0f && x1 > 0.0f))
            continue;

        const float curvature = std::max (std::abs (at (i - 1) - 2.0f * x0 + x1),
                                          std::abs (x0 - 2.0f * x1 + at (i + 2))) / peak;
        const bool smooth = curvature < 0.002f;
        double position = i + static_cast<double> (x0) / (static_cast<double> (x0) - static_cast<double> (x1));
        if (position > cycle / 2)
            position -= cycle;

        const bool replaces = ! found
                              || (smooth && (! bestSmooth || std::abs (position) < std::abs (bestPosition)))
                              || (! smooth && ! bestSmooth && curvature < bestCurvature);
        if (replaces)
        {
            found = true;
            bestSmooth = smooth;
            bestPosition = position;
            bestCurvature = curvature;
        }
    }

    // Newton's method on the band-limited cycle itself, kept within a sample
    // of where the sampled crossing was found.
    const double t0 = bestPosition;
    double t = t0;
    const int harmonics = std::min (static_cast<int> (spectrum.size()), spectrumSize) - 1;
    for (int step = 0; step < 8; ++step)
    {
        double f = 0.0, slope = 0.0;
        for (int k = 1; k <= harmonics; ++k)
        {
            const double re = spectrum[static_cast<std::size_t> (k)].real();
            const double im = spectrum[static_cast<std::size_t> (k)].imag();
            const double a = twoPi * fractionalPart (t * k / cycle);
            const double c = std::cos (a), s = std::sin (a);
            f += re * c - im * s;
            slope += -(twoPi * k / cycle) * (re * s + im * c);
        }
        if (slope <= 0.0)
            break;
        t = std::clamp (t - f / slope, t0 - 1.0, t0 + 1.0);
    }
    return t;
}
}

Wavetable::Wavetable (juce::String tableName, int frameCount)
    : name (std::move (tableName)),
      frames (std::max (frameCount, 0)),
      frameRms (static_cast<std::size_t> (frames), 0.0f),
      data (static_cast<std::size_t> (frames) * frameStride, 0.0f)
{
}

Wavetable::Wavetable (juce::String tableName, int frameCount, ToBeWritten)
    : name (std::move (tableName)),
      frames (std::max (frameCount, 0)),
      frameRms (static_cast<std::size_t> (frames), 0.0f),
      data (static_cast<std::size_t> (frames) * frameStride)
{
}

std::unique_ptr<Wavetable> buildWavetable (const WavetableFrames& source)
{
    if (source.frames < 1 || ! source.isFull())
        return nullptr;

    auto table = std::make_unique<Wavetable> (source.name, source.frames, Wavetable::ToBeWritten {});
    table->pitchOffset = source.pitchOffset;
    table->family = source.family;

    // Frames are built side by side over the machine's cores; each writes
    // only its own levels and RMS entry.
    if (! source.usesPrepared())
    {
        auto spectrumOfFrame = [&source] (int f, const detail::FftEngine& engine)
        {
            std::vector<float> frame (cycle);
            const auto* in = source.samples.data() + static_cast<std::size_t> (f) * cycle;
            for (int i = 0; i < cycle; ++i)
                frame[static_cast<std::size_t> (i)] = static_cast<float> (in[i]) / 32767.0f;
            return detail::spectrumOfCycle (frame.data(), cycle, false, engine);
        };

        // One shift, taken from frame 0, aligns every frame so the table keeps
        // its inner phase relationships.
        const double t = detail::upwardZeroCrossing (spectrumOfFrame (0, detail::alignmentFftEngine()));
        const double referenceHz = detail::referencePitchHz * std::pow (2.0, source.pitchOffset / 12.0);

        // The shift's turn of each harmonic, the same for every frame.
        std::vector<std::complex<float>> turns;
        if (t != 0.0)
        {
            turns.resize (detail::spectrumSize);
            for (int k = 1; k < detail::spectrumSize; ++k)
                turns[static_cast<std::size_t> (k)] = std::complex<float> (std::polar (1.0, twoPi * fractionalPart (t * k / cycle)));
        }

        detail::parallelFor (source.frames, [&] (int f)
        {
            auto spectrum = spectrumOfFrame (f, detail::fftEngine());
            if (! turns.empty())
                for (int k = 1; k < detail::spectrumSize; ++k)
                    spectrum[static_cast<std::size_t> (k)] *= turns[static_cast<std::size_t> (k)];
            detail::render (*table, f, spectrum, referenceHz);
        });
        return table;
    }

    // Prepared frames were made by an earlier build: level 0 is kept as it is,
    // the other levels are band-limited copies at the full band's energy. They
    // reach us from states and files anyone may have edited, though: a sample
    // that is not a number would poison everything after the oscillator for
    // good, so it plays as silence. So does a huge finite one: from about
    // 4e35 the band-limited levels overflow to infinities, and no cycle an
    // earlier build made comes anywhere near the bound.
    detail::parallelFor (source.frames, [&source, &table] (int f)
    {
        std::vector<float> work, full (cycle), band (cycle), finite (cycle);
        const float* frame = source.prepared.data() + static_cast<std::size_t> (f) * cycle;
        for (int i = 0; i < cycle; ++i)
            finite[static_cast<std::size_t> (i)] = std::abs (frame[i]) <= largestPreparedSample ? frame[i] : 0.0f;
        const float* x = finite.data();
        const auto spectrum = detail::spectrumOfCycle (x, cycle, true);
        synthesiseInto (spectrum, detail::spectrumSize - 1, full.data(), work);

        double ex = 0.0, ey = 0.0;
        for (int i = 0; i < cycle; ++i)
        {
            ex += static_cast<double> (x[i]) * x[i];
            ey += static_cast<double> (full[static_cast<std::size_t> (i)]) * full[static_cast<std::size_t> (i)];
        }
        const float gain = ey > 0.0 ? static_cast<float> (std::sqrt (ex / ey)) : 0.0f;

        writeGuardedLevel (table->level (f, 0), x, 1.0f);
        for (int l = 1; l < Wavetable::levels; ++l)
        {
            synthesiseInto (spectrum, Wavetable::highestHarmonic (l), band.data(), work);
            writeGuardedLevel (table->level (f, l), band.data(), gain);
        }
        table->frameRms[static_cast<std::size_t> (f)] = static_cast<float> (std::sqrt (ex / cycle));
    });
    return table;
}
}
