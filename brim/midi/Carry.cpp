#include "brim/midi/Carry.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

namespace brim::midi
{
namespace
{
constexpr int eventHeader = static_cast<int> (sizeof (std::int32_t) + sizeof (std::uint16_t));
constexpr int channels = 16;
constexpr int notes = 128;
constexpr int controllerReleases = 3;   // all notes off, all sound off, the pedal's release
constexpr int releaseKinds = channels * (notes + controllerReleases);
constexpr int firstController = channels * notes;
static_assert (roomForEveryRelease == releaseKinds * (eventHeader + 3));

int bytesOf (const juce::MidiMessageMetadata& event) noexcept
{
    return eventHeader + event.numBytes;
}

// Which release an event is: a note's on a channel, then each channel's
// controllers. The event must rank as a release.
int releaseKey (const juce::MidiMessageMetadata& event) noexcept
{
    const int channel = event.data[0] & 0x0F;
    const int number = event.data[1] & 0x7F;
    if ((event.data[0] & 0xF0) != 0xB0)
        return channel * notes + number;
    const int controller = number == 123 ? 0 : number == 120 ? 1 : 2;
    return firstController + controller * channels + channel;
}

// The kept events, then the new ones, in order.
template <typename Visit>
void forEach (const juce::MidiBuffer& kept, const juce::MidiBuffer& events, Visit&& visit)
{
    for (const auto event : kept)
        visit (event);
    for (const auto event : events)
        visit (event);
}

// Writes the kept events and the new ones again into spare, dropping the
// oldest note-ons worth noteOnBytes, the oldest other events worth
// otherBytes, and with `once` every repeated release; spare then becomes kept.
void rebuild (juce::MidiBuffer& kept, juce::MidiBuffer& spare, const juce::MidiBuffer& events,
              int noteOnBytes, int otherBytes, bool once)
{
    std::array<std::uint8_t, releaseKinds - firstController> lastValue {};
    if (once)
        forEach (kept, events, [&] (const juce::MidiMessageMetadata& event)
        {
            if (rankOf (event) == Rank::release)
                if (const int key = releaseKey (event); key >= firstController)
                    lastValue[static_cast<std::size_t> (key - firstController)] = event.data[2];
        });

    std::bitset<releaseKinds> written;
    spare.clear();
    forEach (kept, events, [&] (const juce::MidiMessageMetadata& event)
    {
        switch (rankOf (event))
        {
            case Rank::noteOn:
                if (noteOnBytes <= 0)
                    break;
                noteOnBytes -= bytesOf (event);
                return;

            case Rank::other:
                if (otherBytes <= 0)
                    break;
                otherBytes -= bytesOf (event);
                return;

            case Rank::release:
                if (! once)
                    break;
                if (const int key = releaseKey (event); ! written[static_cast<std::size_t> (key)])
                {
                    written.set (static_cast<std::size_t> (key));
                    const auto value = key < firstController ? event.data[2] : lastValue[static_cast<std::size_t> (key - firstController)];
                    const std::uint8_t bytes[] { event.data[0], event.data[1], value };
                    spare.addEvent (bytes, 3, 0);
                }
                return;
        }
        spare.addEvent (event.data, event.numBytes, 0);
    });

    kept.swapWith (spare);
    spare.clear();
}
}

Rank rankOf (const juce::MidiMessageMetadata& event) noexcept
{
    if (event.numBytes < 3)
        return Rank::other;

    const int kind = event.data[0] & 0xF0;
    const int number = event.data[1] & 0x7F;
    const int value = event.data[2] & 0x7F;
    if (kind == 0x90)
        return value > 0 ? Rank::noteOn : Rank::release;
    if (kind == 0x80 || (kind == 0xB0 && (number == 123 || number == 120 || (number == 64 && value < 64))))
        return Rank::release;
    return Rank::other;
}

void carry (juce::MidiBuffer& kept, juce::MidiBuffer& spare, const juce::MidiBuffer& events, int capacity)
{
    jassert (capacity >= roomForEveryRelease);

    // The usual case: they all fit.
    if (kept.data.size() + events.data.size() <= capacity)
    {
        for (const auto event : events)
            kept.addEvent (event.data, event.numBytes, 0);
        return;
    }

    std::array<int, 3> bytes {};   // by rank
    forEach (kept, events, [&] (const juce::MidiMessageMetadata& event)
    {
        bytes[static_cast<std::size_t> (rankOf (event))] += bytesOf (event);
    });
    const int noteOns = bytes[static_cast<std::size_t> (Rank::noteOn)];
    const int others = bytes[static_cast<std::size_t> (Rank::other)];
    const int excess = noteOns + others + bytes[static_cast<std::size_t> (Rank::release)] - capacity;

    // Other events go only when the note-ons cannot make room; what the
    // oldest of them free beyond that spares note-ons (a long SysEx that has
    // to go anyway).
    const int otherBytes = std::clamp (excess - noteOns, 0, others);
    int othersFreed = 0;
    forEach (kept, events, [&] (const juce::MidiMessageMetadata& event)
    {
        if (othersFreed < otherBytes && rankOf (event) == Rank::other)
            othersFreed += bytesOf (event);
    });
    rebuild (kept, spare, events, std::clamp (excess - othersFreed, 0, noteOns), otherBytes, excess > noteOns + others);
}
}
