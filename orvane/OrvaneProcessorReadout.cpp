// What the editor reads of the engine, block by block: the matrix route list
// brought up to date before anything renders, the modulation read-out of the
// knob rings, and the newest voice's envelope telemetry with one drawn cycle
// of its viewed oscillator.
#include "orvane/OrvaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <thread>

// The newest sounding note: among the voices that sound and are not being
// stolen, the one started last; the lowest pool index wins a tie.
OrvaneVoice* OrvaneProcessor::shownVoice() const noexcept
{
    OrvaneVoice* shown = nullptr;
    std::uint64_t newest = 0;
    const auto& slots = voiceAllocator.slots;
    for (std::size_t v = 0; v < voices.size() && v < slots.size(); ++v)
    {
        if (! voiceAllocator.isAlive (v))
            continue;
        if (shown == nullptr || slots[v].age > newest)
        {
            shown = voices[v].get();
            newest = slots[v].age;
        }
    }
    return shown;
}

// Block prologue, after the route list: who the read-out tracks.
void OrvaneProcessor::prepareReadOut() noexcept
{
    auto* voice = shownVoice();
    modulationDisplay.prepareBlock (routeList, globalRouter, voice != nullptr ? &voice->router : nullptr, globalRoutesActive);
}

// Block epilogue.
void OrvaneProcessor::publishReadOut() noexcept
{
    auto* voice = shownVoice();
    modulationDisplay.publishBlock (routeList, params.morph->load (std::memory_order_relaxed),
                                    voice != nullptr ? &voice->router : nullptr);
    publishVoiceTelemetry (voice);
}

void OrvaneProcessor::publishVoiceTelemetry (const OrvaneVoice* voice) noexcept
{
    if (voice == nullptr)
    {
        newestVoice.valid.store (false, std::memory_order_release);
        publishedCycle.clear();
        return;
    }

    float envelopes[OrvaneVoice::envelopeCount];
    for (int k = 0; k < OrvaneVoice::envelopeCount; ++k)
        envelopes[k] = voice->envelopes[k].value;
    newestVoice.publish (voice->samplesSinceStart, voice->samplesSinceRelease, voice->sampleRate, envelopes);

    // The viewed oscillator as the voice plays it, on the table its knob
    // selects now, one cycle at 100 Hz shifted by the table's own pitch.
    const int n = std::clamp (viewedOscillator.load (std::memory_order_relaxed), 0, OrvaneVoice::oscillatorCount - 1);
    auto settings = voice->oscillatorSettings[n];
    settings.table = &loadedTables.tableFor (n, params.oscillators[n].table->load (std::memory_order_relaxed));
    const double frequency = 100.0 * std::exp2 (settings.table->pitchOffset / 12.0);
    voice->oscillators[n].drawCycle (settings, frequency, cycleBuffer.data(), cyclePoints);
    publishedCycle.publish (cycleBuffer.data(), settings.position);
}

//==============================================================================
// The drawn cycle crosses threads under a sequence count: odd while the
// points change, so a reader that saw the same even count before and after
// its copy copied one cycle.

void OrvaneProcessor::PublishedCycle::publish (const float* cycle, float cyclePosition) noexcept
{
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i].store (cycle[i], std::memory_order_relaxed);
    position.store (cyclePosition, std::memory_order_release);
    count.store (cyclePoints, std::memory_order_release);
    sequence.store (s + 2, std::memory_order_release);
}

void OrvaneProcessor::PublishedCycle::clear() noexcept
{
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    count.store (0, std::memory_order_release);
    sequence.store (s + 2, std::memory_order_release);
}

int OrvaneProcessor::PublishedCycle::read (float* out) const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            const int n = std::clamp (count.load (std::memory_order_relaxed), 0, cyclePoints);
            for (int i = 0; i < n; ++i)
                out[i] = points[static_cast<std::size_t> (i)].load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
                return n;
        }
        std::this_thread::yield();
    }
}
