#pragma once

namespace brim
{
// The MIDI controller state every voice reads. The voice allocator owns one,
// writes it from MIDI messages on the audio thread and zeroes it when it is
// built and prepared. Under MPE, channels 2 to 16 are member channels with
// their own bend, pressure and slide; channel 1 (the lower zone's master) and
// every channel without MPE write the global values.
struct ControllerState
{
    struct Channel
    {
        float bend = 0.0f;          // -1 to 1
        float pressure = 0.0f;      // 0 to 1
        float slide = 0.0f;         // 0 to 1
    };

    static constexpr int channelCount = 17;   // index = MIDI channel; 0 is never written

    float bend = 0.0f;              // -1 to 1, channels that are not members
    float modWheel = 0.0f;          // controller 1, 0 to 1
    float pressure = 0.0f;          // channel pressure of non-member channels, 0 to 1
    float slide = 0.0f;             // controller 74 of non-member channels, 0 to 1
    float keyPressure[128] {};      // polyphonic key pressure by note, 0 to 1
    bool sustain = false;           // the pedal is down
    bool mpe = false;               // MPE as last applied
    Channel channel[channelCount] {};

    // Everything back to zero.
    void reset() noexcept { *this = ControllerState {}; }

    // True for a channel that carries its own expression.
    bool isMemberChannel (int midiChannel) const noexcept { return mpe && midiChannel >= 2 && midiChannel <= 16; }
};
}
