#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace brim::midi
{
// What an event is to a carry that has no room for it: note-ons give way
// first, then the events that neither start nor end a note; a release (a
// note-off, a note-on at velocity 0, all notes off, all sound off, the
// sustain pedal's release) is never given up, since a lost one leaves a note
// sounding. Events are read as the voices read them: data bytes on seven
// bits, a channel message shorter than its kind is nothing.
enum class Rank
{
    noteOn,
    other,
    release
};

Rank rankOf (const juce::MidiMessageMetadata& event) noexcept;

// Room for one release of every kind on every channel: each of the 128 notes,
// all notes off, all sound off and the pedal's release, three bytes each
// beside a MIDI buffer's six of time and size.
constexpr int roomForEveryRelease = 16 * (128 + 3) * (6 + 3);

// Adds the events, in their order and at sample 0, after those `kept` holds,
// keeping `kept` within `capacity` bytes. Both buffers must have room for
// `capacity` bytes, at least roomForEveryRelease; `spare` is scratch. Neither
// grows, so this may run on the audio thread.
//
// When not all of them fit, the oldest events that are not releases are
// dropped, as few as make room, note-ons before the others: another event
// goes only when the note-ons cannot make room. When only releases are left
// and still do not fit, each is kept once, where it first came: with no
// note-on left, a second release of a note changes nothing the first did
// not. A controller keeps its last value. One of each fits.
void carry (juce::MidiBuffer& kept, juce::MidiBuffer& spare, const juce::MidiBuffer& events, int capacity);
}
