// The table builders' transforms: FFTW when the system has it and the build
// keeps it, JUCE's own transform otherwise.
#include "brim/wavetable/FftEngine.h"

#include "brim/files/Report.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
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

// FFTW's planner keeps global state, and two threads in it at once corrupt
// it. Whoever else in the process plans with the system's library (a host
// analysing audio, another plug-in, another format of this one) shares the
// process's copy of it and knows nothing of a lock of ours. FFTW's own switch
// to a serialised planner does not close that gap: switched on while another
// user's planner call is under way, it leaves the process with no lock at
// all from then on.
//
// So this binary loads FFTW into a link-map namespace of its own (dlmopen):
// a copy with its own planner and its own C library, which no other user's
// dlopen finds, whether it came before or comes after. Only this binary
// plans on that copy, one plan at a time under the lock below; executing a
// plan needs no lock. One namespace serves every engine (the loader has room
// for only a few), and it stays this binary's while its first library is
// held: the loader frees and reuses a namespace whose libraries have all
// been closed.
class PrivateFftw
{
public:
    // Made before the first engine, so destroyed after the process's own,
    // whose plans go at exit.
    static PrivateFftw& instance()
    {
        static PrivateFftw copy;
        return copy;
    }

    // The named library, opened in the namespace, or null with the loader's
    // reason in `error`.
    void* open (const juce::String& name, juce::String& error)
    {
        const std::lock_guard<std::mutex> hold (loading);
        void* const library = dlmopen (anchor != nullptr ? space : LM_ID_NEWLM, name.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            const char* const reason = dlerror();
            error = reason != nullptr ? juce::String (reason) : juce::String ("unknown");
            return nullptr;
        }
        if (anchor == nullptr && dlinfo (library, RTLD_DI_LMID, &space) == 0)
            anchor = dlmopen (space, name.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        return library;
    }

    std::mutex plannerLock;

private:
    PrivateFftw() = default;

    ~PrivateFftw()
    {
        if (anchor != nullptr)
            dlclose (anchor);
    }

    std::mutex loading;
    void* anchor = nullptr;   // the namespace's first library, held while this binary lives
    Lmid_t space = LM_ID_BASE;
};

// The in-place plan of one length and direction, made for buffers at FFTW's
// SIMD alignment. Each direction is planned only when first used: planning
// costs about as much as thirty transforms, and the long shapes only ever go
// forward.
struct PlannedTransform
{
    PlannedTransform (const FftwFunctions& functions, int planOrder, bool isForward) : fftw (functions), order (planOrder)
    {
        const int n = 1 << order;
        const std::lock_guard<std::mutex> hold (PrivateFftw::instance().plannerLock);
        auto* buffer = static_cast<float*> (fftw.allocate (sizeof (float) * static_cast<std::size_t> (n + 2)));
        if (buffer != nullptr)
        {
            plan = (isForward ? fftw.planForward : fftw.planInverse) (n, buffer, buffer, fftwEstimate);
            fftw.release (buffer);
        }
    }

    ~PlannedTransform()
    {
        const std::lock_guard<std::mutex> hold (PrivateFftw::instance().plannerLock);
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
    FftwEngine (void* lib, const FftwFunctions& functions) : library (lib), fftw (functions) {}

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

    struct Close
    {
        void operator() (void* handle) const noexcept { dlclose (handle); }
    };

    // Declared first, so that the plans go before the library closes.
    std::unique_ptr<void, Close> library;
    FftwFunctions fftw;
    PlanSlots<PlannedTransform> forwardPlans, inversePlans;
};

template <typename Function>
bool find (void* library, Function& function, const char* symbol)
{
    function = reinterpret_cast<Function> (dlsym (library, symbol));
    return function != nullptr;
}
#endif
}

std::unique_ptr<FftEngine> loadFftwEngine ([[maybe_unused]] const juce::String& libraryName, [[maybe_unused]] juce::String* refusal)
{
#if ORVANE_FFTW
    juce::String error;
    void* const library = PrivateFftw::instance().open (libraryName, error);
    if (library == nullptr)
    {
        // A library that is not there is no refusal: the build runs on JUCE's
        // transform, as it always has. The loader words the reason in the
        // process's language, as the C library words ENOENT.
        if (refusal != nullptr && ! error.contains (std::strerror (ENOENT)))
            *refusal = error;
        return nullptr;
    }

    FftwFunctions f;
    const bool complete = find (library, f.planForward, "fftwf_plan_dft_r2c_1d")
                          && find (library, f.planInverse, "fftwf_plan_dft_c2r_1d")
                          && find (library, f.executeForward, "fftwf_execute_dft_r2c")
                          && find (library, f.executeInverse, "fftwf_execute_dft_c2r")
                          && find (library, f.destroy, "fftwf_destroy_plan")
                          && find (library, f.allocate, "fftwf_malloc")
                          && find (library, f.release, "fftwf_free")
                          && find (library, f.alignmentOf, "fftwf_alignment_of");
    if (! complete)
    {
        dlclose (library);
        return nullptr;
    }
    return std::make_unique<FftwEngine> (library, f);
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
    juce::String refusal;
    if (auto engine = loadFftwEngine (libraryName, &refusal))
        return engine;
    if (refusal.isNotEmpty())
        files::reportLine ("Brimworth: FFTW (" + libraryName + ") could not be loaded: " + refusal
                           + "; the tables are built on JUCE's transform, which is slower");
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
