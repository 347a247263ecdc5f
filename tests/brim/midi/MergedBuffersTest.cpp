#include "brim/midi/MergedBuffers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using Event = std::pair<int, int>;   // sample, note

juce::MidiBuffer buffer (const std::vector<Event>& events)
{
    juce::MidiBuffer b;
    for (const auto& [at, note] : events)
        b.addEvent (juce::MidiMessage::noteOn (1, note, 0.5f), at);
    return b;
}

template <typename Merged>
std::vector<Event> read (const Merged& merged)
{
    std::vector<Event> out;
    for (const auto event : merged)
        out.emplace_back (event.samplePosition, event.data[1]);
    return out;
}
}

// Three buffers read as one: in time order, at the same sample buffer by
// buffer, each buffer's own events in their order.
TEST (MergedBuffers, ReadsInTimeOrderAndAtOneSampleBufferByBuffer)
{
    struct Case
    {
        const char* name;
        std::vector<Event> first, second, third, expected;
    };
    const Case cases[] {
        { "all empty", {}, {}, {}, {} },
        { "one buffer", {}, { { 0, 1 }, { 5, 2 }, { 5, 3 } }, {}, { { 0, 1 }, { 5, 2 }, { 5, 3 } } },
        { "first at 0 before the others' at 0", { { 0, 1 }, { 0, 2 } }, { { 0, 3 }, { 7, 4 } }, { { 0, 5 } },
          { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 5 }, { 7, 4 } } },
        { "interleaved", { { 3, 1 } }, { { 1, 2 }, { 4, 3 }, { 9, 4 } }, { { 0, 5 }, { 4, 6 }, { 10, 7 } },
          { { 0, 5 }, { 1, 2 }, { 3, 1 }, { 4, 3 }, { 4, 6 }, { 9, 4 }, { 10, 7 } } },
        { "an earlier time beats the first buffer", { { 0, 1 } }, { { -4, 2 } }, {}, { { -4, 2 }, { 0, 1 } } },
    };
    for (const auto& c : cases)
    {
        const auto a = buffer (c.first), b = buffer (c.second), d = buffer (c.third);
        EXPECT_EQ (read (brim::midi::MergedBuffers (a, b, d)), c.expected) << c.name;
    }
}

// A place kept aside equals the reading when it gets there again, and no
// other place: the block loop keeps places of the reading and compares them.
TEST (MergedBuffers, APlaceEqualsTheReadingOnlyThere)
{
    const auto a = buffer ({ { 0, 1 }, { 2, 2 } }), b = buffer ({ { 0, 3 }, { 2, 4 } }), c = buffer ({ { 1, 5 } });
    const brim::midi::MergedBuffers merged (a, b, c);

    std::vector<brim::midi::MergedBuffers<3>::Iterator> places;
    for (auto i = merged.begin(); i != merged.end(); ++i)
        places.push_back (i);
    ASSERT_EQ (places.size(), 5u);
    places.push_back (merged.end());

    auto walker = merged.begin();
    for (std::size_t k = 0; k < places.size(); ++k)
    {
        for (std::size_t j = 0; j < places.size(); ++j)
            EXPECT_EQ (walker == places[j], j == k) << k << " " << j;
        if (walker != merged.end())
            ++walker;
    }
}
