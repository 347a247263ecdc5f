#pragma once

#include "brim/voice/ControllerState.h"
#include "brim/voice/VoiceStart.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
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
//
// Per sub-block the processor calls applySettings(), then for each MIDI event
// renderSegment() up to the event, sets eventOffset to the event's sample and
// calls handleMessage(); after the last event it sets eventOffset to 0 and
// renders the rest. Nothing here allocates once prepared.
//
// What the allocator needs of a voice: `index`; the flags `active` (it is
// rendered), `fading` (stolen, fading out) and `settingsChanged`; a
// per-sample `frequency` buffer; start (const VoiceStart&); release() (the
// note ends, its envelopes release); steal() (fade out, then stop); and a
// static renderVoices (list, buffer, start, length).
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

    // Empty until it is given its pool.
    VoiceAllocator() = default;

    // Over the pool, in pool order; each voice's index becomes its position.
    explicit VoiceAllocator (const std::vector<std::unique_ptr<Voice>>& pool) { setVoices (pool); }

    // Takes the pool, in pool order; each voice's index becomes its position.
    // For an allocator built before its voices.
    void setVoices (const std::vector<std::unique_ptr<Voice>>& pool)
    {
        voices.clear();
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

    // The voice settings as the parameters hold them ("voiceMode", "restrike",
    // "unison", "glide", "mpe"), read once per sub-block.
    struct Settings
    {
        float voiceMode = 0.0f;
        float restrike = 0.0f;
        float unison = 0.0f;
        float glide = 0.0f;
        float mpe = 0.0f;
    };

    // Sizes the note data for the longest sub-block and forgets every note
    // and controller. Not for the audio thread (unless the size is unchanged).
    void prepare (int maxBlockLength);

    // Takes a sub-block's settings. A new voice mode forgets the held keys and
    // the mono group; switching MPE clears bend, pressure, slide and key
    // pressure.
    void applySettings (const Settings& settings) noexcept;

    // One MIDI message (raw bytes) at eventOffset. Malformed or unhandled
    // messages change nothing.
    void handleMessage (const std::uint8_t* data, int size) noexcept;
    void handleMessage (const juce::MidiMessage& message) noexcept { handleMessage (message.getRawData(), message.getRawDataSize()); }

    // Renders the active voices (fading and released ones too) into samples
    // start to start + length - 1 of out, then tracks the notes there.
    void renderSegment (juce::AudioBuffer<float>& out, int start, int length) noexcept;

    // Makes room for n voices, stealing where the sounding limit asks, and
    // puts the positions of n free voices into out; out stays empty when the
    // free voices cannot hold all n.
    void takeVoices (int n, std::vector<std::size_t>& out) noexcept;

    // Fills the note data for samples start to start + length - 1 from the
    // voices' frequencies, when tracking is on.
    void trackNotes (int start, int length) noexcept;

    // Voices that sound and are not being stolen.
    int aliveCount() const noexcept;
    bool isAlive (std::size_t position) const noexcept { return voices[position]->active && ! voices[position]->fading; }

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

private:
    void noteOn (int note, float velocity, int channel) noexcept;
    void noteOff (int note, int channel) noexcept;
    bool controller (int number, int value, int channel) noexcept;
    void startVoices (const std::vector<std::size_t>& list, int note, float velocity, int channel, bool carryOn,
                      bool keepEnvelopes, float glideSeconds) noexcept;
    void releaseVoice (std::size_t position) noexcept;
    bool matches (const Slot& slot, int note, int channel) const noexcept;
    void resetSlots() noexcept;
};

//==============================================================================
template <typename Voice>
void VoiceAllocator<Voice>::prepare (int maxBlockLength)
{
    const auto length = static_cast<std::size_t> (std::max (maxBlockLength, 1));
    notes.newest.assign (length, 0.0f);
    notes.count.assign (length, 0);
    notes.frequencies.assign (length * Notes::maxFrequencies, 0.0f);
    resetSlots();
    controllers.reset();
    lastNote = -1;
    sounding.clear();
    noteStack.clear();
    monoVoices.clear();
    noteVoices.clear();
}

template <typename Voice>
void VoiceAllocator<Voice>::resetSlots() noexcept
{
    std::fill (slots.begin(), slots.end(), Slot {});
}

template <typename Voice>
void VoiceAllocator<Voice>::applySettings (const Settings& settings) noexcept
{
    // Truncation toward zero, with anything that is not a number as 0.
    auto whole = [] (float v, int lowest, int highest)
    {
        return std::isfinite (v) ? static_cast<int> (std::clamp (v, static_cast<float> (lowest), static_cast<float> (highest))) : lowest;
    };

    const int mode = whole (settings.voiceMode, 0, 2);
    if (mode != voiceMode)
    {
        noteStack.clear();
        monoVoices.clear();
    }
    voiceMode = mode;
    restrike = whole (settings.restrike, 0, 1) > 0 ? 1 : 0;
    unison = whole (settings.unison, 0, 7) + 1;
    glide = std::isfinite (settings.glide) ? std::max (settings.glide, 0.0f) : 0.0f;

    const bool on = settings.mpe > 0.5f;
    if (on != controllers.mpe)
    {
        controllers.mpe = on;
        controllers.bend = 0.0f;
        controllers.pressure = 0.0f;
        controllers.slide = 0.0f;
        std::fill (std::begin (controllers.keyPressure), std::end (controllers.keyPressure), 0.0f);
        for (auto& record : controllers.channel)
            record = {};
    }
    mpe = on;
}

template <typename Voice>
void VoiceAllocator<Voice>::handleMessage (const std::uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 1)
        return;

    // Channel messages only; a data byte where a status byte belongs is a
    // stray of running status.
    const int status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return;

    const int kind = status >> 4;
    const int channel = (status & 0x0F) + 1;
    const int length = kind == 0xC || kind == 0xD ? 2 : 3;
    if (size < length)
        return;

    // Data bytes are seven bits; a set top bit must not index past a table.
    const int data1 = data[1] & 0x7F;
    const int data2 = length == 3 ? (data[2] & 0x7F) : 0;
    const bool member = controllers.isMemberChannel (channel);

    switch (kind)
    {
        case 0x9:
            if (data2 > 0)
            {
                if (! voices.empty())
                    noteOn (data1, static_cast<float> (data2) / 127.0f, channel);
                break;
            }
            noteOff (data1, channel);
            break;

        case 0x8:
            noteOff (data1, channel);
            break;

        case 0xA:
            if (! controllers.mpe)
                controllers.keyPressure[data1] = static_cast<float> (data2) / 127.0f;
            break;

        case 0xB:
            if (! controller (data1, data2, channel))
                return;
            break;

        case 0xD:
            (member ? controllers.channel[channel].pressure : controllers.pressure) = static_cast<float> (data1) / 127.0f;
            break;

        case 0xE:
        {
            const int raw = ((data2 << 7) | data1) - 8192;
            const float bend = std::clamp (static_cast<float> (raw) / 8191.0f, -1.0f, 1.0f);
            (member ? controllers.channel[channel].bend : controllers.bend) = bend;
            break;
        }

        default:   // program change
            return;
    }

    for (auto* voice : voices)
        if (voice->active)
            voice->settingsChanged = true;
}

template <typename Voice>
bool VoiceAllocator<Voice>::controller (int number, int value, int channel) noexcept
{
    const float amount = static_cast<float> (value) / 127.0f;

    if (number == 74)
    {
        (controllers.isMemberChannel (channel) ? controllers.channel[channel].slide : controllers.slide) = amount;
        return true;
    }

    if (number == 123 || number == 120)
    {
        // Even with the pedal down.
        noteStack.clear();
        for (std::size_t v = 0; v < voices.size(); ++v)
            if (isAlive (v))
                releaseVoice (v);
        return true;
    }

    if (number == 64)
    {
        controllers.sustain = value > 63;
        if (! controllers.sustain)
            for (std::size_t v = 0; v < slots.size(); ++v)
                if (slots[v].sustained)
                    releaseVoice (v);
        return true;
    }

    if (number == 1)
    {
        controllers.modWheel = amount;
        return true;
    }

    return false;
}

template <typename Voice>
bool VoiceAllocator<Voice>::matches (const Slot& slot, int note, int channel) const noexcept
{
    return slot.note == note && (! controllers.mpe || slot.channel == channel);
}

template <typename Voice>
void VoiceAllocator<Voice>::releaseVoice (std::size_t position) noexcept
{
    slots[position].held = false;
    slots[position].sustained = false;
    if (isAlive (position))
        voices[position]->release();
}

template <typename Voice>
void VoiceAllocator<Voice>::startVoices (const std::vector<std::size_t>& list, int note, float velocity, int channel,
                                         bool carryOn, bool keepEnvelopes, float glideSeconds) noexcept
{
    const auto count = list.size();
    const float gain = 1.0f / std::sqrt (static_cast<float> (std::max<std::size_t> (count, 1)));

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto v = list[i];
        const bool alive = isAlive (v);
        const float spread = count == 1 ? 0.0f : -1.0f + 2.0f * static_cast<float> (i) / static_cast<float> (count - 1);
        slots[v] = { note, channel, true, false, spread, ++ageCounter };

        VoiceStart start;
        start.note = note;
        start.velocity = velocity;
        start.channel = channel;
        start.legato = carryOn && alive;
        start.keepEnvelopes = keepEnvelopes && alive;
        start.glide = glideSeconds;
        start.spread = spread;
        start.gain = gain;
        start.startOffset = eventOffset;
        voices[v]->start (start);
    }
}

template <typename Voice>
void VoiceAllocator<Voice>::noteOn (int note, float velocity, int channel) noexcept
{
    if (voiceMode == 0)
    {
        if (restrike == 1)
        {
            // "New Voice": the old voices of the note ring out.
            for (std::size_t v = 0; v < voices.size(); ++v)
                if (isAlive (v) && matches (slots[v], note, channel))
                    releaseVoice (v);
        }
        else
        {
            // "Re-excite": the same voices start again if the whole group
            // still sounds.
            noteVoices.clear();
            for (std::size_t v = 0; v < voices.size(); ++v)
                if (isAlive (v) && matches (slots[v], note, channel))
                    noteVoices.push_back (v);

            if (static_cast<int> (noteVoices.size()) == unison)
            {
                startVoices (noteVoices, note, velocity, channel, true, false, 0.0f);
                lastNote = note;
                return;
            }
            for (auto v : noteVoices)
                releaseVoice (v);
        }

        takeVoices (unison, noteVoices);
        startVoices (noteVoices, note, velocity, channel, false, false, 0.0f);
        lastNote = note;
        return;
    }

    // Mono and Legato: the newest key plays.
    const bool keyWasHeld = ! noteStack.empty();
    noteStack.erase (std::remove (noteStack.begin(), noteStack.end(), note), noteStack.end());
    noteStack.push_back (note);

    const bool groupSounds = static_cast<int> (monoVoices.size()) == unison
                             && std::all_of (monoVoices.begin(), monoVoices.end(), [this] (std::size_t v) { return isAlive (v); });
    if (groupSounds)
        startVoices (monoVoices, note, velocity, channel, true, voiceMode == 2 && keyWasHeld, glide);
    else
    {
        for (auto v : monoVoices)
            if (isAlive (v))
                releaseVoice (v);
        takeVoices (unison, monoVoices);
        startVoices (monoVoices, note, velocity, channel, false, false, 0.0f);
    }

    lastNote = note;
    lastVelocity = velocity;
    lastChannel = channel;
}

template <typename Voice>
void VoiceAllocator<Voice>::noteOff (int note, int channel) noexcept
{
    if (voiceMode == 0)
    {
        for (std::size_t v = 0; v < slots.size(); ++v)
        {
            auto& slot = slots[v];
            if (! slot.held || ! matches (slot, note, channel))
                continue;
            slot.held = false;
            if (controllers.sustain)
                slot.sustained = true;
            else
                releaseVoice (v);
        }
        return;
    }

    // Mono and Legato consult only the held keys and the group.
    if (noteStack.empty())
        return;
    const int top = noteStack.back();
    noteStack.erase (std::remove (noteStack.begin(), noteStack.end(), note), noteStack.end());
    if (note != top || monoVoices.empty())
        return;

    const bool groupSounds = std::all_of (monoVoices.begin(), monoVoices.end(), [this] (std::size_t v) { return isAlive (v); });
    if (! groupSounds || noteStack.empty())
    {
        for (auto v : monoVoices)
        {
            if (controllers.sustain)
            {
                slots[v].held = false;
                slots[v].sustained = true;
            }
            else
                releaseVoice (v);
        }
        return;
    }

    // Back to the newest key still held.
    const int back = noteStack.back();
    startVoices (monoVoices, back, lastVelocity, lastChannel, true, voiceMode == 2, glide);
    lastNote = back;
}

template <typename Voice>
void VoiceAllocator<Voice>::takeVoices (int n, std::vector<std::size_t>& out) noexcept
{
    out.clear();
    if (n < 1)
        return;

    int free = 0, alive = 0;
    for (std::size_t v = 0; v < voices.size(); ++v)
    {
        free += voices[v]->active ? 0 : 1;
        alive += isAlive (v) ? 1 : 0;
    }
    if (free < n)
        return;

    while (alive + n > limit && ! voices.empty())
    {
        // The oldest voice neither held nor sustained, else the oldest held
        // or sustained one; the lower position wins a tie.
        std::size_t victim = voices.size();
        for (const bool kept : { false, true })
        {
            for (std::size_t v = 0; v < voices.size(); ++v)
            {
                const auto& slot = slots[v];
                if (! isAlive (v) || (slot.held || slot.sustained) != kept)
                    continue;
                if (victim == voices.size() || slot.age < slots[victim].age)
                    victim = v;
            }
            if (victim != voices.size())
                break;
        }
        if (victim == voices.size())
            break;

        voices[victim]->steal();
        slots[victim] = Slot {};
        --alive;
    }

    for (std::size_t v = 0; v < voices.size() && static_cast<int> (out.size()) < n; ++v)
        if (! voices[v]->active)
            out.push_back (v);
}

template <typename Voice>
void VoiceAllocator<Voice>::renderSegment (juce::AudioBuffer<float>& out, int start, int length) noexcept
{
    if (length >= 1)
    {
        sounding.clear();
        for (auto* voice : voices)
            if (voice->active)
                sounding.push_back (voice);
        if (! sounding.empty())
            Voice::renderVoices (sounding, out, start, length);
    }
    trackNotes (start, length);
}

template <typename Voice>
void VoiceAllocator<Voice>::trackNotes (int start, int length) noexcept
{
    if (length < 1 || ! tracking || start < 0 || static_cast<std::size_t> (start) + static_cast<std::size_t> (length) > notes.newest.size())
        return;

    const Voice* newest = nullptr;
    std::uint64_t newestAge = 0;
    const Voice* gathered[Notes::maxFrequencies];
    float gatheredAt[Notes::maxFrequencies];
    int k = 0;

    for (std::size_t v = 0; v < voices.size(); ++v)
    {
        if (! isAlive (v))
            continue;
        const auto* voice = voices[v];
        if (newest == nullptr || slots[v].age > newestAge)
        {
            newest = voice;
            newestAge = slots[v].age;
        }

        if (k == Notes::maxFrequencies || ! (slots[v].held || slots[v].sustained))
            continue;
        // One entry per pitch: voices within 0.025 octave of one gathered
        // already (unison copies, doubled notes) add nothing.
        const float f = voice->frequency[static_cast<std::size_t> (start)];
        bool distinct = true;
        for (int j = 0; j < k && distinct; ++j)
            distinct = ! (std::abs (std::log2 (f / gatheredAt[j])) < 0.025f);
        if (distinct)
        {
            gathered[k] = voice;
            gatheredAt[k] = f;
            ++k;
        }
    }

    for (int s = start; s < start + length; ++s)
    {
        const auto i = static_cast<std::size_t> (s);
        notes.newest[i] = newest != nullptr ? newest->frequency[i] : 0.0f;
        notes.count[i] = static_cast<std::uint8_t> (k);
        float* row = notes.frequencies.data() + i * Notes::maxFrequencies;
        for (int j = 0; j < k; ++j)
            row[j] = gathered[j]->frequency[i];
    }
}

template <typename Voice>
int VoiceAllocator<Voice>::aliveCount() const noexcept
{
    int count = 0;
    for (std::size_t v = 0; v < voices.size(); ++v)
        count += isAlive (v) ? 1 : 0;
    return count;
}
}
