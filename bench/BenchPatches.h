#pragma once

// The patches the processor-level benchmarks and the offline renderer measure,
// set through the parameters and the matrix pins as a player would:
//   init:   the "Init" preset;
//   worst:  the heaviest plain patch: three oscillators of eight unison copies
//           each, two ladders, all six effects on, 30 routes (the two default
//           ones plus 28 from every kind of source, into oscillator, filter,
//           pan and noise targets, a follower's attack and five effect
//           amounts that move per sample);
//   warped: the same with every oscillator's Sync warp on, which runs the
//           oscillators at twice the rate.
// The read-out is left tracking (the processor's default).
#include "orvane/OrvaneProcessor.h"

namespace bench
{
enum class Patch
{
    init = 0,
    worst = 1,
    warped = 2
};

inline const char* patchName (Patch patch) noexcept
{
    switch (patch)
    {
        case Patch::init: return "init";
        case Patch::worst: return "worst";
        case Patch::warped: return "warped";
    }
    return "";
}

struct Pin
{
    const char* source;
    const char* destination;
    float depth;
};

// 28 routes that, with the two defaults into Level, make 30.
inline constexpr Pin heavyPins[] {
    { "env2", "f1cutoff", 0.4f }, { "env2", "osc1pos", 0.5f }, { "env3", "osc2pos", -0.3f }, { "env4", "f2cutoff", 0.2f },
    { "vel", "f1res", 0.3f }, { "vel", "osc3pos", 0.2f }, { "key", "f1cutoff", 0.1f }, { "at", "osc1warp", 0.3f },
    { "noise", "osc2warp", 0.1f }, { "slide", "f2res", 0.2f }, { "env3", "pan", 0.3f }, { "env4", "osc3warp", 0.4f },
    { "macro1", "f1cutoff", 0.5f }, { "macro2", "osc1era", 0.3f }, { "macro3", "osc2era", 0.3f }, { "macro4", "noiselevel", 0.2f },
    { "wheel", "osc1warp", 0.5f }, { "joyx", "osc2pos", 0.4f }, { "joyy", "osc3pos", 0.4f }, { "ext", "f2cutoff", 0.2f },
    { "fol1", "osc1pos", 0.3f }, { "fol2", "fol1attack", 0.5f }, { "fol3", "trdepth", 0.3f }, { "macro1", "rvmix", 0.2f },
    { "macro2", "dlmix", 0.2f }, { "joyx", "chmix", 0.3f }, { "wheel", "htdepth", 0.4f }, { "macro3", "flmix", 0.2f },
};

// Pins every route of heavyPins in both sets; returns an empty text, or what failed.
inline juce::String pinHeavyRoutes (OrvaneProcessor& p)
{
    using Set = brim::matrix::PinState::Set;
    for (const auto& pin : heavyPins)
    {
        const int s = p.matrixLayout->findSource (pin.source), d = p.matrixLayout->findDestination (pin.destination);
        if (s < 0 || d < 0)
            return juce::String ("no matrix cell ") + pin.source + " -> " + pin.destination;
        p.pinState.setCell (Set::A, s, d, pin.depth);
        p.pinState.setCell (Set::B, s, d, pin.depth);
    }
    return {};
}

// Sets a host parameter to a plain value, as automation or a knob would.
inline juce::String setPlain (OrvaneProcessor& p, const juce::String& id, float value)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id));
    if (parameter == nullptr)
        return "no parameter " + id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return {};
}

// Loads "Init", then sets the patch; returns an empty text, or what failed.
inline juce::String setPatch (OrvaneProcessor& p, Patch patch)
{
    auto& presets = p.presetManager;
    bool loaded = false;
    for (int i = 0; i < presets.getNumPresets() && ! loaded; ++i)
        if (presets.getPresetName (i) == "Init")
        {
            presets.loadPreset (i);
            loaded = true;
        }
    if (! loaded)
        return "no preset \"Init\"";
    if (patch == Patch::init)
        return {};

    struct Value
    {
        juce::String id;
        float value;
    };
    std::vector<Value> values {
        { "f1type", 1.0f }, { "f2type", 1.0f }, { "f1cutoff", 1200.0f }, { "f2cutoff", 4000.0f }, { "f1res", 0.5f },
    };
    for (auto* id : { "htOn", "trOn", "chOn", "flOn", "dlOn", "rvOn" })
        values.push_back ({ id, 1.0f });
    for (int n = 1; n <= 3; ++n)
    {
        const auto osc = "osc" + juce::String (n);
        values.push_back ({ osc + "level", -6.0f });
        values.push_back ({ osc + "unison", 7.0f });   // eight copies
        values.push_back ({ osc + "table", static_cast<float> (n * 5) });
        values.push_back ({ osc + "position", 0.3f * static_cast<float> (n) });
        if (patch == Patch::warped)
        {
            values.push_back ({ osc + "warp", 1.0f });   // Sync
            values.push_back ({ osc + "warpAmt", 0.5f });
        }
    }
    for (const auto& v : values)
        if (auto error = setPlain (p, v.id, v.value); error.isNotEmpty())
            return error;

    return pinHeavyRoutes (p);
}
}
