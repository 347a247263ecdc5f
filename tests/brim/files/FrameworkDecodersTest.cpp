#include "brim/files/FrameworkDecoders.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{
// The source with its comments and its string and character literals
// blanked, line ends kept: only code is searched, and a comment may name a
// reader.
std::string codeOf (const std::string& text)
{
    std::string code = text;
    const auto blank = [&] (std::size_t from, std::size_t to)
    {
        for (auto i = from; i < to && i < code.size(); ++i)
            if (code[i] != '\n')
                code[i] = ' ';
    };

    for (std::size_t i = 0; i < text.size();)
    {
        if (text.compare (i, 2, "//") == 0)
        {
            const auto end = text.find ('\n', i);
            blank (i, end);
            i = end == std::string::npos ? text.size() : end;
        }
        else if (text.compare (i, 2, "/*") == 0)
        {
            const auto end = text.find ("*/", i + 2);
            const auto stop = end == std::string::npos ? text.size() : end + 2;
            blank (i, stop);
            i = stop;
        }
        else if (text[i] == 'R' && i + 1 < text.size() && text[i + 1] == '"')
        {
            const auto open = text.find ('(', i + 2);
            const auto close = open == std::string::npos ? std::string::npos
                                                         : text.find (")" + text.substr (i + 2, open - i - 2) + "\"", open);
            const auto stop = close == std::string::npos ? text.size() : close + (open - i - 2) + 2;
            blank (i, stop);
            i = stop;
        }
        else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || ! std::isalnum (static_cast<unsigned char> (text[i - 1])))))
        {
            const auto quote = text[i];
            auto j = i + 1;
            while (j < text.size() && text[j] != quote && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            blank (i, j + 1);
            i = j + 1;
        }
        else
        {
            ++i;
        }
    }
    return code;
}

// Every call of a framework reader outside its place, in the instrument's
// sources under `root`: "<path>:<line> calls <reader>; call <counterpart>".
std::vector<std::string> callsOutsideTheirPlace (const juce::File& root)
{
    std::vector<std::regex> calls;
    std::string any;   // one pass over a file that calls none of them
    for (const auto& decoder : brim::files::frameworkDecoders)
    {
        calls.emplace_back (decoder.call);
        any += (any.empty() ? "(?:" : "|(?:") + std::string (decoder.call) + ")";
    }
    const std::regex callsAny (any);

    std::vector<std::string> found;
    for (const auto* folder : { "brim", "orvane", "ui", "app" })
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
        {
            const auto path = file.getRelativePathFrom (root).replaceCharacter ('\\', '/').toStdString();
            const auto code = codeOf (file.loadFileAsString().toStdString());
            if (! std::regex_search (code, callsAny))
                continue;
            std::size_t lineStart = 0;
            for (int line = 1; lineStart <= code.size(); ++line)
            {
                auto lineEnd = code.find ('\n', lineStart);
                if (lineEnd == std::string::npos)
                    lineEnd = code.size();
                const auto text = code.substr (lineStart, lineEnd - lineStart);
                for (std::size_t d = 0; d < calls.size(); ++d)
                {
                    const auto& decoder = brim::files::frameworkDecoders[d];
                    if (std::regex_search (text, calls[d]) && (decoder.place == nullptr || path != decoder.place))
                        found.push_back (path + ":" + std::to_string (line) + " calls " + decoder.reader + "; call "
                                         + decoder.counterpart + " instead");
                }
                lineStart = lineEnd + 1;
            }
        }
    return found;
}

juce::File sourceRoot()
{
    return juce::File (ORVANE_TEST_SOURCE_DIR).getParentDirectory();
}
}

// The framework's readers of outside bytes are called by their checked
// counterparts only; a new door that calls one directly lets a few bytes
// crash or stall the instrument. Each place named still calls its reader, so
// that the list stays true.
TEST (FrameworkDecoders, EachIsCalledOnlyInItsPlace)
{
    const auto root = sourceRoot();
    ASSERT_TRUE (root.getChildFile ("brim/files/FrameworkDecoders.h").existsAsFile()) << root.getFullPathName();

    for (const auto& finding : callsOutsideTheirPlace (root))
        ADD_FAILURE() << finding;

    for (const auto& decoder : brim::files::frameworkDecoders)
    {
        if (decoder.place == nullptr)
            continue;
        const auto code = codeOf (root.getChildFile (decoder.place).loadFileAsString().toStdString());
        EXPECT_TRUE (std::regex_search (code, std::regex (decoder.call))) << decoder.place << " no longer calls " << decoder.reader;
    }
}

// The check itself, on a small tree: a call outside its place is found, with
// its file and line; one in its place, in a comment or in a string is not.
TEST (FrameworkDecoders, TheCheckFindsACallOutsideItsPlace)
{
    const struct Scratch
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("decoders", {});
        ~Scratch() { (void) folder.deleteRecursively(); }
    } scratch;
    const auto& root = scratch.folder;
    const struct
    {
        const char* path;
        const char* text;
    } files[] {
        { "brim/presets/XmlChecks.cpp", "auto tree = juce::ValueTree::fromXml (element);\n" },
        { "brim/files/MemoryBlockText.cpp", "return block.fromBase64Encoding (text);\n" },
        { "orvane/Door.cpp",
          "// juce::ValueTree::fromXml would decode it unchecked\n"
          "const char* name = \"juce::parseXML (text)\";\n"
          "const char* raw = R\"x(block.fromBase64Encoding (t))x\";\n"
          "/* MemoryBlock::fromBase64Encoding\n   juce::JSON::parse */ int n = 1'000;\n"
          "const auto state = juce::ValueTree::fromXml (*xml);\n" },
        { "ui/Reader.h", "inline auto read (juce::InputStream& in) { return juce::var::readFromStream (in); }\n" },
        { "app/Settings.cpp", "juce::PropertiesFile::Options options;\nauto file = std::make_unique<juce::PropertiesFile> (options);\n" },
    };
    for (const auto& f : files)
    {
        const auto file = root.getChildFile (f.path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (f.text));
    }

    const auto found = callsOutsideTheirPlace (root);
    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[0].substr (0, found[0].find (';')), "orvane/Door.cpp:6 calls juce::ValueTree::fromXml");
    EXPECT_EQ (found[1].substr (0, found[1].find (" calls")), "ui/Reader.h:1");
    EXPECT_EQ (found[2].substr (0, found[2].find (" calls")), "app/Settings.cpp:2");
    EXPECT_NE (found[0].find ("call brim::presets::treeFromXml"), std::string::npos) << found[0];
}
