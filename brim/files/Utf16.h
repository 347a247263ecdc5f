#pragma once

#include <cstddef>
#include <string_view>

// UTF-16 from outside (a file after its byte-order mark), decoded here and
// only here: a surrogate that is not one of a pair, and a byte left over,
// are no text. What a reader does with them is its one choice: where a file
// is read as XML they are refused; where a name or a text is shown, a
// surrogate alone is shown as U+FFFD.
namespace brim::files
{
// How a walk over UTF-16 ended, and where: `at` is the byte (counted from
// the first byte handed in) of the unit it stopped at, or the length when it
// went through.
struct Utf16Walk
{
    enum class Ending
    {
        whole,          // every character was handed on
        stopped,        // `each` stopped at the character at `at`
        oddLength,      // the bytes are no whole number of units; `at` is the byte left over
        loneSurrogate   // the unit at `at` is a surrogate that is not the first of a pair followed by the second
    };

    Ending ending = Ending::whole;
    std::size_t at = 0;
};

// What a walk does with a fault.
enum class Utf16Faults
{
    // The walk ends at a surrogate alone, and an odd length ends it before
    // any character is handed on: nothing past a fault is read.
    refused,
    // A surrogate alone is handed on as U+FFFD and the walk goes on; a byte
    // left over is no character, and the walk ends before it.
    replaced
};

// The characters of UTF-16 text (its units, without a byte-order mark), in
// one forward walk: each, a Unicode scalar value, is handed to `each` with
// the place of its first byte, and `each` returns false to stop there.
template <typename Each>
Utf16Walk decodeUtf16 (std::string_view bytes, bool bigEndian, Utf16Faults faults, Each&& each)
{
    using Ending = Utf16Walk::Ending;
    const bool odd = bytes.size() % 2 != 0;
    if (odd && faults == Utf16Faults::refused)
        return { Ending::oddLength, bytes.size() - 1 };
    const auto units = bytes.size() - (odd ? 1 : 0);

    const auto* b = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto unitAt = [b, bigEndian] (std::size_t i) -> char32_t
    { return bigEndian ? static_cast<char32_t> ((b[i] << 8) | b[i + 1]) : static_cast<char32_t> (b[i] | (b[i + 1] << 8)); };

    for (std::size_t i = 0; i < units; i += 2)
    {
        const auto at = i;
        auto c = unitAt (i);
        if (c >= 0xd800 && c <= 0xdfff)
        {
            const auto low = c <= 0xdbff && i + 2 < units ? unitAt (i + 2) : char32_t { 0 };
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
            else if (faults == Utf16Faults::refused)
                return { Ending::loneSurrogate, at };
            else
                c = 0xfffd;
        }
        if (! each (c, at))
            return { Ending::stopped, at };
    }
    return odd ? Utf16Walk { Ending::oddLength, units } : Utf16Walk { Ending::whole, bytes.size() };
}
}
