#include "brim/files/MemoryBlockText.h"

#include <gtest/gtest.h>

#include <climits>

using brim::files::fromMemoryBlockText;
using brim::files::memoryBlockTextFault;

namespace
{
juce::MemoryBlock randomBlock (juce::Random& random, int size)
{
    juce::MemoryBlock block (static_cast<std::size_t> (size));
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}
}

// What JUCE writes is taken and decodes to the block written, every size of
// the last base-64 character's group included.
TEST (MemoryBlockText, TakesWhatJuceWrites)
{
    juce::Random random (7141);
    for (const int size : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 1 << 16 })
    {
        const auto block = randomBlock (random, size);
        const auto text = block.toBase64Encoding();
        EXPECT_EQ (memoryBlockTextFault (text), "") << text.substring (0, 40);
        juce::MemoryBlock read;
        ASSERT_TRUE (fromMemoryBlockText (text, read)) << size;
        EXPECT_EQ (read, block) << size;
    }
}

// Anything else is refused, and the block is left as it was: JUCE's reader
// would reserve what a count read as an int gives (a negative one wraps to
// nearly all of memory).
TEST (MemoryBlockText, RefusesAnyOtherText)
{
    const struct
    {
        const char* text;
        const char* fault;
    } cases[] {
        { "-4.", "its byte count is not a plain number" },
        { "-1.AAAA", "its byte count is not a plain number" },
        { " -4.AAAA", "its byte count is not a plain number" },
        { " 4.AAAA", "its byte count is not a plain number" },
        { "+4.AAAA", "its byte count is not a plain number" },
        { "0x4.AAAA", "its byte count is not a plain number" },
        { ".AAAA", "its byte count is not a plain number" },
        { "00000000004.AAAAAA", "its byte count is not a plain number" },
        { "99999999999999999999.AAAA", "its byte count is not a plain number" },
        { "2147483648.AAAA", "its byte count is larger than a block can be" },
        { "3000000000.AAAA", "its byte count is larger than a block can be" },
        { "4294967300.AAAA", "its byte count is larger than a block can be" },
        { "2147483647.AAAA", "its byte count (2147483647) is more than its characters carry (3)" },
        { "4.AAAAA", "its byte count (4) is more than its characters carry (3)" },
        { "1.A", "its byte count (1) is more than its characters carry (0)" },
        { "4", "it has no full stop after its byte count" },
        { "", "it has no full stop after its byte count" },
        { "3.AAAA AAAA", "it holds characters other than base-64 ones" },
        { "3.AA=A", "it holds characters other than base-64 ones" },
        { "3.AA\xc3\xa9" "AAA", "it holds characters other than base-64 ones" },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (memoryBlockTextFault (text), c.fault) << c.text;
        juce::MemoryBlock block ("kept", 4);
        EXPECT_FALSE (fromMemoryBlockText (text, block)) << c.text;
        EXPECT_EQ (block, juce::MemoryBlock ("kept", 4)) << c.text;
    }
}

// Texts of the characters that matter to a count and its data, at random,
// most with a count and a full stop first: whatever is taken, JUCE's own
// reader decodes to exactly the bytes declared, never more than the
// characters carry.
TEST (MemoryBlockText, WhatIsTakenJucesReaderDecodesToTheCountDeclared)
{
    juce::Random random (3307);
    const juce::String counts[] { "0", "1", "4", "9", "24", "2147483647", "4294967296", "-4", "+4", " 4", "" };
    const juce::String pieces[] { "0", "4", "-", "+", " ", ".", "A", "z", "+", "=", "AAAA", "..", "\n", juce::String::fromUTF8 ("\xc3\xa9") };
    int taken = 0, refused = 0;
    for (int i = 0; i < 20000; ++i)
    {
        juce::String text;
        if (random.nextInt (4) != 0)
            text << counts[random.nextInt (juce::numElementsInArray (counts))] << ".";
        for (int n = random.nextInt (12); --n >= 0;)
            text += pieces[random.nextInt (juce::numElementsInArray (pieces))];
        if (memoryBlockTextFault (text).isNotEmpty())
        {
            ++refused;
            continue;
        }
        ++taken;
        const auto declared = text.upToFirstOccurrenceOf (".", false, false).getLargeIntValue();
        const auto characters = text.fromFirstOccurrenceOf (".", false, false).length();
        ASSERT_LE (declared * 8, characters * 6) << text;
        juce::MemoryBlock block;
        ASSERT_TRUE (block.fromBase64Encoding (text)) << text;
        EXPECT_EQ (static_cast<juce::int64> (block.getSize()), declared) << text;
    }
    EXPECT_GT (taken, 300);
    EXPECT_GT (refused, 1000);
}
