// The framework's own ways of making text of UTF-8 bytes, as the build
// compiles them: each ill-formed sequence becomes one U+FFFD, exactly as the
// instrument's own reader (brim::files::wellFormed) reads it, and nothing is
// written or read past a buffer. JUCE as it comes sized a string by the
// characters the bytes decode to and copied the bytes as they stood: its
// font scan, its ALSA device list and its file browser, each making text of
// names from the system, ended the instrument on an overlong form.
#include "brim/files/Utf8.h"

#include "helpers/Utf8Shapes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const std::string replacement = "\xef\xbf\xbd";

// Shapes only a byte count or the framework's stream readers carry, besides
// those a name can hold, and texts long enough to be read sixteen bytes at a
// time.
const testing_helpers::Utf8Shape countedShapes[] {
    { "a zero byte inside an overlong form", std::string ("a\xe0\x80\0\xbc" "z", 6), false, "a" + replacement + replacement },
    { "one byte of Latin-1 alone", "\xe9", false, replacement },
    { "a zero byte among sixteen letters", std::string ("0123456789\0abcdefghijklmnopq", 28), false, "0123456789" },
    { "letters of one to four bytes, sixteen and more", "Pad Warm Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 \xc3\x9c" "ber alles", true,
      "Pad Warm Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 \xc3\x9c" "ber alles" },
};

std::string bytesOf (const juce::String& text)
{
    return text.toRawUTF8();
}

// The first `count` characters of well-formed UTF-8.
std::string firstCharacters (const std::string& text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end)
        if ((static_cast<unsigned char> (text[end]) & 0xc0) != 0x80 && seen++ == count)
            break;
    return text.substr (0, end);
}

std::size_t charactersIn (const std::string& text)
{
    std::size_t count = 0;
    for (const auto c : text)
        count += (static_cast<unsigned char> (c) & 0xc0) != 0x80;
    return count;
}

// Bytes that follow a counted text in memory without being part of it:
// continuations that a reader going past the end would take in.
const std::string afterTheEnd = "\x80\xbf\x80\xbf tail";

struct Conversion
{
    const char* name;
    std::function<juce::String (const std::string& bytes)> make;
    // What the conversion makes of a shape's text (the bytes as they can be
    // read, up to a zero byte).
    std::function<std::string (const std::string& text)> expected = [] (const std::string& text) { return text; };
};

const Conversion conversions[] {
    { "String (CharPointer_UTF8)", [] (const std::string& b) { return juce::String (juce::CharPointer_UTF8 (b.c_str())); } },
    { "String (CharPointer_UTF8, a count of all characters but the last)",
      [] (const std::string& b)
      {
          const auto count = charactersIn (brim::files::wellFormed (b));
          return juce::String (juce::CharPointer_UTF8 (b.c_str()), count == 0 ? 0 : count - 1);
      },
      [] (const std::string& text) { return firstCharacters (text, charactersIn (text) == 0 ? 0 : charactersIn (text) - 1); } },
    { "String (CharPointer_UTF8, CharPointer_UTF8), continuations after the end",
      [] (const std::string& b)
      {
          const auto buffer = b + afterTheEnd;
          return juce::String (juce::CharPointer_UTF8 (buffer.data()), juce::CharPointer_UTF8 (buffer.data() + b.size()));
      } },
    { "String (std::string)", [] (const std::string& b) { return juce::String (b); } },
    { "String (StringRef)", [] (const std::string& b) { return juce::String (juce::StringRef (b.c_str())); } },
    { "String::fromUTF8 with a size, continuations after the end",
      [] (const std::string& b)
      {
          const auto buffer = b + afterTheEnd;
          return juce::String::fromUTF8 (buffer.data(), static_cast<int> (b.size()));
      } },
    { "String::fromUTF8 up to the zero byte", [] (const std::string& b) { return juce::String::fromUTF8 (b.c_str()); } },
    { "String::createStringFromData",
      [] (const std::string& b) { return juce::String::createStringFromData (b.data(), static_cast<int> (b.size())); } },
    { "MemoryBlock::toString", [] (const std::string& b) { return juce::MemoryBlock (b.data(), b.size()).toString(); } },
    { "MemoryOutputStream::toString (a program's answer read from a pipe)",
      [] (const std::string& b)
      {
          juce::MemoryOutputStream out;
          out.write (b.data(), b.size());
          return out.toString();
      } },
    { "MemoryOutputStream::toUTF8",
      [] (const std::string& b)
      {
          juce::MemoryOutputStream out;
          out.write (b.data(), b.size());
          return out.toUTF8();
      } },
    { "operator+= (const char*)",
      [] (const std::string& b)
      {
          juce::String text ("x");
          text += b.c_str();
          return text;
      },
      [] (const std::string& text) { return "x" + text; } },
    { "appendCharPointer (CharPointer_UTF8, CharPointer_UTF8), continuations after the end",
      [] (const std::string& b)
      {
          const auto buffer = b + afterTheEnd;
          juce::String text ("x");
          text.appendCharPointer (juce::CharPointer_UTF8 (buffer.data()), juce::CharPointer_UTF8 (buffer.data() + b.size()));
          return text;
      },
      [] (const std::string& text) { return "x" + text; } },
    { "replace (StringRef, StringRef), the text inserted holding the text replaced",
      [] (const std::string& b)
      {
          // The search goes on after the text inserted, counted as it is made.
          const auto inserted = std::string (b.c_str()) + "x";
          return juce::String ("[x]").replace ("x", juce::StringRef (inserted.c_str()));
      },
      [] (const std::string& text) { return "[" + text + "x]"; } },
    { "repeatedString (StringRef)",
      [] (const std::string& b) { return juce::String::repeatedString (juce::StringRef (b.c_str()), 2); },
      [] (const std::string& text) { return text + text; } },
};
}

// Every shape through every conversion: well-formed text, each ill-formed
// sequence as the one U+FFFD the instrument's own reader makes of it, and a
// string that works on as text (its characters counted and cut where they
// begin). Run under valgrind or AddressSanitizer, nothing is written or read
// outside a buffer.
TEST (JuceCoreUtf8Strings, EachConversionMakesEachShapeTheTextItCanBe)
{
    std::vector<const testing_helpers::Utf8Shape*> shapes;
    for (const auto& shape : testing_helpers::utf8Shapes)
        shapes.push_back (&shape);
    for (const auto& shape : countedShapes)
        shapes.push_back (&shape);

    for (const auto* shape : shapes)
    {
        ASSERT_EQ (brim::files::wellFormed (shape->bytes), shape->asText) << shape->name;
        for (const auto& conversion : conversions)
        {
            SCOPED_TRACE (std::string (conversion.name) + ", " + shape->name);
            const auto text = conversion.make (shape->bytes);
            const auto expected = conversion.expected (shape->asText);
            EXPECT_EQ (bytesOf (text), expected);
            EXPECT_EQ (static_cast<std::size_t> (text.length()), charactersIn (expected));
            EXPECT_EQ (bytesOf (text.substring (1)), expected.substr (firstCharacters (expected, 1).size()));
        }
    }
}

// A folder holding a file and a folder of each shape's name, listed by each
// of the framework's listings (the file browser's and the font scan's among
// them): each name is the text it can be, none a name another file has or a
// path of two, and each entry is of its own kind and size. Found by its name
// read as text, an entry whose name is not text was no file: listed as a
// file of 0 bytes from 1970, a folder among them.
TEST (JuceCoreUtf8Strings, EachListingNamesEachFileAsTheTextItCanBe)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("listed", "");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto path = folder.getFullPathName().toStdString();

    std::set<std::string> expected;
    std::map<std::string, juce::int64> sizes;   // a folder's as -1
    int index = 0;
    for (const auto& shape : testing_helpers::utf8Shapes)
    {
        // A number first: two shapes may read as the same text. The file
        // holds as many bytes as its number.
        const auto number = std::to_string (++index);
        const int fd = ::open ((path + "/" + number + "-" + shape.bytes).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        const std::string held (static_cast<std::size_t> (index), 'x');
        ASSERT_TRUE (fd >= 0 && ::write (fd, held.data(), held.size()) == index && ::close (fd) == 0) << shape.name;
        ASSERT_EQ (::mkdir ((path + "/folder " + number + "-" + shape.bytes).c_str(), 0755), 0) << shape.name;
        expected.insert (number + "-" + shape.asText);
        sizes[number + "-" + shape.asText] = index;
        sizes["folder " + number + "-" + shape.asText] = -1;
    }

    {
        std::map<std::string, juce::int64> listed;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto name = bytesOf (entry.getFile().getFileName());
            listed[name] = entry.isDirectory() ? -1 : entry.getFileSize();
            EXPECT_GT (entry.getModificationTime().toMilliseconds(), 0) << name;
            EXPECT_FALSE (entry.isReadOnly()) << name;
        }
        EXPECT_EQ (listed, sizes);
    }

    const std::vector<std::pair<const char*, std::function<juce::Array<juce::File>()>>> listings {
        { "RangedDirectoryIterator",
          [&]
          {
              juce::Array<juce::File> found;
              for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
                  found.add (entry.getFile());
              return found;
          } },
        { "DirectoryIterator",
          [&]
          {
              juce::Array<juce::File> found;
              JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
              juce::DirectoryIterator iterator (folder, false, "*", juce::File::findFiles);
              while (iterator.next())
                  found.add (iterator.getFile());
              JUCE_END_IGNORE_WARNINGS_GCC_LIKE
              return found;
          } },
        { "File::findChildFiles", [&] { return folder.findChildFiles (juce::File::findFiles, false); } },
    };

    for (const auto& [listing, list] : listings)
    {
        SCOPED_TRACE (listing);
        std::set<std::string> names;
        for (const auto& file : list())
        {
            EXPECT_EQ (file.getParentDirectory(), folder) << bytesOf (file.getFullPathName());
            names.insert (bytesOf (file.getFileName()));
        }
        EXPECT_EQ (names, expected);
    }

    // Removed by their bytes.
    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
}
