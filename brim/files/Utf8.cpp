/*
 * Turns outside bytes into text. wellFormed finds each ill-formed sequence with firstIllFormed and
 * replaces it with one U+FFFD. textOfUtf8 and Utf8Literal build JUCE strings through checkedText,
 * while strictText refuses bytes instead of repairing them. writeUtf8 and appendUtf8 encode one
 * code point.
 */
#include "brim/files/Utf8.h"

namespace brim::files
{
namespace
{
const char replacement[] = "\xef\xbf\xbd";

// Bytes that hold no zero byte as a string of JUCE's, which makes each
// ill-formed sequence of them one U+FFFD as wellFormed does (its strings as
// the build compiles them: cmake/patches), and copies UTF-8 as it is.
juce::String checkedText (const char* data, std::size_t size)
{
    return size == 0 ? juce::String() : juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + size));
}
}

std::string wellFormed (std::string_view bytes)
{
    // JUCE strings end at a zero byte, so everything after one is dropped before checking.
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
        out += replacement;
        // Skips the maximal subpart, at least one byte, so the loop always advances. For "a\xc0b":
        // bad is 1 and part is 1, giving "a", U+FFFD, then "b".
        from += bad + static_cast<std::size_t> (utf8::sequenceAt (bytes, from + bad).part);
    }
    return out;
}

juce::String textOfUtf8 (std::string_view bytes)
{
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);
    return checkedText (bytes.data(), bytes.size());
}

std::optional<juce::String> strictText (std::string_view bytes)
{
    // The zero-byte check keeps JUCE from silently cutting the text short.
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
    // For example, U+00B0 is below 0x800 and becomes C2 B0.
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
    // writeUtf8 does not check its input, so a surrogate or a value past U+10FFFF would otherwise
    // produce bytes that no UTF-8 text holds.
    if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        c = 0xfffd;
    char bytes[4];
    out.append (bytes, writeUtf8 (c, bytes));
}

juce::String quotedForWords (std::string_view bytes, int longest)
{
    const auto text = textOfUtf8 (bytes);
    // Counts characters, not bytes: 100 characters with longest 80 keep 80 and add "...".
    return "\"" + (text.length() > longest ? text.substring (0, longest) + "..." : text) + "\"";
}

Utf8Literal::operator juce::String() const
{
    return checkedText (bytes.data(), bytes.size());
}
}
