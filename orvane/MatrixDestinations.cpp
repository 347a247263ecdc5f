/*
 * Lists the instrument's own matrix destinations: two whole-voice entries, then six for each
 * oscillator built from one shared row table, then two for the noise. Ids and names are built by
 * concatenation, so oscillator 2's "pos" row becomes id "osc2pos", name "Osc 2 Position", section
 * "OSC 2", shown on knob "osc2position".
 */
#include "orvane/MatrixLayout.h"

namespace orvane
{
namespace
{
using brim::matrix::Destination;
using brim::matrix::DestinationKind;
using brim::matrix::KnobDisplay;
using brim::matrix::kindOf;

// One oscillator destination: "osc" n key, "Osc " n " " name, shown on the
// knob "osc" n knobKey (none when knobKey is null).
struct OscillatorRow
{
    const char* key;
    const char* name;
    const char* shortName;
    DestinationKind kind;
    const char* knobKey;
    KnobDisplay display;
    float amount;
};

// These rows set the order of each oscillator's six entries. Pitch has a null knobKey, so it gets
// no shownOn call.
const OscillatorRow oscillatorRows[] {
    { "pitch",  "Pitch",         "Pitch",    DestinationKind::Linear,         nullptr,    KnobDisplay::Add,      1.0f },
    { "pos",    "Position",      "Position", DestinationKind::Linear,         "position", KnobDisplay::Add,      1.0f },
    { "warp",   "Warp",          "Warp",     DestinationKind::Linear,         "warpAmt",  KnobDisplay::Add,      1.0f },
    { "era",    "Era",           "Era",      DestinationKind::Linear,         "era",      KnobDisplay::Add,      1.0f },
    { "level",  "Level",         "Level",    DestinationKind::Multiplicative, "level",    KnobDisplay::Decibels, 1.0f },
    { "detune", "Unison Detune", "Detune",   DestinationKind::Linear,         "detune",   KnobDisplay::Add,      100.0f },   // one unit is 100 cents
};

Destination allOscillators (const char* id, const char* name, const char* shortName)
{
    // Always Linear, whatever the entry. The 0 and {} fields are filled in the same way as in
    // every other entry here.
    return { id, name, shortName, "ALL", 0, kindOf (DestinationKind::Linear), {} };
}

Destination noise (const char* id, const char* name, const char* shortName, DestinationKind kind)
{
    return { id, name, shortName, "NOISE", 0, kindOf (kind), {} };
}
}

std::vector<Destination> matrixDestinations()
{
    std::vector<Destination> list;
    list.push_back (allOscillators ("pitch", "Pitch (all)", "Pitch"));
    // Of the two whole-voice entries, only era is tied to a knob, "eraOffset"; pitch has none.
    list.push_back (allOscillators ("era", "Era (all)", "Era").shownOn ("eraOffset", KnobDisplay::Add, 1.0f));

    for (int n = 1; n <= 3; ++n)
    {
        const juce::String id = "osc" + juce::String (n);
        const juce::String name = "Osc " + juce::String (n);
        const auto section = name.toUpperCase();

        for (const auto& row : oscillatorRows)
        {
            Destination d { id + row.key, name + " " + row.name, row.shortName, section, 0, kindOf (row.kind), {} };
            // d is reassigned from the value shownOn returns rather than changed in place.
            if (row.knobKey != nullptr)
                d = d.shownOn (id + row.knobKey, row.display, row.amount);
            list.push_back (std::move (d));
        }
    }

    // Noise level is Multiplicative and shown in decibels, like each oscillator's level, while
    // noise colour is Linear and additive.
    list.push_back (noise ("noiselevel", "Noise Level", "Level", DestinationKind::Multiplicative)
                        .shownOn ("noiseLevel", KnobDisplay::Decibels, 1.0f));
    list.push_back (noise ("noisecolour", "Noise Colour", "Colour", DestinationKind::Linear)
                        .shownOn ("noiseColour", KnobDisplay::Add, 1.0f));
    return list;
}
}
