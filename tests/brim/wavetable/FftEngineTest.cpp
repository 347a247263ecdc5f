#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/FftEngine.h"

#include "helpers/ChildProgram.h"
#include "helpers/Signals.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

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

// Without the library, with a file of that name that is not it, or with a
// library that is not FFTW, the build runs on JUCE's transform. Only a
// library the loader refuses is worth a line; one that is not there is the
// usual case of a system without FFTW.
TEST (FftEngine, FallsBackWhenTheLibraryCannotBeUsed)
{
    const auto folder = juce::File::createTempFile ("fft");
    ASSERT_TRUE (folder.createDirectory());
    const auto notALibrary = folder.getChildFile ("libfftw3f.so.3");
    ASSERT_TRUE (notALibrary.replaceWithText ("no library"));

    const struct
    {
        juce::String name;
        bool refused;
    } cases[] { { "libno-such-fftw.so", false }, { notALibrary.getFullPathName(), true }, { "libm.so.6", false } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (loadFftwEngine (c.name), nullptr) << c.name;
        const auto lines = testing_helpers::stderrLinesOf ([&] { EXPECT_STREQ (chooseFftEngine (c.name)->name(), "JUCE") << c.name; });
        if (c.refused && fftwBuiltIn)
        {
            ASSERT_EQ (lines.size(), 1) << c.name << "\n" << lines.joinIntoString ("\n");
            EXPECT_TRUE (lines[0].startsWith ("Brimworth: FFTW (" + c.name + ") could not be loaded: ")) << lines[0];
            EXPECT_TRUE (lines[0].endsWith ("; the tables are built on JUCE's transform, which is slower")) << lines[0];
        }
        else
        {
            EXPECT_TRUE (lines.isEmpty()) << c.name << "\n" << lines.joinIntoString ("\n");
        }
    }
    folder.deleteRecursively();
}

// The instrument's FFTW is a copy of its own: the process's namespace, where
// anyone else's dlopen looks, never has the library, however many engines
// the instrument makes.
TEST (FftEngine, KeepsItsCopyOfFftwApartFromTheProcess)
{
    if (! fftwBuiltIn)
        GTEST_SKIP() << "this build leaves FFTW out";
    ASSERT_STREQ (fftEngine().name(), "FFTW");
    const auto another = fftw();
    ASSERT_NE (another, nullptr);
    EXPECT_EQ (dlopen (fftwLibraryName, RTLD_NOW | RTLD_NOLOAD), nullptr);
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

namespace
{
// Another user of the system's FFTW in the same process (a host analysing
// audio, another plug-in): it plans and destroys plans on a thread of its
// own, through a handle of its own, knowing nothing of the instrument.
class OtherUser
{
public:
    OtherUser()
    {
        EXPECT_TRUE (library.open (fftwLibraryName));
        plan = reinterpret_cast<Plan (*) (int, float*, float*, unsigned)> (library.getFunction ("fftwf_plan_dft_r2c_1d"));
        destroy = reinterpret_cast<void (*) (Plan)> (library.getFunction ("fftwf_destroy_plan"));
        allocate = reinterpret_cast<void* (*) (std::size_t)> (library.getFunction ("fftwf_malloc"));
        release = reinterpret_cast<void (*) (void*)> (library.getFunction ("fftwf_free"));
        EXPECT_TRUE (plan != nullptr && destroy != nullptr && allocate != nullptr && release != nullptr);
    }

    // Returns once the first plan is made.
    void startPlanning()
    {
        if (plan == nullptr || destroy == nullptr || allocate == nullptr || release == nullptr)
            return;
        planner = std::thread ([this]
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
    }

    ~OtherUser()
    {
        done = true;
        if (planner.joinable())
            planner.join();
        std::printf ("other user's plans: %d\n", plansMade.load());
    }

private:
    using Plan = void*;
    juce::DynamicLibrary library;
    Plan (*plan) (int, float*, float*, unsigned) = nullptr;
    void (*destroy) (Plan) = nullptr;
    void* (*allocate) (std::size_t) = nullptr;
    void (*release) (void*) = nullptr;
    std::thread planner;
    std::atomic<bool> done { false };
    std::atomic<int> plansMade { 0 };
};

// The instrument builds its tables, then plans the table lengths again and
// again on fresh engines, whose plans go when they do.
void planAsTheInstrumentDoes()
{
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
}
}

// Run by PlansBesideAnotherUserOfTheLibraryInEitherOrder, each in a child
// process that has not opened FFTW before. The other user is planning when
// the instrument first opens FFTW, as in a host that analyses audio while it
// loads the instrument.
TEST (FftEngineBesideAnotherUser, DISABLED_PlanningBeforeTheInstrument)
{
    OtherUser other;
    other.startPlanning();
    EXPECT_STREQ (fftEngine().name(), "FFTW");
    planAsTheInstrumentDoes();
}

// The other user comes after the instrument has opened FFTW: it opens the
// library and plans while the instrument builds its tables.
TEST (FftEngineBesideAnotherUser, DISABLED_PlanningAfterTheInstrument)
{
    EXPECT_STREQ (fftEngine().name(), "FFTW");
    OtherUser other;
    other.startPlanning();
    planAsTheInstrumentDoes();
}

// Whoever else plans with the same FFTW in the process must not crash it,
// nor the instrument them, whether it was planning before the instrument
// came or starts after. One planner used by two threads at once corrupts its
// memory (a crash, now and then a hang), so each child is stopped if it has
// not finished in time. Their output is a few lines, well within what a pipe
// holds while they run.
TEST (FftEngine, PlansBesideAnotherUserOfTheLibraryInEitherOrder)
{
    if (! fftwBuiltIn)
        GTEST_SKIP() << "this build leaves FFTW out";

    // On one shared planner the first order crashed nearly every run.
    constexpr int runs = 3;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto folder = juce::File::createTempFile ("besides");
    ASSERT_TRUE (folder.createDirectory());
    struct Run
    {
        std::string order;
        std::unique_ptr<testing_helpers::ChildProgram> child;
    };
    std::vector<Run> children;
    for (const std::string order : { "DISABLED_PlanningBeforeTheInstrument", "DISABLED_PlanningAfterTheInstrument" })
        for (int r = 0; r < runs; ++r)
        {
            const auto file = [&] (const char* what) { return folder.getChildFile (order + std::to_string (r) + what).getFullPathName().toStdString(); };
            children.push_back ({ order, std::make_unique<testing_helpers::ChildProgram> (
                                             std::vector<std::string> { exe, "--gtest_also_run_disabled_tests", "--gtest_filter=FftEngineBesideAnotherUser." + order },
                                             std::vector<std::string> {}, file (".out"), file (".err")) });
            ASSERT_TRUE (children.back().child->started());
        }

    for (auto& run : children)
    {
        auto& child = *run.child;
        // Each ends in 0.15 s on a quiet machine; a hung one never does.
        EXPECT_TRUE (child.waitForExit (std::chrono::minutes (2)) && child.exitedWith (0) && child.out().find ("[  PASSED  ] 1 test.") != std::string::npos)
            << run.order << ": " << child.howItEnded() << "\n" << child.out() << child.err();
    }
    children.clear();
    folder.deleteRecursively();
}
