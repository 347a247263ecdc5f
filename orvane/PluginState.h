#pragma once

#include "brim/fx/Chain.h"
#include "brim/matrix/PinState.h"
#include "brim/midi/MidiLearn.h"
#include "brim/presets/JoystickRecorder.h"
#include "brim/presets/Manager.h"
#include "brim/presets/XmlReader.h"
#include "brim/wavetable/LoadedTables.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace orvane
{
// Everything the plug-in state holds besides the parameter tree, as the
// processor owns it. The parts must outlive any call below.
struct StateTargets
{
    juce::AudioProcessorValueTreeState& tree;
    brim::matrix::PinState& pins;
    brim::JoystickRecorder& recorder;
    brim::fx::Chain& chain;
    brim::wavetable::LoadedTables& tables;
    brim::MidiLearn& midiLearn;
    brim::presets::Manager& presets;

    std::atomic<std::uint32_t>& seed;             // never 0
    std::atomic<std::uint32_t>& seedGeneration;   // counted up with every new seed
    std::atomic<std::uint32_t>* voiceSeed;        // the voices' copy; null while there are no voices

    // The editor's view state.
    std::atomic<float>& uiScale;
    int& matrixPage;     // 0 to 3
    bool& matrixEditB;
    int& lowerTab;       // 0 to 4
    int& oscPage;        // 0 to 3
    bool& perform;
};

// The plug-in state as a blob: "VC2!", the length, the parameter tree's state
// on one line of XML (root "OrvaneQN5" with the view state, the order, the
// seed; one "PARAM" per parameter with its exact plain and normalised
// values; the live tree's other children; "MATRIX" and "JOYSTICK_MOTION"
// last) and a zero byte. Replaces the block's contents. The caller's thread.
void saveState (const StateTargets& targets, juce::MemoryBlock& destination);

// The type of the parameter tree's state, the root of every saved state.
inline const juce::Identifier stateType { "OrvaneQN5" };

// The state a blob holds as the restore takes it: the framework's framing and
// XML, read by the strict reader (see XmlReader.h), a root of the state's
// type (letter case aside) and the tree made from it. An invalid tree when
// the blob holds no such state, and then `why`, when given, says why ("it
// holds no XML", ...). `budget`, when given, bounds the state with the other
// texts of the file it came in.
juce::ValueTree readState (const void* data, int sizeInBytes, juce::String* why = nullptr, brim::presets::XmlBudget* budget = nullptr);

// Why the blob holds no state the restore takes, as readState says it; empty
// when it holds one. Builds no value tree of it.
juce::String stateFault (const void* data, int sizeInBytes, brim::presets::XmlBudget* budget = nullptr);

// Restores a blob exactly: the seed, pins, recording, every parameter to the
// very float saved, the user tables, the MIDI mappings, the view state, the
// order and the current preset. A blob that is not a state of this
// instrument changes nothing and prints nothing; a value that cannot be taken
// as saved keeps its nearest legal value and prints one "Brimworth: " line.
// The caller's thread.
void restoreState (const StateTargets& targets, const void* data, int sizeInBytes);

// The 32-bit FNV-1a hash of a block of bytes.
std::uint32_t fnv1a (const void* data, int sizeInBytes) noexcept;

// The seed a restored state gives: its "projectSeed" modulo 2^32, or without
// one the hash of the whole blob; 0 and 1 both give 1.
std::uint32_t seedFromState (const juce::ValueTree& state, const void* data, int sizeInBytes);
}
