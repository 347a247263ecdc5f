// Spectrum and frame builders, assemblers and the drawbar-organ model of the
// built-in tables.
#include "brim/wavetable/TableGenerators.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/FftEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace brim::wavetable::detail
{
namespace
{
constexpr int cycle = Wavetable::cycleLength;
constexpr double twoPi = 6.283185307179586;

// Shapes are analysed at 16 times the cycle length, so the staircases and
// sharp edges of the recipes alias far less before they are band-limited.
constexpr int shapeOrder = 15;
// 32768 points, 16 times the 2048-sample cycle. Only the lowest spectrumSize - 1 bins are kept,
// which is what band-limits a shape.
constexpr int shapePoints = 1 << shapeOrder;

// Shifts the cycle of a spectrum so that it starts t samples later.
void rotate (Spectrum& spectrum, double t)
{
    // Bin 0 (DC) is skipped because a shift does not change it. The fractional part is taken
    // before scaling by twoPi, so the angle stays below one turn even for high harmonics. For
    // example, t = 512 gives harmonic 1 a quarter turn and harmonic 4 a whole turn, which is the
    // same as no turn.
    for (std::size_t k = 1; k < spectrum.size(); ++k)
    {
        const double y = t * static_cast<double> (k) / cycle;
        const double theta = (y - std::floor (y)) * twoPi;
        spectrum[k] *= std::complex<float> (std::polar (1.0, theta));
    }
}
}

Spectrum fromHarmonics (const AmplitudeFunction& amplitude)
{
    Spectrum spectrum (spectrumSize);
    // Each harmonic gets real part 0 and imaginary part minus its amplitude, so all harmonics
    // share one phase. Bin 0 stays zero, so there is no DC.
    for (int h = 1; h < spectrumSize; ++h)
        spectrum[static_cast<std::size_t> (h)] = { 0.0f, -static_cast<float> (amplitude (h)) };
    return spectrum;
}

AmplitudeFunction fromHarmonicList (RegistrationMap map)
{
    return [map = std::move (map)] (int harmonic)
    {
        const auto found = map.find (harmonic);
        // Harmonics missing from the map are silent.
        return found != map.end() ? found->second : 0.0;
    };
}

void planTableTransforms()
{
    // One buffer sized for the larger transform also covers the inverse over a 2048-sample cycle.
    // The results are discarded; only the planning matters.
    std::vector<float> work (2 * static_cast<std::size_t> (shapePoints), 0.0f);
    fftEngine().forward (shapeOrder, work.data());
    std::fill (work.begin(), work.end(), 0.0f);
    fftEngine().inverse (cycleOrder, work.data());
}

Spectrum fromShape (const Shape& shape)
{
    std::vector<float> work (2 * static_cast<std::size_t> (shapePoints), 0.0f);
    for (int i = 0; i < shapePoints; ++i)
        work[static_cast<std::size_t> (i)] = static_cast<float> (shape (static_cast<double> (i) / shapePoints));

    fftEngine().forward (shapeOrder, work.data());

    Spectrum spectrum (spectrumSize);
    // Bin 0 is dropped, which removes the shape's DC offset. Bins above spectrumSize - 1 are
    // discarded.
    for (int k = 1; k < spectrumSize; ++k)
        spectrum[static_cast<std::size_t> (k)] = { work[static_cast<std::size_t> (2 * k)], work[static_cast<std::size_t> (2 * k + 1)] };
    return spectrum;
}

SpectrumList shapeFrames (int frames, const FrameShape& shape)
{
    SpectrumList spectra;
    // A negative count reserves nothing, instead of converting to a huge size_t.
    spectra.reserve (static_cast<std::size_t> (std::max (frames, 0)));
    for (int i = 0; i < frames; ++i)
        spectra.push_back (fromShape ([&shape, i] (double x) { return shape (x, i); }));
    return spectra;
}

SpectrumList builtFrames (int frames, const ShapeFactory& factory)
{
    SpectrumList spectra;
    spectra.reserve (static_cast<std::size_t> (std::max (frames, 0)));
    for (int i = 0; i < frames; ++i)
        spectra.push_back (fromShape (factory (i)));
    return spectra;
}

Shape lowResolution (int points, int bits, const Shape& shape)
{
    // At least one point, so the divisions below never divide by zero.
    points = std::max (points, 1);
    std::vector<double> v (static_cast<std::size_t> (points));
    for (int i = 0; i < points; ++i)
        v[static_cast<std::size_t> (i)] = shape (static_cast<double> (i) / points);

    double mean = 0.0;
    for (auto s : v)
        mean += s;
    mean /= points;

    // A constant shape has nothing left after centring; its mean may not come
    // out exactly, so it is recognised before the rounding residue could be
    // scaled up to full scale.
    const bool constant = std::all_of (v.begin(), v.end(), [&v] (double s) { return s == v.front(); });

    double peak = 0.0;
    for (auto& s : v)
    {
        s = constant ? 0.0 : s - mean;
        peak = std::max (peak, std::abs (s));
    }

    // q is the largest level of a signed word of the given size. For example, bits = 8 gives q =
    // 127, so each sample becomes a multiple of 1/127 of the peak, between -1 and 1.
    const double q = std::ldexp (1.0, bits - 1) - 1.0;
    for (auto& s : v)
        s = peak > 0.0 ? std::round (s / peak * q) / q : 0.0;

    return [v = std::move (v), points] (double x)
    {
        // This is a zero-order hold. With points = 4, x = 0.6 gives j = 2. The clamp keeps x = 1
        // and negative x inside the table.
        const auto j = std::clamp (static_cast<int> (x * points), 0, points - 1);
        return v[static_cast<std::size_t> (j)];
    };
}

Shape additive (std::vector<double> amplitudes)
{
    return [amplitudes = std::move (amplitudes)] (double x)
    {
        double sum = 0.0;
        // Harmonic k takes amplitudes[k - 1], so the first entry is the fundamental.
        for (std::size_t k = 1; k <= amplitudes.size(); ++k)
            sum += amplitudes[k - 1] * std::sin (x * twoPi * static_cast<double> (k));
        return sum;
    };
}

Wavetable makeTable (const juce::String& name, const SpectrumList& spectra)
{
    // A reference of 0 makes render normalise each frame to peak 1 rather than to a loudness
    // target. Frames are not aligned.
    Wavetable table (name, static_cast<int> (spectra.size()), Wavetable::ToBeWritten {});
    for (int i = 0; i < table.frames; ++i)
        render (table, i, spectra[static_cast<std::size_t> (i)], 0.0);
    return table;
}

Wavetable makeBankTable (const juce::String& name, SpectrumList spectra, std::span<const double> starts)
{
    Wavetable table (name, static_cast<int> (spectra.size()), Wavetable::ToBeWritten {});
    // Given starts are used only when there is exactly one per frame. Otherwise each frame looks
    // for its own crossing.
    const bool kept = starts.size() == spectra.size();
    for (int i = 0; i < table.frames; ++i)
    {
        auto& spectrum = spectra[static_cast<std::size_t> (i)];
        const double t = kept ? starts[static_cast<std::size_t> (i)] : upwardZeroCrossing (spectrum);
        // A crossing of 0 means the frame is silent or already aligned, so it is left unrotated.
        if (t != 0.0 && spectrum.size() > 1)
            rotate (spectrum, t);
        // Frames are loudness-matched by K-weighted energy at the reference pitch.
        render (table, i, spectrum, referencePitchHz);
    }
    return table;
}

Wavetable makeOrganTable (const juce::String& name, const std::vector<RegistrationMap>& maps)
{
    Wavetable table (name, static_cast<int> (maps.size()), Wavetable::ToBeWritten {});

    SpectrumList spectra;
    spectra.reserve (maps.size());
    for (const auto& map : maps)
        spectra.push_back (fromHarmonics (fromHarmonicList (map)));

    // One shift for every frame keeps the frames' common phase, so a sweep
    // through the table moves drawbars rather than waveforms.
    if (! spectra.empty())
    {
        const double t = upwardZeroCrossing (spectra.front());
        if (t != 0.0)
            for (auto& spectrum : spectra)
                rotate (spectrum, t);
    }

    for (int i = 0; i < table.frames; ++i)
        render (table, i, spectra[static_cast<std::size_t> (i)], organReferencePitchHz);

    table.family = "Organ";
    // The table plays an octave down, which matches organReferencePitchHz.
    table.pitchOffset = -12;
    return table;
}

Registration registration (const char* text)
{
    Registration levels {};
    // Reading stops at the NUL or after nine drawbars; a null text leaves every level at 0.
    for (std::size_t i = 0; i < levels.size() && text != nullptr && text[i] != 0; ++i)
    {
        const char c = text[i];
        // Each step below 8 lowers the level by 3 dB. '8' gives 1, '5' gives about 0.355, and '0'
        // or any non-digit gives 0.
        levels[i] = (c > '0' && c <= '9') ? std::pow (10.0, -3.0 * (8 - (c - '0')) / 20.0) : 0.0;
    }
    return levels;
}

RegistrationMap tonewheel (const char* text)
{
    const auto levels = registration (text);
    const auto& footages = getOrganFootages();
    RegistrationMap map;
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        // Keys count half-harmonics of the 8-foot fundamental, so a drawbar's key is its footage's
        // halfHarmonic.
        const int a = footages[i].halfHarmonic;
        const double v = levels[i];
        map[a] += v;
        map[2 * a] += v * 0.015848931924611134;  // -36 dB leakage of the wheel an octave up
        map[3 * a] += v * 0.01;                   // -40 dB of the wheel a twelfth up
    }
    return map;
}

RegistrationMap divideDown (const char* text, double cutoff)
{
    const auto levels = registration (text);
    const auto& footages = getOrganFootages();
    RegistrationMap map;
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        // Each divided-down drawbar is a square wave: odd harmonics at 1/b.
        const int a = footages[i].halfHarmonic;
        // Only odd multiples are added, and none with a key above 1024.
        for (int b = 1; a * b <= 1024; b += 2)
            map[a * b] += levels[i] / b;
    }
    for (auto& [key, amplitude] : map)
    {
        // Dividing by sqrt(1 + r^4) rolls off twelve dB per octave above the cutoff. At key =
        // cutoff the amplitude falls to 1/sqrt(2), and at twice the cutoff to about 0.243.
        const double r = key / cutoff;
        amplitude /= std::sqrt (1.0 + r * r * r * r);
    }
    return map;
}

RegistrationMap eightFoot (const AmplitudeFunction& amplitude, int harmonics)
{
    RegistrationMap map;
    for (int i = 1; i <= harmonics; ++i)
        if (const double a = amplitude (i); a != 0.0)
            map[2 * i] = a;
    return map;
}
}
