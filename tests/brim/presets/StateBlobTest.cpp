/*
 * Checks the blob that writeStateBlob produces and readStateBlob accepts: a four-byte mark, a
 * little-endian 32-bit length of the text, the XML text as UTF-8 on one line, and a closing zero
 * byte. The first test writes into a block that already holds bytes, then checks the framing field
 * by field, the exact text and a round trip. The second test builds broken blobs with frame, which
 * can set the mark and the length field freely, and expects each to read as null with nothing
 * printed to standard error.
 */
#include "brim/presets/StateBlob.h"

#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using brim::presets::readStateBlob;
using brim::presets::writeStateBlob;

namespace
{
// A blob framing raw text, with the length field as the framing gives it
// unless told otherwise.
juce::MemoryBlock frame (const std::string& text, const char* magic = "VC2!", std::optional<std::int32_t> length = {})
{
    juce::MemoryBlock blob;
    blob.append (magic, 4);
    // A given length replaces the text's byte count, so cases can claim zero, a negative size, or
    // more than the blob holds.
    const auto n = length.value_or (static_cast<std::int32_t> (text.size()));
    // Swapping only on big-endian hosts stores the field little-endian on every machine.
    const auto little = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (n));
    blob.append (&little, 4);
    blob.append (text.data(), text.size());
    // The closing zero is not counted in the length: text of 18 bytes makes a blob of 4 + 4 + 18 +
    // 1 = 27 bytes.
    blob.append ("", 1);
    return blob;
}
}

TEST (StateBlob, FramesOneLineOfXml)
{
    juce::XmlElement root ("OrvaneQN5");
    root.setAttribute ("stateVersion", 1);
    root.createNewChildElement ("PARAM")->setAttribute ("id", "level");
    root.createNewChildElement ("MATRIX")->createNewChildElement ("A");

    juce::MemoryBlock blob;
    // writeStateBlob must replace these bytes, not follow them, since the checks below read the
    // mark from byte 0.
    blob.append ("left over", 9);
    writeStateBlob (root, blob);

    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    const auto size = static_cast<int> (blob.getSize());
    // Nine bytes are the framing alone, the eight-byte header and the closing zero, so the text is
    // size - 9 bytes.
    ASSERT_GT (size, 9);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), static_cast<juce::uint32> (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), size - 9);
    EXPECT_EQ (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OrvaneQN5 stateVersion=\"1\"><PARAM id=\"level\"/><MATRIX><A/></MATRIX></OrvaneQN5>");

    const auto back = readStateBlob (blob.getData(), size);
    ASSERT_NE (back, nullptr);
    // Passing false also requires the attributes in the same order.
    EXPECT_TRUE (back->isEquivalentTo (&root, false));
}

// Anything but a framed, harmless XML document reads as nothing, silently.
TEST (StateBlob, RefusesWhatItCannotRead)
{
    const std::string good = "<OrvaneQN5 a=\"1\"/>";
    const auto goodBlob = frame (good);

    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (goodBlob.getData(), 8) },
        { "length 0", frame (good, "VC2!", 0) },
        { "negative length", frame (good, "VC2!", -5) },
        { "other magic", frame (good, "VC1!") },
        { "no text", frame ("") },
        { "not XML", frame ("just some words") },
        { "not UTF-8", frame ("<OrvaneQN5 a=\"\xC3\"/>\xF0\x9F") },
        { "entities", frame ("<!DOCTYPE r [<!ENTITY a \"&#38;a;\">]><OrvaneQN5 x=\"&a;\"/>") },
        { "deep nesting", frame ("<OrvaneQN5>" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "<a>"; for (int i = 0; i < 100; ++i) s += "</a>"; return s; }() + "</OrvaneQN5>") },
        { "an overlong <", frame ("<OrvaneQN5>\xC0\xBC" "a/></OrvaneQN5>") },
        { "an attribute named twice", frame ("<OrvaneQN5 a=\"1\" a=\"2\"/>") },
        { "an escape at the end", frame ("<OrvaneQN5>&#x") },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::XmlElement> read;
        // Capturing standard error holds the reader to refusing without logging anything.
        const auto lines = testing_helpers::stderrLinesOf ([&] { read = readStateBlob (c.blob.getData(), static_cast<int> (c.blob.getSize())); });
        EXPECT_EQ (read, nullptr) << c.what;
        EXPECT_TRUE (lines.isEmpty()) << c.what << ": " << lines.joinIntoString ("\n");
    }

    EXPECT_EQ (readStateBlob (nullptr, 100), nullptr);
    EXPECT_NE (readStateBlob (goodBlob.getData(), static_cast<int> (goodBlob.getSize())), nullptr);

    // A length that claims more than the blob holds reads what is there.
    const auto lying = frame (good, "VC2!", 100000);
    EXPECT_NE (readStateBlob (lying.getData(), static_cast<int> (lying.getSize())), nullptr);
}
