/*
 * Checks text for the shape toBase64Encoding writes before fromBase64Encoding gets it: a decimal
 * byte count, a full stop, then only base-64 characters, enough to carry the count.
 * memoryBlockTextFault names the first rule the text breaks, and fromMemoryBlockText decodes only
 * when it names none, so a refused text leaves the block as it was.
 */
#include "brim/files/MemoryBlockText.h"

#include <climits>
#include <cstring>

namespace brim::files
{
namespace
{
// The characters toBase64Encoding writes, each six bits.
bool isBase64Character (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.';
}
}

juce::String memoryBlockTextFault (const juce::String& text)
{
    const char* const start = text.toRawUTF8();
    const char* const dot = std::strchr (start, '.');
    if (dot == nullptr)
        return "it has no full stop after its byte count";

    // Ten digits at most: the count must stay an int as JUCE reads it.
    const auto digits = dot - start;
    if (digits == 0 || digits > 10 || std::strspn (start, "0123456789") != static_cast<std::size_t> (digits))
        return "its byte count is not a plain number";
    juce::int64 declared = 0;
    for (const char* c = start; c < dot; ++c)
        declared = declared * 10 + (*c - '0');
    if (declared > INT_MAX)
        return "its byte count is larger than a block can be";

    std::size_t characters = 0;
    for (const char* c = dot + 1; *c != 0; ++c, ++characters)
        if (! isBase64Character (*c))
            return "it holds characters other than base-64 ones";

    // Each character carries six bits: a count of 4 with five characters has 30 bits against 32
    // needed, so it is refused, with 3 bytes said to be carried.
    if (static_cast<juce::int64> (characters) * 6 < declared * 8)
        return "its byte count (" + juce::String (declared) + ") is more than its characters carry ("
               + juce::String (static_cast<juce::int64> (characters) * 6 / 8) + ")";
    return {};
}

bool fromMemoryBlockText (const juce::String& text, juce::MemoryBlock& block)
{
    return memoryBlockTextFault (text).isEmpty() && block.fromBase64Encoding (text);
}
}
