#pragma once

#include "brim/presets/Config.h"
#include "brim/presets/Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace brim::presets
{
// The folder that holds a product's user presets: on macOS
// ~/Library/Audio/Presets/Brimworth/<product>; elsewhere the user's data
// folder ($XDG_DATA_HOME, or ~/.local/share when that is unset or not an
// absolute path) + Brimworth/<product>/Presets. Nothing creates it here.
juce::File userPresetFolder (const juce::String& productName);

// The presets of one processor: the factory list, then the user preset files
// in their natural, case-insensitive name order, in one index space. Loads a
// preset by index and keeps the current one (index, name, category), which the
// preset bar, the browser, the host's program calls and the state reader share.
//
// Loading is exact: every preset parameter first returns to its exact default,
// then each stored plain value is put in place so the engine reads the very
// float the preset holds. Values that cannot be taken as stored are reported on
// standard error, one "Brimworth: " line each, and never stop a load.
//
// Message thread only; the manager holds no lock. Parameters change through
// the host path and their exact plain values are stored atomically, so a block
// rendered during a load may mix old and new values.
class Manager
{
public:
    // Captures every parameter's current plain value as its default (the
    // processor has restored no state yet), makes the first factory preset
    // current and scans the user folder.
    Manager (juce::AudioProcessorValueTreeState& tree, Config config, const std::vector<Preset>& factory);

    // Rescans the user folder. The current index is left as it is.
    void refreshUserPresets();

    juce::File getUserPresetFolder() const;

    // Empty text for any index outside the index space.
    juce::String getPresetName (int index) const;
    juce::String getPresetCategory (int index) const;

    int getNumPresets() const;
    bool isFactoryPreset (int index) const;

    // The user file a preset of this name is saved to: the trimmed name made
    // legal as a file name, plus the extension.
    juce::File fileForName (const juce::String& name) const;

    // Makes the preset current and applies it: extras first, then the values.
    // An index outside the index space changes nothing. A user file that
    // cannot be loaded changes nothing either, with a "Brimworth: " line
    // saying why: the preset that was current stays current, as its sound does.
    void loadPreset (int index);

    // Resets every preset parameter to its exact default, then applies the
    // values in order. Host (0..1) values are used only when they reproduce
    // the plain value bit for bit; version is the file's (-1 for factory
    // presets, which are never migrated).
    void applyValues (Values values, int version, const std::map<juce::String, float>* hostValues);

    juce::AudioProcessorValueTreeState& tree;
    Config config;
    std::vector<Preset> factory;
    juce::Array<juce::File> userFiles;        // sorted
    juce::StringArray userCategories;         // "category" of each user file, empty when absent or unreadable
    std::map<juce::String, float> defaults;   // exact plain default of every parameter
    int currentIndex = -1;
    juce::String currentName;
    juce::String currentCategory;
    juce::String refusal;   // why the preset last asked for was not loaded, as its line says; empty when it was

private:
    bool isPresetParameter (const juce::String& id) const;
    // False, with the line, when nothing of the file could be applied.
    bool loadUserFile (const juce::File& file);
};
}
