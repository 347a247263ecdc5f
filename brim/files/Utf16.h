#pragma once

#include <cstddef>
#include <string_view>

// UTF-16 from outside (a file after its byte-order mark), read strictly: a
// surrogate that is not one of a pair, and a byte left over, are no text.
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
        oddLength,      // the bytes are no whole number of units: nothing was handed on
        loneSurrogate   // the unit at `at` is a surrogate that is not the first of a pair followed by the second
    };

    Ending ending = Ending::whole;
    std::size_t at = 0;
};

// The characters of UTF-16 text (its units, without a byte-order mark), in
// one forward walk: each, a Unicode scalar value, is handed to `each` with
// the place of its first byte, and `each` returns false to stop there.
// Nothing past a fault is handed on; the bytes are checked to be of even
// length before any character is.
template <typename Each>
Utf16Walk decodeUtf16 (std::string_view bytes, bool bigEndian, Each&& each)
{
    using Ending = Utf16Walk::Ending;
    if (bytes.size() % 2 != 0)
        return { Ending::oddLength, bytes.size() - 1 };

    const auto* b = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto unitAt = [b, bigEndian] (std::size_t i) -> char32_t
    { return bigEndian ? static_cast<char32_t> ((b[i] << 8) | b[i + 1]) : static_cast<char32_t> (b[i] | (b[i + 1] << 8)); };

    for (std::size_t i = 0; i < bytes.size(); i += 2)
    {
        const auto at = i;
        auto c = unitAt (i);
        if (c >= 0xd800 && c <= 0xdfff)
        {
            if (c > 0xdbff || i + 2 >= bytes.size())
                return { Ending::loneSurrogate, at };
            const auto low = unitAt (i + 2);
            if (low < 0xdc00 || low > 0xdfff)
                return { Ending::loneSurrogate, at };
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        if (! each (c, at))
            return { Ending::stopped, at };
    }
    return { Ending::whole, bytes.size() };
}
}
