#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
 #include <x86intrin.h>
#endif

namespace brim::profile
{
// Time spent in each stage of the audio callback, for the offline renderer's
// profile. The processor holds a pointer to a Record that is null unless a
// profiler sets it; every timer below does nothing but test that pointer
// when it is null, so the hooks cost nothing worth measuring in normal use.
//
// A stage's time includes its children's (see parentOf); what a parent spent
// outside its children is its own upkeep.
enum Stage : int
{
    block = 0,          // the whole processBlock call
    prologue,           // re-preparation check, live switch, keyboard, transport, routes, automation set-up
    upkeep,             // per sub-block: controllers, automation steps, settings, MIDI gathering, free runners
    globals,            // the global modulation sources and their router
    voices,             // everything the voices do
    noteEvents,         // starting, releasing and stealing voices
    voiceSetup,         // the parameters read once per stretch
    voiceAlone,         // each voice alone, sample by sample
    sources,            // the source vector: envelopes, smoothing, vibrato
    routes,             // the voice's matrix router
    envelopeSettings,   // the envelopes' settings refresh
    oscillators,        // the pitch, three oscillators and their settings
    controls,           // noise, filter controls, end gain, pan
    filterBank,         // both filters of every voice at 4x
    summing,            // the odd/even split, panning into the mix, freeing
    effects,            // the effects chain
    firstEffect,        // six effects by id (harmonic tremolo, tremolo, chorus, flanger, delay, reverb)
    lastEffect = firstEffect + 5,
    output,             // the output stage: latency, limiter, meters, copy out
    epilogue,           // end of block: meters, read-out, telemetry
    stageCount
};

struct StageInfo
{
    const char* name;
    int parent;         // -1 for the whole block
};

inline constexpr std::array<StageInfo, stageCount> stageInfo { {
    { "block", -1 },
    { "prologue", block },
    { "sub-block upkeep", block },
    { "globals", block },
    { "voices", block },
    { "note events", voices },
    { "stretch set-up", voices },
    { "voices alone", voices },
    { "sources", voiceAlone },
    { "router", voiceAlone },
    { "envelope settings", voiceAlone },
    { "pitch, oscillators", voiceAlone },
    { "noise, controls, gains", voiceAlone },
    { "filter bank", voices },
    { "summing", voices },
    { "effects", block },
    { "harmonic tremolo", effects },
    { "tremolo", effects },
    { "chorus", effects },
    { "flanger", effects },
    { "delay", effects },
    { "reverb", effects },
    { "output stage", block },
    { "epilogue", block },
} };

// A cheap steady count: the time-stamp counter where there is one (a few
// nanoseconds to read), else nanoseconds of the steady clock. The profiler
// converts ticks to seconds against the steady clock over a whole render.
inline std::uint64_t ticks() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<std::uint64_t> (std::chrono::duration_cast<std::chrono::nanoseconds> (
        std::chrono::steady_clock::now().time_since_epoch()).count());
#endif
}

struct Record
{
    std::array<std::uint64_t, stageCount> spent {};   // ticks
    std::array<std::uint64_t, stageCount> calls {};

    void add (int stage, std::uint64_t took) noexcept
    {
        spent[static_cast<std::size_t> (stage)] += took;
        ++calls[static_cast<std::size_t> (stage)];
    }

    void clear() noexcept
    {
        spent.fill (0);
        calls.fill (0);
    }
};

// Times the rest of the enclosing scope into one stage.
class Scope
{
public:
    Scope (Record* r, int s) noexcept : record (r), stage (s), start (r != nullptr ? ticks() : 0) {}
    ~Scope()
    {
        if (record != nullptr)
            record->add (stage, ticks() - start);
    }

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    Record* const record;
    const int stage;
    const std::uint64_t start;
};

// Times consecutive steps: each mark() charges the time since the previous
// mark (or since construction) to a stage; skip() drops it.
class Lap
{
public:
    explicit Lap (Record* r) noexcept : record (r), last (r != nullptr ? ticks() : 0) {}

    void mark (int stage) noexcept
    {
        if (record == nullptr)
            return;
        const auto now = ticks();
        record->add (stage, now - last);
        last = now;
    }

    void skip() noexcept
    {
        if (record != nullptr)
            last = ticks();
    }

private:
    Record* const record;
    std::uint64_t last;
};
}
