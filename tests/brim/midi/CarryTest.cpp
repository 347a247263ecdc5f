#include "brim/midi/Carry.h"

#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using brim::midi::Rank;
using Bytes = std::vector<juce::uint8>;
using Message = juce::MidiMessage;

constexpr int capacity = brim::midi::roomForEveryRelease;

Bytes bytesOf (const Message& m)
{
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

// A carry and its spare, prepared as the processor prepares them.
struct Carry
{
    Carry()
    {
        kept.ensureSize (capacity);
        spare.ensureSize (capacity);
    }

    // Carries the messages, as one host block, without touching the heap.
    void add (const std::vector<Message>& messages)
    {
        juce::MidiBuffer block;
        int at = 0;
        for (const auto& m : messages)
            block.addEvent (m, at++);
        testing_helpers::AllocationCounter counter;
        brim::midi::carry (kept, spare, block, capacity);
        allocations += counter.allocations() + counter.frees();
    }

    // What is kept, in order; every event must be at sample 0.
    std::vector<Bytes> contents() const
    {
        std::vector<Bytes> out;
        for (const auto event : kept)
        {
            EXPECT_EQ (event.samplePosition, 0);
            out.emplace_back (event.data, event.data + event.numBytes);
        }
        return out;
    }

    juce::MidiBuffer kept, spare;
    std::size_t allocations = 0;
};

// Key k of 2048: channel 1 + k / 128, note k % 128.
Message noteOn (int k) { return Message::noteOn (1 + k / 128, k % 128, 0.5f); }
Message noteOff (int k) { return Message::noteOff (1 + k / 128, k % 128); }
}

// Read as the voices read them: data bytes on seven bits, a channel message
// shorter than its kind is nothing they act on.
TEST (Carry, RanksEventsAsTheVoicesReadThem)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        Rank rank;
    };
    const Case cases[] {
        { "note-on", { 0x91, 60, 100 }, Rank::noteOn },
        { "note-on at velocity 0", { 0x91, 60, 0 }, Rank::release },
        { "note-on at velocity 128", { 0x91, 60, 0x80 }, Rank::release },
        { "note-on cut short", { 0x91, 60 }, Rank::other },
        { "note-off", { 0x8F, 60, 64 }, Rank::release },
        { "note-off past 127", { 0x80, 0xBC, 0xFF }, Rank::release },
        { "all notes off", { 0xB0, 123, 0 }, Rank::release },
        { "all sound off", { 0xB5, 120, 0 }, Rank::release },
        { "pedal released", { 0xB0, 64, 63 }, Rank::release },
        { "pedal released past 127", { 0xB0, 64, 0x80 }, Rank::release },
        { "pedal down", { 0xB0, 64, 64 }, Rank::other },
        { "mod wheel", { 0xB0, 1, 0 }, Rank::other },
        { "pitch bend", { 0xE0, 0, 64 }, Rank::other },
        { "channel pressure", { 0xD0, 10 }, Rank::other },
        { "SysEx", { 0xF0, 0x7E, 0x80, 0xF7 }, Rank::other },
        { "a stray data byte", { 0x3C, 60, 0 }, Rank::other },
    };
    for (const auto& c : cases)
    {
        const juce::MidiMessageMetadata event (c.bytes.data(), static_cast<int> (c.bytes.size()), 0);
        EXPECT_EQ (brim::midi::rankOf (event), c.rank) << c.name;
    }
}

// Blocks of no samples one after another: their events are kept in order,
// all at sample 0.
TEST (Carry, KeepsEveryEventInOrderWhileThereIsRoom)
{
    Carry carry;
    carry.add ({ noteOn (60), Message::pitchWheel (1, 100) });
    carry.add ({ noteOff (60), Message::controllerEvent (2, 1, 9), noteOn (61) });
    EXPECT_EQ (carry.contents(), (std::vector<Bytes> { bytesOf (noteOn (60)), bytesOf (Message::pitchWheel (1, 100)),
                                                       bytesOf (noteOff (60)), bytesOf (Message::controllerEvent (2, 1, 9)),
                                                       bytesOf (noteOn (61)) }));
    EXPECT_NO_ALLOCATIONS (carry.allocations);
}

// Full, the carry gives up the oldest note-ons first, then the oldest other
// events, only as many as make room, and never a release.
TEST (Carry, WhenFullTheOldestNoteOnsGiveWayThenOtherEvents)
{
    const int fits = capacity / 9;
    const auto bend = [] (int v) { return Message::pitchWheel (1, v); };

    // Note-ons fill the carry; one release needs the room of one.
    {
        Carry carry;
        std::vector<Message> ons;
        for (int k = 0; k < fits; ++k)
            ons.push_back (noteOn (k % 2048));
        carry.add (ons);
        carry.add ({ noteOff (5) });
        const auto kept = carry.contents();
        ASSERT_EQ (kept.size(), static_cast<std::size_t> (fits));
        EXPECT_EQ (kept.front(), bytesOf (noteOn (1)));
        EXPECT_EQ (kept.back(), bytesOf (noteOff (5)));
        EXPECT_NO_ALLOCATIONS (carry.allocations);
    }

    // Bends first, then a few note-ons, then more releases than the
    // note-ons' room: every note-on goes, then the oldest bends.
    {
        Carry carry;
        std::vector<Message> first;
        for (int k = 0; k < fits - 4; ++k)
            first.push_back (bend (k));
        for (int k = 0; k < 4; ++k)
            first.push_back (noteOn (k));
        carry.add (first);
        carry.add ({ noteOff (0), noteOff (1), noteOff (2), noteOff (3), Message::allNotesOff (1), Message::controllerEvent (1, 64, 0) });

        std::vector<Bytes> expected;
        for (int k = 2; k < fits - 4; ++k)
            expected.push_back (bytesOf (bend (k)));
        for (const auto& m : { noteOff (0), noteOff (1), noteOff (2), noteOff (3), Message::allNotesOff (1), Message::controllerEvent (1, 64, 0) })
            expected.push_back (bytesOf (m));
        EXPECT_EQ (carry.contents(), expected);
        EXPECT_NO_ALLOCATIONS (carry.allocations);
    }
}

// More releases than the carry holds, every kind on every channel twice:
// each is kept once, where it first came, a controller with its last value.
// No note-on is kept beside them.
TEST (Carry, WhenOnlyReleasesAreLeftEachIsKeptOnce)
{
    std::vector<Message> releases;
    for (int k = 0; k < 2048; ++k)
        releases.push_back (k % 2 == 0 ? noteOff (k) : Message::noteOn (1 + k / 128, k % 128, static_cast<juce::uint8> (0)));
    for (int channel = 1; channel <= 16; ++channel)
        for (int controller : { 123, 120, 64 })
            releases.push_back (Message::controllerEvent (channel, controller, 10));

    Carry carry;
    carry.add ({ noteOn (7), Message::pitchWheel (3, 5) });
    carry.add (releases);
    std::vector<Message> again;
    for (int k = 2047; k >= 0; --k)
        again.push_back (noteOff (k));
    for (int channel = 1; channel <= 16; ++channel)
        for (int controller : { 123, 120, 64 })
            again.push_back (Message::controllerEvent (channel, controller, 20 + channel));
    carry.add (again);

    std::vector<Bytes> expected;
    for (const auto& m : releases)
    {
        auto b = bytesOf (m);
        if (m.isController())
            b[2] = static_cast<juce::uint8> (20 + m.getChannel());
        expected.push_back (b);
    }
    EXPECT_EQ (carry.contents(), expected);
    EXPECT_EQ (carry.kept.data.size(), capacity);
    EXPECT_NO_ALLOCATIONS (carry.allocations);
}

// An event larger than the whole room is one of the others: it is dropped and
// the rest kept.
TEST (Carry, AnEventLargerThanTheRoomIsDropped)
{
    Bytes sysex (capacity, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    Carry carry;
    carry.add ({ noteOn (1), Message (sysex.data(), static_cast<int> (sysex.size())), noteOff (1) });
    EXPECT_EQ (carry.contents(), (std::vector<Bytes> { bytesOf (noteOn (1)), bytesOf (noteOff (1)) }));
    EXPECT_NO_ALLOCATIONS (carry.allocations);
}
