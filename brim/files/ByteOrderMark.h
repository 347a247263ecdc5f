#pragma once

#include <cstddef>
#include <string_view>

// What a text's first bytes say it is, looked at here by every reader of a
// text from outside: UTF-16 after its mark, in either byte order, or UTF-8,
// after its mark or with none.
namespace brim::files
{
struct ByteOrderMark
{
    enum class Encoding
    {
        utf8,
        utf16BigEndian,
        utf16LittleEndian
    };

    Encoding encoding = Encoding::utf8;
    std::size_t size = 0;   // the mark's bytes: 0 (none), 2 (UTF-16) or 3 (UTF-8)

    constexpr bool isUtf16() const noexcept { return encoding != Encoding::utf8; }
    constexpr bool bigEndian() const noexcept { return encoding == Encoding::utf16BigEndian; }
};

constexpr ByteOrderMark byteOrderMarkOf (std::string_view bytes) noexcept
{
    using Encoding = ByteOrderMark::Encoding;
    const auto startsWith = [bytes] (std::string_view mark) { return bytes.substr (0, mark.size()) == mark; };
    if (startsWith ("\xfe\xff"))
        return { Encoding::utf16BigEndian, 2 };
    if (startsWith ("\xff\xfe"))
        return { Encoding::utf16LittleEndian, 2 };
    if (startsWith ("\xef\xbb\xbf"))
        return { Encoding::utf8, 3 };
    return {};
}
}
