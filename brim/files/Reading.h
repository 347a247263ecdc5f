#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

// Reading a file the player's folders hold or a caller hands in. Any path can
// name a named pipe, a device, a folder or a file of any length: opening a
// pipe for reading waits for a writer for ever, and a link to an endless
// device never runs out of bytes. Every such file goes through here, where
// only a regular file is opened (without waiting), and no more is read than
// its reader's largest legitimate file with room to spare.
namespace brim::files
{
struct Reading
{
    enum class Outcome
    {
        read,        // `bytes` holds the file (or its head)
        missing,     // nothing by that name
        notAFile,    // a folder, a named pipe, a device...: `why` says which
        unreadable   // a file, but too large or not readable: `why` says which
    };

    Outcome outcome = Outcome::missing;
    juce::MemoryBlock bytes;
    juce::String why;   // "it is a named pipe, not a file", ...; empty when read

    bool wasRead() const noexcept { return outcome == Outcome::read; }
    bool refused() const noexcept { return outcome == Outcome::notAFile || outcome == Outcome::unreadable; }

    // The bytes as text, read as textOf reads them.
    juce::String text() const;

    // The bytes as they are, for a reader that reads them itself (the XML
    // reader takes UTF-8, as every file the instrument and JUCE write is).
    std::string_view view() const noexcept { return { static_cast<const char*> (bytes.getData()), bytes.getSize() }; }

    // Why the bytes are no text, as whyNotText says; empty when they are.
    juce::String whyNotText() const;
};

// Bytes as text: UTF-8 (a byte-order mark dropped), each ill-formed
// sequence read as U+FFFD (see brim/files/Utf8.h), or UTF-16 after its mark,
// a surrogate alone read as U+FFFD and a byte left over at its end unread
// (see brim/files/Utf16.h), up to a zero character. The only way the
// instrument turns a player's file into text. The framework's own reader
// (String::createStringFromData) reads UTF-8 the same way, but UTF-16 a unit
// at a time, a pair of surrogates as two characters that no UTF-8 holds.
juce::String textOf (const void* data, std::size_t size);

// Why bytes that are to be read as text (by textOf) are none: the text ends
// at a zero character, so what follows one is never read, and a file the
// disk gave back as zeros would read as empty. "it is not text (it holds a
// zero byte at byte 1)"; a zero of UTF-16 after its mark is a zero
// character. Empty when they are text.
juce::String whyNotText (const void* data, std::size_t size);

// The whole file, when it is a regular file (links followed) of at most
// `cap` bytes; a larger one is refused.
Reading readWhole (const juce::File& file, std::size_t cap);

// The first `limit` bytes of a regular file of any length.
Reading readHead (const juce::File& file, std::size_t limit);

// A regular file (links followed) of any length open to be read as a
// stream, for a copy of it; null when it is none or cannot be opened.
std::unique_ptr<juce::InputStream> openRegular (const juce::File& file);
}
