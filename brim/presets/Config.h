#pragma once

#include "brim/presets/Preset.h"

#include <functional>
#include <vector>

namespace brim::presets
{
class XmlBudget;

// How an instrument configures the preset library: names, the file format's
// root tag and version, its categories and the hooks for what parameters
// alone do not hold.
struct Config
{
    juce::String productName;     // product folder inside the maker folder
    juce::String fileExtension;   // with the dot, ".orvane"
    juce::String rootTag;         // root element of a preset file
    int version = 1;              // written into files; host values are trusted only from files of this version
    std::vector<Category> categories;   // in the order the browser lists them

    // Which parameters presets store, reset and load; empty means all.
    std::function<bool (const juce::String& id)> isPresetParameter;

    // State beyond parameters that a user preset stores: the tree's
    // properties become root attributes, its children follow the values.
    std::function<juce::ValueTree()> saveExtras;

    // Restores that state; called before any value of the preset is applied.
    // `budget` bounds the XML the extras hold (a table's details) with the
    // file they came in; null for a factory preset.
    std::function<void (const juce::ValueTree& extras, XmlBudget* budget)> loadExtras;

    // May rewrite a user file's values (of the given format version) before
    // they are applied. Factory presets never pass through it.
    std::function<void (Values& values, int version)> migrate;
};
}
