// The table builders' transforms: FFTW when the system has it and the build
// keeps it, JUCE's own transform otherwise.
#include "brim/wavetable/FftEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <mutex>

#if ORVANE_FFTW
 #include <dlfcn.h>
#endif

namespace brim::wavetable::detail
{
namespace
{
constexpr int highestOrder = 24;

// Lengths are planned on first use and kept: a slot per order, filled once
// under the engine's lock and read without it afterwards.
template <typename Plan>
class PlanSlots
{
public:
    template <typename Make>
    const Plan& get (int order, Make&& make) const
    {
        const auto o = static_cast<std::size_t> (juce::jlimit (1, highestOrder, order));
        if (const auto* ready = slots[o].load (std::memory_order_acquire))
            return *ready;

        const std::lock_guard<std::mutex> hold (lock);
        if (const auto* ready = slots[o].load (std::memory_order_relaxed))
            return *ready;
        owned[o] = make (static_cast<int> (o));
        slots[o].store (owned[o].get(), std::memory_order_release);
        return *owned[o];
    }

private:
    mutable std::mutex lock;
    mutable std::array<std::unique_ptr<Plan>, highestOrder + 1> owned;
    mutable std::array<std::atomic<const Plan*>, highestOrder + 1> slots {};
};

//==============================================================================
class JuceFftEngine final : public FftEngine
{
public:
    void forward (int order, float* data) const override
    {
        fft (order).performRealOnlyForwardTransform (data, true);
    }

    void inverse (int order, float* data) const override
    {
        fft (order).performRealOnlyInverseTransform (data);
    }

    const char* name() const noexcept override { return "JUCE"; }

private:
    // JUCE's transform lets one thread at a time through an instance (it
    // holds a spin lock while it runs), so each thread that builds tables
    // keeps instances of its own; they give the same bits.
    static const juce::dsp::FFT& fft (int order)
    {
        thread_local std::array<std::unique_ptr<juce::dsp::FFT>, highestOrder + 1> own;
        auto& instance = own[static_cast<std::size_t> (juce::jlimit (1, highestOrder, order))];
        if (instance == nullptr)
            instance = std::make_unique<juce::dsp::FFT> (juce::jlimit (1, highestOrder, order));
        return *instance;
    }
};

#if ORVANE_FFTW
//==============================================================================
// FFTW's interface as far as the engine uses it, declared here so that only
// the run-time library is needed, and only when it is there.
using FftwPlan = void*;
constexpr unsigned fftwEstimate = 1u << 6;

struct FftwFunctions
{
    FftwPlan (*planForward) (int, float*, float*, unsigned) = nullptr;
    FftwPlan (*planInverse) (int, float*, float*, unsigned) = nullptr;
    void (*executeForward) (FftwPlan, float*, float*) = nullptr;
    void (*executeInverse) (FftwPlan, float*, float*) = nullptr;
    void (*destroy) (FftwPlan) = nullptr;
    void* (*allocate) (std::size_t) = nullptr;
    void (*release) (void*) = nullptr;
    int (*alignmentOf) (float*) = nullptr;
};

// FFTW's planner keeps global state: plans are made and destroyed under one
// lock, whichever engine object asks. Executing a plan needs no lock. The
// lock is never destroyed, so that it outlives every plan: the process's
// engine is a static whose plans are destroyed at exit.
std::mutex& fftwPlannerLock()
{
    static auto& lock = *new std::mutex();
    return lock;
}

// That lock means nothing to anyone else in the process who plans with the
// same library (a host analysing audio, another plug-in, another format of
// this one), and two threads in the planner at once corrupt it. FFTW
// serialises every planner call of the process itself once asked to, with
// fftwf_make_planner_thread_safe: in the threads library beside the main one,
// or in the main one where that is built with threads. It is asked once per
// process, when the library is first opened, before this binary's first plan
// (a planner call of another user's that is under way at that very moment
// is not covered: FFTW switches its lock on without waiting for one). Where
// it cannot be had, the lock above still serialises this binary's own
// planning.
//
// FFTW calls into the threads library at every plan from then on, so that is
// opened with dlopen and never closed (juce::DynamicLibrary closes what it
// opened when it goes).
void shareFftwPlanner (juce::DynamicLibrary& library, const FftwFunctions& fftw)
{
    using MakeThreadSafe = void (*)();
    static bool shared = false;
    const std::lock_guard<std::mutex> hold (fftwPlannerLock());
    if (shared)
        return;

    auto makeThreadSafe = reinterpret_cast<MakeThreadSafe> (library.getFunction ("fftwf_make_planner_thread_safe"));
    if (makeThreadSafe == nullptr)
    {
        void* const threads = dlopen (fftwThreadsLibraryName, RTLD_LOCAL | RTLD_NOW);
        if (threads == nullptr)
            return;

        // Its planner must be the one the engine plans with.
        makeThreadSafe = reinterpret_cast<MakeThreadSafe> (dlsym (threads, "fftwf_make_planner_thread_safe"));
        if (makeThreadSafe == nullptr || dlsym (threads, "fftwf_plan_dft_r2c_1d") != reinterpret_cast<void*> (fftw.planForward))
        {
            dlclose (threads);
            return;
        }
    }

    makeThreadSafe();
    shared = true;
}

// The in-place plan of one length and direction, made for buffers at FFTW's
// SIMD alignment. Each direction is planned only when first used: planning
// costs about as much as thirty transforms, and the long shapes only ever go
// forward.
struct PlannedTransform
{
    PlannedTransform (const FftwFunctions& functions, int planOrder, bool isForward) : fftw (functions), order (planOrder)
    {
        const int n = 1 << order;
        const std::lock_guard<std::mutex> hold (fftwPlannerLock());
        auto* buffer = static_cast<float*> (fftw.allocate (sizeof (float) * static_cast<std::size_t> (n + 2)));
        if (buffer != nullptr)
        {
            plan = (isForward ? fftw.planForward : fftw.planInverse) (n, buffer, buffer, fftwEstimate);
            fftw.release (buffer);
        }
    }

    ~PlannedTransform()
    {
        const std::lock_guard<std::mutex> hold (fftwPlannerLock());
        if (plan != nullptr)
            fftw.destroy (plan);
    }

    const FftwFunctions& fftw;
    const int order;
    FftwPlan plan = nullptr;
};

class FftwEngine final : public FftEngine
{
public:
    FftwEngine (std::unique_ptr<juce::DynamicLibrary> lib, const FftwFunctions& functions)
        : library (std::move (lib)), fftw (functions)
    {
    }

    void forward (int order, float* data) const override
    {
        const auto& p = planFor (forwardPlans, order, true);
        execute (p, data, fftw.executeForward);
    }

    void inverse (int order, float* data) const override
    {
        const auto& p = planFor (inversePlans, order, false);
        execute (p, data, fftw.executeInverse);

        // FFTW leaves the inverse unscaled; JUCE's transform divides by the length.
        const int n = 1 << p.order;
        const float scale = 1.0f / static_cast<float> (n);
        for (int i = 0; i < n; ++i)
            data[i] *= scale;
    }

    const char* name() const noexcept override { return "FFTW"; }

private:
    // A buffer off FFTW's alignment is transformed in an aligned copy, so that
    // every buffer takes the same plan and gives the same bits.
    template <typename Execute>
    void execute (const PlannedTransform& p, float* data, Execute run) const
    {
        if (fftw.alignmentOf (data) == 0)
        {
            run (p.plan, data, data);
            return;
        }

        const auto count = static_cast<std::size_t> ((1 << p.order) + 2);
        std::unique_ptr<float, void (*) (void*)> copy (static_cast<float*> (fftw.allocate (sizeof (float) * count)), fftw.release);
        if (copy == nullptr)
            throw std::bad_alloc();
        std::copy (data, data + count, copy.get());
        run (p.plan, copy.get(), copy.get());
        std::copy (copy.get(), copy.get() + count, data);
    }

    const PlannedTransform& planFor (const PlanSlots<PlannedTransform>& slots, int order, bool isForward) const
    {
        return slots.get (order, [this, isForward] (int o)
        {
            auto p = std::make_unique<PlannedTransform> (fftw, o, isForward);
            if (p->plan == nullptr)
                throw std::bad_alloc();
            return p;
        });
    }

    // Declared first, so that the plans go before the library closes.
    std::unique_ptr<juce::DynamicLibrary> library;
    FftwFunctions fftw;
    PlanSlots<PlannedTransform> forwardPlans, inversePlans;
};

template <typename Function>
bool find (juce::DynamicLibrary& library, Function& function, const char* symbol)
{
    function = reinterpret_cast<Function> (library.getFunction (symbol));
    return function != nullptr;
}
#endif
}

std::unique_ptr<FftEngine> loadFftwEngine ([[maybe_unused]] const juce::String& libraryName)
{
#if ORVANE_FFTW
    auto library = std::make_unique<juce::DynamicLibrary>();
    if (! library->open (libraryName))
        return nullptr;

    FftwFunctions f;
    const bool complete = find (*library, f.planForward, "fftwf_plan_dft_r2c_1d")
                          && find (*library, f.planInverse, "fftwf_plan_dft_c2r_1d")
                          && find (*library, f.executeForward, "fftwf_execute_dft_r2c")
                          && find (*library, f.executeInverse, "fftwf_execute_dft_c2r")
                          && find (*library, f.destroy, "fftwf_destroy_plan")
                          && find (*library, f.allocate, "fftwf_malloc")
                          && find (*library, f.release, "fftwf_free")
                          && find (*library, f.alignmentOf, "fftwf_alignment_of");
    if (! complete)
        return nullptr;
    shareFftwPlanner (*library, f);
    return std::make_unique<FftwEngine> (std::move (library), f);
#else
    return nullptr;
#endif
}

std::unique_ptr<FftEngine> makeJuceFftEngine()
{
    return std::make_unique<JuceFftEngine>();
}

std::unique_ptr<FftEngine> chooseFftEngine (const juce::String& libraryName)
{
    if (auto engine = loadFftwEngine (libraryName))
        return engine;
    return makeJuceFftEngine();
}

const FftEngine& alignmentFftEngine()
{
    static const std::unique_ptr<FftEngine> engine = makeJuceFftEngine();
    return *engine;
}

const FftEngine& fftEngine()
{
    static const std::unique_ptr<FftEngine> engine = chooseFftEngine (fftwLibraryName);
    return *engine;
}
}
