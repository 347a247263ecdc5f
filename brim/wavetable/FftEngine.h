#pragma once

#include <juce_core/juce_core.h>

#include <memory>

#ifndef ORVANE_FFTW
 #define ORVANE_FFTW 1
#endif

namespace brim::wavetable::detail
{
// Whether this build may open FFTW at all (the build option ORVANE_FFTW).
inline constexpr bool fftwBuiltIn = ORVANE_FFTW != 0;

// Real transforms of power-of-two lengths for the table builders, in place and
// in the layout of juce::dsp::FFT's real-only transforms, so that either can
// stand behind it: data holds 2 x 2^order floats; a sample sequence sits in the
// first 2^order of them and a half spectrum (bins 0 to 2^order / 2) as
// (real, imaginary) pairs from the start.
//
// Two engines exist: FFTW in single precision, loaded from the system when the
// process first asks, and JUCE's own transform when it is not there or the
// build leaves FFTW out (fftwBuiltIn false). Both are safe to use from several
// threads at once; every length is planned once, on first use, and kept.
class FftEngine
{
public:
    virtual ~FftEngine() = default;

    // The half spectrum of the 2^order samples, unnormalised.
    virtual void forward (int order, float* data) const = 0;

    // The 2^order samples of the half spectrum, scaled by 1 / 2^order.
    virtual void inverse (int order, float* data) const = 0;

    // "FFTW" or "JUCE", for reports.
    virtual const char* name() const noexcept = 0;
};

// The engine every table build uses: FFTW when the system's libfftw3f loads,
// otherwise JUCE's transform. Chosen on the first call, once per process.
const FftEngine& fftEngine();

// JUCE's transform, process-wide, for whatever decides where a table's cycle
// starts (the search for the upward zero crossing, and the spectrum of a user
// table's first frame that it searches). Another transform's last bits can
// move a borderline crossing by whole samples and so turn the table's phase;
// on this one every table keeps the alignment it has always had. That holds
// where JUCE's transform is its own, as on Linux and Windows. It is not the
// same on every machine: on macOS and iOS JUCE runs it on Apple's vDSP (and
// on Intel's libraries where a build enables them), whose last bits differ,
// so a user table's start can fall elsewhere there. The bank tables' starts
// are kept in the source for that reason, and are checked against this
// transform only where it is JUCE's own (by the test
// BuiltinTables.BankStartsAreTheCrossingsFoundOnJuceTransform).
const FftEngine& alignmentFftEngine();

// The shared library fftEngine tries: the run-time name, so that the
// development package is not needed.
inline constexpr const char* fftwLibraryName = "libfftw3f.so.3";

// An FFTW engine on the named shared library, or nothing when it cannot be
// loaded or lacks a function the engine needs (always nothing in a build that
// leaves FFTW out: it never opens the library). The library is loaded as a
// copy of this binary's own, apart from any the rest of the process uses, so
// that its planner is shared with no one: every engine of the binary plans on
// that one copy, one plan at a time. When the library is there but the loader
// refuses it, `refusal` (if given) receives the loader's reason.
std::unique_ptr<FftEngine> loadFftwEngine (const juce::String& libraryName, juce::String* refusal = nullptr);

// JUCE's own transform, which needs no library.
std::unique_ptr<FftEngine> makeJuceFftEngine();

// The FFTW engine on the named library when it loads, else JUCE's: the choice
// fftEngine makes. A refused library is reported in one "Brimworth: " line;
// one that is not there, silently left out.
std::unique_ptr<FftEngine> chooseFftEngine (const juce::String& libraryName);
}
