#pragma once

#include "brim/wavetable/Spectrum.h"
#include "brim/wavetable/Wavetable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

// The building blocks of the built-in tables: spectrum and frame builders,
// the three assemblers that decide alignment and gain, and the drawbar-organ
// model. Internal to brim/wavetable; the recipes and their tests use them.
namespace brim::wavetable::detail
{
// Harmonic number (1 to 1024) to amplitude.
using AmplitudeFunction = std::function<double (int)>;

// Phase (0 <= x < 1, one cycle) to sample value.
using Shape = std::function<double (double)>;

// Phase and frame index to sample value.
using FrameShape = std::function<double (double, int)>;

// Frame index to the shape of that frame.
using ShapeFactory = std::function<Shape (int)>;

// One spectrum per frame, in frame order.
using SpectrumList = std::vector<Spectrum>;

// Nine drawbar levels in footage order.
using Registration = std::array<double, 9>;

// Harmonic key (half-harmonics of the 8-foot fundamental, which is also the
// harmonic number inside an organ table) to amplitude; absent keys are 0.
using RegistrationMap = std::map<int, double>;

// Loudness reference of the organ tables: an octave below C4, because they
// hold their 16-foot fundamental as harmonic 1 and play an octave down.
inline constexpr double organReferencePitchHz = 130.81278265;

// Has the transforms that the builders use planned now rather than on their
// first use.
void planTableTransforms();

// Spectrum builders.
Spectrum fromHarmonics (const AmplitudeFunction& amplitude);
AmplitudeFunction fromHarmonicList (RegistrationMap map);
Spectrum fromShape (const Shape& shape);

// Frame builders.
SpectrumList shapeFrames (int frames, const FrameShape& shape);
SpectrumList builtFrames (int frames, const ShapeFactory& factory);
Shape lowResolution (int points, int bits, const Shape& shape);
Shape additive (std::vector<double> amplitudes);

// Assemblers.
Wavetable makeTable (const juce::String& name, const SpectrumList& spectra);
// Each frame starts on its own upward zero crossing; where `starts` holds one
// position per frame, those are the crossings, as found before.
Wavetable makeBankTable (const juce::String& name, SpectrumList spectra, std::span<const double> starts = {});
Wavetable makeOrganTable (const juce::String& name, const std::vector<RegistrationMap>& maps);

// Drawbar-organ model.
Registration registration (const char* text);
RegistrationMap tonewheel (const char* text);
RegistrationMap divideDown (const char* text, double cutoff);
RegistrationMap eightFoot (const AmplitudeFunction& amplitude, int harmonics);

// The linear congruential generator of POSIX drand48, started straight from
// its seed, so the sound-design tables that draw from it are the same in
// every process on every platform.
class Drand48
{
public:
    explicit Drand48 (std::uint64_t seed) noexcept : state (seed) {}

    // The next value, 0 up to but not including 1.
    double next() noexcept
    {
        state = state * 25214903917ull + 11ull;
        return static_cast<double> ((state >> 16) & 0xffffffffull) / 4294967296.0;
    }

private:
    std::uint64_t state;
};
}
