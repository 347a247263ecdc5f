// The recipes of the 39 built-in tables. They are sound design: presets rely
// on every table sounding the same in every build, so each constant here is
// part of the instrument's sound.
#include "brim/wavetable/BuiltinRecipes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brim::wavetable::detail
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = twoPi / 2.0;

// A value that runs from a in frame 0 to b in the last of `frames` frames.
double across (double a, double b, int i, int frames)
{
    // Gives a at frame 0 and b at frame frames-1, in equal steps. For Pulse (a 0.5, b 0.05, 8
    // frames), frame 7 gives 0.05. One frame returns a and avoids dividing by zero.
    return frames > 1 ? a + (b - a) * i / (frames - 1) : a;
}

// Uses floor rather than truncation, so a negative input also wraps into [0, 1): frac (-0.25) is
// 0.75.
double frac (double y) { return y - std::floor (y); }
double clamp1 (double y) { return std::clamp (y, -1.0, 1.0); }

// Amplitude functions of a harmonic number.
double sineOnly (int n) { return n == 1 ? 1.0 : 0.0; }
// Only odd harmonics sound, and their signs alternate: n 1 gives 1, n 3 gives -1/9, n 5 gives
// 1/25.
double triangle (int n) { return n % 2 == 0 ? 0.0 : (n % 4 == 1 ? 1.0 : -1.0) / (static_cast<double> (n) * n); }
double square (int n) { return n % 2 == 0 ? 0.0 : 1.0 / n; }
double saw (int n) { return 1.0 / n; }

// Shapes of a phase.
double sine (double x) { return std::sin (twoPi * x); }
// The shapes from here to logSquare are defined on one cycle with x in [0, 1), and several are
// zero over part of it.
double halfSine (double x) { return x < 0.5 ? std::sin (twoPi * x) : 0.0; }
double rectSine (double x) { return std::sin (pi * x); }
double quarterPulse (double x) { return x < 0.25 ? std::sin (twoPi * x) : 0.0; }
double altSine (double x) { return x < 0.5 ? std::sin (2.0 * twoPi * x) : 0.0; }
double camelSine (double x) { return x < 0.5 ? std::abs (std::sin (2.0 * twoPi * x)) : 0.0; }
// Each half decays from ±1 to ±exp(-5), about 0.0067, and the sign flips at x 0.5.
double logSquare (double x) { return x < 0.5 ? std::exp (-10.0 * x) : -std::exp (-10.0 * (x - 0.5)); }

// A square whose edges are linear slopes `edge` of a cycle long.
double edgedSquare (double x, double edge)
{
    // Phases from 0.75 on are moved below zero, so the rising edge at 0 is one continuous slope.
    // The wrap falls in the middle of the low plateau, where both terms already give -1.
    const double xw = x < 0.75 ? x : x - 1.0;
    // The first term makes the falling edge centred on 0.5 and the second the rising edge centred
    // on 0. With edge 0.03 and x 0.25, both terms clamp to 1. At x 0.5, the minimum is 0.
    return std::min (clamp1 (2.0 * (0.5 - xw) / edge), clamp1 (2.0 * xw / edge));
}

// Formants F1, F2, F3 in Hz.
constexpr double vowels[5][3] { { 730, 1090, 2440 }, { 530, 1840, 2480 }, { 270, 2290, 3010 }, { 570, 840, 2410 }, { 300, 870, 2240 } };
// These tables are indexed by frame number, so the recipes that use them must keep at most 8
// frames.
constexpr int steps[8] { 32, 24, 16, 12, 8, 6, 5, 4 };
constexpr int crushLevels[8] { 16, 12, 8, 6, 4, 3, 2, 1 };
constexpr int pinchExponents[8] { 2, 3, 4, 6, 8, 10, 13, 16 };
constexpr int stepPulseWidths[8] { 32, 24, 16, 12, 8, 6, 4, 2 };  // in 64ths of a cycle

// Fixed seeds make the random draws the same in every build, which the sound of Data Scan and
// Combo Flute depends on.
constexpr std::uint64_t dataScanSeed = 24301;
constexpr std::uint64_t comboFluteSeed = 989822;

// Harmonic n of a 110 Hz voice through three formant bumps.
double vowelFormant (int n, int vowel)
{
    // This is a Gaussian bump over harmonic n of a 110 Hz voice. For vowel 0 and n 7, the harmonic
    // sits at 770 Hz, d is 40/90, and the bump gives about 0.91.
    const auto g = [n] (double f, double w)
    {
        const double d = (110.0 * n - f) / w;
        return std::exp (-0.5 * d * d);
    };
    // The vowel argument indexes the five rows of vowels, so it must be 0 to 4. Vowel and Digi Vox
    // both pass the frame index here and have 5 frames.
    const auto& v = vowels[vowel];
    // The 0.05 floor keeps harmonics between the formants audible. The 1/n factor gives the
    // saw-like slope beneath the bumps.
    return (1.0 / n) * (0.05 + g (v[0], 90.0) + 0.5 * g (v[1], 110.0) + 0.25 * g (v[2], 150.0));
}

// Builds one spectrum per frame from an amplitude function of the harmonic and the frame index,
// capturing the frame index for each call.
SpectrumList harmonicFrames (int frames, double (*amplitude) (int n, int i))
{
    SpectrumList spectra;
    for (int i = 0; i < frames; ++i)
        spectra.push_back (fromHarmonics ([amplitude, i] (int n) { return amplitude (n, i); }));
    return spectra;
}

// ---- Classic -----------------------------------------------------------------

SpectrumList basic (int)
{
    // Returns four fixed frames and ignores the frame count; its recipe row says 4 to match.
    return { fromHarmonics (sineOnly), fromHarmonics (triangle), fromHarmonics (square), fromHarmonics (saw) };
}

SpectrumList pulse (int frames)
{
    // The high part of the pulse narrows from half a cycle in frame 0 to 5 % in the last frame.
    return shapeFrames (frames, [frames] (double x, int i) { return x < across (0.5, 0.05, i, frames) ? 1.0 : -1.0; });
}

// A second-order low-pass whose cutoff doubles each frame: 1, 2, 4 ... 128.
double lowPassed (int n, int i)
{
    // The cutoff for frame i is harmonic 2^i. With i 3, harmonic 8 gives r 1 and an amplitude of
    // 1/sqrt(2). Harmonic 16 gives r 2 and 1/sqrt(17), about 0.24.
    const double r = n / std::ldexp (1.0, i);
    return 1.0 / std::sqrt (1.0 + r * r * r * r);
}

SpectrumList bright (int frames)
{
    return harmonicFrames (frames, [] (int n, int i) { return saw (n) * lowPassed (n, i); });
}

SpectrumList hollow (int frames)
{
    return harmonicFrames (frames, [] (int n, int i) { return square (n) * lowPassed (n, i); });
}

SpectrumList vowel (int frames)
{
    return harmonicFrames (frames, vowelFormant);
}

SpectrumList classicOrgan (int)
{
    // Five stops are added one by one, so the frame count comes from this list and not from the
    // argument.
    const RegistrationMap lists[] {
        { { 1, 1.0 } },
        { { 1, 1.0 }, { 2, 0.7 } },
        { { 1, 1.0 }, { 2, 0.7 }, { 3, 0.5 } },
        { { 1, 1.0 }, { 2, 0.7 }, { 3, 0.5 }, { 4, 0.5 } },
        { { 1, 1.0 }, { 2, 0.7 }, { 3, 0.5 }, { 4, 0.5 }, { 6, 0.4 }, { 8, 0.4 } },
    };
    SpectrumList spectra;
    for (const auto& list : lists)
        spectra.push_back (fromHarmonics (fromHarmonicList (list)));
    return spectra;
}

SpectrumList sync (int frames)
{
    // A saw that restarts k times per cycle: hard sync at ratio k.
    return shapeFrames (frames, [] (double x, int i) { return 2.0 * frac ((i + 1) * x) - 1.0; });
}

SpectrumList fold (int frames)
{
    // A sine through a triangle-wave folder; gain 1 leaves the sine as it is.
    return shapeFrames (frames, [] (double x, int i)
    {
        // A gain of i+1 lets t range over 1 ± (i+1).
        const double t = (i + 1) * std::sin (twoPi * x) + 1.0;
        // This is a triangle of period 4 in t. With i 0, t lies in [0, 2] and the result is t-1,
        // the sine itself. With i 1, the peak of the sine gives t 3, which folds down to 0.
        return 1.0 - std::abs ((t - 4.0 * std::floor (t / 4.0)) - 2.0);
    });
}

// ---- Analogue ----------------------------------------------------------------

SpectrumList skewSine (int frames)
{
    return shapeFrames (frames, [frames] (double x, int i)
    {
        // b is where the sine reaches its peak, moving from 0.17 of the cycle to 0.02 instead of
        // 0.25.
        const double b = across (0.17, 0.02, i, frames);
        // The first quarter of the sine's phase is squeezed into [0, b) and the other three
        // quarters are stretched over the rest.
        const double p = x < b ? 0.25 * x / b : 0.25 + 0.75 * (x - b) / (1.0 - b);
        return std::sin (twoPi * p);
    });
}

SpectrumList roundSaw (int frames)
{
    return shapeFrames (frames, [frames] (double x, int i)
    {
        const double a = across (0.94, 0.6, i, frames);
        // Shifting by half the rise centres the rising ramp on phase 0, so x 0 gives t 0. The fall
        // then takes the last 1-a of the cycle.
        const double y = frac (x + 0.5 * a);
        const double t = y < a ? 2.0 * y / a - 1.0 : 1.0 - 2.0 * (y - a) / (1.0 - a);
        // Dividing by tanh (1.6) keeps the peaks at exactly ±1.
        return std::tanh (1.6 * t) / std::tanh (1.6);
    });
}

SpectrumList softTri (int frames)
{
    return shapeFrames (frames, [frames] (double x, int i)
    {
        const double tri = x < 0.25 ? 4.0 * x : (x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0);
        // A drive rising from 1.2 to 5 rounds the triangle more and more toward a square, while
        // the normalisation keeps its peaks at ±1.
        const double g = across (1.2, 5.0, i, frames);
        return std::tanh (g * tri) / std::tanh (g);
    });
}

SpectrumList slopePulse (int frames)
{
    return shapeFrames (frames, [frames] (double x, int i)
    {
        const double w = across (0.5, 0.08, i, frames);
        // The wrap sits in the middle of the low stretch, so the rising edge at 0 stays
        // continuous. Both edges are 0.05 of a cycle long.
        const double xw = x < (w + 1.0) / 2.0 ? x : x - 1.0;
        return std::min (clamp1 (2.0 * (w - xw) / 0.05), clamp1 (2.0 * xw / 0.05));
    });
}

SpectrumList sagSquare (int frames)
{
    return shapeFrames (frames, [frames] (double x, int i)
    {
        const double k = across (0.7, 4.0, i, frames);
        // m is the time since the start of the current half cycle. Each plateau therefore sags
        // from its edge: with k 4, at x 0.25 it has fallen to exp(-1), about 0.37.
        const double m = x < 0.5 ? x : x - 0.5;
        return std::exp (-k * m) * edgedSquare (x, 0.03);
    });
}

SpectrumList sharkFin (int frames)
{
    // An RC charge over the first half of the cycle and a discharge over the second.
    return shapeFrames (frames, [frames] (double x, int i)
    {
        const double r = across (2.0, 9.0, i, frames);
        const double c = std::exp (-r);
        const double a = frac (x + 0.25);
        // The charge reaches 1-c at a 0.5, where the discharge also starts, and the discharge ends
        // at 0. The normalisation below therefore maps a 0 to -1 and a 0.5 to 1.
        const double e = a < 0.5 ? 1.0 - std::exp (-2.0 * r * a) : std::exp (-2.0 * r * (a - 0.5)) - c;
        return 2.0 * e / (1.0 - c) - 1.0;
    });
}

SpectrumList warmSine (int frames)
{
    return shapeFrames (frames, [frames] (double x, int i)
    {
        const double s = std::sin (twoPi * x);
        // The squared term makes the halves unequal and the result is not renormalised. In frame 0
        // the positive peak is tanh (1.3), about 0.86, and the negative one is tanh (-0.7), about
        // -0.60.
        return std::tanh ((s + 0.3 * s * s) * across (1.0, 4.0, i, frames));
    });
}

SpectrumList chargeRamp (int frames)
{
    // A capacitor charge over 96 % of the cycle, a linear fall over the rest.
    return shapeFrames (frames, [frames] (double x, int i)
    {
        const double a = frac (x);
        double r;
        if (a < 0.96)
        {
            const double c = across (0.8, 3.0, i, frames);
            // The charge reaches exactly 1 at a 0.96, matching the start of the linear fall, which
            // reaches 0 at a 1.
            r = (1.0 - std::exp (-c * a / 0.96)) / (1.0 - std::exp (-c));
        }
        else
        {
            r = 1.0 - (a - 0.96) / 0.04;
        }
        return 2.0 * r - 1.0;
    });
}

// ---- FM Chip -----------------------------------------------------------------

template <double (*shape) (double)>
SpectrumList single (int)
{
    // Returns one frame of a fixed shape and ignores the frame count, so these rows list 1 frame.
    return { fromShape (shape) };
}

SpectrumList pinchSine (int frames)
{
    return shapeFrames (frames, [] (double x, int i)
    {
        const double s = std::sin (twoPi * x);
        // The power is taken of the magnitude and the sign is restored afterwards, so odd and even
        // exponents both keep the sine's symmetry.
        const double v = std::pow (std::abs (s), pinchExponents[i]);
        return s < 0.0 ? -v : v;
    });
}

SpectrumList chipMorph (int frames)
{
    return shapeFrames (frames, [] (double x, int i)
    {
        switch (i)
        {
            case 0: return sine (x);
            case 1: return halfSine (x);
            case 2: return rectSine (x);
            case 3: return quarterPulse (x);
            case 4: return altSine (x);
            case 5: return camelSine (x);
            case 6: return edgedSquare (x, 0.004);
            // The default covers frame 7.
            default: return logSquare (x);
        }
    });
}

// ---- Digital -----------------------------------------------------------------

SpectrumList steppedSaw (int frames)
{
    return builtFrames (frames, [] (int i) { return lowResolution (steps[i], 8, [] (double x) { return 2.0 * x - 1.0; }); });
}

SpectrumList steppedSine (int frames)
{
    return builtFrames (frames, [] (int i) { return lowResolution (steps[i], 8, sine); });
}

SpectrumList crushedSine (int frames)
{
    return shapeFrames (frames, [] (double x, int i)
    {
        const double levels = crushLevels[i];
        // With crushLevels 1 in the last frame, the sine takes only the values -1, 0 and 1.
        return std::round (std::sin (twoPi * x) * levels) / levels;
    });
}

SpectrumList formantScan (int frames)
{
    // A formant peak sweeping from harmonic 1 to harmonic 23 over a thin saw.
    return builtFrames (frames, [frames] (int i)
    {
        // Over its 16 frames the peak centre moves about 1.47 harmonics per frame, and the peak is
        // 1.2 harmonics wide.
        const double c = across (1.0, 23.0, i, frames);
        std::vector<double> amplitudes;
        for (int n = 1; n <= 31; ++n)
        {
            const double d = (n - c) / 1.2;
            amplitudes.push_back (0.15 / n + std::exp (-0.5 * d * d));
        }
        return lowResolution (64, 8, additive (std::move (amplitudes)));
    });
}

SpectrumList digiVox (int frames)
{
    return builtFrames (frames, [] (int i)
    {
        std::vector<double> amplitudes;
        for (int n = 1; n <= 63; ++n)
            amplitudes.push_back (vowelFormant (n, i));
        return lowResolution (128, 12, additive (std::move (amplitudes)));
    });
}

SpectrumList stepPulse (int frames)
{
    return builtFrames (frames, [] (int i)
    {
        // The pulse width falls from 32/64, half a cycle, to 2/64.
        const double w = stepPulseWidths[i] / 64.0;
        return lowResolution (64, 8, [w] (double x) { return x < w ? 1.0 : -1.0; });
    });
}

SpectrumList glassBits (int frames)
{
    static constexpr std::pair<int, double> partials[] { { 1, 1.0 }, { 3, 0.6 }, { 5, 0.3 }, { 8, 0.5 }, { 11, 0.35 }, { 14, 0.25 }, { 19, 0.2 }, { 23, 0.15 } };
    return builtFrames (frames, [] (int i)
    {
        const double d = 2.0 + 4.0 * i;
        // Index h-1 holds partial h, so 23 entries reach the highest partial. Unlisted harmonics
        // stay at zero.
        std::vector<double> amplitudes (23, 0.0);
        for (const auto& [h, weight] : partials)
            amplitudes[static_cast<std::size_t> (h - 1)] = weight * std::exp (-(h - 1) / d);
        return lowResolution (256, 12, additive (std::move (amplitudes)));
    });
}

SpectrumList dataScan (int frames)
{
    // All shapes come from one generator, never reset, drawn shape by shape.
    Drand48 random (dataScanSeed);
    // The shapes are drawn first, in frame order, and then handed out by index. A change in frame
    // count or draw order therefore changes every later frame.
    std::vector<Shape> shapes;
    for (int i = 0; i < frames; ++i)
    {
        std::vector<double> amplitudes { 1.0 };
        for (int h = 2; h <= 16; ++h)
        {
            const double u = random.next();
            // Squaring the uniform draw favours weak harmonics, and 1/sqrt(h) tilts the spectrum
            // downward. The fundamental is fixed at 1.
            amplitudes.push_back (u * u / std::sqrt (static_cast<double> (h)));
        }
        shapes.push_back (lowResolution (64, 8, additive (std::move (amplitudes))));
    }
    return builtFrames (frames, [&shapes] (int i) { return shapes[static_cast<std::size_t> (i)]; });
}

// ---- User --------------------------------------------------------------------

SpectrumList userSine (int)
{
    return { fromHarmonics (sineOnly) };
}

// ---- Organ -------------------------------------------------------------------

std::vector<RegistrationMap> tonewheel888 (int)
{
    return { tonewheel ("888000000") };  // 16', 5 1/3' and 8' fully out
}

std::vector<RegistrationMap> drawbarSweep (int)
{
    std::vector<RegistrationMap> maps;
    // Eight nine-digit texts, one per frame, matching the recipe's 8 frames.
    for (const char* text : { "008000000", "808000000", "888000000", "888800000", "888880000", "888888000", "888888800", "888888888" })
        maps.push_back (tonewheel (text));
    return maps;
}

std::vector<RegistrationMap> divideDownMellow (int)
{
    return { divideDown ("888000000", 10.0) };
}

std::vector<RegistrationMap> divideDownBright (int)
{
    return { divideDown ("888888888", 28.0) };
}

std::vector<RegistrationMap> comboReed (int)
{
    // A buzzy reed with a resonance around harmonic 7.
    return { eightFoot ([] (int h)
    {
        const double d = (h - 7) * 0.5;
        // The bump around harmonic 7 has a width of 2 harmonics. The sine factor drops to 0.4 at
        // multiples of 5. For harmonic 7: 3 × (0.4 + 0.6 × 0.951) / 7, about 0.42.
        return (1.0 + 2.0 * std::exp (-0.5 * d * d)) * (0.4 + 0.6 * std::abs (std::sin (0.2 * pi * h))) / h;
    }, 511) };
}

std::vector<RegistrationMap> comboFlute (int)
{
    // A flute with a faint breath spectrum above its third harmonic.
    std::vector<double> amplitudes { 0.0, 1.0, 0.06309573444801933, 0.03162277660168379 };  // -24 dB, -30 dB
    Drand48 random (comboFluteSeed);
    // Harmonics 4 to 40 are added, bringing the vector to index 40, the highest harmonic passed to
    // eightFoot below.
    for (int h = 4; h <= 40; ++h)
        amplitudes.push_back (std::sqrt (4.0 / h) * (0.5 + 0.5 * random.next()) * 0.0031622776601683794);  // -50 dB
    return { eightFoot ([&amplitudes] (int h) { return amplitudes[static_cast<std::size_t> (h)]; }, 40) };
}

using A = Assembly;

// A row's position is its table index. Rows 0 to 31 take their families by position, eight to a
// family, and row 32 is the user table. Each row's frame count must equal what its function
// returns, which buildTables asserts. Organ rows set only registrations and the others only
// spectra.
const std::array<TableRecipe, 39> recipes {{
    { "Basic",              4,  A::plain, basic,         nullptr },
    { "Pulse",              8,  A::plain, pulse,         nullptr },
    { "Bright",             8,  A::plain, bright,        nullptr },
    { "Hollow",             8,  A::plain, hollow,        nullptr },
    { "Vowel",              5,  A::plain, vowel,         nullptr },
    { "Organ",              5,  A::plain, classicOrgan,  nullptr },
    { "Sync",               8,  A::plain, sync,          nullptr },
    { "Fold",               8,  A::plain, fold,          nullptr },
    { "Skew Sine",          8,  A::bank,  skewSine,      nullptr },
    { "Round Saw",          8,  A::bank,  roundSaw,      nullptr },
    { "Soft Tri",           8,  A::bank,  softTri,       nullptr },
    { "Slope Pulse",        8,  A::bank,  slopePulse,    nullptr },
    { "Sag Square",         8,  A::bank,  sagSquare,     nullptr },
    { "Shark Fin",          8,  A::bank,  sharkFin,      nullptr },
    { "Warm Sine",          8,  A::bank,  warmSine,      nullptr },
    { "Charge Ramp",        8,  A::bank,  chargeRamp,    nullptr },
    { "Half Sine",          1,  A::bank,  single<halfSine>,     nullptr },
    { "Rect Sine",          1,  A::bank,  single<rectSine>,     nullptr },
    { "Quarter Pulse",      1,  A::bank,  single<quarterPulse>, nullptr },
    { "Alt Sine",           1,  A::bank,  single<altSine>,      nullptr },
    { "Camel Sine",         1,  A::bank,  single<camelSine>,    nullptr },
    { "Log Square",         1,  A::bank,  single<logSquare>,    nullptr },
    { "Pinch Sine",         8,  A::bank,  pinchSine,     nullptr },
    { "Chip Morph",         8,  A::bank,  chipMorph,     nullptr },
    { "Stepped Saw",        8,  A::bank,  steppedSaw,    nullptr },
    { "Stepped Sine",       8,  A::bank,  steppedSine,   nullptr },
    { "Crushed Sine",       8,  A::bank,  crushedSine,   nullptr },
    { "Formant Scan",       16, A::bank,  formantScan,   nullptr },
    { "Digi Vox",           5,  A::bank,  digiVox,       nullptr },
    { "Step Pulse",         8,  A::bank,  stepPulse,     nullptr },
    { "Glass Bits",         8,  A::bank,  glassBits,     nullptr },
    { "Data Scan",          8,  A::bank,  dataScan,      nullptr },
    { "User",               1,  A::user,  userSine,      nullptr },
    { "Tonewheel 888",      1,  A::organ, nullptr,       tonewheel888 },
    { "Drawbar Sweep",      8,  A::organ, nullptr,       drawbarSweep },
    { "Divide-Down Mellow", 1,  A::organ, nullptr,       divideDownMellow },
    { "Divide-Down Bright", 1,  A::organ, nullptr,       divideDownBright },
    { "Combo Reed",         1,  A::organ, nullptr,       comboReed },
    { "Combo Flute",        1,  A::organ, nullptr,       comboFlute },
}};
}

const std::array<TableRecipe, 39>& builtinRecipes()
{
    // Returns the one array built at static initialisation; it is never modified.
    return recipes;
}
}
