/*
 * Restores saved parameter values. collectSavedValues reads the id, plain value and optional
 * normalised host value of each child node. restoreSavedValues first sends the host value through
 * setValueNotifyingHost when it reproduces the plain value bit for bit. It then writes the plain
 * value through restoreExactValue. Each value that cannot be taken as saved writes one line to
 * standard error, and processing goes on with the next value.
 */
#include "brim/params/SavedValue.h"

#include "brim/params/ExactFloat.h"
#include "brim/presets/Numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace brim::params
{
namespace
{
void report (const juce::String& line)
{
    // Flushing makes each line appear at once rather than when the stream's buffer fills.
    std::fputs ((line + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

// This compares bit patterns rather than using ==, so -0.0 and 0.0 count as different.
bool sameBits (float a, float b)
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

juce::String decimal (float x)
{
    return juce::String (static_cast<double> (x), 9);
}
}

std::vector<SavedValue> collectSavedValues (const juce::ValueTree& state)
{
    static const juce::Identifier idKey { "id" }, valueKey { "value" }, hostKey { "host" };

    std::vector<SavedValue> values;
    for (const auto& child : state)
    {
        if (! child.hasProperty (idKey) || ! child.hasProperty (valueKey))
            continue;

        // Text that is no number reads as NaN: a value no parameter holds, a
        // host value that is ignored.
        constexpr auto noNumber = std::numeric_limits<double>::quiet_NaN();
        SavedValue saved;
        saved.id = child[idKey].toString();
        saved.value = static_cast<float> (brim::presets::readNumber (child[valueKey]).value_or (noNumber));
        saved.hasHost = child.hasProperty (hostKey);
        if (saved.hasHost)
            saved.host = static_cast<float> (brim::presets::readNumber (child[hostKey]).value_or (noNumber));
        values.push_back (saved);
    }
    return values;
}

void restoreSavedValues (juce::AudioProcessorValueTreeState& tree, const std::vector<SavedValue>& values)
{
    for (const auto& saved : values)
    {
        auto* parameter = tree.getParameter (saved.id);

        // A number the text reader turned into an infinity or a NaN says
        // nothing about the value: a normalised one is ignored, a plain one
        // is reported below like any value the parameter cannot hold.
        const auto valueIsNumber = std::isfinite (saved.value);
        if (saved.hasHost && std::isfinite (saved.host) && valueIsNumber && parameter != nullptr)
        {
            const auto h = saved.host;
            // Either direction suffices. A host value outside 0..1 is never trusted.
            const auto trusted = h >= 0.0f && h <= 1.0f
                                 && (sameBits (parameter->convertTo0to1 (saved.value), h)
                                     || sameBits (parameter->convertFrom0to1 (h), saved.value));
            if (trusted)
                parameter->setValueNotifyingHost (h);
            else
                report ("Brimworth: a saved 0..1 value of " + saved.id + " (" + decimal (h)
                        + ") disagrees with its real value (" + decimal (saved.value) + "); the real value is used");
        }

        // This runs for every value, even after the host path, so the plain-value atomic ends up
        // holding the saved float whenever the range snaps it to itself.
        if (! restoreExactValue (tree, saved.id, saved.value))
        {
            const auto* raw = tree.getRawParameterValue (saved.id);
            // An identifier the tree lacks has no raw value, so the report shows 0.
            const auto reads = raw != nullptr ? raw->load() : 0.0f;
            report ("Brimworth: a saved value of " + saved.id + " (" + decimal (saved.value)
                    + ") is one the parameter cannot hold; it reads " + decimal (reads));
        }
    }
}
}
