#pragma once

#include "brim/fx/Chain.h"
#include "brim/matrix/PinState.h"
#include "brim/presets/Config.h"
#include "brim/presets/JoystickRecorder.h"
#include "brim/wavetable/LoadedTables.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvane
{
// What a preset carries besides parameters lives in these engine parts; the
// preset hooks reach them (and the processor, through the tree) by reference,
// so the parts must outlive the configuration.
struct PresetTargets
{
    juce::AudioProcessorValueTreeState& tree;
    brim::matrix::PinState& pins;
    brim::JoystickRecorder& recorder;
    brim::fx::Chain& chain;
    brim::wavetable::LoadedTables& tables;
};

// The user-table store of the three oscillators: slot s belongs to oscillator
// s + 1, at most 256 frames, kept in the state as "LOADED_WAVETABLES" with one
// "TABLE" per slot and in presets as "WAVETABLE" entries, slot key "osc".
brim::wavetable::LoadedTables::Config loadedTablesConfig();

// Whether oscillator slot + 1 plays its slot's user table: its table choice,
// rounded to the nearest whole number, selects the "User" entry (32).
bool usesSlot (juce::AudioProcessorValueTreeState& tree, int slot);

// The preset library's configuration: "Orvane QN-5", ".orvane" files with root
// "OrvanePreset", version 1, the eight categories, and the hooks:
// - every parameter belongs to presets but "limiter", "live", "mpe" and
//   "mpeBendRange", which a preset never stores, resets or sets;
// - the extras a user preset stores: the effects order ("fxOrder"), the pins
//   ("MATRIX"), the joystick recording when there is one ("JOYSTICK_MOTION")
//   and one "WAVETABLE" per oscillator that plays its user table;
// - loading extras installs the preset's user tables (others stay), then puts
//   the pins, the recording and the order to the preset's or to their
//   defaults (an order that does not read leaves the order as it was, with
//   one line), and tells the host that state other than parameters changed.
brim::presets::Config makePresetConfig (PresetTargets targets);
}
