#include "brim/files/StringWriter.h"

namespace brim::files
{
StringWriter::StringWriter (std::size_t bytes)
{
    reserve (bytes);
}

void StringWriter::reserve (std::size_t bytes)
{
    if (bytes <= room)
        return;
    // The string's own room, one byte more for its zero, which take() writes;
    // what was written is copied into a larger room.
    text.preallocateBytes (bytes);
    room = bytes;
}

juce::String StringWriter::take()
{
    juce::String whole;
    if (used > 0)
    {
        text.getCharPointer().getAddress()[used] = 0;
        whole = std::move (text);
    }
    text = {};
    room = used = 0;
    return whole;
}

bool StringWriter::write (const void* data, std::size_t size)
{
    append ({ static_cast<const char*> (data), size });
    return true;
}

namespace
{
// Counts what a writer writes, keeping nothing.
class ByteCount final : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return static_cast<juce::int64> (bytes); }
    bool write (const void*, std::size_t size) override
    {
        bytes += size;
        return true;
    }

    std::size_t bytes = 0;
};
}

std::size_t writtenSize (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format)
{
    ByteCount count;
    element.writeTo (count, format);
    return count.bytes;
}

juce::String writtenText (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format)
{
    StringWriter text (writtenSize (element, format));
    element.writeTo (text, format);
    return text.take();
}
}
