// The voice allocator over the instrument's real voices, driven by MIDI the
// way the processor drives it: settings at each sub-block, then voices
// rendered up to every event and the event handled at its sample.
#include "brim/voice/VoiceAllocator.h"
#include "brim/wavetable/BuiltinTables.h"
#include "helpers/AllocationCounter.h"
#include "VoiceRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using testing_helpers::VoiceRig;

namespace
{
// A MIDI message's raw bytes and the sample where it lands, counted from the start of the span
// handed to run; run expects the list sorted by sample.
struct Event
{
    int sample;
    std::vector<std::uint8_t> bytes;
};

struct AllocatorRig
{
    explicit AllocatorRig (int blockSize = 512) : rig (32, 48000.0, blockSize), allocator (rig.voices), mix (2, blockSize)
    {
        // Points the shared record at the allocator's controller state instead of the rig's own,
        // so the voices read the controllers the allocator updates from MIDI.
        rig.shared.controllers = &allocator.controllers;
        allocator.prepare (blockSize);
    }

    // Renders samples in sub-blocks of the rig's block size with the events
    // at their samples (sorted); returns both channels of every sample.
    juce::AudioBuffer<float> play (const std::vector<Event>& events, int samples)
    {
        juce::AudioBuffer<float> all (2, samples);
        run (events, samples, &all);
        return all;
    }

    // The same, keeping the output only when asked; counts samples that are
    // not finite.
    void run (const std::vector<Event>& events, int samples, juce::AudioBuffer<float>* all)
    {
        // next persists across sub-blocks, so each event is handled exactly once; an event at or
        // beyond samples is never handled.
        std::size_t next = 0;
        for (int s = 0; s < samples; s += rig.block)
        {
            // The last sub-block may be short: 96000 samples at 512 are 187 full blocks and then c
            // = 256.
            const int c = std::min (rig.block, samples - s);
            // Settings are applied once per sub-block, so a change made between calls takes effect
            // at the next sub-block boundary.
            allocator.applySettings (settings);
            mix.clear();
            int done = 0;
            for (; next < events.size() && events[next].sample < s + c; ++next)
            {
                // The voices are rendered up to the event's offset before it is handled, so the
                // message takes effect at its sample: an event at 100 in a 512-sample block
                // renders 0..100, is handled, then 100..512 follows.
                const int at = std::clamp (events[next].sample - s, 0, c);
                allocator.renderSegment (mix, done, at - done);
                done = at;
                allocator.eventOffset = at;
                allocator.handleMessage (events[next].bytes.data(), static_cast<int> (events[next].bytes.size()));
            }
            // Reset so the final segment and the next sub-block do not inherit the last event's
            // offset.
            allocator.eventOffset = 0;
            allocator.renderSegment (mix, done, c - done);
            for (int ch = 0; ch < 2; ++ch)
            {
                // Non-finite samples are counted on both channels even when all is null and the
                // output is discarded.
                for (int i = 0; i < c; ++i)
                    notFinite += std::isfinite (mix.getSample (ch, i)) ? 0 : 1;
                if (all != nullptr)
                    all->copyFrom (ch, s, mix, ch, 0, c);
            }
        }
    }

    int notFinite = 0;

    VoiceRig rig;
    brim::VoiceAllocator<OrvaneVoice> allocator;
    brim::VoiceAllocator<OrvaneVoice>::Settings settings;
    juce::AudioBuffer<float> mix;
};

// Finds upward zero crossings, each placed by linear interpolation, and divides the crossings - 1
// cycles by the time between the first and the last: 11 crossings spanning 1090.9 samples at 48
// kHz give 10 x 48000 / 1090.9 = 440 Hz. Returns 0 with fewer than two crossings.
double measuredFrequency (const float* x, int count, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < count; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // For x[i-1] = -0.25 and x[i] = 0.75 the fraction is -0.25 / -1 = 0.25, so the
            // crossing sits at i - 0.75.
            const double at = (i - 1) + static_cast<double> (x[i - 1]) / static_cast<double> (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Channel 0 only, over [from, to); to must exceed from or the division fails.
double rms (const juce::AudioBuffer<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x.getSample (0, i)) * x.getSample (0, i);
    return std::sqrt (sum / (to - from));
}
}

TEST (VoiceAllocation, AHeldA4PlaysItsPitch)
{
    AllocatorRig a;
    a.rig.plainPath();
    a.rig.set ("osc1table", 0.0f);
    a.rig.set ("osc1position", 0.0f);
    const auto out = a.play ({ { 100, { 0x90, 69, 100 } } }, 96000);
    // Table 0's pitchOffset in semitones shifts the heard pitch away from 440 Hz.
    const double expected = 440.0 * std::exp2 (brim::wavetable::getWavetables()[0].pitchOffset / 12.0);
    // The first 4800 samples (0.1 s) are skipped before measuring.
    EXPECT_NEAR (measuredFrequency (out.getReadPointer (0) + 4800, 96000 - 4800, 48000.0), expected, 0.01);
}

// With the default pins velocity scales the level; "level" is in decibels.
TEST (VoiceAllocation, VelocityAndLevelScaleTheOutput)
{
    auto level = [] (int velocity, float levelDb)
    {
        AllocatorRig a;
        a.rig.set ("f1type", 0.0f);
        a.rig.set ("f2type", 0.0f);
        a.rig.set ("unisonWidth", 0.0f);
        a.rig.set ("level", levelDb);
        const auto out = a.play ({ { 0, { 0x90, 60, static_cast<std::uint8_t> (velocity) } } }, 48000);
        return rms (out, 24000, 48000);
    };

    const double full = level (127, 0.0f);
    ASSERT_GT (full, 0.01);
    EXPECT_NEAR (level (64, 0.0f) / full, 64.0 / 127.0, 1e-4);
    // 0.501187 is 10^(-6 / 20), the amplitude ratio of -6 dB.
    EXPECT_NEAR (level (127, -6.0f) / full, 0.501187, 1e-4);
}

// A stolen voice fades out over its 4 ms (192 samples at 48 kHz) and only
// then returns to the pool.
TEST (VoiceAllocation, StolenVoicesEndWithTheirFade)
{
    // With 64-sample blocks, 17 note-ons at sample 0 go to the allocator; the test expects 16
    // alive afterwards, with voice 0 stolen and fading.
    AllocatorRig a (64);
    std::vector<Event> events;
    for (int n = 0; n < 17; ++n)
        events.push_back ({ 0, { 0x90, static_cast<std::uint8_t> (40 + n), 100 } });
    a.play (events, 1);

    auto& stolen = *a.rig.voices[0];
    EXPECT_TRUE (stolen.active && stolen.fading);
    EXPECT_EQ (a.allocator.aliveCount(), 16);
    // One sample has already played, so after these 190 the fade has run 191 of its 192 samples.
    a.play ({}, 190);
    EXPECT_TRUE (stolen.active) << "still fading";
    // The 192nd sample ends the fade and frees the voice.
    a.play ({}, 1);
    EXPECT_FALSE (stolen.active);
    EXPECT_EQ (a.allocator.aliveCount(), 16);
}

// Ten seconds of dense MIDI: notes, controllers, bend and pressure every 8
// samples, unison and mode changes, malformed bytes. Nothing allocates and
// the output stays finite.
TEST (VoiceAllocation, DenseMidiAllocatesNothing)
{
    AllocatorRig a;
    a.allocator.tracking = true;
    a.rig.shared.trackFrequency = true;
    std::mt19937 rng (11);
    // Draws uniformly from 0 to top inclusive; the fixed seed makes the event stream the same on
    // every run.
    auto byte = [&] (int top) { return static_cast<std::uint8_t> (std::uniform_int_distribution<int> (0, top) (rng)); };

    constexpr int seconds = 10, samples = 48000 * seconds;
    std::vector<Event> events;
    for (int t = 0; t < samples; t += 8)
    {
        const auto channel = static_cast<std::uint8_t> (byte (3));
        switch (byte (9))
        {
            case 0: case 1: events.push_back ({ t, { static_cast<std::uint8_t> (0x90 | channel), byte (127), byte (127) } }); break;
            case 2: case 3: events.push_back ({ t, { static_cast<std::uint8_t> (0x80 | channel), byte (127), 0 } }); break;
            // byte (5) picks one of the six listed controller numbers.
            case 4: events.push_back ({ t, { static_cast<std::uint8_t> (0xB0 | channel), std::array<std::uint8_t, 6> { 1, 64, 74, 120, 123, 7 }[byte (5)], byte (127) } }); break;
            case 5: events.push_back ({ t, { static_cast<std::uint8_t> (0xE0 | channel), byte (127), byte (127) } }); break;
            case 6: events.push_back ({ t, { static_cast<std::uint8_t> (0xD0 | channel), byte (127) } }); break;
            case 7: events.push_back ({ t, { static_cast<std::uint8_t> (0xA0 | channel), byte (127), byte (127) } }); break;
            case 8: events.push_back ({ t, { byte (255), byte (255), byte (255) } }); break;   // garbage
            default: events.push_back ({ t, { static_cast<std::uint8_t> (0x90 | channel), byte (255) } }); break;   // too short
        }
    }

    // Events are split by second and rebased to it, since run counts samples from 0 on every call.
    std::vector<std::vector<Event>> perSecond (seconds);
    for (const auto& e : events)
        perSecond[static_cast<std::size_t> (e.sample / 48000)].push_back ({ e.sample % 48000, e.bytes });

    int mostAlive = 0;
    // Created after the events are built, so only the playing and the settings changes are
    // counted.
    testing_helpers::AllocationCounter counter;
    for (int second = 0; second < seconds; ++second)
    {
        // The first three fields cycle with periods 3, 2 and 8 seconds, so the seconds see
        // different combinations; the last is 1 from second 7 on.
        a.settings = { static_cast<float> (second % 3), static_cast<float> (second % 2), static_cast<float> ((second * 3) % 8), 0.05f,
                       second >= 7 ? 1.0f : 0.0f };
        a.run (perSecond[static_cast<std::size_t> (second)], 48000, nullptr);
        mostAlive = std::max (mostAlive, a.allocator.aliveCount());
    }
    EXPECT_NO_ALLOCATIONS (counter.allocations() + counter.frees());
    EXPECT_EQ (a.notFinite, 0);
    EXPECT_LE (mostAlive, 16);
    EXPECT_GT (mostAlive, 0);
}
