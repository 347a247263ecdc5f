// What the renderer plays of a MIDI file is what the framework's own steps
// make of it, to the bit, and is made in time linear in the file's events,
// where those steps cost the square of a count on some shapes.
#include "bench/render/MidiEvents.h"

#include "helpers/ThreadClock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace std::string_literals;

std::string bigEndian (std::uint32_t value, int bytes)
{
    std::string text;
    for (int b = bytes - 1; b >= 0; --b)
        text += static_cast<char> ((value >> (8 * b)) & 0xff);
    return text;
}

std::string deltaTime (std::uint32_t ticks)
{
    std::string text (1, static_cast<char> (ticks & 0x7f));
    while ((ticks >>= 7) != 0)
        text.insert (text.begin(), static_cast<char> ((ticks & 0x7f) | 0x80));
    return text;
}

// A file of format 1 of these tracks' bytes, at a time format.
std::string midiFile (const std::vector<std::string>& tracks, std::uint16_t timeFormat)
{
    auto file = "MThd\0\0\0\6\0\1"s + bigEndian (static_cast<std::uint32_t> (tracks.size()), 2) + bigEndian (timeFormat, 2);
    for (const auto& track : tracks)
        file += "MTrk" + bigEndian (static_cast<std::uint32_t> (track.size()), 4) + track;
    return file;
}

// A track of `events` events of every kind the reader reads, a few notes on
// a few channels so that they meet, some of them at one tick, some far
// apart.
std::string randomTrack (juce::Random& random, int events)
{
    const auto byte = [&] (int low, int high) { return static_cast<char> (low + random.nextInt (high - low + 1)); };
    std::string track;
    for (int e = 0; e < events; ++e)
    {
        static constexpr std::uint32_t deltas[] { 0, 0, 1, 2, 5, 30, 96, 1000, 200000 };
        track += deltaTime (deltas[random.nextInt (static_cast<int> (std::size (deltas)))]);
        const auto channel = random.nextInt (2);
        const auto note = byte (58, 63);
        switch (random.nextInt (12))
        {
            case 0: case 1: case 2: track += { static_cast<char> (0x90 | channel), note, byte (1, 127) }; break;
            case 3: case 4: track += { static_cast<char> (0x80 | channel), note, 0 }; break;
            case 5: track += { static_cast<char> (0x90 | channel), note, 0 }; break;
            // A note's number of 128 and more: the reader takes it.
            case 6: track += { static_cast<char> (0x90 | channel), static_cast<char> (note | 0x80), byte (1, 127) }; break;
            case 7: track += { static_cast<char> (0xb0 | channel), note, byte (0, 127) }; break;
            case 8: track += "\xff\x51\x03"s + byte (0, 15) + byte (0, 127) + byte (0, 127); break;
            case 9: track += "\xff\x58\x04\x04\x02\x18\x08"s; break;
            case 10: track += "\xf0\x03\x7e\x01\xf7"s; break;
            default: track += { static_cast<char> (0xd0 | channel), byte (0, 127) }; break;
        }
    }
    return track;
}

bench::render::Played playedByTheRenderer (const std::string& bytes, double rate)
{
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    if (! file.readFrom (stream, false))
        return {};
    return bench::render::playedOf (file, rate);
}

juce::MidiBuffer bufferOf (const bench::render::Events& events, int from = 0)
{
    juce::MidiBuffer buffer, scratch;
    for (const auto& event : events)
        bench::render::addLast (buffer, scratch, event.message, event.sample - from);
    return buffer;
}
}

// Files of every kind of event, time format and tempo: the reader's match of
// note-offs, its times in seconds and a MIDI buffer that takes each event in
// turn make the same events, at the same samples and in the same order, as
// the renderer's one walk, and the same length and counts. Among them a note
// that starts again before it ends (a note-off goes first), a note-on of
// velocity 0 (which ends a note), the same note on another channel, a note's
// number of 128 or more, changes of tempo in two tracks at one tick, and
// times in SMPTE frames and in ticks alone (a time format of 0).
TEST (MidiEvents, PlayWhatTheFrameworksStepsMakeOfAFile)
{
    const auto ticks = [] (std::uint32_t n) { return deltaTime (n); };
    std::vector<std::pair<std::string, std::string>> files {
        { "a note started again before it ends, and one ended by a velocity of 0",
          midiFile ({ "\0\x90\x3c\x64"s + ticks (10) + "\x90\x3c\x50"s + ticks (10) + "\x90\x3c\0"s + ticks (10) + "\x90\x3c\x40"s
                      + ticks (0) + "\x91\x3c\x40"s + ticks (5) + "\x91\x3c\x41"s },
                    96) },
        { "a note's number of 128 and more beside the note below it",
          midiFile ({ "\0\x91\xbc\x64\0\x92\x3c\x64\0\x92\x3c\x64\0\x91\xbc\x64"s }, 96) },
        { "changes of tempo in two tracks at one tick, and a time signature between",
          midiFile ({ "\0\xff\x51\x03\x0f\x42\x40"s + ticks (96) + "\xff\x58\x04\x03\x02\x18\x08"s + ticks (96) + "\x90\x40\x40"s,
                      "\0\x90\x3c\x40"s + ticks (192) + "\xff\x51\x03\x07\xa1\x20\0\x80\x3c\0"s + ticks (500) + "\x90\x3e\x40"s },
                    480) },
        { "SMPTE frames", midiFile ({ "\0\x90\x3c\x40\x60\x80\x3c\0\0\xff\x51\x03\x07\xa1\x20\x60\x90\x3c\x40"s }, 0xe728) },
        { "a time format of 0", midiFile ({ "\0\x90\x3c\x40\x01\x80\x3c\0"s }, 0) },
    };
    for (const int seed : { 1, 2, 3, 4, 5, 6 })
    {
        juce::Random random (seed);
        static constexpr std::uint16_t formats[] { 96, 480, 1, 0x7fff, 0xe728, 0xe250 };
        std::vector<std::string> tracks;
        for (int t = 0, count = 1 + random.nextInt (3); t < count; ++t)
            tracks.push_back (randomTrack (random, 300));
        files.push_back ({ "random, seed " + std::to_string (seed), midiFile (tracks, formats[seed - 1]) });
    }

    constexpr double rate = 8000.0;
    for (const auto& [what, bytes] : files)
    {
        SCOPED_TRACE (what);
        juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (stream));
        file.convertTimestampTicksToSeconds();
        juce::MidiBuffer expected;
        double seconds = 0.0;
        int read = 0, notes = 0;
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* holder : *file.getTrack (t))
            {
                ++read;
                const auto& m = holder->message;
                if (m.isMetaEvent() || m.isSysEx())
                    continue;
                notes += m.isNoteOn() ? 1 : 0;
                seconds = std::max (seconds, m.getTimeStamp());
                expected.addEvent (m, bench::render::sampleAt (m.getTimeStamp(), rate));
            }

        const auto played = playedByTheRenderer (bytes, rate);
        const auto buffer = bufferOf (played.events);
        EXPECT_EQ (buffer.getNumEvents(), expected.getNumEvents());
        EXPECT_TRUE (buffer.data == expected.data);
        EXPECT_EQ (std::memcmp (&played.seconds, &seconds, sizeof seconds), 0) << played.seconds << " s, the framework's " << seconds << " s";
        EXPECT_EQ (played.read, read);
        EXPECT_EQ (played.notes, notes);
    }
}

// The shapes whose events cost the framework's steps the square of their
// count, read and put in one block's buffer, each under a bound of ten times
// what it takes here; the framework's step that each shape costs the most
// took far longer, on its own.
TEST (MidiEvents, AreMadeInTimeLinearInTheirCount)
{
    const auto repeated = [] (const std::string& first, const std::string& piece, std::size_t bytes)
    {
        auto track = first;
        while (track.size() + piece.size() <= bytes)
            track += piece;
        return track;
    };
    constexpr std::size_t kib = 1024;
    const struct
    {
        const char* what;
        std::vector<std::string> tracks;
        double bound;   // seconds of the processor
    } shapes[] {
        // 0.8 to 1.1 s here; its match of note-offs, 89 s.
        { "one note started again and again at one tick (each is ended by a note-off put before the next), 2 MiB",
          { repeated ("\0\x90\x3c\x64"s, "\0\x3c\x64"s, 2048 * kib) }, 10.0 },
        // 0.05 s here; its times in seconds, 12 s.
        { "a change of tempo at each tick in one track and a note's end at each in another, 512 KiB",
          { repeated ({}, "\x01\xff\x51\x03\x07\xa1\x20"s, 256 * kib), repeated ("\x01\x90\x3c\x64"s, "\x01\x3c\0"s, 256 * kib) }, 0.5 },
        // 0.06 s here; one MIDI buffer of its, 41 s.
        { "every event at one tick, 256 KiB", { repeated ("\0\x90\x3c\x64\0\xc0\x05"s, "\0\x05"s, 256 * kib) }, 0.6 },
    };
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.what);
        const auto bytes = midiFile (shape.tracks, 96);
        std::size_t events = 0;
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&]
        {
            const auto played = playedByTheRenderer (bytes, 8000.0);
            events = played.events.size();
            const auto buffer = bufferOf (played.events);
            EXPECT_EQ (buffer.getNumEvents(), static_cast<int> (events));
        });
        EXPECT_GT (events, 80000u);
        EXPECT_LT (seconds, testing_helpers::cpuBound (shape.bound)) << events << " events";
    }
}
