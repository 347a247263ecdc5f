/*
 * Thin wrappers: writing frames the element through the framework's binary XML copy, reading hands
 * the bytes to the strict parser with its reason and budget.
 */
#include "brim/presets/StateBlob.h"

#include "brim/presets/XmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brim::presets
{
void writeStateBlob (const juce::XmlElement& root, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes, juce::String* why, XmlBudget* budget)
{
    return parseXmlFromBinary (data, sizeInBytes, why, budget);
}
}
