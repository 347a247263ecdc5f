#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/TableGenerators.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim::wavetable;
using namespace brim::wavetable::detail;

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int n = Wavetable::cycleLength;

std::vector<double> stepsOf (const Shape& shape, int points)
{
    std::vector<double> v;
    for (int i = 0; i < points; ++i)
        v.push_back (shape ((i + 0.5) / points));
    return v;
}

float peakOf (const float* x)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
}

TEST (DrawbarModel, RegistrationLevels)
{
    struct Case { const char* text; std::array<double, 9> levels; };
    const double oneStep = std::pow (10.0, -21.0 / 20.0);  // "1": seven 3 dB steps below "8"
    const Case cases[] {
        { "888000000", { 1, 1, 1, 0, 0, 0, 0, 0, 0 } },
        { "012345678", { 0, oneStep, std::pow (10.0, -18.0 / 20.0), std::pow (10.0, -15.0 / 20.0), std::pow (10.0, -12.0 / 20.0),
                         std::pow (10.0, -9.0 / 20.0), std::pow (10.0, -6.0 / 20.0), std::pow (10.0, -3.0 / 20.0), 1.0 } },
        { "x8 8-8/08", { 0, 1, 0, 1, 0, 1, 0, 0, 1 } },   // anything but a digit above "0" is silent
    };
    for (const auto& c : cases)
    {
        const auto levels = registration (c.text);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR (levels[i], c.levels[i], 1e-15) << c.text << " drawbar " << i + 1;
    }
    EXPECT_NEAR (oneStep, 0.0891251, 1e-7);
}

TEST (DrawbarModel, FootagesAreInDrawbarOrder)
{
    const auto& footages = getOrganFootages();
    ASSERT_EQ (footages.size(), 9u);
    const int expected[] { 1, 3, 2, 4, 6, 8, 10, 12, 16 };
    const char* labels[] { "16'", "5 1/3'", "8'", "4'", "2 2/3'", "2'", "1 3/5'", "1 1/3'", "1'" };
    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (footages[i].halfHarmonic, expected[i]) << i;
        EXPECT_STREQ (footages[i].label, labels[i]) << i;
    }
}

TEST (DrawbarModel, TonewheelLeakage)
{
    constexpr double octave = 0.015848931924611134, twelfth = 0.01;

    const auto single = fromHarmonicList (tonewheel ("008000000"));
    for (int key = 1; key <= 1024; ++key)
    {
        const double expected = key == 2 ? 1.0 : key == 4 ? octave : key == 6 ? twelfth : 0.0;
        ASSERT_EQ (single (key), expected) << key;
    }

    // Where the wheels of two drawbars meet, their leakage adds up: the 16'
    // octave leak lands on the 8' fundamental.
    const auto both = tonewheel ("808000000");
    EXPECT_DOUBLE_EQ (both.at (1), 1.0);
    EXPECT_DOUBLE_EQ (both.at (2), 1.0 + octave);
    EXPECT_DOUBLE_EQ (both.at (3), twelfth);
    EXPECT_DOUBLE_EQ (both.at (4), octave);
    EXPECT_DOUBLE_EQ (both.at (6), twelfth);
    EXPECT_EQ (fromHarmonicList (both) (5), 0.0);

    // All nine out: the 1' drawbar's twelfth sits at key 48, the highest key.
    EXPECT_EQ (tonewheel ("888888888").rbegin()->first, 48);
}

TEST (DrawbarModel, DivideDownSquaresStopAtHarmonic1024)
{
    // 16' alone with a cutoff far away: a square of odd harmonics 1/b up to
    // 1023. The silent drawbars leave keys of amplitude 0, which count as absent.
    const auto nonZero = [] (const RegistrationMap& map)
    {
        RegistrationMap out;
        for (const auto& [key, amplitude] : map)
            if (amplitude != 0.0)
                out[key] = amplitude;
        return out;
    };
    const auto sixteen = nonZero (divideDown ("800000000", 1.0e9));
    EXPECT_EQ (sixteen.size(), 512u);
    EXPECT_NEAR (sixteen.at (1), 1.0, 1e-12);
    EXPECT_NEAR (sixteen.at (3), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR (sixteen.at (1023), 1.0 / 1023.0, 1e-12);
    EXPECT_EQ (sixteen.count (2), 0u);

    // The 1' drawbar (key 16) stops at 16 x 63 = 1008.
    const auto oneFoot = nonZero (divideDown ("000000008", 1.0e9));
    EXPECT_NEAR (oneFoot.at (1008), 1.0 / 63.0, 1e-12);
    EXPECT_EQ (oneFoot.rbegin()->first, 1008);
    EXPECT_EQ (oneFoot.size(), 32u);
    for (const auto& [key, amplitude] : divideDown ("888888888", 28.0))
        ASSERT_LE (key, 1024);

    // The second-order roll-off: key 10 (the 8' fifth harmonic) at cutoff 10
    // is divided by sqrt(2). Keys where two drawbars' series meet add before
    // the roll-off: key 3 is the 16' third harmonic plus the 5 1/3' fundamental.
    const auto rolled = divideDown ("888000000", 10.0);
    EXPECT_NEAR (rolled.at (10), 0.2 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (rolled.at (3), (1.0 / 3.0 + 1.0) / std::sqrt (1.0 + std::pow (0.3, 4.0)), 1e-12);
    EXPECT_EQ (fromHarmonicList (rolled) (20), 0.0);
}

TEST (DrawbarModel, EightFootLeavesOutSilentHarmonics)
{
    const auto map = eightFoot ([] (int h) { return h % 3 == 0 ? 0.0 : 1.0 / h; }, 10);
    std::vector<int> keys;
    for (const auto& [key, amplitude] : map)
    {
        keys.push_back (key);
        EXPECT_DOUBLE_EQ (amplitude, 2.0 / key);
    }
    EXPECT_EQ (keys, (std::vector<int> { 2, 4, 8, 10, 14, 16, 20 }));
}

TEST (FrameBuilders, LowResolutionStaircases)
{
    // A constant has no peak after centring: every step is 0.
    for (auto v : stepsOf (lowResolution (16, 8, [] (double) { return 0.7; }), 16))
        EXPECT_EQ (v, 0.0);

    // A square at 64 points and 8 bits: 32 steps of +1, then 32 of -1.
    const auto square = lowResolution (64, 8, [] (double x) { return x < 0.5 ? 1.0 : -1.0; });
    const auto steps = stepsOf (square, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (steps[static_cast<std::size_t> (i)], i < 32 ? 1.0 : -1.0) << i;
    // The last step holds up to the end of the cycle, never one past it.
    EXPECT_EQ (square (std::nextafter (1.0, 0.0)), -1.0);
    EXPECT_EQ (square (1.0), -1.0);
    EXPECT_EQ (square (0.0), 1.0);

    // A pulse high on 2 of 64 steps: centred (mean -0.9375), scaled to its
    // peak 1.9375 and quantised to 127ths.
    const auto narrow = stepsOf (lowResolution (64, 8, [] (double x) { return x < 2.0 / 64.0 ? 1.0 : -1.0; }), 64);
    EXPECT_EQ (narrow[0], 1.0);
    EXPECT_EQ (narrow[1], 1.0);
    EXPECT_EQ (narrow[2], -4.0 / 127.0);
    EXPECT_EQ (narrow[63], -4.0 / 127.0);

    // Halves round away from zero (2 bits: q = 1).
    const auto halves = lowResolution (4, 2, [] (double x)
    {
        const double v[] { 1.0, 0.5, -0.5, -1.0 };
        return v[std::lround (x * 4.0)];
    });
    EXPECT_EQ (stepsOf (halves, 4), (std::vector<double> { 1.0, 1.0, -1.0, -1.0 }));

    // 12 bits quantise to 2047ths; 5 steps fall where x * 5 truncates.
    const auto saw = lowResolution (5, 12, [] (double x) { return 2.0 * x - 1.0; });
    EXPECT_EQ (saw (0.0), -1.0);
    EXPECT_NEAR (saw (0.39), -0.5, 0.5 / 2047.0);
    EXPECT_EQ (saw (0.4), 0.0);
    EXPECT_EQ (saw (0.99), 1.0);
}

TEST (FrameBuilders, AdditiveSumsSines)
{
    EXPECT_EQ (additive ({}) (0.3), 0.0);
    const auto shape = additive ({ 0.0, 1.0, 0.0, 0.25 });
    for (double x : { 0.0, 0.1, 0.37, 0.9 })
        EXPECT_NEAR (shape (x), std::sin (2.0 * twoPi * x) + 0.25 * std::sin (4.0 * twoPi * x), 1e-12) << x;
}

TEST (SpectrumBuilders, FromHarmonicsAsksEachHarmonicOnceInOrder)
{
    std::vector<int> asked;
    const auto spectrum = fromHarmonics ([&asked] (int h) { asked.push_back (h); return h == 3 ? 0.1 : 1.0 / h; });
    ASSERT_EQ (asked.size(), 1024u);
    for (int h = 1; h <= 1024; ++h)
        ASSERT_EQ (asked[static_cast<std::size_t> (h - 1)], h);

    ASSERT_EQ (spectrum.size(), 1025u);
    EXPECT_EQ (spectrum[0], std::complex<float> (0.0f));
    EXPECT_EQ (spectrum[3], std::complex<float> (0.0f, -0.1f));
    EXPECT_EQ (spectrum[7], std::complex<float> (0.0f, -static_cast<float> (1.0 / 7.0)));
}

TEST (SpectrumBuilders, FromShapeDropsTheMeanAndKeepsTheScale)
{
    // A sine over 32768 points: bin 1 is -16384 i (N / 2, unscaled).
    const auto sine = fromShape ([] (double x) { return std::sin (twoPi * x); });
    EXPECT_NEAR (sine[1].imag(), -16384.0f, 0.05f);
    EXPECT_NEAR (sine[1].real(), 0.0f, 0.05f);
    for (int k = 2; k < 1025; ++k)
        ASSERT_LT (std::abs (sine[static_cast<std::size_t> (k)]), 0.05f) << k;

    // A half-wave sine has a mean; the spectrum has none.
    const auto half = fromShape ([] (double x) { return x < 0.5 ? std::sin (twoPi * x) : 0.0; });
    EXPECT_EQ (half[0], std::complex<float> (0.0f));
    EXPECT_NEAR (std::abs (half[2]), 32768.0 / (twoPi / 2.0) * 2.0 / 3.0 / 2.0, 0.5);  // 2 / (3 pi) per unit, times N / 2
}

TEST (Assemblers, BankTableStartsEachFrameOnItsUpwardCrossing)
{
    // A sine delayed by 100 samples: the plain assembler keeps the delay, the
    // bank assembler moves the crossing to sample 0 and plays it at full scale
    // (a sine at C4 is the loudness reference).
    const auto delayed = [] (double x) { return 0.3 * std::sin (twoPi * (x - 100.0 / n)); };
    const SpectrumList spectra { fromShape (delayed), fromShape ([] (double x) { return std::sin (twoPi * x); }) };

    const auto plain = makeTable ("plain", spectra);
    const auto bank = makeBankTable ("bank", spectra);
    ASSERT_EQ (bank.frames, 2);
    for (int f = 0; f < 2; ++f)
    {
        const double delay = f == 0 ? 100.0 : 0.0;
        for (int i = 0; i < n; i += 61)
        {
            ASSERT_NEAR (plain.level (f, 0)[i], std::sin (twoPi * (i - delay) / n), 1e-4) << f << " " << i;
            ASSERT_NEAR (bank.level (f, 0)[i], std::sin (twoPi * i / n), 1e-4) << f << " " << i;
        }
        EXPECT_NEAR (peakOf (bank.level (f, 0)), 1.0f, 1e-4f);
    }
    EXPECT_TRUE (bank.family.isEmpty());
    EXPECT_EQ (bank.pitchOffset, 0);
}

TEST (Assemblers, OrganTableSharesFrameZerosShift)
{
    // Frame 0 is the 8' fundamental alone, frame 1 adds the 16': after the one
    // shift found in frame 0, the 8' component has the same phase in both.
    const auto table = makeOrganTable ("organ", { RegistrationMap { { 2, 1.0 } }, RegistrationMap { { 1, 1.0 }, { 2, 1.0 } } });
    EXPECT_EQ (table.family, "Organ");
    EXPECT_EQ (table.pitchOffset, -12);
    ASSERT_EQ (table.frames, 2);

    const auto s0 = spectrumOfCycle (table.level (0, 0), n, false);
    const auto s1 = spectrumOfCycle (table.level (1, 0), n, false);
    EXPECT_NEAR (std::arg (s0[2]), std::arg (s1[2]), 1e-4);
    EXPECT_GT (std::abs (s1[1]), 0.5f * std::abs (s1[2]));
    // Frame 0 on its own starts at its upward crossing.
    EXPECT_NEAR (table.level (0, 0)[0], 0.0f, 1e-4f);
    EXPECT_GT (table.level (0, 0)[1], 0.0f);
}

TEST (Drand48, FirstDrawsOfTheTableSeeds)
{
    Drand48 dataScan (24301);
    EXPECT_EQ (dataScan.next(), 0.17691599880345166);
    EXPECT_EQ (dataScan.next(), 0.249066645745188);

    Drand48 comboFlute (989822);
    EXPECT_EQ (comboFlute.next(), 0.66957523743622);

    // Only the low 48 bits of the state count.
    Drand48 wide ((std::uint64_t { 0xabcd } << 48) | 24301);
    EXPECT_EQ (wide.next(), 0.17691599880345166);
}
