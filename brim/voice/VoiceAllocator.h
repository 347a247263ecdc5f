#pragma once

#include "brim/voice/ControllerState.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brim
{
// The bookkeeping between MIDI notes and a fixed pool of voices: which voice
// plays which note on which channel, which keys are held or sustained, how old
// each voice is, and the controller state the voices read. The processor owns
// the voices; the allocator keeps their addresses in pool order and gives each
// its position as its index. Audio thread only once built.
template <typename Voice>
class VoiceAllocator
{
public:
    // One voice's note, as the allocator sees it.
    struct Slot
    {
        int note = -1;              // -1: none
        int channel = 1;            // 1 to 16
        bool held = false;          // the key is down
        bool sustained = false;     // the key is up, the pedal holds the note
        float spread = 0.0f;        // place in the unison group, -1 to 1
        std::uint64_t age = 0;      // start order: larger is newer, 0 for none
    };

    // The played notes per sample, for the effects that follow them.
    struct Notes
    {
        static constexpr int maxFrequencies = 16;

        std::vector<float> newest;              // Hz of the newest sounding note, 0 for none
        std::vector<std::uint8_t> count;        // distinct held frequencies, 0 to 16
        std::vector<float> frequencies;         // 16 per sample
    };

    static constexpr int maxSounding = 16;

    // Over the pool, in pool order; each voice's index becomes its position.
    explicit VoiceAllocator (const std::vector<std::unique_ptr<Voice>>& pool)
    {
        voices.reserve (pool.size());
        for (std::size_t i = 0; i < pool.size(); ++i)
        {
            pool[i]->index = static_cast<int> (i);
            voices.push_back (pool[i].get());
        }

        limit = std::min (static_cast<int> (pool.size()), maxSounding);
        slots.assign (pool.size(), Slot {});
        sounding.reserve (pool.size());
        noteStack.reserve (128);
        monoVoices.reserve (pool.size());
        noteVoices.reserve (pool.size());
        controllers.reset();
    }

    VoiceAllocator (const VoiceAllocator&) = delete;
    VoiceAllocator& operator= (const VoiceAllocator&) = delete;

    std::vector<Voice*> voices;                 // the pool, not owned
    std::vector<Voice*> sounding;               // the voices rendered in the current stretch
    Notes notes;
    bool tracking = false;                      // fill notes for the effects
    std::vector<Slot> slots;                    // one per voice, same positions
    int limit = 0;                              // voices that may sound, not counting fading ones
    int voiceMode = 0;                          // 0 Poly, 1 Mono, 2 Legato
    int restrike = 0;                           // 0 "Re-excite", 1 "New Voice"
    int unison = 1;                             // voices per note, 1 to 8
    float glide = 0.0f;                         // seconds
    bool mpe = false;
    std::vector<int> noteStack;                 // keys held in Mono and Legato, oldest first
    std::vector<std::size_t> monoVoices;        // positions playing the Mono or Legato note
    std::vector<std::size_t> noteVoices;        // positions a Poly note-on gathers or takes
    std::uint64_t ageCounter = 0;
    int lastNote = -1;
    int eventOffset = 0;                        // sample of the event being handled
    int lastChannel = 1;
    float lastVelocity = 1.0f;
    ControllerState controllers;
};
}
