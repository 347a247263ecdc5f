#include "brim/files/Reading.h"
#include "brim/files/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

using brim::files::textOf;

namespace
{
// Bytes that end where readable memory ends: a read one byte past them is a
// crash here, where in a file's buffer it would read whatever lies beside.
class BytesBeforeAGuardPage
{
public:
    explicit BytesBeforeAGuardPage (const std::string& bytes)
        : page (static_cast<std::size_t> (sysconf (_SC_PAGESIZE)))
    {
        auto* pages = mmap (nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return;
        base = static_cast<char*> (pages);
        mprotect (base + page, page, PROT_NONE);
        start = base + page - bytes.size();
        std::memcpy (start, bytes.data(), bytes.size());
    }

    ~BytesBeforeAGuardPage()
    {
        if (base != nullptr)
            munmap (base, 2 * page);
    }

    const char* data() const { return start; }

private:
    std::size_t page;
    char* base = nullptr;
    char* start = nullptr;
};
}

// A file's text never reads past its bytes (an editor saves an emptied
// file as the UTF-8 mark alone), and holds only UTF-8: what is not a
// character (bytes of another encoding, a surrogate of UTF-16 that is not
// one of a pair) is read as U+FFFD. The framework's reader read bytes that
// are not UTF-8 as Windows-1252, but kept overlong forms as they stood.
TEST (Reading, TextOfAFileIsReadWithinItsBytes)
{
    const struct { const char* name; std::string bytes; juce::String text; } cases[] {
        { "UTF-8 mark alone", "\xEF\xBB\xBF", "" },
        { "UTF-8 mark then text", "\xEF\xBB\xBF<a/>", "<a/>" },
        { "UTF-16 little-endian mark alone", "\xFF\xFE", "" },
        { "UTF-16 little-endian", std::string ("\xFF\xFE<\0a\0", 6), "<a" },
        { "UTF-16 big-endian", std::string ("\xFE\xFF\0<\0a", 6), "<a" },
        { "one byte", "<", "<" },
        { "plain text", "<a/>", "<a/>" },
        { "not UTF-8", "caf\xE9", brim::files::textOfUtf8 ("caf\xEF\xBF\xBD") },
        { "an overlong form", "<\xC0\xBC", brim::files::textOfUtf8 ("<\xEF\xBF\xBD\xEF\xBF\xBD") },
        { "UTF-16 with a surrogate pair", std::string ("\xFF\xFE\x3C\xD8\x79\xDF", 6), brim::files::textOfUtf8 ("\xF0\x9F\x8D\xB9") },
        { "UTF-16 with a surrogate alone, then one last", std::string ("\xFE\xFF\xD8\x3C\0a\xDC\x00", 8),
          brim::files::textOfUtf8 ("\xEF\xBF\xBD" "a" "\xEF\xBF\xBD") },
        { "a zero byte first", std::string ("\0ab", 3), "" },
    };
    for (const auto& c : cases)
    {
        const BytesBeforeAGuardPage bytes (c.bytes);
        ASSERT_NE (bytes.data(), nullptr);
        EXPECT_EQ (textOf (bytes.data(), c.bytes.size()), c.text) << c.name;
    }
    EXPECT_EQ (textOf (nullptr, 0), "");
}

// Bytes read as text end at a zero character, so that what follows is never
// read: they are no text, and the reason says where. UTF-16 holds zero
// bytes in its characters.
TEST (Reading, AZeroCharacterMakesBytesNoText)
{
    const struct { const char* name; std::string bytes; juce::String why; } cases[] {
        { "29 bytes, a zero byte first", std::string ("\0<PROPERTIES></PROPERTIES>\n\0\0", 29), "it is not text (it holds a zero byte at byte 1)" },
        { "one zero byte", std::string ("\0", 1), "it is not text (it holds a zero byte at byte 1)" },
        { "a zero byte after the text", std::string ("<a/>\0", 5), "it is not text (it holds a zero byte at byte 5)" },
        { "a zero byte after a UTF-8 mark", std::string ("\xEF\xBB\xBF\0<a/>", 8), "it is not text (it holds a zero byte at byte 4)" },
        { "UTF-16 little-endian", std::string ("\xFF\xFE<\0a\0", 6), "" },
        { "UTF-16 big-endian", std::string ("\xFE\xFF\0<\0a", 6), "" },
        { "UTF-16 with a zero character", std::string ("\xFF\xFE<\0\0\0a\0", 8), "it is not text (it holds a zero character at byte 5)" },
        { "UTF-16 with an odd last byte, which is not read", std::string ("\xFF\xFE<\0\0", 5), "" },
        { "plain text", "<a/>", "" },
        { "nothing", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (brim::files::whyNotText (c.bytes.data(), c.bytes.size()), c.why) << c.name;
}
