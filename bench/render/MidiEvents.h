#pragma once

// The events a MIDI file plays, as the renderer hands them to the
// instrument, in time linear in their count. The framework's reader reads
// the file (juce::MidiFile::readFrom, told not to match note-offs); what its
// later steps would make of it is made here, to the bit, because each of
// those steps costs the square of a count at worst, and a file at the
// renderer's cap holds tens of millions of events: its match of note-offs
// walks on from each note-on, and puts a note-off into the middle of its
// track where a note starts again before it has ended; its times in seconds
// walk every change of tempo from the start for each event; and its MIDI
// buffer finds the place of each event it is given by a walk from its first.
// A test compares what is made here with what those steps make, on files of
// every kind of event and of time.
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace bench::render
{
// An event the render plays, at its sample.
struct Timed
{
    int sample;
    juce::MidiMessage message;
};

using Events = std::vector<Timed>;

// The sample a time falls on; a time past the longest render falls past its
// end.
inline int sampleAt (double seconds, double rate)
{
    return static_cast<int> (std::clamp (seconds * rate, 0.0, static_cast<double> (std::numeric_limits<int>::max())));
}

// The events in the order a MIDI buffer keeps them: by sample, and at one
// sample in the order they came.
inline void putInOrder (Events& events)
{
    std::stable_sort (events.begin(), events.end(), [] (const Timed& a, const Timed& b) { return a.sample < b.sample; });
}

namespace detail
{
// Whether an event is a change of tempo or time signature, where the
// framework's conversion of ticks to seconds stops; and whether it is a
// change of tempo that says one. The framework takes a meta event of type 81
// of any length as one, and reads its three bytes of tempo past the end of a
// shorter one, from memory the reader never wrote: such a change is read
// here as no change of tempo, and a meta event cut short before its type is
// none at all.
inline bool isTempoOrMetre (const juce::MidiMessage& m)
{
    return m.getRawDataSize() >= 2 && (m.isTempoMetaEvent() || m.isTimeSignatureMetaEvent());
}

inline bool saysATempo (const juce::MidiMessage& m)
{
    return m.getRawDataSize() >= 2 && m.isTempoMetaEvent() && m.getMetaEventLength() >= 3;
}

// A track's times in seconds, read in the order of the track: the
// framework's conversion of a tick's time (MidiFile's
// convertTimestampTicksToSeconds), its walk through the changes of tempo
// and time signature carried from one event to the next rather than made
// again from the start, in the same steps, so that each time is the same
// double.
class Clock
{
public:
    Clock (const std::vector<const juce::MidiMessage*>& changesInOrder, short timeFormat) : changes (changesInOrder), format (timeFormat)
    {
        tickLength = 1.0 / (format & 0x7fff);
        secondsPerTick = 0.5 * tickLength;
    }

    // The seconds of a time in ticks no earlier than the last one asked.
    double seconds (double time)
    {
        if (format < 0)
            return time / (-(format >> 8) * (format & 0xff));

        for (const auto count = changes.size(); next < count; ++next)
        {
            const auto& m = *changes[next];
            const auto eventTime = m.getTimeStamp();
            if (eventTime >= time)
                break;
            corrected += (eventTime - lastTime) * secondsPerTick;
            lastTime = eventTime;
            if (saysATempo (m))
                secondsPerTick = tickLength * m.getTempoSecondsPerQuarterNote();
            for (; next + 1 < count; ++next)
            {
                const auto& same = *changes[next + 1];
                if (same.getTimeStamp() != eventTime)
                    break;
                if (saysATempo (same))
                    secondsPerTick = tickLength * same.getTempoSecondsPerQuarterNote();
            }
        }
        return corrected + (time - lastTime) * secondsPerTick;
    }

private:
    const std::vector<const juce::MidiMessage*>& changes;
    const int format;
    double tickLength = 0.0, secondsPerTick = 0.0, lastTime = 0.0, corrected = 0.0;
    std::size_t next = 0;
};
}

// What a file plays: its events but meta events and system exclusives, at
// their samples, in order; the time of its last such event; how many events
// its tracks hold, and how many of them start a note.
struct Played
{
    Events events;
    double seconds = 0.0;
    int read = 0, notes = 0;
};

// What a file read by the framework's reader without its match of note-offs
// plays, as it would play read with it and its times then made seconds: a
// note-off goes before a note-on of a note (on a channel) that sounds in
// the track already.
inline Played playedOf (const juce::MidiFile& file, double rate)
{
    // The changes of tempo, then of time signature, of every track, each
    // kept after those of its time before it, as the framework gathers them.
    std::vector<const juce::MidiMessage*> changes;
    for (const auto isChange : { &juce::MidiMessage::isTempoMetaEvent, &juce::MidiMessage::isTimeSignatureMetaEvent })
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* holder : *file.getTrack (t))
                if (detail::isTempoOrMetre (holder->message) && (holder->message.*isChange)())
                    changes.push_back (&holder->message);
    std::stable_sort (changes.begin(), changes.end(), [] (const auto* a, const auto* b) { return a->getTimeStamp() < b->getTimeStamp(); });

    Played played;
    const auto format = file.getTimeFormat();
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        detail::Clock clock (changes, format);
        // Where the note-on of each note of each channel that sounds stands
        // in the track, -1 where none does. A note's number is the byte
        // after the status, whatever it is: the reader takes one of 128 and
        // more too, and the note-off put before such a note keeps its low
        // seven bits, which ends the note below it too where that began
        // after the high one's first note-on, and only then: the reader
        // matches each note-on as it comes, and an earlier one has looked
        // past the place already.
        std::vector<int> sounding (16 * 256, -1);
        int at = 0;
        for (const auto* holder : *file.getTrack (t))
        {
            auto m = holder->message;
            const auto ticks = m.getTimeStamp();
            if (format != 0)
                m.setTimeStamp (clock.seconds (ticks));
            const auto key = static_cast<std::size_t> ((m.getChannel() - 1) * 256 + m.getNoteNumber());
            if (m.isNoteOn())
            {
                if (sounding[key] >= 0)
                {
                    ++played.read;
                    const juce::MidiMessage off (0x80 | (m.getChannel() - 1), m.getNoteNumber() & 0x7f, 0, m.getTimeStamp());
                    played.events.push_back ({ sampleAt (m.getTimeStamp(), rate), off });
                    if (const auto low = key - 128; m.getNoteNumber() >= 128 && sounding[low] > sounding[key])
                        sounding[low] = -1;
                }
                sounding[key] = at;
            }
            else if (m.isNoteOff())
                sounding[key] = -1;
            ++at;

            ++played.read;
            if (m.isMetaEvent() || m.isSysEx())
                continue;
            played.notes += m.isNoteOn() ? 1 : 0;
            played.seconds = std::max (played.seconds, m.getTimeStamp());
            played.events.push_back ({ sampleAt (m.getTimeStamp(), rate), m });
        }
    }
    putInOrder (played.events);
    return played;
}

// Adds an event at or after the buffer's last, as the buffer's addEvent
// would put it, without that call's walk from the first event to its place:
// the event is put into an empty buffer (`scratch`), whose bytes are then
// those of the event as any buffer holds it, and those bytes are added at
// the end of the buffer's own.
inline void addLast (juce::MidiBuffer& buffer, juce::MidiBuffer& scratch, const juce::MidiMessage& message, int sample)
{
    scratch.clear();
    scratch.addEvent (message, sample);
    buffer.data.addArray (scratch.data);
}
}
