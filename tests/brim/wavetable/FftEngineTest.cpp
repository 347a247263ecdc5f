#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/FftEngine.h"

#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

using namespace brim::wavetable::detail;

namespace
{

// Bin k of the DFT of x, summed in double precision.
std::complex<double> plainBin (const std::vector<float>& x, int k)
{
    const auto n = x.size();
    std::complex<double> sum;
    for (std::size_t j = 0; j < n; ++j)
    {
        const double a = -2.0 * 3.14159265358979323846 * static_cast<double> ((static_cast<std::size_t> (k) * j) % n) / static_cast<double> (n);
        sum += static_cast<double> (x[j]) * std::complex<double> (std::cos (a), std::sin (a));
    }
    return sum;
}

std::unique_ptr<FftEngine> fftw()
{
    return loadFftwEngine (fftwLibraryName);
}

// Forward against the plain sum, then the inverse back to the samples, at
// the lengths the tables use (2048 and 32768) and a few around them. Both
// engines run the same table, on an aligned buffer and one off alignment.
// Returns every forward result, one after the other.
std::vector<float> checkEngine (const FftEngine& engine, int offset)
{
    std::vector<float> spectra;
    for (int order : { 1, 2, 3, 6, 11, 15 })
    {
        const int n = 1 << order;
        const auto x = testing_helpers::whiteNoise (n, static_cast<unsigned> (order));
        std::vector<float> buffer (2 * static_cast<std::size_t> (n) + 8, 0.0f);
        float* data = buffer.data() + offset;
        std::copy (x.begin(), x.end(), data);

        engine.forward (order, data);
        spectra.insert (spectra.end(), data, data + n + 2);

        // float rounding grows with log2 n; the bins' size with sqrt n.
        const double bound = 2.0e-6 * order * std::sqrt (static_cast<double> (n));
        for (int k : { 0, 1, n / 4, n / 2 - 1, n / 2 })
        {
            const auto expected = plainBin (x, k);
            EXPECT_NEAR (data[2 * k], expected.real(), bound) << engine.name() << " order " << order << " bin " << k;
            EXPECT_NEAR (data[2 * k + 1], expected.imag(), bound) << engine.name() << " order " << order << " bin " << k;
        }

        engine.inverse (order, data);
        float worst = 0.0f;
        for (int j = 0; j < n; ++j)
            worst = std::max (worst, std::abs (data[j] - x[static_cast<std::size_t> (j)]));
        EXPECT_LT (worst, 1.0e-6f * order) << engine.name() << " order " << order;
    }
    return spectra;
}
}

TEST (FftEngine, BothEnginesMatchThePlainTransform)
{
    const auto library = fftw();
    if (fftwBuiltIn)
    {
        ASSERT_NE (library, nullptr) << fftwLibraryName << " does not load (scripts/setup installs it)";
        EXPECT_STREQ (library->name(), "FFTW");
    }
    else
    {
        EXPECT_EQ (library, nullptr);
    }

    const auto own = makeJuceFftEngine();
    for (const FftEngine* engine : { library.get(), own.get() })
    {
        if (engine == nullptr)
            continue;
        // Where the buffer lies changes no bit of the result, so the tables
        // come out the same in every process.
        const auto aligned = checkEngine (*engine, 0);
        EXPECT_EQ (checkEngine (*engine, 1), aligned) << engine->name();
    }
}

// A build that leaves FFTW out never opens it: the library is not in the
// process even once the tables are built.
TEST (FftEngine, TheProcessUsesFftwWhereItLoads)
{
    EXPECT_STREQ (fftEngine().name(), fftwBuiltIn ? "FFTW" : "JUCE");
#if JUCE_LINUX
    if (! fftwBuiltIn)
    {
        EXPECT_EQ (brim::wavetable::getWavetables().size(), 39u);
        const auto maps = juce::File ("/proc/self/maps").loadFileAsString();
        EXPECT_FALSE (maps.contains ("libfftw3f")) << maps;
    }
#endif
}

// Without the library, or with a file of that name that is not it, the build
// runs on JUCE's transform.
TEST (FftEngine, FallsBackWhenTheLibraryCannotBeUsed)
{
    const auto folder = juce::File::createTempFile ("fft");
    ASSERT_TRUE (folder.createDirectory());
    const auto notALibrary = folder.getChildFile ("libfftw3f.so.3");
    ASSERT_TRUE (notALibrary.replaceWithText ("no library"));

    for (const auto& name : { juce::String ("libno-such-fftw.so"), notALibrary.getFullPathName(), juce::String ("libm.so.6") })
    {
        EXPECT_EQ (loadFftwEngine (name), nullptr) << name;
        EXPECT_STREQ (chooseFftEngine (name)->name(), "JUCE") << name;
    }
    folder.deleteRecursively();
}

// Lengths are planned on first use; threads that all arrive at once for a new
// length get one plan and the same result.
TEST (FftEngine, ThreadsPlanningAtOnceGetOneAnswer)
{
    if (! fftwBuiltIn)
        GTEST_SKIP() << "this build leaves FFTW out";
    const auto library = fftw();
    ASSERT_NE (library, nullptr);

    constexpr int threads = 8, order = 13, n = 1 << order;
    const auto x = testing_helpers::whiteNoise (n, 5);
    std::vector<std::vector<float>> results (threads, std::vector<float> (2 * n, 0.0f));
    std::latch start (threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            auto& data = results[static_cast<std::size_t> (t)];
            std::copy (x.begin(), x.end(), data.begin());
            start.arrive_and_wait();
            library->forward (order, data.data());
        });
    for (auto& w : workers)
        w.join();

    for (int t = 1; t < threads; ++t)
        EXPECT_EQ (results[static_cast<std::size_t> (t)], results[0]) << t;
}

// Run by SharesThePlannerWithAnotherUserOfTheLibrary in a child process.
// Another user of the system's FFTW in the same process (a host analysing
// audio, another plug-in) plans and destroys plans on a thread of its own,
// through a handle of its own, knowing nothing of the instrument's lock. The
// instrument, its transform chosen before (as at its construction), meanwhile
// builds its tables and plans the table lengths again and again on fresh
// engines, whose plans go when they do.
TEST (FftEngineBesideAnotherUser, DISABLED_Run)
{
    juce::DynamicLibrary other;
    ASSERT_TRUE (other.open (fftwLibraryName));
    using Plan = void*;
    const auto plan = reinterpret_cast<Plan (*) (int, float*, float*, unsigned)> (other.getFunction ("fftwf_plan_dft_r2c_1d"));
    const auto destroy = reinterpret_cast<void (*) (Plan)> (other.getFunction ("fftwf_destroy_plan"));
    const auto allocate = reinterpret_cast<void* (*) (std::size_t)> (other.getFunction ("fftwf_malloc"));
    const auto release = reinterpret_cast<void (*) (void*)> (other.getFunction ("fftwf_free"));
    ASSERT_TRUE (plan != nullptr && destroy != nullptr && allocate != nullptr && release != nullptr);

    EXPECT_STREQ (fftEngine().name(), "FFTW");

    std::atomic<bool> done { false };
    std::atomic<int> plansMade { 0 };
    std::thread host ([&]
    {
        constexpr unsigned estimate = 1u << 6;
        auto* buffer = static_cast<float*> (allocate (sizeof (float) * ((1 << 15) + 2)));
        for (int i = 0; ! done.load(); ++i)
        {
            // The table lengths and a few others, as an analyser might use.
            static constexpr int orders[] { 11, 8, 15, 10, 12, 9 };
            destroy (plan (1 << orders[i % 6], buffer, buffer, estimate));
            ++plansMade;
        }
        release (buffer);
    });
    while (plansMade.load() == 0)
        std::this_thread::yield();

    EXPECT_EQ (brim::wavetable::getWavetables().size(), 39u);

    constexpr int order = 15;
    auto data = testing_helpers::whiteNoise (2 << order, 3);
    for (int round = 0; round < 60; ++round)
    {
        const auto engine = fftw();
        if (engine == nullptr)
        {
            ADD_FAILURE() << fftwLibraryName << " no longer loads";
            break;
        }
        for (int o : { 11, 8, order })
        {
            engine->forward (o, data.data());
            engine->inverse (o, data.data());
        }
    }

    done = true;
    host.join();
    std::printf ("other user's plans: %d\n", plansMade.load());
}

// Whoever else plans with the same FFTW in the process must not crash it,
// nor the instrument them: FFTW's planner is one for the whole process. Two
// planners at once corrupt its memory (a crash, now and then a hang), so the
// child is stopped if it has not finished in time. Its output is a few lines,
// well within what the pipe holds while it runs.
TEST (FftEngine, SharesThePlannerWithAnotherUserOfTheLibrary)
{
    if (! fftwBuiltIn)
        GTEST_SKIP() << "this build leaves FFTW out";
    juce::ChildProcess child;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (child.start (juce::StringArray { exe, "--gtest_also_run_disabled_tests", "--gtest_filter=FftEngineBesideAnotherUser.DISABLED_Run" }));
    const bool finished = child.waitForProcessToFinish (120000);
    if (! finished)
        child.kill();
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (finished) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
}

// Where FFTW's threads library cannot be opened (here: a file of its name
// that is no library, found first on the library path), the instrument still
// runs on FFTW, its own planning serialised by its own lock.
TEST (FftEngine, RunsOnFftwWithoutTheThreadsLibrary)
{
    if (! fftwBuiltIn)
        GTEST_SKIP() << "this build leaves FFTW out";
    const auto folder = juce::File::createTempFile ("nothreads");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (fftwThreadsLibraryName).replaceWithText ("not a library"));

    juce::ChildProcess child;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "LD_LIBRARY_PATH=" + folder.getFullPathName(), exe,
                                                  "--gtest_filter=FftEngine.TheProcessUsesFftwWhereItLoads:FftEngine.ThreadsPlanningAtOnceGetOneAnswer" }));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    folder.deleteRecursively();

    EXPECT_TRUE (output.contains ("[  PASSED  ] 2 tests.")) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
}
