#include "brim/files/UserFile.h"

#include "helpers/HostileFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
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

// Bytes read as text end at a zero character, so that what follows is never
// read: they are no text, and the reason says where. UTF-16 holds zero
// bytes in its characters.
TEST (UserFile, AZeroCharacterMakesBytesNoText)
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

namespace
{
// A folder of the test's own, removed afterwards.
struct Folder
{
    juce::File path = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("user-file", "");

    Folder() { EXPECT_TRUE (path.createDirectory().wasOk()); }
    ~Folder() { path.deleteRecursively(); }
};

bool linkTo (const juce::String& target, const juce::File& link)
{
    return link.getParentDirectory().createDirectory().wasOk() && ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

int everythingIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size();
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? bytes.toString().toStdString() : std::string ("(none)");
}

int creationMask()
{
    const auto mask = ::umask (0);
    ::umask (mask);
    return static_cast<int> (mask);
}

int permissionsOf (const juce::File& file)
{
    struct stat about {};
    return ::stat (file.getFullPathName().toRawUTF8(), &about) == 0 ? static_cast<int> (about.st_mode & 0777) : -1;
}
}

// Two instances that found "<name>.unreadable" free: the first moves its
// file there, and the second's move to that name, which comes after, leaves
// it where it is and goes on to the next name. A link there that leads
// nowhere has the name too.
TEST (UserFile, AMoveAsideNeverTakesAnotherFilesPlace)
{
    Folder folder;
    const auto file = folder.path.getChildFile ("f.settings");
    const auto first = file.getSiblingFile ("f.settings.unreadable");
    const auto second = file.getSiblingFile ("f.settings.unreadable-2");

    const std::function<bool()> takers[] {
        [&] { return file.replaceWithText ("first original") && brim::files::moveAside (file, ".unreadable") == first; },
        [&] { return linkTo ("nowhere", first); },
    };
    for (const auto& take : takers)
    {
        ASSERT_TRUE (take());
        ASSERT_TRUE (file.replaceWithText ("second original"));
        const auto taken = testing_helpers::whatIsAt (first);
        SCOPED_TRACE (taken);

        EXPECT_EQ (brim::files::moveWithoutReplacing (file, first), brim::files::Moved::nameTaken);
        EXPECT_EQ (bytesOf (file), "second original");
        EXPECT_EQ (testing_helpers::whatIsAt (first), taken);

        EXPECT_EQ (brim::files::moveAside (file, ".unreadable"), second);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (bytesOf (second), "second original");
        EXPECT_EQ (testing_helpers::whatIsAt (first), taken);
        (void) first.deleteFile();
        (void) second.deleteFile();
    }
}

// New contents go where the name leads, as the system follows links: the
// link stays, the file it names is replaced and keeps its permissions, a
// link that leads nowhere yet makes the file it names. Links that run in a
// loop or on and on are refused, and nothing is written.
TEST (UserFile, ReplacesContentsThroughLinks)
{
    Folder folder;
    const auto config = folder.path.getChildFile ("config");
    const auto dotfiles = folder.path.getChildFile ("dotfiles");
    const auto name = config.getChildFile ("f.settings");
    const auto kept = dotfiles.getChildFile ("f");

    struct Case
    {
        const char* what;
        std::function<void()> make;
        juce::File written;   // none: refused
        const char* why;
    };
    const Case cases[] {
        { "no link", [&] { ASSERT_TRUE (config.createDirectory().wasOk() && name.replaceWithText ("old")); ::chmod (name.getFullPathName().toRawUTF8(), 0640); }, name, nullptr },
        { "a relative link",
          [&] { ASSERT_TRUE (kept.replaceWithText ("old") && linkTo ("../dotfiles/f", name)); ::chmod (kept.getFullPathName().toRawUTF8(), 0600); },
          kept, nullptr },
        { "a link to a link", [&] { ASSERT_TRUE (kept.replaceWithText ("old") && linkTo ("f", dotfiles.getChildFile ("g")));
                                    ASSERT_TRUE (linkTo (dotfiles.getChildFile ("g").getFullPathName(), name)); },
          kept, nullptr },
        { "a link that leads nowhere yet", [&] { ASSERT_TRUE (linkTo ("../dotfiles/f", name)); }, kept, nullptr },
        // "..", after a folder that is a link, is that folder's parent.
        { "a link in a linked folder", [&] { ASSERT_TRUE (dotfiles.getChildFile ("sub").createDirectory().wasOk());
                                             ASSERT_TRUE (linkTo ("dotfiles/sub", config));
                                             ASSERT_TRUE (linkTo ("../f", config.getChildFile ("f.settings"))); },
          kept, nullptr },
        { "a loop", [&] { ASSERT_TRUE (linkTo ("f.other", name) && linkTo ("f.settings", config.getChildFile ("f.other"))); }, {},
          "its links run in a loop" },
        { "a chain of 41 links", [&]
          {
              for (int i = 0; i < 40; ++i)
                  ASSERT_TRUE (linkTo ("f" + juce::String (i + 1), dotfiles.getChildFile ("f" + juce::String (i))));
              ASSERT_TRUE (linkTo ("../dotfiles/f0", name));
          },
          {}, "it leads through more than 40 links" },
        { "a link to a folder", [&] { ASSERT_TRUE (kept.createDirectory().wasOk() && linkTo ("../dotfiles/f", name)); }, {},
          "it is a folder, not a file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.path.deleteRecursively();
        ASSERT_TRUE (dotfiles.createDirectory().wasOk());
        c.make();
        const auto link = testing_helpers::whatIsAt (name);
        const auto permissions = permissionsOf (c.written);
        const auto entries = everythingIn (folder.path);

        const auto result = brim::files::replaceContents (name, "new", 3);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.why));
        EXPECT_EQ (testing_helpers::whatIsAt (name), link);
        if (c.why == nullptr)
        {
            EXPECT_EQ (bytesOf (c.written), "new");
            EXPECT_EQ (permissionsOf (c.written), permissions < 0 ? 0644 & ~creationMask() : permissions);
        }
        // Nothing else is left in either folder.
        EXPECT_EQ (everythingIn (folder.path), entries + (permissions < 0 && c.why == nullptr ? 1 : 0));
    }
}
