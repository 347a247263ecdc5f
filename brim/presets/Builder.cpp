/*
 * Collects a factory preset through chained calls: set appends plain values, pin and pinAB append
 * pin children to sets A and B, and the conversion to Preset copies the values and builds the
 * extras tree from the pins and any fx order.
 */
#include "brim/presets/Builder.h"

namespace brim::presets
{
Builder::Builder (const juce::String& name)
{
    preset.name = name;
}

Builder& Builder::set (const juce::String& id, float plainValue)
{
    // Values stay in call order; setting an id twice keeps both entries.
    preset.values.emplace_back (id, plainValue);
    return *this;
}

Builder& Builder::pin (const juce::String& src, const juce::String& dst, float depth)
{
    add (pinsA, src, dst, depth);
    add (pinsB, src, dst, depth);
    return *this;
}

Builder& Builder::pinAB (const juce::String& src, const juce::String& dst, float depthA, float depthB)
{
    add (pinsA, src, dst, depthA);
    add (pinsB, src, dst, depthB);
    return *this;
}

void Builder::add (juce::ValueTree& set, const juce::String& src, const juce::String& dst, float depth)
{
    juce::ValueTree pin ("PIN");
    pin.setProperty ("src", src, nullptr);
    pin.setProperty ("dst", dst, nullptr);
    pin.setProperty ("value", static_cast<double> (depth), nullptr);
    set.appendChild (pin, nullptr);
}

Builder::operator Preset() const
{
    Preset result = preset;
    result.extras = juce::ValueTree (extrasType);

    if (fxOrder.isNotEmpty())
        result.extras.setProperty (fxOrderProperty, fxOrder, nullptr);

    if (pinsA.getNumChildren() > 0 || pinsB.getNumChildren() > 0)
    {
        juce::ValueTree matrix ("MATRIX");
        // Copies, so pins added after a conversion leave the converted preset unchanged; an empty
        // set is still appended.
        matrix.appendChild (pinsA.createCopy(), nullptr);
        matrix.appendChild (pinsB.createCopy(), nullptr);
        result.extras.appendChild (matrix, nullptr);
    }

    return result;
}
}
