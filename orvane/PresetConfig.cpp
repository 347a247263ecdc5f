#include "orvane/PresetConfig.h"

#include "brim/files/Report.h"
#include "brim/presets/Numbers.h"

namespace orvane
{
namespace
{
// The user table of each oscillator sits behind this entry of its table menu.
constexpr int userTableChoice = 32;

// Controls of the player's setup rather than of a sound.
bool isPresetParameter (const juce::String& id)
{
    return id != "limiter" && id != "live" && id != "mpe" && id != "mpeBendRange";
}

std::vector<brim::presets::Category> categories()
{
    return { { "init", "Init" },         { "pads", "Pads" },     { "keys", "Keys" },
             { "leads", "Leads" },       { "basses", "Basses" }, { "organs", "Organs" },
             { "rhythmic", "Rhythmic" }, { "textures", "Textures" } };
}

// The order a new chain has: the six codes in id order.
juce::String defaultOrderText()
{
    juce::StringArray codes;
    for (int id = 0; id < brim::fx::Chain::effectCount; ++id)
        codes.add (brim::fx::Chain::code (id));
    return codes.joinIntoString (",");
}

// A slot key as a whole number, -1 when it is absent or anything else: a
// preset entry holds it as text, the live state as a number.
int slotOf (const juce::var& value)
{
    const auto slot = brim::presets::readWholeNumber (value);
    return slot.has_value() && *slot >= 0 && *slot < 1024 ? static_cast<int> (*slot) : -1;
}

juce::ValueTree saveExtras (const PresetTargets& t)
{
    juce::ValueTree extras (brim::presets::extrasType);
    extras.setProperty (brim::presets::fxOrderProperty, t.chain.orderToString(), nullptr);
    extras.appendChild (t.pins.toValueTree(), nullptr);

    if (auto motion = t.recorder.toValueTree(); motion.isValid())
        extras.appendChild (motion, nullptr);

    // Only tables an oscillator plays travel with the preset, as text.
    const auto& store = t.tables.config;
    const auto live = t.tree.state.getChildWithName (store.stateType);
    const juce::Identifier slotKey (store.slotKey);

    for (const auto& child : live)
    {
        const auto slot = slotOf (child.getProperty (slotKey));
        if (slot < 0 || slot >= store.slots || ! usesSlot (t.tree, slot))
            continue;

        juce::ValueTree entry (store.presetTag);
        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            entry.setProperty (name, child.getProperty (name).toString(), nullptr);
        }
        extras.appendChild (entry, nullptr);
    }

    return extras;
}

void loadExtras (const PresetTargets& t, const juce::ValueTree& extras, brim::presets::XmlBudget* budget)
{
    // Tables first, so that each is in its slot before a table choice of the
    // preset selects it. A slot the preset does not mention, and one whose
    // entries do not read, keeps what it has.
    const auto& store = t.tables.config;
    const juce::Identifier slotKey (store.slotKey);

    auto tables = t.tables.lastReadableOf (
        extras,
        [&] (const juce::ValueTree& child)
        { return child.getType().toString().equalsIgnoreCase (store.presetTag) ? slotOf (child.getProperty (slotKey)) : -1; },
        [] (int slot)
        {
            brim::files::reportLine ("Brimworth: the preset's user table of slot " + juce::String (slot + 1)
                                     + " was not loaded: its frames do not read; the slot keeps its table");
        },
        budget);
    for (int slot = 0; slot < store.slots; ++slot)
    {
        if (auto& table = tables[static_cast<std::size_t> (slot)])
            t.tables.set (slot, table->frames, true);
        tables[static_cast<std::size_t> (slot)].reset();
    }

    // What the preset leaves out returns to its default.
    t.pins.fromValueTree (extras.getChildWithName (brim::matrix::PinState::treeType));
    t.recorder.fromValueTree (extras.getChildWithName (brim::JoystickRecorder::treeType));
    if (! t.chain.orderFromString (extras.getProperty (brim::presets::fxOrderProperty, defaultOrderText()).toString()))
        brim::files::reportLine ("Brimworth: the preset's effects order was not loaded: it is not the six effect codes,"
                                 " each once, joined by commas; the order stays as it was");

    t.tree.processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
}

brim::wavetable::LoadedTables::Config loadedTablesConfig()
{
    brim::wavetable::LoadedTables::Config config;
    config.slots = 3;
    config.maxFrames = 256;
    config.stateType = "LOADED_WAVETABLES";
    config.childType = "TABLE";
    config.presetTag = "WAVETABLE";
    config.slotKey = "osc";
    config.usesSlot = usesSlot;
    return config;
}

bool usesSlot (juce::AudioProcessorValueTreeState& tree, int slot)
{
    const auto* value = tree.getRawParameterValue ("osc" + juce::String (slot + 1) + "table");
    return value != nullptr && juce::roundToInt (value->load()) == userTableChoice;
}

brim::presets::Config makePresetConfig (PresetTargets targets)
{
    brim::presets::Config config;
    config.productName = "Orvane QN-5";
    config.fileExtension = ".orvane";
    config.rootTag = "OrvanePreset";
    config.version = 1;
    config.categories = categories();
    config.isPresetParameter = isPresetParameter;
    config.saveExtras = [targets] { return saveExtras (targets); };
    config.loadExtras = [targets] (const juce::ValueTree& extras, brim::presets::XmlBudget* budget) { loadExtras (targets, extras, budget); };
    return config;
}
}
