#pragma once

namespace brim
{
// What a note start hands a voice: which note, how hard, on which channel,
// and whether the voice carries on (legato, kept envelopes) or starts afresh.
// Plain data, filled by the note handling for every voice of a note.
struct VoiceStart
{
    int note = 60;
    float velocity = 1.0f;          // 0 to 1
    int channel = 1;                // MIDI channel 1 to 16
    bool legato = false;            // a sounding voice glides or re-excites instead of starting afresh
    bool keepEnvelopes = false;     // the envelopes run on instead of restarting
    float glide = 0.0f;             // seconds
    float spread = 0.0f;            // the voice's place in its unison group, -1 to 1
    float gain = 1.0f;              // 1 / sqrt (voices in the group)
    int startOffset = 0;            // sample of the sub-block the note starts at
};
}
