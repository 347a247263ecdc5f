/*
 * Registers both filters' parameters with a builder and binds their values back by the same ids.
 * addParameters adds, for each filter, its type choice, cutoff and the three perFilterRows
 * entries, then the routing choice and the sharedRows entries. attach rebuilds the same ids, so a
 * key changed in one place must change in the other.
 */
#include "brim/filters/FilterParameters.h"

#include "brim/params/Attach.h"
#include "brim/params/Builder.h"
#include "brim/params/SectionTexts.h"
#include "brim/params/ValueTexts.h"

namespace brim::filters
{
namespace
{
using TextFunction = juce::String (*) (float, int);

// One continuous parameter: its id suffix or full id, display label, range, skew, default and
// value-to-text function.
struct FloatRow
{
    const char* key;
    const char* label;
    float start, end, skew, defaultValue;
    TextFunction text;
};

// Resonance, drive and morph of each filter, after its type and cutoff.
constexpr FloatRow perFilterRows[] {
    { "res", "Resonance", 0.0f, 1.0f, 1.0f, 0.0f, params::percentText },
    { "drive", "Drive", 0.0f, 1.0f, 1.0f, 0.0f, params::percentText },
    { "morph", "Morph", 0.0f, 1.0f, 1.0f, 0.0f, params::percentText },
};

// The shared controls after "filterRouting".
constexpr FloatRow sharedRows[] {
    { "filterBalance", "Filter Balance", 0.0f, 1.0f, 1.0f, 1.0f, params::percentText },
    { "filterExtIn", "Ext In to Filters", 0.0f, 1.0f, 1.0f, 0.0f, params::percentText },
    { "charDrive", "Character Drive", 0.0f, 1.0f, 1.0f, 0.0f, params::percentText },
    { "charDrift", "Character Drift", 0.0f, 1.0f, 1.0f, 0.15f, params::percentText },
    { "charAge", "Character Age", 0.0f, 1.0f, 1.0f, 0.0f, params::percentText },
    { "filterEra", "Filter Era", 0.0f, 1.0f, 1.0f, 0.0f, params::percentText },
};

// An interval of 0 makes the range continuous; a skew of 1, as every row here has, keeps it
// linear.
juce::NormalisableRange<float> rangeOf (const FloatRow& row)
{
    return { row.start, row.end, 0.0f, row.skew };
}
}

const juce::StringArray& typeNames()
{
    static const juce::StringArray names { "Off", "Ladder LP", "State Variable", "Comb", "Formant" };
    return names;
}

const juce::StringArray& routingNames()
{
    static const juce::StringArray names { "Series", "Parallel" };
    return names;
}

void addParameters (params::Builder& builder, const Defaults& defaults)
{
    // 632 Hz is close to the geometric mean of the range, sqrt (20 × 20000) ≈ 632.5.
    const float cutoffSkew = params::centredSkew (20.0f, 20000.0f, 632.0f);

    for (int f = 0; f < 2; ++f)
    {
        // Prefixes "f1" and "f2", so filter 2's resonance is "f2res".
        const juce::String id = "f" + juce::String (f + 1);
        const juce::String name = "Filter " + juce::String (f + 1) + " ";
        // defaults.type[f] indexes typeNames(), so 1 selects "Ladder LP".
        builder.addChoice (id + "type", name + "Type", typeNames(), defaults.type[f]);
        builder.add (id + "cutoff", name + "Cutoff", { 20.0f, 20000.0f, 0.0f, cutoffSkew }, defaults.cutoff[f], params::cutoffText);
        for (const auto& row : perFilterRows)
            builder.add (id + row.key, name + row.label, rangeOf (row), row.defaultValue, row.text);
    }

    // Default 0 selects "Series".
    builder.addChoice ("filterRouting", "Filter Routing", routingNames(), 0);
    for (const auto& row : sharedRows)
        builder.add (row.key, row.label, rangeOf (row), row.defaultValue, row.text);
}

// Fills each pointer from the id addParameters gave it, per filter first, then the shared
// controls.
void Parameters::attach (juce::AudioProcessorValueTreeState& tree)
{
    for (int f = 0; f < 2; ++f)
    {
        const juce::String id = "f" + juce::String (f + 1);
        type[f] = params::bindValue (tree, id + "type");
        cutoff[f] = params::bindValue (tree, id + "cutoff");
        resonance[f] = params::bindValue (tree, id + "res");
        drive[f] = params::bindValue (tree, id + "drive");
        morph[f] = params::bindValue (tree, id + "morph");
    }
    routing = params::bindValue (tree, "filterRouting");
    balance = params::bindValue (tree, "filterBalance");
    extIn = params::bindValue (tree, "filterExtIn");
    charDrive = params::bindValue (tree, "charDrive");
    charDrift = params::bindValue (tree, "charDrift");
    charAge = params::bindValue (tree, "charAge");
    era = params::bindValue (tree, "filterEra");
}
}
