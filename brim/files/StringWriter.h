#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace brim::files
{
// A text that may be tens of mebibytes long made as a juce::String in room
// taken once. JUCE's strings take bytes made elsewhere only by copying them,
// and append by measuring themselves from their start (a text made of many
// pieces with += takes time quadratic in their number); its
// MemoryOutputStream grows by a mebibyte at most a step, each step a copy of
// all it holds wherever the allocator cannot grow a block in place (its
// toString is one copy more). Made first in a std::string or a stream, a
// text is two whole copies at once, or many one after another: the writer
// writes into the string's own room instead.
//
// What it is handed must be UTF-8 already (bytes checked as UTF-8, or what
// JUCE's own writer writes), without a zero byte, which ends a string of
// JUCE's.
class StringWriter final : public juce::OutputStream
{
public:
    // Room for `bytes` bytes, taken at once.
    explicit StringWriter (std::size_t bytes = 0);

    // Room for `bytes` bytes in all, when there is less.
    void reserve (std::size_t bytes);

    // Past the room, the room is taken again, twice as large (a copy of what
    // was written).
    void append (std::string_view bytes)
    {
        if (bytes.size() > room - used)
            reserve (std::max (used + bytes.size(), 2 * room));
        auto* to = text.getCharPointer().getAddress() + used;
        if (bytes.size() <= 8)   // a piece of text as a parser reports it: most are a few bytes
            std::copy (bytes.begin(), bytes.end(), to);
        else
            std::memcpy (to, bytes.data(), bytes.size());
        used += bytes.size();
    }

    // What was written; the writer is empty after, without room.
    juce::String take();

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return static_cast<juce::int64> (used); }
    bool write (const void* data, std::size_t size) override;

private:
    juce::String text;
    std::size_t room = 0, used = 0;

    JUCE_DECLARE_NON_COPYABLE (StringWriter)
};

// How many bytes `format` writes of the element, counted by a writer that
// keeps nothing.
std::size_t writtenSize (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format = {});

// The element as `format` writes it (what XmlElement::toString makes),
// counted first and then written once, into room taken once.
juce::String writtenText (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format = {});
}
