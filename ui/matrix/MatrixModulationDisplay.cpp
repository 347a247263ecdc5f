/*
 * Turns what the audio thread publishes for each matrix destination into modulation rings on the
 * editor's knobs. connect walks a component tree once and records one Connected entry for each
 * pairing of a labelled knob with a destination shown on it. Each Timer tick then reads that
 * entry's slot and maps its value, min and max through valueFor onto the knob's normalised scale.
 * It hands the result to the knob's tracker, or clears the tracker. When the read-out's version
 * moves, that tick's updates are passed to the tracker as resets.
 */
#include "ui/matrix/MatrixModulationDisplay.h"

#include "ui/LabelledKnob.h"

#include <algorithm>
#include <cmath>

namespace ui
{
namespace
{
constexpr float silentDecibels = -200.0f;

// Whether the knob or something it sits in (below the window) is hidden.
bool isOutOfSight (const juce::Component& knob)
{
    // The walk stops at the first component with no parent, so the top-level component's own
    // visibility is never checked.
    for (auto* c = &knob; c->getParentComponent() != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return true;
    return false;
}

// One slot as the audio thread last left it; each field is read whole.
struct SlotReading
{
    float value, min, max;
    bool active, fresh;

    explicit SlotReading (const brim::matrix::ModulationDisplay::Slot& s)
        : value (s.value.load (std::memory_order_relaxed)),
          min (s.min.load (std::memory_order_relaxed)),
          max (s.max.load (std::memory_order_relaxed)),
          active (s.active.load (std::memory_order_relaxed)),
          fresh (s.fresh.load (std::memory_order_relaxed))
    {
    }

    bool finite() const { return std::isfinite (value) && std::isfinite (min) && std::isfinite (max); }
};

// Resets the tracker only once per stretch with nothing to show: shown records whether this entry
// last gave a reading, so repeated empty ticks do not keep resetting it.
void clear (MatrixModulationDisplay::Connected& entry)
{
    if (entry.shown)
    {
        entry.knob->tracker.update (std::nullopt, true);
        entry.shown = false;
    }
}
}

MatrixModulationDisplay::MatrixModulationDisplay (brim::matrix::ModulationDisplay& r) : readout (&r) {}

MatrixModulationDisplay::~MatrixModulationDisplay()
{
    stopTimer();
}

void MatrixModulationDisplay::connect (juce::Component& root, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* child : root.getChildren())
    {
        // Recursion stops at a labelled knob, so its own children are never searched.
        if (dynamic_cast<LabelledKnob*> (child) != nullptr)
            connectKnob (*child, parameters);
        else
            connect (*child, parameters);
    }
}

void MatrixModulationDisplay::connectKnob (juce::Component& child, juce::AudioProcessorValueTreeState& parameters)
{
    auto& labelled = static_cast<LabelledKnob&> (child);
    const auto& destinations = readout->layout->destinations;
    for (int i = 0; i < static_cast<int> (destinations.size()); ++i)
    {
        for (const auto& shown : destinations[static_cast<size_t> (i)].knobs)
        {
            // A display of 0 means the destination is not shown on this knob; a knob id that names
            // no parameter in the tree adds nothing.
            if (static_cast<int> (shown.display) == 0 || shown.knobParamId != labelled.paramId)
                continue;
            if (auto* parameter = parameters.getParameter (labelled.paramId))
                connected.push_back ({ &labelled.knob, parameter, i, labelled.paramId, shown.display, shown.amount, false });
        }
    }
}

float MatrixModulationDisplay::valueFor (const Connected& entry, float x) const
{
    const auto& range = entry.parameter->getNormalisableRange();
    const auto v = range.convertFrom0to1 (entry.parameter->getValue());
    const auto a = entry.amount;

    float modulated = v;
    switch (static_cast<int> (entry.display))
    {
        case 1: modulated = v + a * x; break;
        case 2: modulated = v * std::exp2 (a * x); break;
        case 3: modulated = v * x; break;
        case 4: modulated = v + (x > 0.0f ? std::max (20.0f * std::log10 (x), silentDecibels) : silentDecibels); break;
        case 5: modulated = v * (1.0f + a * x); break;
        default: break;
    }

    // A product of zero and infinity has no place on the knob: it stays put.
    if (std::isnan (modulated))
        modulated = v;

    return range.convertTo0to1 (std::clamp (modulated, range.start, range.end));
}

void MatrixModulationDisplay::timerCallback()
{
    const auto version = readout->version.load (std::memory_order_relaxed);
    // Any change of version makes this tick's readings resets, a wrap included.
    const auto reset = version != lastVersion;
    lastVersion = version;

    for (auto& entry : connected)
    {
        const SlotReading s (readout->slots[static_cast<size_t> (entry.destination)]);
        if (! s.active)
        {
            clear (entry);
            continue;
        }

        // A hidden knob keeps its last reading untouched rather than being cleared; a knob with no
        // parent is always updated.
        if (entry.knob->getParentComponent() != nullptr && isOutOfSight (*entry.knob))
            continue;

        if (s.fresh && s.finite())
        {
            // Min and max are mapped separately and then ordered, since a negative amount or
            // factor makes the mapping run downwards.
            const auto a = valueFor (entry, s.min);
            const auto b = valueFor (entry, s.max);
            entry.knob->tracker.update (ModulationTracker::Reading { valueFor (entry, s.value), std::min (a, b), std::max (a, b) },
                                        reset);
            entry.shown = true;
        }
        else
        {
            clear (entry);
        }
    }

    // Incremented once per tick, whatever the entries held.
    readout->resetRequests.fetch_add (1, std::memory_order_relaxed);
}
}
