#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

namespace brim::presets
{
// Keys shared by every source file that reads or writes presets and state.
inline const juce::Identifier categoryAttribute { "category" };
inline const juce::Identifier extrasType { "EXTRAS" };
inline const juce::Identifier fxOrderProperty { "fxOrder" };

// One preset category: the id stored in files, the label shown to the player.
struct Category
{
    juce::String id;      // "pads"
    juce::String label;   // "Pads"
};

// Parameter identifier and plain value (in the parameter's own units), in the
// order they were set; a later entry for the same identifier wins.
using Values = std::vector<std::pair<juce::String, float>>;

// A preset as the library holds it. Factory presets carry their extras (an
// "EXTRAS" tree); user presets are read from their files when loaded.
struct Preset
{
    juce::String name;
    juce::String category;   // a category id; may be empty or unknown
    Values values;
    juce::ValueTree extras;
};
}
