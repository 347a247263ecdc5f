#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Bytes from outside (a file, a folder's names, a link, the environment, a
// program's arguments) become text here, and only once they are UTF-8 as
// RFC 3629 has it: every character in its shortest form, no surrogate,
// nothing past U+10FFFF. JUCE's own check (CharPointer_UTF8::isValidString)
// takes overlong forms. Its strings, as the build compiles them, read UTF-8
// by the rule wellFormed follows here (cmake/patches): JUCE as it comes
// sized a copy by the characters the bytes decode to but copied the bytes as
// they stood, so that an overlong form, a lead byte whose bits decode to zero
// (C0 80, E0 then a letter) or a lead of five or more bytes made the copy
// longer than its buffer, wherever the framework read a name or a variable
// from the system (String::fromUTF8, String (CharPointer_UTF8)).
namespace brim::files
{
namespace utf8
{
// The character that begins at `at`: its length when it is well formed, and
// the length of its longest part that begins a character (at least one
// byte), which is what one U+FFFD stands for when it is not.
struct Sequence
{
    int length = 0;   // 0: ill-formed
    int part = 1;
};

constexpr Sequence sequenceAt (std::string_view bytes, std::size_t at) noexcept
{
    const auto byteAt = [bytes] (std::size_t i) { return static_cast<unsigned char> (bytes[i]); };
    const auto lead = byteAt (at);
    if (lead < 0x80)
        return { 1, 1 };

    // The second byte's range depends on the first (RFC 3629, section 4).
    int following = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        following = 1;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        following = 2;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        following = 3;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return { 0, 1 };

    int got = 1;
    for (int i = 1; i <= following; ++i)
    {
        if (bytes.size() - at <= static_cast<std::size_t> (i))
            return { 0, got };
        const auto byte = byteAt (at + static_cast<std::size_t> (i));
        if (i == 1 ? (byte < low || byte > high) : (byte & 0xc0) != 0x80)
            return { 0, got };
        ++got;
    }
    return { got, got };
}

// Called only where a literal is no UTF-8 text, as the program is compiled:
// it is no constant expression, so that the compile fails there.
void literalIsNotUtf8Text();
}

// Where the first ill-formed sequence of the bytes begins; npos when they
// are UTF-8. Plain ASCII is passed over eight bytes at a time (one at a time
// as the program is compiled).
constexpr std::size_t firstIllFormed (std::string_view bytes) noexcept
{
    for (std::size_t at = 0; at < bytes.size();)
    {
        if (! std::is_constant_evaluated() && bytes.size() - at >= 8)
        {
            std::uint64_t eight = 0;
            std::memcpy (&eight, bytes.data() + at, 8);
            if ((eight & 0x8080808080808080u) == 0)
            {
                at += 8;
                continue;
            }
        }
        const auto sequence = utf8::sequenceAt (bytes, at);
        if (sequence.length == 0)
            return at;
        at += static_cast<std::size_t> (sequence.length);
    }
    return std::string_view::npos;
}

constexpr bool isUtf8 (std::string_view bytes) noexcept
{
    return firstIllFormed (bytes) == std::string_view::npos;
}

// Text of our own, written in the sources as a literal of UTF-8
// ("90\xc2\xb0"): checked as the program is compiled, where ill-formed
// UTF-8 or a zero byte in it fails the compile, so that it is made one of
// the framework's strings as it stands, without the reader of outside
// bytes. Only a literal makes one; bytes from outside go through textOfUtf8
// or strictText.
class Utf8Literal
{
public:
    template <std::size_t size>
    consteval Utf8Literal (const char (&text)[size]) : bytes (text, size - 1)
    {
        if (! isUtf8 (bytes) || bytes.find ('\0') != std::string_view::npos)
            utf8::literalIsNotUtf8Text();
    }

    operator juce::String() const;

private:
    std::string_view bytes;
};

// The bytes as UTF-8 with each ill-formed sequence, its longest part that
// begins a character (Unicode's "maximal subpart"), replaced by U+FFFD: the
// text the bytes can be. A zero byte ends the text, as it ends every string
// of JUCE's.
std::string wellFormed (std::string_view bytes);

// The bytes as text, read as wellFormed reads them.
juce::String textOfUtf8 (std::string_view bytes);

// The bytes as text when they are UTF-8 and hold no zero byte; nothing
// otherwise (a name or a value that is not text is refused, not guessed at).
std::optional<juce::String> strictText (std::string_view bytes);

// A Unicode scalar value as UTF-8 at `to`, which has room for four bytes;
// its length.
std::size_t writeUtf8 (char32_t c, char* to) noexcept;

// A character as UTF-8, appended; one that no UTF-8 holds (a surrogate, a
// code point past U+10FFFF) as U+FFFD.
void appendUtf8 (std::string& out, char32_t c);

// The bytes for a refusal's words: the text they can be, quoted, at most
// `longest` characters of it.
juce::String quotedForWords (std::string_view bytes, int longest = 80);
}
