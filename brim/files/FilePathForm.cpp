/*
 * Rejects text longer than longestPath characters; the budget goes unused, since no XML is read.
 */
#include "brim/files/FilePathForm.h"

namespace brim::files
{
juce::String filePathFault (const juce::String& text, presets::XmlBudget*)
{
    if (text.length() > longestPath)
        return "it is longer than " + juce::String (longestPath) + " characters, longer than any path a system takes";
    return {};
}
}
