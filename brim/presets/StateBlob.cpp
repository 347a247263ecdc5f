#include "brim/presets/StateBlob.h"

#include "brim/presets/XmlChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brim::presets
{
namespace
{
constexpr juce::uint32 magic = 0x21324356;   // "VC2!"
constexpr int headerBytes = 8;
}

void writeStateBlob (const juce::XmlElement& root, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < headerBytes + 1)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return nullptr;

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length < 1)
        return nullptr;

    // Text that is not UTF-8 was never written by a state save; refusing it
    // also keeps the decoder from stepping past the end of the blob.
    const auto textBytes = juce::jmin (length, sizeInBytes - headerBytes);
    if (! juce::CharPointer_UTF8::isValidString (bytes + headerBytes, textBytes))
        return nullptr;

    return parseXml (juce::String::fromUTF8 (bytes + headerBytes, textBytes));
}
}
