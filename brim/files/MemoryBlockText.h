#pragma once

#include <juce_core/juce_core.h>

namespace brim::files
{
// A memory block's text form as juce::MemoryBlock::toBase64Encoding writes
// it: the byte count in decimal digits, a full stop, then characters of
// JUCE's own base-64 alphabet carrying at least that many bytes. Its reader,
// fromBase64Encoding, reads whatever stands before the full stop as an int
// (a sign, a space, a count that wraps past 2^31) and reserves that many
// bytes before it looks at a single character, so a damaged text can ask
// for any amount and bring the process down. Such text is refused here
// instead; text in the form decodes as JUCE's reader decodes it.

// Why the text is not in that form, in words ("its byte count ..."); empty
// when it is.
juce::String memoryBlockTextFault (const juce::String& text);

// Decodes the text into `block` when it is in that form; false, and the
// block as it was, when it is not.
bool fromMemoryBlockText (const juce::String& text, juce::MemoryBlock& block);
}
