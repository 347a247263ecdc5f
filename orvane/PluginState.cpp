#include "orvane/PluginState.h"

#include "brim/files/Report.h"
#include "brim/params/SavedValue.h"
#include "brim/presets/Numbers.h"
#include "brim/presets/StateBlob.h"
#include "brim/presets/XmlReader.h"

#include <cmath>
#include <optional>

namespace orvane
{
namespace
{
const juce::Identifier stateVersionKey { "stateVersion" };
const juce::Identifier uiScaleKey { "uiScale" };
const juce::Identifier uiMatrixPageKey { "uiMatrixPage" };
const juce::Identifier uiMatrixEditBKey { "uiMatrixEditB" };
const juce::Identifier uiLowerTabKey { "uiLowerTab" };
const juce::Identifier uiOscPageKey { "uiOscPage" };
const juce::Identifier uiPerformKey { "uiPerform" };
const juce::Identifier projectSeedKey { "projectSeed" };
const juce::Identifier presetNameKey { "presetName" };
const juce::Identifier midiMappingsType { "MIDI_MAPPINGS" };

std::uint32_t usableSeed (std::uint32_t seed) noexcept
{
    return seed <= 1 ? 1u : seed;
}

void replaceChild (juce::ValueTree& root, const juce::Identifier& type, const juce::ValueTree& replacement)
{
    const auto old = root.getChildWithName (type);
    if (old.isValid())
        root.removeChild (old, nullptr);
    if (replacement.isValid())
        root.appendChild (replacement, nullptr);
}

// Whether a property reads as a number that a float holds as a number.
bool holdsFiniteFloat (const juce::var& value)
{
    const auto number = brim::presets::readNumber (value);
    return number.has_value() && std::isfinite (static_cast<float> (*number));
}

int clampedInt (const juce::ValueTree& state, const juce::Identifier& key, int byDefault, int lowest, int highest)
{
    const auto value = brim::presets::readWholeNumber (state[key]).value_or (byDefault);
    return static_cast<int> (juce::jlimit<juce::int64> (lowest, highest, value));
}

// A seed property's whole number modulo 2^32: plain digits are reduced
// exactly however many there are; other number text ("4e9") goes through the
// number reader. Nothing when it is no whole number.
std::optional<std::uint32_t> wrappedSeed (const juce::var& value)
{
    const auto text = value.toString().trim();
    const auto negative = text.startsWithChar ('-');
    const auto digits = negative || text.startsWithChar ('+') ? text.substring (1) : text;

    if (value.isString() && digits.isNotEmpty() && digits.containsOnly ("0123456789"))
    {
        std::uint32_t result = 0;
        for (auto c : digits)
            result = result * 10u + static_cast<std::uint32_t> (c - '0');
        return negative ? 0u - result : result;
    }

    if (const auto whole = brim::presets::readWholeNumber (value))
        return static_cast<std::uint32_t> (*whole);
    return std::nullopt;
}

bool flag (const juce::ValueTree& state, const juce::Identifier& key)
{
    return brim::presets::readNumber (state[key]).value_or (0.0) != 0.0;
}

void restoreViewState (const StateTargets& t, const juce::ValueTree& state)
{
    // A scale that is no number keeps the one in use; its limits are the
    // editor's to apply.
    const auto scale = state.getProperty (uiScaleKey, 1.0);
    if (holdsFiniteFloat (scale))
        t.uiScale.store (static_cast<float> (*brim::presets::readNumber (scale)));

    t.matrixPage = clampedInt (state, uiMatrixPageKey, 0, 0, 3);
    t.matrixEditB = flag (state, uiMatrixEditBKey);
    t.lowerTab = clampedInt (state, uiLowerTabKey, 1, 0, 4);
    t.oscPage = clampedInt (state, uiOscPageKey, 0, 0, 3);
    t.perform = flag (state, uiPerformKey);
}

void restoreCurrentPreset (const StateTargets& t, const juce::ValueTree& state)
{
    auto& manager = t.presets;
    manager.currentName = state.getProperty (presetNameKey, manager.currentName).toString();
    manager.currentIndex = -1;
    for (int i = 0; i < manager.getNumPresets(); ++i)
        if (manager.getPresetName (i) == manager.currentName)
        {
            manager.currentIndex = i;
            break;
        }
    manager.currentCategory = manager.getPresetCategory (manager.currentIndex);
}
}

std::uint32_t fnv1a (const void* data, int sizeInBytes) noexcept
{
    std::uint32_t hash = 2166136261u;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    for (int i = 0; i < sizeInBytes; ++i)
    {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

std::uint32_t seedFromState (const juce::ValueTree& state, const void* data, int sizeInBytes)
{
    // A seed that is no whole number counts as none.
    if (const auto seed = wrappedSeed (state[projectSeedKey]))
        return usableSeed (*seed);
    return usableSeed (fnv1a (data, sizeInBytes));
}

void saveState (const StateTargets& t, juce::MemoryBlock& destination)
{
    // Flushed and copied under the tree's lock.
    auto state = t.tree.copyState();

    static const juce::Identifier idKey { "id" }, valueKey { "value" }, hostKey { "host" };
    for (auto child : state)
    {
        if (! child.hasProperty (idKey) || ! child.hasProperty (valueKey))
            continue;

        const auto id = child[idKey].toString();
        auto* parameter = t.tree.getParameter (id);
        const auto* raw = t.tree.getRawParameterValue (id);
        if (parameter == nullptr || raw == nullptr)
            continue;

        child.setProperty (valueKey, static_cast<double> (raw->load()), nullptr);
        child.setProperty (hostKey, static_cast<double> (parameter->getValue()), nullptr);
    }

    replaceChild (state, brim::matrix::PinState::treeType, t.pins.toValueTree());
    replaceChild (state, brim::JoystickRecorder::treeType, t.recorder.toValueTree());

    state.setProperty (stateVersionKey, 1, nullptr);
    state.setProperty (uiScaleKey, static_cast<double> (t.uiScale.load()), nullptr);
    state.setProperty (uiMatrixPageKey, t.matrixPage, nullptr);
    state.setProperty (uiMatrixEditBKey, t.matrixEditB, nullptr);
    state.setProperty (uiLowerTabKey, t.lowerTab, nullptr);
    state.setProperty (uiOscPageKey, t.oscPage, nullptr);
    state.setProperty (uiPerformKey, t.perform, nullptr);
    state.setProperty (brim::presets::fxOrderProperty, t.chain.orderToString(), nullptr);
    state.setProperty (projectSeedKey, static_cast<juce::int64> (t.seed.load()), nullptr);

    if (const auto xml = state.createXml())
        brim::presets::writeStateBlob (*xml, destination);
}

namespace
{
// The state's element as the restore takes it, checked for the framework's
// tree conversion; nothing, and `why`, when it is no state of ours.
std::unique_ptr<juce::XmlElement> stateElement (const void* data, int sizeInBytes, juce::String& why, brim::presets::XmlBudget* budget)
{
    auto xml = brim::presets::readStateBlob (data, sizeInBytes, &why, budget);
    if (xml == nullptr)
        return nullptr;
    if (! xml->getTagName().equalsIgnoreCase (stateType.toString()))
    {
        why = "its root element is <" + xml->getTagName().substring (0, 40) + ">, not <" + stateType.toString() + ">";
        return nullptr;
    }
    why = brim::presets::treeConversionFault (*xml);
    return why.isEmpty() ? std::move (xml) : nullptr;
}
}

juce::ValueTree readState (const void* data, int sizeInBytes, juce::String* why, brim::presets::XmlBudget* budget)
{
    juce::String whyNot;
    const auto xml = stateElement (data, sizeInBytes, whyNot, budget);
    if (why != nullptr)
        *why = whyNot;
    return xml != nullptr ? brim::presets::treeFromXml (*xml) : juce::ValueTree();
}

juce::String stateFault (const void* data, int sizeInBytes, brim::presets::XmlBudget* budget)
{
    juce::String why;
    (void) stateElement (data, sizeInBytes, why, budget);
    return why;
}

void restoreState (const StateTargets& t, const void* data, int sizeInBytes)
{
    // The state and the user tables' details it holds are bounded together.
    brim::presets::XmlBudget budget;
    const auto state = readState (data, sizeInBytes, nullptr, &budget);
    if (! state.isValid())
        return;

    const auto seed = seedFromState (state, data, sizeInBytes);
    t.seed.store (seed);
    t.seedGeneration.fetch_add (1);
    if (t.voiceSeed != nullptr)
        t.voiceSeed->store (seed);

    t.pins.fromValueTree (state.getChildWithName (brim::matrix::PinState::treeType));
    t.recorder.fromValueTree (state.getChildWithName (brim::JoystickRecorder::treeType));

    const auto values = brim::params::collectSavedValues (state);

    // A "value" that reads as no number must not reach the framework, which
    // would hand it to the parameter: the parameter starts from its default
    // instead, and the value is reported as one it cannot hold.
    static const juce::Identifier idKey { "id" }, valueKey { "value" };
    for (auto child : state)
    {
        if (! child.hasProperty (idKey) || ! child.hasProperty (valueKey) || holdsFiniteFloat (child[valueKey]))
            continue;
        if (const auto* parameter = t.tree.getParameter (child[idKey].toString()))
            child.setProperty (valueKey, static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue())), nullptr);
    }

    t.tree.replaceState (state);
    brim::params::restoreSavedValues (t.tree, values);

    t.tables.restoreFromState (&budget);

    // Rewriting the mappings moves their child to the end of the tree; it is
    // put back where the state had it, so that a restored state saves again
    // byte for byte.
    const auto mappings = t.tree.state.getChildWithName (midiMappingsType);
    const auto mappingsIndex = t.tree.state.indexOf (mappings);
    if (mappings.isValid())
    {
        t.midiLearn.mappings.clear();
        t.midiLearn.readFrom (mappings);
    }
    t.midiLearn.mappingsChanged (false);
    if (mappingsIndex >= 0)
        t.tree.state.moveChild (t.tree.state.indexOf (t.tree.state.getChildWithName (midiMappingsType)), mappingsIndex, nullptr);

    restoreViewState (t, state);

    if (state.hasProperty (brim::presets::fxOrderProperty)
        && ! t.chain.orderFromString (state[brim::presets::fxOrderProperty].toString()))
        brim::files::reportLine ("Brimworth: the saved effects order was not restored: it is not the six effect codes,"
                                 " each once, joined by commas; the order stays as it was");

    restoreCurrentPreset (t, state);
}
}
