#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace brim::presets
{
// The plug-in state's framing: the magic bytes "VC2!", an unsigned 32-bit
// little-endian n (the blob's size - 9), n bytes of UTF-8 XML on one line
// and a zero byte.

// Replaces the block's contents with the framed element.
void writeStateBlob (const juce::XmlElement& root, juce::MemoryBlock& destination);

class XmlBudget;

// The element a blob frames, or nothing: a blob shorter than 9 bytes, with
// other magic, a length below 1, or text the strict reader refuses (see
// XmlReader.h); then `why`, when given, says which. `budget`, when given,
// bounds it with the other texts of the file it came in. Prints nothing.
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes, juce::String* why = nullptr,
                                                 XmlBudget* budget = nullptr);
}
