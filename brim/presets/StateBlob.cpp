#include "brim/presets/StateBlob.h"

#include "brim/presets/XmlChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brim::presets
{
void writeStateBlob (const juce::XmlElement& root, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes, juce::String* why)
{
    // The framing is the framework's, and so is its checked reader.
    return parseXmlFromBinary (data, sizeInBytes, why);
}
}
