#include "brim/wavetable/BuiltinRecipes.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/FftEngine.h"
#include "brim/wavetable/ParallelFor.h"
#include "brim/wavetable/Spectrum.h"
#include "helpers/ChildProgram.h"
#include "tests/brim/wavetable/KeptTableLevels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <latch>
#include <thread>

using namespace brim::wavetable;

namespace
{
constexpr int n = Wavetable::cycleLength;

const Wavetable& table (int index) { return getWavetables()[static_cast<std::size_t> (index)]; }

detail::Spectrum spectrumOf (int index, int frame)
{
    return detail::spectrumOfCycle (table (index).level (frame, 0), n, true);
}

// Magnitude of a harmonic relative to another of the same frame.
double ratio (const detail::Spectrum& s, int harmonic, int reference)
{
    return std::abs (s[static_cast<std::size_t> (harmonic)]) / std::abs (s[static_cast<std::size_t> (reference)]);
}

double energyAboveFundamental (const detail::Spectrum& s)
{
    double above = 0.0, all = 0.0;
    for (std::size_t k = 1; k < s.size(); ++k)
    {
        const double p = std::norm (std::complex<double> (s[k]));
        all += p;
        if (k > 1)
            above += p;
    }
    return above / all;
}

int strongestHarmonic (const detail::Spectrum& s)
{
    int best = 1;
    for (int k = 2; k < static_cast<int> (s.size()); ++k)
        if (std::abs (s[static_cast<std::size_t> (k)]) > std::abs (s[static_cast<std::size_t> (best)]))
            best = k;
    return best;
}

// FNV-1a over everything a table holds, sample bits included.
std::uint64_t hashOfAllTables()
{
    std::uint64_t h = 14695981039346656037ull;
    const auto add = [&h] (const void* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            h = (h ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    };
    for (const auto& t : getWavetables())
    {
        const auto name = t.name + "/" + t.family;
        add (name.toRawUTF8(), name.getNumBytesAsUTF8());
        add (&t.frames, sizeof (t.frames));
        add (&t.pitchOffset, sizeof (t.pitchOffset));
        add (t.frameRms.data(), t.frameRms.size() * sizeof (float));
        add (t.data.data(), t.data.size() * sizeof (float));
    }
    return h;
}

std::string hashText()
{
    char text[32];
    std::snprintf (text, sizeof (text), "%016llx", static_cast<unsigned long long> (hashOfAllTables()));
    return text;
}
}

TEST (BuiltinTables, Catalogue)
{
    struct Row { const char* name; const char* family; int frames; int pitchOffset; };
    const Row catalogue[] {
        { "Basic", "Classic", 4, 0 }, { "Pulse", "Classic", 8, 0 }, { "Bright", "Classic", 8, 0 }, { "Hollow", "Classic", 8, 0 },
        { "Vowel", "Classic", 5, 0 }, { "Organ", "Classic", 5, 0 }, { "Sync", "Classic", 8, 0 }, { "Fold", "Classic", 8, 0 },
        { "Skew Sine", "Analogue", 8, 0 }, { "Round Saw", "Analogue", 8, 0 }, { "Soft Tri", "Analogue", 8, 0 }, { "Slope Pulse", "Analogue", 8, 0 },
        { "Sag Square", "Analogue", 8, 0 }, { "Shark Fin", "Analogue", 8, 0 }, { "Warm Sine", "Analogue", 8, 0 }, { "Charge Ramp", "Analogue", 8, 0 },
        { "Half Sine", "FM Chip", 1, 0 }, { "Rect Sine", "FM Chip", 1, 0 }, { "Quarter Pulse", "FM Chip", 1, 0 }, { "Alt Sine", "FM Chip", 1, 0 },
        { "Camel Sine", "FM Chip", 1, 0 }, { "Log Square", "FM Chip", 1, 0 }, { "Pinch Sine", "FM Chip", 8, 0 }, { "Chip Morph", "FM Chip", 8, 0 },
        { "Stepped Saw", "Digital", 8, 0 }, { "Stepped Sine", "Digital", 8, 0 }, { "Crushed Sine", "Digital", 8, 0 }, { "Formant Scan", "Digital", 16, 0 },
        { "Digi Vox", "Digital", 5, 0 }, { "Step Pulse", "Digital", 8, 0 }, { "Glass Bits", "Digital", 8, 0 }, { "Data Scan", "Digital", 8, 0 },
        { "User", "User", 1, 0 },
        { "Tonewheel 888", "Organ", 1, -12 }, { "Drawbar Sweep", "Organ", 8, -12 }, { "Divide-Down Mellow", "Organ", 1, -12 },
        { "Divide-Down Bright", "Organ", 1, -12 }, { "Combo Reed", "Organ", 1, -12 }, { "Combo Flute", "Organ", 1, -12 },
    };

    const auto& tables = getWavetables();
    ASSERT_EQ (tables.size(), 39u);
    int totalFrames = 0;
    for (std::size_t i = 0; i < tables.size(); ++i)
    {
        const auto& t = tables[i];
        EXPECT_EQ (t.name, catalogue[i].name) << i;
        EXPECT_EQ (t.family, catalogue[i].family) << i;
        EXPECT_EQ (t.frames, catalogue[i].frames) << i;
        EXPECT_EQ (t.pitchOffset, catalogue[i].pitchOffset) << i;
        EXPECT_EQ (t.data.size(), static_cast<std::size_t> (t.frames) * Wavetable::frameStride) << i;
        EXPECT_EQ (t.frameRms.size(), static_cast<std::size_t> (t.frames)) << i;
        totalFrames += t.frames;
    }
    EXPECT_EQ (totalFrames, 223);

    const auto names = getWavetableNames();
    ASSERT_EQ (names.size(), 39);
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ (names[i], catalogue[i].name);
    EXPECT_EQ (getWavetableNames(), names);

    struct Section { const char* name; int first; int count; };
    const Section expected[] { { "Classic", 0, 8 }, { "Analogue", 8, 8 }, { "FM Chip", 16, 8 }, { "Digital", 24, 8 }, { "User", 32, 1 }, { "Organ", 33, 6 } };
    const auto& sections = getWavetableSections();
    ASSERT_EQ (sections.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (sections[i].name, expected[i].name);
        EXPECT_EQ (sections[i].firstIndex, expected[i].first);
        EXPECT_EQ (sections[i].count, expected[i].count);
    }
    EXPECT_EQ (&getWavetableSections(), &sections);

    EXPECT_EQ (&getWavetables(), &tables);
    EXPECT_EQ (detail::buildCount(), 1);
}

TEST (BuiltinTables, EightThreadsAskingAtOnceShareOneBuild)
{
    constexpr int threads = 8;
    std::latch start (threads);
    std::vector<const std::vector<Wavetable>*> seen (threads, nullptr);
    std::vector<std::size_t> sizes (threads, 0);
    std::vector<std::thread> askers;
    for (int i = 0; i < threads; ++i)
        askers.emplace_back ([&, i]
        {
            start.arrive_and_wait();
            const auto& tables = getWavetables();
            seen[static_cast<std::size_t> (i)] = &tables;
            sizes[static_cast<std::size_t> (i)] = tables.size();  // never a part-built list
        });
    for (auto& t : askers)
        t.join();

    for (int i = 0; i < threads; ++i)
    {
        EXPECT_EQ (seen[static_cast<std::size_t> (i)], &getWavetables()) << i;
        EXPECT_EQ (sizes[static_cast<std::size_t> (i)], 39u) << i;
    }
    EXPECT_EQ (detail::buildCount(), 1);
}

TEST (BuiltinTables, EveryFrameIsFiniteBandLimitedAndWithoutDc)
{
    for (const auto& t : getWavetables())
        for (int f = 0; f < t.frames; ++f)
        {
            const float* level0 = t.level (f, 0);
            double sum = 0.0;
            float peak = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (level0[i])) << t.name << " frame " << f;
                sum += level0[i];
                peak = std::max (peak, std::abs (level0[i]));
            }
            EXPECT_NEAR (sum / n, 0.0, 1e-6) << t.name << " frame " << f;
            EXPECT_GT (peak, 0.1f) << t.name << " frame " << f << " is (nearly) silent";
            EXPECT_LT (peak, 4.0f) << t.name << " frame " << f;
            EXPECT_GT (t.frameRms[static_cast<std::size_t> (f)], 0.0f) << t.name << " frame " << f;
        }
}

TEST (BuiltinTables, PureSinesWhereTheRecipesSaySo)
{
    struct Case { int table; int frame; bool sine; };
    const Case cases[] {
        { 0, 0, true },    // "Basic" frame 0
        { 7, 0, true },    // "Fold" at gain 1 leaves the sine alone
        { 23, 0, true },   // "Chip Morph" starts from a sine
        { 32, 0, true },   // "User"
        { 22, 0, false },  // "Pinch Sine" already pinches with exponent 2
        { 0, 1, false },   // "Basic" triangle
    };
    for (const auto& c : cases)
    {
        const double rest = energyAboveFundamental (spectrumOf (c.table, c.frame));
        if (c.sine)
            EXPECT_LT (rest, 1e-9) << table (c.table).name;
        else
            EXPECT_GT (rest, 1e-4) << table (c.table).name;
    }

    // "User" is peak-normalised: a full-scale sine at every level.
    const auto& user = table (userTableIndex);
    for (int l = 0; l < Wavetable::levels; ++l)
    {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (user.level (0, l)[i]));
        EXPECT_NEAR (peak, 1.0f, 1e-5f) << l;
    }
    EXPECT_NEAR (user.frameRms[0], 1.0 / std::sqrt (2.0), 1e-5);
}

TEST (BuiltinTables, ClassicTablesPeakAtOne)
{
    for (int index = 0; index < 8; ++index)
        for (int f = 0; f < table (index).frames; ++f)
        {
            float peak = 0.0f;
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (table (index).level (f, 0)[i]));
            EXPECT_NEAR (peak, 1.0f, 1e-5f) << table (index).name << " frame " << f;
        }

    // "Sync" frame 0 is a band-limited saw: harmonic h at 1/h.
    const auto sync = spectrumOf (6, 0);
    for (int h : { 2, 3, 7, 100 })
        EXPECT_NEAR (ratio (sync, h, 1), 1.0 / h, 2e-3 / h) << h;
}

// Each case is one harmonic of one frame against another harmonic of the same
// frame, worked out from the table's recipe by hand: a constant of a recipe
// that moved (a width, a cutoff, a level count, a step count, a formant)
// shows here. Magnitudes do not depend on alignment or gain.
TEST (BuiltinTables, RecipeConstantsShowInTheSpectra)
{
    constexpr double pi = 3.141592653589793;
    const auto lowPass = [] (int h, double cutoff) { return 1.0 / std::sqrt (1.0 + std::pow (h / cutoff, 4.0)); };
    const auto vowel = [] (int h, double f1, double f2, double f3)
    {
        const auto g = [h] (double f, double w) { return std::exp (-0.5 * std::pow ((110.0 * h - f) / w, 2.0)); };
        return (0.05 + g (f1, 90.0) + 0.5 * g (f2, 110.0) + 0.25 * g (f3, 150.0)) / h;
    };

    struct Case { const char* what; int table; int frame; int harmonic; int reference; double expected; double tolerance; };
    const Case cases[] {
        // "Bright" and "Hollow": cutoff 1 in frame 0, 128 in frame 7.
        { "Bright 0", 2, 0, 2, 1, 0.5 * lowPass (2, 1.0) / lowPass (1, 1.0), 1e-5 },
        { "Bright 7", 2, 7, 2, 1, 0.5 * lowPass (2, 128.0) / lowPass (1, 128.0), 1e-5 },
        { "Bright 7 high", 2, 7, 200, 1, lowPass (200, 128.0) / 200.0 / lowPass (1, 128.0), 1e-5 },
        { "Hollow 0", 3, 0, 3, 1, lowPass (3, 1.0) / 3.0 / lowPass (1, 1.0), 1e-5 },
        { "Hollow 7", 3, 7, 3, 1, lowPass (3, 128.0) / 3.0 / lowPass (1, 128.0), 1e-5 },
        { "Hollow 7 even", 3, 7, 2, 1, 0.0, 1e-5 },
        // "Vowel": the five formant sets in order.
        { "Vowel 0", 4, 0, 7, 1, vowel (7, 730, 1090, 2440) / vowel (1, 730, 1090, 2440), 1e-4 },
        { "Vowel 2", 4, 2, 21, 1, vowel (21, 270, 2290, 3010) / vowel (1, 270, 2290, 3010), 1e-4 },
        { "Vowel 4", 4, 4, 8, 1, vowel (8, 300, 870, 2240) / vowel (1, 300, 870, 2240), 1e-4 },
        // "Organ": listed harmonics only.
        { "Organ 1", 5, 1, 2, 1, 0.7, 1e-5 },
        { "Organ 4", 5, 4, 6, 1, 0.4, 1e-5 },
        { "Organ 4 unlisted", 5, 4, 5, 1, 0.0, 1e-5 },
        // "Pulse": width 0.5 in frame 0, 0.05 in frame 7, harmonic h at sin(pi h w) / h.
        { "Pulse 0 even", 1, 0, 2, 1, 0.0, 2e-3 },
        { "Pulse 7", 1, 7, 10, 1, 1.0 / (10.0 * std::sin (pi * 0.05)), 2e-3 },
        { "Pulse 7 null", 1, 7, 20, 1, 0.0, 2e-3 },
        // "Sync" frame 3 restarts four times a cycle: a saw on every fourth harmonic.
        { "Sync 3", 6, 3, 8, 4, 0.5, 2e-3 },
        { "Sync 3 between", 6, 3, 2, 4, 0.0, 2e-3 },
        // "Pinch Sine" frame 0 is sin |sin|: odd harmonics 8 / (pi n (n^2 - 4)).
        { "Pinch Sine 0", 22, 0, 3, 1, 0.2, 2e-3 },
        // "Chip Morph" frame 6 is a square with edges 0.004 of a cycle long.
        { "Chip Morph 6", 23, 6, 3, 1, std::sin (3.0 * pi * 0.004) / (3.0 * pi * 0.004) / 3.0 / (std::sin (pi * 0.004) / (pi * 0.004)), 2e-3 },
        // "Stepped Saw": 4 steps in frame 7, 5 in frame 6 (by truncation).
        { "Stepped Saw 7", 24, 7, 4, 1, 0.0, 1e-4 },
        { "Stepped Saw 7 hold", 24, 7, 3, 1, 1.0 / 3.0, 1e-4 },
        { "Stepped Saw 6", 24, 6, 5, 1, 0.0, 1e-3 },
        { "Stepped Saw 6 hold", 24, 6, 4, 1, 0.25, 1e-3 },
        { "Stepped Sine 7", 25, 7, 4, 1, 0.0, 1e-4 },
        // "Crushed Sine" frame 7 has the levels -1, 0 and 1 only: +1 from 1/12
        // to 5/12 of the cycle, -1 from 7/12 to 11/12, no third harmonic.
        { "Crushed Sine 7 third", 26, 7, 3, 1, 0.0, 2e-3 },
        { "Crushed Sine 7 fifth", 26, 7, 5, 1, 0.2, 2e-3 },
        { "Crushed Sine 7 seventh", 26, 7, 7, 1, 1.0 / 7.0, 2e-3 },
        // "Step Pulse" frame 7 is high on 2 of its 64 steps.
        { "Step Pulse 7", 29, 7, 16, 1, (1.0 / 16.0) / std::sin (pi / 32.0), 2e-3 },
        { "Step Pulse 7 null", 29, 7, 32, 1, 0.0, 2e-3 },
        // "Divide-Down Mellow" rolls off at key 10, "Divide-Down Bright" at 28.
        { "Divide-Down Mellow", 35, 0, 10, 2, 0.2 * lowPass (10, 10.0) / lowPass (2, 10.0), 1e-5 },
        { "Divide-Down Bright", 36, 0, 28, 2, (1.0 / 7.0) * lowPass (28, 28.0) / lowPass (2, 28.0), 1e-5 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ratio (spectrumOf (c.table, c.frame), c.harmonic, c.reference), c.expected, c.tolerance)
            << c.what << ": " << table (c.table).name << " frame " << c.frame << " harmonic " << c.harmonic;
}

TEST (BuiltinTables, FormantScanPeakMovesFromHarmonic1To23)
{
    int previous = 0;
    for (int f = 0; f < 16; ++f)
    {
        const int peak = strongestHarmonic (spectrumOf (27, f));
        EXPECT_GE (peak, previous) << "frame " << f;
        previous = peak;
        if (f == 0 || f == 15)
        {
            EXPECT_EQ (peak, f == 0 ? 1 : 23);
        }
    }
}

TEST (BuiltinTables, OrganRecipes)
{
    // "Combo Reed" sounds on the 8' harmonics only: every even key up to 1022.
    const auto reed = spectrumOf (37, 0);
    const double loudest = std::abs (reed[static_cast<std::size_t> (strongestHarmonic (reed))]);
    for (int k = 1; k <= 1024; ++k)
    {
        const double m = std::abs (reed[static_cast<std::size_t> (k)]) / loudest;
        if (k % 2 == 1 || k > 1022)
            ASSERT_LT (m, 1e-5) << k;
        else
            ASSERT_GT (m, 1e-5) << k;
    }

    // "Combo Flute": -24 dB and -30 dB on the second and third 8' harmonics,
    // then the first drawn breath value (u = 0.66957523743622) on the fourth.
    const auto flute = spectrumOf (38, 0);
    EXPECT_NEAR (ratio (flute, 4, 2), 0.06309573444801933, 1e-5);
    EXPECT_NEAR (ratio (flute, 6, 2), 0.03162277660168379, 1e-5);
    EXPECT_NEAR (ratio (flute, 8, 2), 0.002639830237657438, 1e-6);
    EXPECT_LT (ratio (flute, 1, 2), 1e-5);
    EXPECT_LT (ratio (flute, 82, 2), 1e-5);

    // "Tonewheel 888": 16', 5 1/3' and 8' at full level plus the leakage.
    const auto wheel = spectrumOf (33, 0);
    EXPECT_NEAR (ratio (wheel, 3, 1), 1.0 + 0.01, 1e-4);
    EXPECT_NEAR (ratio (wheel, 2, 1), 1.0 + 0.015848931924611134, 1e-4);
    EXPECT_NEAR (ratio (wheel, 9, 1), 0.01, 1e-5);

    // "Drawbar Sweep" keeps one phase across its frames: the 8' fundamental,
    // present in every frame, never moves.
    const double phase = std::arg (spectrumOf (34, 0)[2]);
    for (int f = 1; f < 8; ++f)
        EXPECT_NEAR (std::remainder (std::arg (spectrumOf (34, f)[2]) - phase, 6.283185307179586), 0.0, 1e-3) << f;
}

TEST (BuiltinTables, DataScanDrawsFromItsSeed)
{
    // The first two draws (0.17691599880345166, 0.249066645745188) make
    // harmonics 2 and 3 of frame 0 0.0221319 and 0.0358155 of the fundamental
    // before the 64-step staircase, whose hold scales harmonic h by sinc(h / 64)
    // and whose 8-bit steps add about 1e-3 of noise.
    const auto sinc = [] (double h) { const double x = 3.141592653589793 * h / 64.0; return std::sin (x) / x; };
    const auto s = spectrumOf (31, 0);
    EXPECT_NEAR (ratio (s, 2, 1), 0.02213192651052062 * sinc (2) / sinc (1), 2e-3);
    EXPECT_NEAR (ratio (s, 3, 1), 0.035815458618001374 * sinc (3) / sinc (1), 2e-3);
}

TEST (BuiltinTables, BankTablesStartOnTheirUpwardCrossing)
{
    // Each frame of tables 8 to 31 is shifted to its own crossing, so every
    // one starts at (nearly) zero; "Shark Fin" and "Sag Square" would not.
    for (int index = 8; index < 32; ++index)
        for (int f = 0; f < table (index).frames; ++f)
        {
            const float* x = table (index).level (f, 0);
            float peak = 0.0f;
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (x[i]));
            EXPECT_LT (std::abs (x[0]), 2e-3f * peak) << table (index).name << " frame " << f;
        }
}

// Run by SameInEveryProcess in a child process.
TEST (BuiltinTablesHash, DISABLED_Print)
{
    std::printf ("builtin-hash: %s\n", hashText().c_str());
}

TEST (BuiltinTables, SameInEveryProcess)
{
    const juce::String own (hashText());

    // The child ends in 0.1 s on a quiet machine.
    const auto child = testing_helpers::runTestsInChild ("BuiltinTablesHash.DISABLED_Print", {}, std::chrono::minutes (1));
    EXPECT_EQ (child.ending, "exit status 0") << child.out << child.err;
    const juce::String output (child.out);
    const auto line = output.fromFirstOccurrenceOf ("builtin-hash: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_EQ (line.length(), 16) << output;
    EXPECT_EQ (line, own);
}

// The levels the build has always made, whichever transform runs it: a
// transform's last bits must not move a bank table's start (a borderline zero
// crossing) or change its gain.
TEST (BuiltinTables, LevelsMatchTheKeptValues)
{
    using namespace kept_table_levels;
    for (const auto& kept : levels)
    {
        const float* level = table (kept.table).level (kept.frame, kept.level);
        for (int s = 0; s < 16; ++s)
            EXPECT_NEAR (level[(s * 131) % n], kept.samples[s], keptLevelBound)
                << table (kept.table).name << " frame " << kept.frame << " level " << kept.level << " sample " << (s * 131) % n;
    }
    for (const auto& kept : frameRms)
        EXPECT_NEAR (table (kept.table).frameRms[static_cast<std::size_t> (kept.frame)], kept.rms, keptLevelBound)
            << table (kept.table).name << " frame " << kept.frame;
}

// The kept starts of the bank tables are their frames' crossings as found on
// JUCE's transform, to the last bit. Another transform finds them slightly
// elsewhere, so only a process on JUCE's can check: the test below runs this
// in one. On a mismatch it prints the starts found, as the source holds them.
// JUCE's transform is its own fallback only off Apple's systems: on macOS and
// iOS JUCE runs it on vDSP, whose last bits differ, so this check would not
// hold there. The kept starts still make the same tables there, being data.
TEST (BuiltinTables, BankStartsAreTheCrossingsFoundOnJuceTransform)
{
#if JUCE_MAC || JUCE_IOS
    GTEST_SKIP() << "JUCE's transform is vDSP here, not the one the kept starts were found on";
#endif
    if (juce::String (detail::fftEngine().name()) != "JUCE")
        GTEST_SKIP() << "checked by EitherTransformBuildsTheSameTables, in a process on JUCE's transform";

    const auto& recipes = detail::builtinRecipes();
    std::vector<std::string> rows (recipes.size());
    std::atomic<bool> same { true };
    detail::parallelFor (static_cast<int> (recipes.size()), [&] (int index)
    {
        const auto& recipe = recipes[static_cast<std::size_t> (index)];
        if (recipe.assembly != detail::Assembly::bank)
            return;
        const auto kept = detail::bankStarts (recipe.name);
        const auto spectra = recipe.spectra (recipe.frames);
        auto& row = rows[static_cast<std::size_t> (index)];
        row = std::string ("    { \"") + recipe.name + "\", {";
        for (std::size_t f = 0; f < spectra.size(); ++f)
        {
            const double found = detail::upwardZeroCrossing (spectra[f]);
            if (f >= kept.size() || std::memcmp (&found, &kept[f], sizeof (double)) != 0)
                same = false;
            char text[40];
            std::snprintf (text, sizeof (text), "%s%.17g", f == 0 ? "\n        " : f % 4 == 0 ? ",\n        " : ", ", found);
            row += text;
        }
        row += " } },\n";
        if (kept.size() != spectra.size())
            same = false;
    });

    std::string source;
    for (const auto& row : rows)
        source += row;
    EXPECT_TRUE (same) << "the starts found:\n" << source;
}

// Run by EitherTransformBuildsTheSameTables in a child process: every table's
// RMS entries and levels, one after another, into the file the variable names.
TEST (BuiltinTablesEngine, DISABLED_Print)
{
    std::printf ("fft-engine: %s\n", detail::fftEngine().name());
    if (const char* path = std::getenv ("ORVANE_TABLE_DUMP"))
    {
        juce::FileOutputStream out { juce::File (path) };
        ASSERT_TRUE (out.openedOk());
        for (const auto& t : getWavetables())
        {
            out.write (t.frameRms.data(), t.frameRms.size() * sizeof (float));
            out.write (t.data.data(), t.data.size() * sizeof (float));
        }
    }
}

// Where the library cannot be loaded (here: a file of its name that is no
// library, found first on the library path) the tables are built on JUCE's
// transform. They are the same tables: the kept values hold there too, and
// every level of every table matches this process's, whose transforms may be
// another library's, within a few float roundings. A transform's last bits
// must never move a bank table's start to another crossing.
TEST (BuiltinTables, EitherTransformBuildsTheSameTables)
{
    const auto folder = juce::File::createTempFile ("nofftw");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (detail::fftwLibraryName).replaceWithText ("not a library"));
    const auto dump = folder.getChildFile ("tables.f32");

    // The child ends in under a second on a quiet machine.
    const auto child = testing_helpers::runTestsInChild (
        "BuiltinTablesEngine.DISABLED_Print:BuiltinTables.LevelsMatchTheKeptValues:BuiltinTables.BankStartsAreTheCrossingsFoundOnJuceTransform",
        { "LD_LIBRARY_PATH=" + folder.getFullPathName().toStdString(), "ORVANE_TABLE_DUMP=" + dump.getFullPathName().toStdString() },
        std::chrono::minutes (2));
    juce::MemoryBlock juceTables;
    const bool dumped = dump.loadFileAsData (juceTables);
    folder.deleteRecursively();

    const juce::String output (child.out);
    EXPECT_TRUE (output.contains ("fft-engine: JUCE")) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 3 tests.")) << output;
    EXPECT_EQ (child.ending, "exit status 0") << output << child.err;
    ASSERT_TRUE (dumped);

    const auto* theirs = static_cast<const float*> (juceTables.getData());
    const auto* end = theirs + juceTables.getSize() / sizeof (float);
    for (const auto& t : getWavetables())
    {
        ASSERT_LE (t.frameRms.size() + t.data.size(), static_cast<std::size_t> (end - theirs)) << t.name;
        for (int f = 0; f < t.frames; ++f)
            EXPECT_NEAR (t.frameRms[static_cast<std::size_t> (f)], theirs[f], kept_table_levels::keptLevelBound) << t.name << " frame " << f;
        theirs += t.frameRms.size();

        float largest = 0.0f;
        std::size_t where = 0;
        for (std::size_t i = 0; i < t.data.size(); ++i)
            if (const float d = std::abs (t.data[i] - theirs[i]); ! (d <= largest))
            {
                largest = d;
                where = i;
            }
        EXPECT_LE (largest, kept_table_levels::keptLevelBound)
            << t.name << " frame " << where / Wavetable::frameStride << " level " << where % Wavetable::frameStride / Wavetable::levelStride
            << " sample " << where % Wavetable::levelStride;
        theirs += t.data.size();
    }
    EXPECT_EQ (theirs, end);
}
