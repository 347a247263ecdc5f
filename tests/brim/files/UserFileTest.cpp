#include "brim/files/UserFile.h"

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

// A file's text, read as the framework reads it, never reads past its
// bytes: an editor saves an emptied file as the UTF-8 mark alone.
TEST (UserFile, TextOfAFileIsReadWithinItsBytes)
{
    const struct { const char* name; std::string bytes; juce::String text; } cases[] {
        { "UTF-8 mark alone", "\xEF\xBB\xBF", "" },
        { "UTF-8 mark then text", "\xEF\xBB\xBF<a/>", "<a/>" },
        { "UTF-16 little-endian mark alone", "\xFF\xFE", "" },
        { "UTF-16 little-endian", std::string ("\xFF\xFE<\0a\0", 6), "<a" },
        { "UTF-16 big-endian", std::string ("\xFE\xFF\0<\0a", 6), "<a" },
        { "one byte", "<", "<" },
        { "plain text", "<a/>", "<a/>" },
        { "not UTF-8: Windows-1252", "caf\xE9", juce::String::fromUTF8 ("caf\xC3\xA9") },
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
