#include "brim/files/Utf8.h"

#include <cstdint>
#include <cstring>

namespace brim::files
{
namespace
{
// The character that begins at `p`: its length when it is well formed, and
// the length of its longest part that begins a character (at least one
// byte), which is what one U+FFFD stands for when it is not.
struct Sequence
{
    int length = 0;   // 0: ill-formed
    int part = 1;
};

Sequence sequenceAt (const unsigned char* p, const unsigned char* end) noexcept
{
    const auto lead = *p;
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
        if (end - p <= i)
            return { 0, got };
        const auto byte = p[i];
        if (i == 1 ? (byte < low || byte > high) : (byte & 0xc0) != 0x80)
            return { 0, got };
        ++got;
    }
    return { got, got };
}

const char replacement[] = "\xef\xbf\xbd";

// Bytes that are UTF-8 and hold no zero byte, as a string of JUCE's: copied
// as they are, which is what its strings hold.
juce::String checkedText (const char* data, std::size_t size)
{
    return size == 0 ? juce::String() : juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + size));
}
}

std::size_t firstIllFormed (std::string_view bytes) noexcept
{
    const auto* const start = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* const end = start + bytes.size();
    for (const auto* p = start; p < end;)
    {
        if (end - p >= 8)
        {
            std::uint64_t eight = 0;
            std::memcpy (&eight, p, 8);
            if ((eight & 0x8080808080808080u) == 0)
            {
                p += 8;
                continue;
            }
        }
        const auto sequence = sequenceAt (p, end);
        if (sequence.length == 0)
            return static_cast<std::size_t> (p - start);
        p += sequence.length;
    }
    return std::string_view::npos;
}

std::string wellFormed (std::string_view bytes)
{
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);

    std::string out;
    out.reserve (bytes.size());
    for (auto from = std::size_t { 0 }; from < bytes.size();)
    {
        const auto bad = firstIllFormed (bytes.substr (from));
        if (bad == std::string_view::npos)
        {
            out.append (bytes.substr (from));
            break;
        }
        out.append (bytes.substr (from, bad));
        const auto* p = reinterpret_cast<const unsigned char*> (bytes.data()) + from + bad;
        out += replacement;
        from += bad + static_cast<std::size_t> (sequenceAt (p, reinterpret_cast<const unsigned char*> (bytes.data()) + bytes.size()).part);
    }
    return out;
}

juce::String textOfUtf8 (std::string_view bytes)
{
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);
    if (isUtf8 (bytes))
        return checkedText (bytes.data(), bytes.size());
    const auto text = wellFormed (bytes);
    return checkedText (text.data(), text.size());
}

std::optional<juce::String> strictText (std::string_view bytes)
{
    if (! isUtf8 (bytes) || bytes.find ('\0') != std::string_view::npos)
        return std::nullopt;
    return checkedText (bytes.data(), bytes.size());
}

std::size_t writeUtf8 (char32_t c, char* to) noexcept
{
    const auto byte = [] (char32_t b) { return static_cast<char> (b); };
    if (c < 0x80)
    {
        to[0] = byte (c);
        return 1;
    }
    if (c < 0x800)
    {
        to[0] = byte (0xc0 | (c >> 6));
        to[1] = byte (0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000)
    {
        to[0] = byte (0xe0 | (c >> 12));
        to[1] = byte (0x80 | ((c >> 6) & 0x3f));
        to[2] = byte (0x80 | (c & 0x3f));
        return 3;
    }
    to[0] = byte (0xf0 | (c >> 18));
    to[1] = byte (0x80 | ((c >> 12) & 0x3f));
    to[2] = byte (0x80 | ((c >> 6) & 0x3f));
    to[3] = byte (0x80 | (c & 0x3f));
    return 4;
}

void appendUtf8 (std::string& out, char32_t c)
{
    if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        c = 0xfffd;
    char bytes[4];
    out.append (bytes, writeUtf8 (c, bytes));
}

juce::String quotedForWords (std::string_view bytes, int longest)
{
    const auto text = textOfUtf8 (bytes);
    return "\"" + (text.length() > longest ? text.substring (0, longest) + "..." : text) + "\"";
}
}
