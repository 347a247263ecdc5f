#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace testing_helpers
{
// Random text of what players and other programs put in names, comments and
// paths: every control character, the two noncharacters JUCE writes as
// references, quotes and markup ("]]>" among them), letters of every width,
// combining marks, characters beyond the basic plane, and the noncharacters
// the reader reads control characters through.
inline juce::String randomText (juce::Random& random, int length)
{
    static const juce::juce_wchar pool[] { 'a', 'Z', '7', ' ', '"', '\'', '&', '<', '>', ']', '=', '/', '\\', '\t', '\n', '\r',
                                           0x7f, 0x85, 0xa0, 0xe9, 0x301 /* combining acute */, 0x4e2d, 0x6587, 0xac00, 0xfeff,
                                           0xfdcf, 0xfdd0, 0xfdee, 0xfdef, 0xfdf0, 0xfffd, 0xfffe, 0xffff, 0x1f3b9 /* piano */, 0x1f600, 0x10ffff };
    juce::String text;
    text.preallocateBytes (static_cast<std::size_t> (length) * 3);
    for (int i = 0; i < length; ++i)
    {
        const auto kind = random.nextInt (4);
        if (kind == 0)
            text += juce::String::charToString (1 + random.nextInt (31));
        else if (kind == 1)
            text += juce::String::charToString (pool[random.nextInt (juce::numElementsInArray (pool))]);
        else if (kind == 2)
            text += juce::String::charToString (0x20 + random.nextInt (0x5f));
        else
            text += juce::String::charToString (0x100 + random.nextInt (0xd700 - 0x100));
    }
    return text;
}

// As above, of at most `bytes` bytes of UTF-8.
inline juce::String randomTextWithin (juce::Random& random, std::size_t bytes)
{
    juce::String text;
    for (;;)
    {
        const auto next = randomText (random, 1);
        if (text.getNumBytesAsUTF8() + next.getNumBytesAsUTF8() > bytes)
            return text;
        text += next;
    }
}
}
