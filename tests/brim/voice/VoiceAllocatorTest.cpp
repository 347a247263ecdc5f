#include "brim/voice/VoiceAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace
{
// A voice that only remembers what it was told: its starts, releases and
// steals. A stolen voice is freed by the next render (its fade is the real
// voice's business); its frequency is the note's.
struct FakeVoice
{
    int index = -1;
    bool active = false, fading = false, released = false, settingsChanged = false;
    std::vector<float> frequency = std::vector<float> (64, 0.0f);
    std::vector<brim::VoiceStart> starts;
    int releases = 0, steals = 0;

    FakeVoice() { starts.reserve (4096); }

    void start (const brim::VoiceStart& s)
    {
        active = true;
        fading = false;
        released = false;
        starts.push_back (s);
        std::fill (frequency.begin(), frequency.end(), static_cast<float> (440.0 * std::exp2 ((s.note - 69) / 12.0)));
    }

    void release()
    {
        released = true;
        ++releases;
    }

    void steal()
    {
        if (! active)
            return;
        fading = true;
        ++steals;
    }

    static void renderVoices (const std::vector<FakeVoice*>& list, juce::AudioBuffer<float>&, int, int)
    {
        for (auto* v : list)
            if (v->fading)
                v->active = v->fading = false;
    }
};

using Allocator = brim::VoiceAllocator<FakeVoice>;

struct Pool
{
    explicit Pool (int voiceCount = 32)
    {
        for (int v = 0; v < voiceCount; ++v)
            voices.push_back (std::make_unique<FakeVoice>());
        allocator = std::make_unique<Allocator> (voices);
        allocator->prepare (64);
    }

    void settings (int mode, int unison = 1, int restrike = 0, float glide = 0.0f, bool mpe = false)
    {
        allocator->applySettings ({ static_cast<float> (mode), static_cast<float> (restrike), static_cast<float> (unison - 1), glide,
                                    mpe ? 1.0f : 0.0f });
    }

    void send (std::initializer_list<int> bytes)
    {
        std::vector<std::uint8_t> raw;
        for (auto b : bytes)
            raw.push_back (static_cast<std::uint8_t> (b));
        allocator->handleMessage (raw.data(), static_cast<int> (raw.size()));
    }

    void on (int note, int velocity = 100, int channel = 1) { send ({ 0x90 | (channel - 1), note, velocity }); }
    void off (int note, int channel = 1) { send ({ 0x80 | (channel - 1), note, 0 }); }
    void cc (int number, int value, int channel = 1) { send ({ 0xB0 | (channel - 1), number, value }); }

    // Lets stolen voices finish their fade.
    void render()
    {
        juce::AudioBuffer<float> out (2, 64);
        allocator->renderSegment (out, 0, 64);
    }

    FakeVoice& voice (std::size_t v) { return *voices[v]; }
    const Allocator::Slot& slot (std::size_t v) const { return allocator->slots[v]; }

    // Positions of alive voices playing a note.
    std::vector<std::size_t> playing (int note) const
    {
        std::vector<std::size_t> found;
        for (std::size_t v = 0; v < voices.size(); ++v)
            if (allocator->isAlive (v) && allocator->slots[v].note == note)
                found.push_back (v);
        return found;
    }

    // Positions of alive voices whose key is down for a note.
    std::vector<std::size_t> holding (int note) const
    {
        std::vector<std::size_t> found;
        for (auto v : playing (note))
            if (allocator->slots[v].held)
                found.push_back (v);
        return found;
    }

    int activeCount() const
    {
        int n = 0;
        for (auto& v : voices)
            n += v->active ? 1 : 0;
        return n;
    }

    std::vector<std::unique_ptr<FakeVoice>> voices;
    std::unique_ptr<Allocator> allocator;
};
}

TEST (VoiceAllocator, SixteenSoundAndTheSeventeenthStealsTheOldest)
{
    Pool pool;
    pool.settings (0);
    for (int n = 0; n < 20; ++n)
    {
        pool.on (40 + n);
        EXPECT_EQ (pool.allocator->aliveCount(), std::min (n + 1, 16)) << n;
        EXPECT_EQ (pool.playing (40 + n).size(), 1u) << n;
        if (n >= 16)
        {
            // The oldest held note went, and only it.
            EXPECT_TRUE (pool.playing (40 + n - 16).empty()) << n;
            EXPECT_EQ (pool.playing (40 + n - 15).size(), 1u) << n;
        }
    }
    EXPECT_EQ (pool.voice (0).steals, 1);
    EXPECT_EQ (pool.slot (0).note, -1) << "a stolen voice's slot is reset";
}

// Held and sustained notes are kept while an unheld one can go; among equals
// the older goes, and an age tie goes to the lower position.
TEST (VoiceAllocator, StealingPrefersNotesNoLongerHeld)
{
    Pool pool;
    pool.settings (0);
    for (int n = 0; n < 16; ++n)
        pool.on (40 + n);
    pool.off (45);
    pool.off (50);
    pool.on (80);
    EXPECT_TRUE (pool.playing (45).empty());
    EXPECT_EQ (pool.playing (40).size(), 1u);
    EXPECT_EQ (pool.playing (50).size(), 1u);

    // Sustained counts as held.
    pool.cc (64, 127);
    pool.off (41);
    pool.on (81);
    EXPECT_TRUE (pool.playing (50).empty()) << "unheld and unsustained goes first";
    EXPECT_EQ (pool.playing (41).size(), 1u);

    // Equal ages: the lower position.
    Pool tie (4);
    tie.allocator->limit = 2;
    tie.settings (0);
    tie.on (60);
    tie.on (61);
    tie.allocator->slots[1].age = tie.allocator->slots[0].age;
    tie.on (62);
    EXPECT_TRUE (tie.playing (60).empty());
    EXPECT_EQ (tie.playing (61).size(), 1u);
}

// Unison 8: notes 1 and 2 fill the sixteen; 3 and 4 steal 1's and 2's groups,
// which still fade; 5 finds too few free voices and sounds nowhere.
TEST (VoiceAllocator, UnisonGroupsStealWholeGroupsOrGetNothing)
{
    Pool pool;
    pool.settings (0, 8);
    for (int n = 0; n < 5; ++n)
        pool.on (60 + n);

    EXPECT_TRUE (pool.playing (60).empty());
    EXPECT_TRUE (pool.playing (61).empty());
    EXPECT_EQ (pool.playing (62).size(), 8u);
    EXPECT_EQ (pool.playing (63).size(), 8u);
    EXPECT_TRUE (pool.playing (64).empty());
    EXPECT_EQ (pool.allocator->aliveCount(), 16);
    EXPECT_EQ (pool.activeCount(), 32);
    for (std::size_t v = 0; v < 16; ++v)
        EXPECT_EQ (pool.voice (v).steals, 1) << v;

    // Once the stolen voices have faded there is room again.
    pool.render();
    pool.on (65);
    EXPECT_EQ (pool.playing (65).size(), 8u);
    EXPECT_EQ (pool.playing (65).front(), 0u) << "the lowest free positions";
}

TEST (VoiceAllocator, UnisonSpreadsAndGains)
{
    for (int unison = 1; unison <= 8; ++unison)
    {
        SCOPED_TRACE (unison);
        Pool pool;
        pool.settings (0, unison);
        pool.on (60);
        const auto voices = pool.playing (60);
        ASSERT_EQ (static_cast<int> (voices.size()), unison);
        for (std::size_t i = 0; i < voices.size(); ++i)
        {
            const auto& s = pool.voice (voices[i]).starts.back();
            const float spread = unison == 1 ? 0.0f : -1.0f + 2.0f * static_cast<float> (i) / static_cast<float> (unison - 1);
            EXPECT_FLOAT_EQ (s.spread, spread);
            EXPECT_FLOAT_EQ (pool.slot (voices[i]).spread, spread);
            EXPECT_FLOAT_EQ (s.gain, 1.0f / std::sqrt (static_cast<float> (unison)));
        }
    }

    Pool three;
    three.settings (0, 3);
    three.on (60);
    const auto voices = three.playing (60);
    EXPECT_EQ (three.voice (voices[0]).starts.back().spread, -1.0f);
    EXPECT_EQ (three.voice (voices[1]).starts.back().spread, 0.0f);
    EXPECT_EQ (three.voice (voices[2]).starts.back().spread, 1.0f);
    EXPECT_FLOAT_EQ (three.voice (voices[0]).starts.back().gain, 0.57735026f);
}

TEST (VoiceAllocator, NoteStartCarriesTheEventAndItsVelocity)
{
    Pool pool;
    pool.settings (0);
    pool.allocator->eventOffset = 37;
    for (int velocity : { 1, 64, 100, 127 })
    {
        pool.on (velocity / 2, velocity, 3);
        const auto& s = pool.voice (pool.playing (velocity / 2).front()).starts.back();
        EXPECT_EQ (s.velocity, static_cast<float> (velocity) / 127.0f) << velocity;
        EXPECT_EQ (s.channel, 3);
        EXPECT_EQ (s.startOffset, 37);
        EXPECT_FALSE (s.legato);
        EXPECT_EQ (s.glide, 0.0f);
    }
    EXPECT_EQ (pool.allocator->lastNote, 63);
}

// "Re-excite" restarts the same voices while the whole group sounds; a group
// missing a voice is released and a fresh one taken. "New Voice" always takes
// fresh voices and lets the old ones ring.
TEST (VoiceAllocator, RestrikeModes)
{
    {
        Pool pool;
        pool.settings (0, 3, 0, 0.2f);
        pool.on (60);
        const auto first = pool.playing (60);
        pool.on (60, 90);
        EXPECT_EQ (pool.playing (60), first);
        for (auto v : first)
        {
            const auto& s = pool.voice (v).starts.back();
            EXPECT_TRUE (s.legato);
            EXPECT_FALSE (s.keepEnvelopes);
            EXPECT_EQ (s.glide, 0.0f);
            EXPECT_EQ (pool.voice (v).releases, 0);
        }

        // One of the three stolen meanwhile.
        pool.voice (first[1]).steal();
        pool.on (60, 90);
        const auto fresh = pool.holding (60);
        EXPECT_EQ (fresh.size(), 3u);
        EXPECT_EQ (pool.playing (60).size(), 5u) << "two released, three fresh";
        EXPECT_EQ (pool.voice (first[0]).releases, 1);
        EXPECT_EQ (pool.voice (first[2]).releases, 1);
        for (auto v : fresh)
        {
            EXPECT_TRUE (std::find (first.begin(), first.end(), v) == first.end()) << v;
            EXPECT_FALSE (pool.voice (v).starts.back().legato);
        }
    }
    {
        Pool pool;
        pool.settings (0, 2, 1);
        pool.on (60);
        const auto first = pool.playing (60);
        pool.on (60);
        for (auto v : first)
        {
            EXPECT_EQ (pool.voice (v).releases, 1);
            EXPECT_FALSE (pool.slot (v).held);
        }
        EXPECT_EQ (pool.playing (60).size(), 4u) << "the old voices ring out beside the new";
    }
}

// 60, 64, release 64: back to 60 with 64's velocity. Mono restarts the
// envelopes, Legato keeps them; both glide.
TEST (VoiceAllocator, MonoAndLegatoFallBackToTheNewestHeldKey)
{
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode == 1 ? "Mono" : "Legato");
        Pool pool;
        pool.settings (mode, 2, 0, 0.25f);
        pool.on (60, 50);
        const auto group = pool.playing (60);
        ASSERT_EQ (group.size(), 2u);
        EXPECT_FALSE (pool.voice (group[0]).starts.back().legato);

        pool.on (64, 110, 2);
        EXPECT_EQ (pool.playing (64), group);
        auto s = pool.voice (group[0]).starts.back();
        EXPECT_TRUE (s.legato);
        EXPECT_EQ (s.keepEnvelopes, mode == 2);
        EXPECT_EQ (s.glide, 0.25f);

        pool.off (64, 2);
        EXPECT_EQ (pool.playing (60), group);
        s = pool.voice (group[1]).starts.back();
        EXPECT_EQ (s.note, 60);
        EXPECT_EQ (s.velocity, 110.0f / 127.0f);
        EXPECT_EQ (s.channel, 2);
        EXPECT_TRUE (s.legato);
        EXPECT_EQ (s.keepEnvelopes, mode == 2);
        EXPECT_EQ (s.glide, 0.25f);
        EXPECT_EQ (pool.allocator->lastNote, 60);

        // A key not on top goes silently.
        pool.on (67);
        const auto starts = pool.voice (group[0]).starts.size();
        pool.off (60);
        EXPECT_EQ (pool.voice (group[0]).starts.size(), starts);
        EXPECT_EQ (pool.voice (group[0]).releases, 0);

        // The last key up releases the group; a key after that, while the
        // voices still ring, glides but starts the envelopes again.
        pool.off (67);
        EXPECT_EQ (pool.voice (group[0]).releases, 1);
        pool.on (62);
        s = pool.voice (group[0]).starts.back();
        EXPECT_TRUE (s.legato);
        EXPECT_FALSE (s.keepEnvelopes);
    }
}

TEST (VoiceAllocator, SustainPedal)
{
    Pool pool;
    pool.settings (0);
    pool.on (60);
    pool.on (62);
    pool.cc (64, 64);   // down
    EXPECT_TRUE (pool.allocator->controllers.sustain);
    pool.off (60);
    EXPECT_EQ (pool.voice (0).releases, 0);
    EXPECT_TRUE (pool.slot (0).sustained);
    pool.on (64);
    pool.cc (64, 100);  // still down
    EXPECT_EQ (pool.voice (0).releases, 0);

    pool.cc (64, 63);   // up: exactly the sustained voice goes
    EXPECT_FALSE (pool.allocator->controllers.sustain);
    EXPECT_EQ (pool.voice (0).releases, 1);
    EXPECT_EQ (pool.voice (1).releases, 0);
    EXPECT_EQ (pool.voice (2).releases, 0);
    EXPECT_FALSE (pool.slot (0).sustained);

    // All notes off and all sound off release everything, pedal or not.
    for (const int number : { 123, 120 })
    {
        Pool p;
        p.settings (0);
        p.cc (64, 127);
        p.on (60);
        p.on (61);
        p.off (61);
        p.cc (number, 0);
        EXPECT_EQ (p.voice (0).releases, 1) << number;
        EXPECT_EQ (p.voice (1).releases, 1) << number;
        EXPECT_FALSE (p.slot (0).held || p.slot (0).sustained);
    }

    // Mono under the pedal: the last key up keeps the group sounding.
    Pool mono;
    mono.settings (1);
    mono.cc (64, 127);
    mono.on (60);
    mono.off (60);
    EXPECT_EQ (mono.voice (0).releases, 0);
    EXPECT_TRUE (mono.slot (0).sustained);
    mono.cc (64, 0);
    EXPECT_EQ (mono.voice (0).releases, 1);
}

TEST (VoiceAllocator, ControllersAndBend)
{
    struct Bend
    {
        int lsb, msb;
        float value;
    };
    for (const auto& b : { Bend { 0x00, 0x40, 0.0f }, Bend { 0x7F, 0x7F, 1.0f }, Bend { 0x00, 0x00, -1.0f },
                           Bend { 0x7F, 0x3F, -1.0f / 8191.0f } })
    {
        Pool pool;
        pool.settings (0);
        pool.send ({ 0xE0, b.lsb, b.msb });
        EXPECT_EQ (pool.allocator->controllers.bend, b.value) << b.msb * 128 + b.lsb;
    }

    Pool pool;
    pool.settings (0);
    pool.cc (1, 127);
    pool.cc (74, 64);
    pool.send ({ 0xD0, 127 });
    pool.send ({ 0xA0, 60, 127 });
    const auto& c = pool.allocator->controllers;
    EXPECT_EQ (c.modWheel, 1.0f);
    EXPECT_EQ (c.slide, 64.0f / 127.0f);
    EXPECT_EQ (c.pressure, 1.0f);
    EXPECT_EQ (c.keyPressure[60], 1.0f);
}

// Under MPE, channels 2 to 16 carry their own bend, pressure and slide;
// channel 1 and every channel without MPE write the global values.
TEST (VoiceAllocator, MpeChannels)
{
    struct Case
    {
        bool mpe;
        int channel;
        bool member;
    };
    for (const auto& k : { Case { true, 1, false }, Case { true, 2, true }, Case { true, 5, true }, Case { true, 16, true },
                           Case { false, 5, false } })
    {
        SCOPED_TRACE (testing::Message() << "mpe " << k.mpe << ", channel " << k.channel);
        Pool pool;
        pool.settings (0, 1, 0, 0.0f, k.mpe);
        pool.send ({ 0xE0 | (k.channel - 1), 0x7F, 0x7F });
        pool.send ({ 0xD0 | (k.channel - 1), 127 });
        pool.cc (74, 127, k.channel);
        pool.send ({ 0xA0 | (k.channel - 1), 60, 127 });

        const auto& c = pool.allocator->controllers;
        const auto& record = c.channel[k.channel];
        EXPECT_EQ (c.bend, k.member ? 0.0f : 1.0f);
        EXPECT_EQ (c.pressure, k.member ? 0.0f : 1.0f);
        EXPECT_EQ (c.slide, k.member ? 0.0f : 1.0f);
        EXPECT_EQ (record.bend, k.member ? 1.0f : 0.0f);
        EXPECT_EQ (record.pressure, k.member ? 1.0f : 0.0f);
        EXPECT_EQ (record.slide, k.member ? 1.0f : 0.0f);
        EXPECT_EQ (c.keyPressure[60], k.mpe ? 0.0f : 1.0f) << "key pressure is ignored under MPE";
    }

    // A note-off on another channel leaves an MPE note sounding.
    Pool pool;
    pool.settings (0, 1, 0, 0.0f, true);
    pool.on (60, 100, 3);
    pool.off (60, 4);
    EXPECT_EQ (pool.voice (0).releases, 0);
    pool.off (60, 3);
    EXPECT_EQ (pool.voice (0).releases, 1);
}

TEST (VoiceAllocator, SettingsChangesForgetWhatTheyMust)
{
    Pool pool;
    pool.settings (1);
    pool.on (60);
    pool.on (62);
    pool.cc (1, 100);
    pool.cc (64, 127);
    pool.send ({ 0xE0, 0, 0 });
    pool.send ({ 0xA0, 10, 90 });

    // A new mode forgets the held keys and the group, releasing nothing.
    pool.settings (2);
    EXPECT_TRUE (pool.allocator->noteStack.empty());
    EXPECT_TRUE (pool.allocator->monoVoices.empty());
    EXPECT_EQ (pool.voice (0).releases, 0);

    // Switching MPE clears bend, pressure, slide and key pressure only.
    pool.settings (2, 1, 0, 0.0f, true);
    const auto& c = pool.allocator->controllers;
    EXPECT_TRUE (c.mpe);
    EXPECT_EQ (c.bend, 0.0f);
    EXPECT_EQ (c.keyPressure[10], 0.0f);
    EXPECT_EQ (c.modWheel, 100.0f / 127.0f);
    EXPECT_TRUE (c.sustain);

    struct Case
    {
        float mode, restrike, unison;
        int wantMode, wantRestrike, wantUnison;
    };
    for (const auto& k : { Case { 2.9f, 0.9f, 7.9f, 2, 0, 8 }, Case { -1.0f, 1.0f, -3.0f, 0, 1, 1 },
                           Case { 9.0f, 5.0f, 100.0f, 2, 1, 8 }, Case { NAN, NAN, NAN, 0, 0, 1 } })
    {
        pool.allocator->applySettings ({ k.mode, k.restrike, k.unison, 0.1f, 0.0f });
        EXPECT_EQ (pool.allocator->voiceMode, k.wantMode) << k.mode;
        EXPECT_EQ (pool.allocator->restrike, k.wantRestrike) << k.restrike;
        EXPECT_EQ (pool.allocator->unison, k.wantUnison) << k.unison;
    }
}

// Handled messages make the sounding voices read their settings again;
// others change nothing.
TEST (VoiceAllocator, HandledMessagesMarkTheVoices)
{
    struct Case
    {
        std::vector<int> bytes;
        bool handled;
    };
    const Case cases[] = {
        { { 0xB0, 1, 5 }, true }, { { 0xE0, 0, 0x50 }, true }, { { 0xD0, 3 }, true }, { { 0xA0, 60, 3 }, true },
        { { 0xB0, 7, 100 }, false }, { { 0xC0, 5 }, false }, { { 0xF8 }, false },
    };
    for (const auto& k : cases)
    {
        Pool pool;
        pool.settings (0);
        pool.on (60);
        pool.voice (0).settingsChanged = false;
        std::vector<std::uint8_t> raw (k.bytes.begin(), k.bytes.end());
        pool.allocator->handleMessage (raw.data(), static_cast<int> (raw.size()));
        EXPECT_EQ (pool.voice (0).settingsChanged, k.handled) << std::hex << k.bytes[0] << " " << (k.bytes.size() > 1 ? k.bytes[1] : 0);
        EXPECT_FALSE (pool.voice (1).settingsChanged) << "only active voices";
    }
}

// Data bytes with the top bit set are read as their seven bits; messages too
// short for their kind and stray data bytes are ignored.
TEST (VoiceAllocator, MalformedMessagesStayInBounds)
{
    Pool pool;
    pool.settings (0);
    const auto before = pool.allocator->controllers;

    pool.send ({ 0xA0, 0x85, 0xFF });   // key pressure of note 5, 127
    EXPECT_EQ (pool.allocator->controllers.keyPressure[5], 1.0f);
    for (int k = 0; k < brim::ControllerState::channelCount; ++k)
        EXPECT_EQ (pool.allocator->controllers.channel[k].bend, before.channel[k].bend);
    EXPECT_EQ (pool.allocator->controllers.sustain, before.sustain);

    pool.send ({ 0x90, 0xBC, 0xC0 });   // note 60, velocity 64
    ASSERT_EQ (pool.playing (60).size(), 1u);
    EXPECT_EQ (pool.voice (0).starts.back().velocity, 64.0f / 127.0f);
    pool.send ({ 0xB0, 0xC0, 127 });   // controller 64: pedal down
    EXPECT_TRUE (pool.allocator->controllers.sustain);

    const auto settled = pool.allocator->controllers;
    const auto starts = pool.voice (1).starts.size();
    for (const auto& bytes : std::vector<std::vector<std::uint8_t>> { { 0x90, 61 }, { 0x90 }, { 0xE0, 0x7F }, { 0xD0 },
                                                                      { 0x3C, 0x40, 0x40 }, { 0xF0, 0x90, 0x3C, 0x40, 0xF7 }, {} })
        pool.allocator->handleMessage (bytes.data(), static_cast<int> (bytes.size()));
    pool.allocator->handleMessage (nullptr, 3);
    EXPECT_EQ (pool.voice (1).starts.size(), starts);
    EXPECT_EQ (pool.allocator->controllers.bend, settled.bend);
    EXPECT_EQ (pool.allocator->controllers.pressure, settled.pressure);
}

// The note data: the newest voice's frequency, and the held pitches with
// unison copies and near-unisons (within 0.025 octave) counted once.
TEST (VoiceAllocator, TrackNotesCountsDistinctPitches)
{
    struct Case
    {
        float second;
        int count;
    };
    for (const auto& k : { Case { 443.0f, 1 }, Case { 466.16f, 2 } })
    {
        Pool pool;
        pool.settings (0, 2);
        pool.allocator->tracking = true;
        pool.on (69);
        pool.on (70);
        for (auto v : pool.playing (70))
            std::fill (pool.voice (v).frequency.begin(), pool.voice (v).frequency.end(), k.second);

        pool.allocator->trackNotes (8, 16);
        const auto& notes = pool.allocator->notes;
        EXPECT_EQ (notes.count[8], k.count) << k.second;
        EXPECT_EQ (notes.count[23], k.count);
        EXPECT_EQ (notes.count[24], 0) << "outside the stretch";
        EXPECT_EQ (notes.newest[8], k.second);
        EXPECT_EQ (notes.frequencies[8 * 16 + 0], 440.0f);
        if (k.count == 2)
        {
            EXPECT_EQ (notes.frequencies[23 * 16 + 1], k.second);
        }
    }

    // Released notes are not held pitches but may still be the newest; with
    // tracking off or past the buffer nothing is written.
    Pool pool;
    pool.settings (0);
    pool.allocator->tracking = true;
    pool.on (69);
    pool.off (69);
    pool.allocator->trackNotes (0, 4);
    EXPECT_EQ (pool.allocator->notes.count[0], 0);
    EXPECT_EQ (pool.allocator->notes.newest[0], 440.0f);
    pool.allocator->tracking = false;
    pool.on (81);
    pool.allocator->trackNotes (0, 4);
    EXPECT_EQ (pool.allocator->notes.newest[0], 440.0f);
    pool.allocator->tracking = true;
    pool.allocator->trackNotes (60, 8);
    EXPECT_EQ (pool.allocator->notes.newest[60], 0.0f);
}
