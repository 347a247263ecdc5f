#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace brim
{
// Binds MIDI continuous controllers to parameters by touch: with learning on,
// the player touches a control (a change gesture on its parameter) and moves a
// controller; the timer then binds that controller to that parameter, saves
// the bindings to the user's mappings file and to the parameter tree's state,
// and from then on the controller drives the parameter from the audio thread.
//
// A binding's key is (channel - 1) * 128 + controller, 0 to 2047.
//
// Threads: construction, gestures, the timer, the file, the state child and
// everything the panel calls run on the message thread. The audio thread calls
// only endsSubBlock and handleController, which read the published lookup
// table and the learn handshake atomics and never touch `mappings`. The
// handshake: a gesture while learning sets `pendingParameter`; the audio
// thread stores the key of the next controller event in `pendingKey` instead
// of applying it; the timer takes that key with an exchange and binds it.
class MidiLearn : public juce::AudioProcessorParameter::Listener,
                  public juce::Timer
{
public:
    static constexpr int numKeys = 16 * 128;
    static constexpr int timerMilliseconds = 50;

    // One binding as the panel lists and describes it.
    struct Mapping
    {
        int channel = 1;   // 1 to 16
        int cc = 0;        // 0 to 127
        juce::String param;
    };

    // Listens to every parameter of the processor, reads the mappings file
    // when there is one, publishes the lookup table (without writing the file)
    // and starts the completion timer.
    MidiLearn (juce::AudioProcessor& processor, const juce::String& productName, juce::AudioProcessorValueTreeState& tree);
    ~MidiLearn() override;

    // Parameters that can never be bound; bindings to them are dropped (the
    // file keeps them until it is next written).
    void setExclusions (const juce::StringArray& identifiers);

    // The learn button: switching either way clears the target, the captured
    // controller and the status.
    void setLearning (bool on);

    // "MIDI Mappings.xml" in Brimworth/<product> under the user's
    // application-data folder.
    juce::File defaultsFile() const;

    // Adds the valid "MAPPING" children of the given tree to `mappings`,
    // replacing bindings of the same key; keeps the others.
    void readFrom (const juce::ValueTree& mappingsTree);

    // Publishes the lookup table, rewrites the state's "MIDI_MAPPINGS" child
    // and, when save is true, the mappings file. False when the file was to
    // be written and was not: a line has said why.
    bool mappingsChanged (bool save);

    // What the status adds to a binding that is not in the file.
    static constexpr const char* unsaved = " (not saved: the mappings file can't be written)";

    // Binds a controller the audio thread captured to the waiting target.
    void completePendingLearn();

    // "CC 74 (ch 1) → Filter 1 Cutoff"; the identifier stands in for a name
    // the tree does not know.
    static juce::String describe (const Mapping& mapping, const juce::AudioProcessorValueTreeState& tree);

    static constexpr int keyOf (int channel, int controller) noexcept { return (channel - 1) * 128 + controller; }
    static Mapping mappingOf (int key, const juce::String& param) { return { key / 128 + 1, key % 128, param }; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void timerCallback() override;

    // Audio thread. True for a control change that must start a sub-block of
    // its own: any controller while a learn target waits, else a bound one.
    // Anything that is not a well-formed control change gives false.
    bool endsSubBlock (const juce::uint8* data, int numBytes) const noexcept;
    bool endsSubBlock (const juce::MidiMessage& message) const noexcept;

    // Audio thread. Captures the controller for a waiting target, or sets its
    // bound parameter to value / 127 when that changes the parameter. Nothing
    // here allocates or locks; the parameter's own host notification takes
    // JUCE's listener locks, as every parameter change does.
    void handleController (const juce::uint8* data, int numBytes) noexcept;
    void handleController (const juce::MidiMessage& message) noexcept;

    juce::AudioProcessor& processor;
    const juce::String productName;
    juce::AudioProcessorValueTreeState& tree;
    std::vector<juce::AudioProcessorParameter*> parameters;   // in index order
    std::vector<std::atomic<float>*> rawValues;               // per index; null outside the tree

    std::map<int, juce::String> mappings;                     // key -> parameter identifier
    std::array<std::atomic<std::int32_t>, numKeys> lookup;    // key -> parameter index, or -1
    std::atomic<bool> learning { false };
    std::atomic<std::int32_t> pendingParameter { -1 };
    std::atomic<std::int32_t> pendingKey { -1 };
    juce::String status;
    juce::StringArray excluded;
    juce::uint32 statusTime = 0;

private:
    // How the audio thread decides whether a controller value changes a
    // parameter; found once at construction so the audio thread needs no casts.
    enum class Kind : std::uint8_t
    {
        exactFloat,
        plainFloat,
        whole,        // choice or int: compared rounded to whole numbers
        onOff,
        otherRanged,  // always counts as a change
        notRanged     // always counts as a change
    };

    bool wouldChange (std::size_t index, float normalised) const noexcept;
    void setStatus (const juce::String& text);

    // Copies a mappings file that could not be read beside itself (as
    // "<name>.unreadable", see files::keepCopyBeside) before it is
    // overwritten: the bytes read at construction, or the file as it is when
    // it was not read at all; false when that failed, and the file must then
    // be left alone.
    bool keepUnreadableFile (const juce::File& file);

    // Says on standard error why the file gives no bindings, and marks it;
    // `bytes` are what was read of it, null when nothing was.
    void reportUnreadable (const juce::File& file, const juce::String& why, const juce::MemoryBlock* bytes);

    bool unreadableFile = false;   // the file found at construction could not be read
    bool unreadableWasRead = false;
    juce::MemoryBlock unreadableBytes;   // what was read of it, until a copy is kept

    std::vector<Kind> kinds;

    static_assert (std::atomic<std::int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE (MidiLearn)
};
}
