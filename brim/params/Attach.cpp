/*
 * Returns the tree's plain-value atomics that engine code reads, asserting in debug builds that
 * each exists; SectionBinder builds the identifiers for numbered section copies.
 */
#include "brim/params/Attach.h"

namespace brim::params
{
std::atomic<float>* bindValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* value = tree.getRawParameterValue (id);
    jassert (value != nullptr);   // the layout lacks a parameter the engine reads
    return value;
}

std::atomic<float>* SectionBinder::operator() (const char* key) const
{
    jassert (index >= 0 && index <= 8);
    // '1' + index gives the digits 1 to 9 for index 0 to 8: index 2 gives '3'.
    const auto digit = juce::String::charToString (static_cast<juce::juce_wchar> ('1' + index));
    return bindValue (tree, prefix + digit + key);
}
}
