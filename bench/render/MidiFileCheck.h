#pragma once

// What the framework's MIDI file reader (juce::MidiFile::readFrom) makes of
// a file's layout, in words: it says only yes or no. Walked as that reader
// walks it, so that the two agree on every file: a header ("MThd", at the
// start or among the first words after "RIFF"), its length, which must not
// run past the end (the reader reads six bytes of it whatever it says), a
// format of 0, 1 or 2 (0 holding one track), then as many chunks as the
// header counts, each whole, and nothing after them. The reader holds the
// count in 15 bits: a count of 32768 or more reads as none.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace bench::render
{
struct MidiLayout
{
    juce::String why;      // why the reader refuses the file; empty when it takes it
    int tracksCounted = 0;  // as the header writes it, 0 to 65535
    int tracksRead = 0;     // chunks the reader goes through: the count, or none past 32767
};

inline MidiLayout midiLayoutOf (const void* data, std::size_t size)
{
    const auto* at = static_cast<const std::uint8_t*> (data);
    const auto* const start = at;
    const auto left = [&] { return size - static_cast<std::size_t> (at - start); };
    // A big-endian field of the value's size (a word or a half word).
    const auto field = [&] (auto& value)
    {
        if (left() < sizeof value)
            return false;
        if constexpr (sizeof value == 4)
            value = juce::ByteOrder::bigEndianInt (at);
        else
            value = juce::ByteOrder::bigEndianShort (at);
        at += sizeof value;
        return true;
    };

    MidiLayout layout;
    const auto refused = [&] (const juce::String& why)
    {
        layout.why = why;
        return layout;
    };
    const auto mthd = juce::ByteOrder::bigEndianInt ("MThd");
    std::uint32_t first = 0;
    if (! field (first))
        return refused ("it is shorter than a MIDI file's header");
    bool found = first == mthd;
    if (! found && first == juce::ByteOrder::bigEndianInt ("RIFF"))
        for (int i = 0; i < 8 && ! found; ++i)
        {
            std::uint32_t next = 0;
            if (! field (next))
                return refused ("it ends before its MIDI header (MThd)");
            found = next == mthd;
        }
    if (! found)
        return refused ("it does not begin with a MIDI file's header (MThd)");

    std::uint32_t length = 0;
    std::uint16_t format = 0, tracks = 0, timeFormat = 0;
    if (! field (length))
        return refused ("its header is cut short");
    if (length > left())
        return refused ("its header says it is " + juce::String (length) + " bytes long, past the file's end");
    if (! field (format) || ! field (tracks) || ! field (timeFormat))
        return refused ("its header is cut short");
    layout.tracksCounted = tracks;
    if (format > 2)
        return refused ("its header names format " + juce::String (format) + "; a MIDI file is of format 0, 1 or 2");
    if (format == 0 && tracks != 1)
        return refused ("its header names format 0, which holds one track, and counts " + juce::String (tracks) + " tracks");
    layout.tracksRead = tracks < 32768 ? tracks : 0;

    for (int track = 0; track < layout.tracksRead; ++track)
    {
        const auto chunkAt = static_cast<juce::int64> (at - start);
        std::uint32_t type = 0, chunkSize = 0;
        if (! field (type) || ! field (chunkSize))
            return refused ("its header counts " + juce::String (tracks) + " tracks, and it ends after " + juce::String (track));
        if (chunkSize > left())
            return refused ("the chunk of track " + juce::String (track + 1) + " (at byte " + juce::String (chunkAt) + ") says it holds "
                            + juce::String (chunkSize) + " bytes, and " + juce::String (static_cast<juce::int64> (left()))
                            + (left() == 1 ? " follows" : " follow"));
        at += chunkSize;
    }
    if (left() > 0)
        return refused (juce::String (static_cast<juce::int64> (left())) + (left() == 1 ? " byte follows the " : " bytes follow the ")
                        + (tracks < 32768 ? juce::String (tracks) + (tracks == 1 ? " track" : " tracks") + " its header counts"
                                          : "header, which counts " + juce::String (tracks) + " tracks, more than the reader takes (32767)"));
    return layout;
}
}
