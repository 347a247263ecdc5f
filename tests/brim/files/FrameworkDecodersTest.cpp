#include "brim/files/FrameworkDecoders.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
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

// The sources both checks read, from the top folder, and the names a source
// or a file it includes may have.
constexpr const char* sourceFolders[] { "brim", "orvane", "ui", "app" };
constexpr auto sourceNames = "*.cpp;*.cc;*.cxx;*.h;*.hh;*.hpp;*.inl;*.ipp";

std::string insteadOf (const brim::files::FrameworkDecoder& decoder)
{
    return std::string ("; call ") + decoder.counterpart + " instead";
}

bool isPlaceOf (const brim::files::FrameworkDecoder& decoder, const std::string& path)
{
    return (decoder.place != nullptr && path == decoder.place) || (decoder.alsoPlace != nullptr && path == decoder.alsoPlace);
}

// Every call of a framework reader outside its place written in the sources
// under `root`, wherever it stands in the text (through an object, over two
// lines): "<path>:<line> calls <reader>; call <counterpart> instead", with
// the line the call starts on.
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
    for (const auto* folder : sourceFolders)
    {
        auto files = root.getChildFile (folder).findChildFiles (juce::File::findFiles, true, sourceNames);
        files.sort();
        for (const auto& file : files)
        {
            const auto path = file.getRelativePathFrom (root).replaceCharacter ('\\', '/').toStdString();
            const auto code = codeOf (file.loadFileAsString().toStdString());
            if (! std::regex_search (code, callsAny))
                continue;
            for (std::size_t d = 0; d < calls.size(); ++d)
            {
                const auto& decoder = brim::files::frameworkDecoders[d];
                if (isPlaceOf (decoder, path))
                    continue;
                long lastLine = 0;
                for (std::sregex_iterator match (code.begin(), code.end(), calls[d]), end; match != end; ++match)
                {
                    const long line = 1 + std::count (code.begin(), code.begin() + match->position(), '\n');
                    if (line != lastLine)
                        found.push_back (path + ":" + std::to_string (line) + " calls " + decoder.reader + insteadOf (decoder));
                    lastLine = line;
                }
            }
        }
    }
    return found;
}

// A compiled source: its path from the top folder and its object file.
struct Compiled
{
    std::string source, object;
};

// The objects a list names, each with its source, one a line: the folder of
// its target's objects, the target's source folder and the object, separated
// by tabs. An object's path below its target's folder is its source's below
// the target's source folder, and ".o" (folders are kept, so two sources of
// one name in two folders have two objects). Objects of sources outside
// `root` (the framework's modules) or made by the build are left out.
std::vector<Compiled> compiledSources (const juce::File& list, const juce::File& root)
{
    std::vector<Compiled> compiled;
    juce::StringArray lines;
    list.readLines (lines);
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        if (fields.size() != 3 || ! fields[2].startsWith (fields[0] + "/") || ! fields[2].endsWith (".o"))
            continue;
        const auto below = fields[2].substring (fields[0].length() + 1).dropLastCharacters (2);
        const auto source = juce::File (fields[1]).getChildFile (below);
        if (source.isAChildOf (root) && source.existsAsFile())
            compiled.push_back ({ source.getRelativePathFrom (root).toStdString(), fields[2].toStdString() });
    }
    return compiled;
}

// The symbols each object leaves undefined, demangled, as `nm` lists them;
// empty, and `error` set, when it cannot.
std::map<std::string, std::vector<std::string>> undefinedSymbols (const juce::String& nm, const std::vector<Compiled>& compiled,
                                                                  std::string& error)
{
    std::map<std::string, std::vector<std::string>> symbols;
    if (compiled.empty())
        return symbols;
    juce::StringArray arguments { nm, "-C", "--undefined-only", "--print-file-name" };
    for (const auto& c : compiled)
        arguments.add (c.object);

    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
    {
        error = "could not run " + nm.toStdString();
        return {};
    }
    const auto output = process.readAllProcessOutput().toStdString();
    if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
    {
        error = nm.toStdString() + " failed on the objects";
        return {};
    }

    // "<object>:                 U <symbol>"
    std::size_t start = 0;
    while (start < output.size())
    {
        auto end = output.find ('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const auto line = output.substr (start, end - start);
        const auto colon = line.find (": ");
        const auto kind = line.find (" U ", colon);
        if (colon != std::string::npos && kind != std::string::npos)
            symbols[line.substr (0, colon)].push_back (line.substr (kind + 3));
        start = end + 1;
    }
    return symbols;
}

// Whether a symbol is a constructor: "juce::WavAudioFormat::WavAudioFormat()".
bool isConstructor (const std::string& symbol)
{
    static const std::regex constructor (R"(^juce::(\w+)::\1\()");
    return std::regex_search (symbol, constructor);
}

// Every object that calls a framework reader outside its place, by the
// symbols it leaves undefined: "<source> calls <reader> (<symbol>); call
// <counterpart> instead", once for each source and reader. Where a source
// makes a format only to write with it, the format's constructor passes.
std::vector<std::string> symbolsOutsideTheirPlace (const std::map<std::string, std::vector<std::string>>& symbols,
                                                   const std::vector<Compiled>& compiled)
{
    std::vector<std::regex> patterns;
    for (const auto& decoder : brim::files::frameworkDecoders)
        patterns.emplace_back (decoder.symbol);

    std::vector<std::string> found;
    for (const auto& c : compiled)
    {
        const auto listed = symbols.find (c.object);
        if (listed == symbols.end())
            continue;
        for (std::size_t d = 0; d < patterns.size(); ++d)
        {
            const auto& decoder = brim::files::frameworkDecoders[d];
            if (isPlaceOf (decoder, c.source) || (decoder.builtInto != nullptr && c.source == decoder.builtInto))
                continue;
            const bool writes = decoder.writesWith != nullptr && c.source == decoder.writesWith;
            for (const auto& symbol : listed->second)
                if (std::regex_search (symbol, patterns[d]) && ! (writes && isConstructor (symbol)))
                {
                    found.push_back (c.source + " calls " + decoder.reader + " (" + symbol + ")" + insteadOf (decoder));
                    break;
                }
        }
    }
    return found;
}

// A folder of its own for a test's small tree, removed with it.
struct Scratch
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("decoders", {});
    ~Scratch() { (void) folder.deleteRecursively(); }
};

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
        for (const auto* place : { decoder.place, decoder.alsoPlace })
        {
            if (place == nullptr)
                continue;
            const auto code = codeOf (root.getChildFile (place).loadFileAsString().toStdString());
            EXPECT_TRUE (std::regex_search (code, std::regex (decoder.call))) << place << " no longer calls " << decoder.reader;
        }
}

// The text check itself, on a small tree: a call outside its place is
// found, with its file and the line it starts on, also through an object,
// over two lines or in a header or inline file; one in its place (or its
// second place), in a comment or in a string is not, nor a use of the same
// class that makes no text.
TEST (FrameworkDecoders, TheCheckFindsACallOutsideItsPlace)
{
    const Scratch scratch;
    const auto& root = scratch.folder;
    const struct
    {
        const char* path;
        const char* text;
    } files[] {
        { "brim/presets/XmlReader.cpp", "auto tree = juce::ValueTree::fromXml (element);\n" },
        { "brim/files/MemoryBlockText.cpp", "return block.fromBase64Encoding (text);\n" },
        { "orvane/Door.cpp",
          "// juce::ValueTree::fromXml would decode it unchecked\n"
          "const char* name = \"juce::parseXML (text)\";\n"
          "const char* raw = R\"x(block.fromBase64Encoding (t))x\";\n"
          "/* MemoryBlock::fromBase64Encoding\n   juce::JSON::parse */ int n = 1'000;\n"
          "const auto state = juce::ValueTree::fromXml (*xml);\n" },
        { "ui/Reader.h", "inline auto read (juce::InputStream& in) { return juce::var::readFromStream (in); }\n" },
        { "app/Settings.cpp", "juce::PropertiesFile::Options options;\nauto file = std::make_unique<juce::PropertiesFile> (options);\n" },
        { "orvane/Object.cpp", "auto a = tree.fromXml (xml);\nauto b = trees->fromXml (xml);\n" },
        { "ui/Split.cpp", "int n = 0;\nauto value = juce::JSON\n    ::parse (text);\n" },
        { "brim/Whole.hpp", "inline bool read (const juce::File& f, juce::MemoryBlock& b) { return f.loadFileAsData (b); }\n" },
        { "ui/Picture.inl", "auto picture = juce::Drawable::createFromSVG (xml);\n" },
        { "brim/files/Utf8.cpp", "return juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + size));\n" },
        { "brim/presets/XmlReader.cpp", "builder->open (juce::String (juce::CharPointer_UTF8 (tag)));\n" },
        { "ui/Names.cpp", "bool mark = juce::CharPointer_UTF8::isByteOrderMark (data);\n"
                          "auto name = juce::String::fromUTF8 (entry->d_name);\nauto home = juce::SystemStats::getEnvironmentVariable (\"HOME\", {});\n" },
    };
    for (const auto& f : files)
    {
        const auto file = root.getChildFile (f.path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (f.text));
    }

    const auto found = callsOutsideTheirPlace (root);
    std::vector<std::string> where;
    for (const auto& finding : found)
        where.push_back (finding.substr (0, finding.find (" calls")));
    EXPECT_EQ (where, (std::vector<std::string> { "brim/Whole.hpp:1", "orvane/Door.cpp:6", "orvane/Object.cpp:1", "orvane/Object.cpp:2",
                                                  "ui/Names.cpp:2", "ui/Names.cpp:3", "ui/Picture.inl:1", "ui/Reader.h:1", "ui/Split.cpp:2",
                                                  "app/Settings.cpp:2" }));
    const auto door = std::find_if (found.begin(), found.end(), [] (const auto& f) { return f.starts_with ("orvane/Door.cpp"); });
    ASSERT_NE (door, found.end());
    EXPECT_EQ (door->substr (0, door->find (';')), "orvane/Door.cpp:6 calls juce::ValueTree::fromXml");
    EXPECT_NE (door->find ("call brim::presets::treeFromXml"), std::string::npos) << *door;
}

// Every call of a framework reader, however it is spelled (by a macro, in an
// inline function of a header, through an object), leaves the reader's
// symbol undefined in the object of the source it is compiled in: the
// objects of the instrument, the application and the tools that are a place
// call none outside its place. Each place, and each source that builds the
// framework's own call, still holds its symbol, and each source that writes
// with a format still makes it and holds its writer, so that the list stays
// true.
TEST (FrameworkDecoders, NoObjectCallsOneOutsideItsPlace)
{
    const juce::File nm (ORVANE_NM);
    if (! nm.existsAsFile())
        GTEST_SKIP() << "No nm (" << ORVANE_NM << ") to list the objects' symbols with";

    const auto root = sourceRoot();
    const juce::File list (ORVANE_DECODER_OBJECTS);
    const auto compiled = compiledSources (list, root);

    // An object the list misses would pass unseen.
    std::set<std::string> listed;
    for (const auto& c : compiled)
        listed.insert (c.source);
    std::vector<std::string> folders (std::begin (sourceFolders), std::end (sourceFolders));
#ifdef ORVANE_DECODER_TOOLS
    constexpr bool hasTools = true;
    folders.push_back (ORVANE_DECODER_TOOLS);
#else
    constexpr bool hasTools = false;
#endif
    for (const auto& folder : folders)
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.cc;*.cxx"))
        {
            const auto path = file.getRelativePathFrom (root).toStdString();
            EXPECT_TRUE (listed.contains (path)) << path << " has no object in " << list.getFullPathName();
        }

    std::string error;
    const auto symbols = undefinedSymbols (nm.getFullPathName(), compiled, error);
    ASSERT_TRUE (error.empty()) << error;
    for (const auto& finding : symbolsOutsideTheirPlace (symbols, compiled))
        ADD_FAILURE() << finding;

    for (const auto& decoder : brim::files::frameworkDecoders)
        for (const auto& named :
             { std::pair { decoder.place, false }, { decoder.alsoPlace, false }, { decoder.builtInto, false }, { decoder.writesWith, true } })
        {
            // Named apart: clang before 16 lets no lambda capture a structured binding.
            const char* const source = named.first;
            const bool writes = named.second;
            if (source == nullptr)
                continue;
            const auto c = std::find_if (compiled.begin(), compiled.end(), [&] (const auto& x) { return x.source == source; });
            if (c == compiled.end())
            {
                // A tool is built with the benchmarks only.
                EXPECT_TRUE (! hasTools && std::string_view (source).starts_with ("bench/"))
                    << source << " has no object in " << list.getFullPathName();
                continue;
            }
            const auto held = symbols.find (c->object);
            const std::regex pattern (decoder.symbol);
            const auto holds = [&] (const std::function<bool (const std::string&)>& wanted)
            { return held != symbols.end() && std::any_of (held->second.begin(), held->second.end(), wanted); };
            if (! writes)
                EXPECT_TRUE (holds ([&] (const auto& s) { return std::regex_search (s, pattern); })) << source << " no longer calls " << decoder.reader;
            else
                EXPECT_TRUE (holds ([&] (const auto& s) { return std::regex_search (s, pattern) && isConstructor (s); })
                             && holds ([] (const auto& s) { return s.find ("::createWriterFor(") != std::string::npos; }))
                    << source << " no longer writes with the format of " << decoder.reader;
        }
}

// The object check itself, on a few sources compiled here, one for each way
// of spelling a call that the text of a source does not show plainly:
// through an object, over two lines, made by a macro, in an inline function
// of a header that a source includes. Each is found and its source named; a
// call in its place and a source of the same name in another folder are
// not. A format made where a source writes with it passes there, its reader
// does not; made anywhere else, it is found once for each row it opens the
// way to. The sources declare the few framework functions they call
// themselves, as the framework declares them (namespace, class, parameter
// types), which gives the same symbols without the cost of its headers.
TEST (FrameworkDecoders, TheObjectCheckSeesACallHoweverItIsSpelled)
{
    const juce::File compiler (ORVANE_CXX_COMPILER), nm (ORVANE_NM);
    if (! compiler.existsAsFile())
        GTEST_SKIP() << "No compiler (" << ORVANE_CXX_COMPILER << ") to compile the cases with";
    if (! nm.existsAsFile())
        GTEST_SKIP() << "No nm (" << ORVANE_NM << ") to list the objects' symbols with";

    const Scratch scratch;
    const auto sources = scratch.folder.getChildFile ("source"), objects = scratch.folder.getChildFile ("objects");
    const std::string throughAnObject = "namespace juce\n{\nclass XmlElement;\nclass ValueTree\n{\npublic:\n    ValueTree() noexcept;\n"
                                        "    ~ValueTree();\n    static ValueTree fromXml (const XmlElement&);\n\nprivate:\n"
                                        "    void* object;\n};\n}\n"
                                        "void restore (juce::ValueTree& tree, const juce::XmlElement& xml)\n{\n    tree.fromXml (xml);\n}\n";
    // A format made to write with: where a source may do so, its
    // constructor passes, its reader does not.
    const std::string wavFormat = "namespace juce\n{\nclass OutputStream;\nclass InputStream;\nclass StringPairArray;\n"
                                  "class WavAudioFormat\n{\npublic:\n    WavAudioFormat();\n    ~WavAudioFormat();\n"
                                  "    void* createWriterFor (OutputStream*, double, unsigned int, int, const StringPairArray&, int);\n"
                                  "    void* createReaderFor (InputStream*, bool);\n};\n}\nextern juce::StringPairArray* names;\n";
    const struct
    {
        std::string path, text;
    } files[] {
        { "brim/presets/Builder.cpp", throughAnObject },
        { "brim/params/Builder.cpp", "int builder (int a) { return a + 1; }\n" },
        { "brim/presets/XmlReader.cpp", throughAnObject },
        { "ui/Split.cpp",
          "namespace juce\n{\nclass String;\nclass var\n{\npublic:\n    ~var();\n\nprivate:\n    void* value[2];\n};\n"
          "class JSON\n{\npublic:\n    static var parse (const String&);\n};\n}\n"
          "void read (const juce::String& text)\n{\n    const auto value = juce::JSON\n        ::parse (text);\n}\n" },
        { "orvane/Macro.cpp",
          "namespace juce\n{\nclass MemoryBlock;\nclass File\n{\npublic:\n    bool loadFileAsData (MemoryBlock&) const;\n\n"
          "private:\n    void* path;\n};\n}\n#define READ_WHOLE(file, block, kind) (file).loadFileAs##kind (block)\n"
          "bool read (const juce::File& file, juce::MemoryBlock& block)\n{\n    return READ_WHOLE (file, block, Data);\n}\n" },
        { "app/Picture.hpp",
          "#pragma once\n#include <cstddef>\n#include <memory>\nnamespace juce\n{\nclass Drawable\n{\npublic:\n"
          "    virtual ~Drawable();\n    static std::unique_ptr<Drawable> createFromImageData (const void*, std::size_t);\n};\n}\n"
          "inline bool isPicture (const void* data, std::size_t size)\n{\n"
          "    return juce::Drawable::createFromImageData (data, size) != nullptr;\n}\n" },
        { "app/Picture.cpp", "#include \"Picture.hpp\"\nbool picture (const void* data, std::size_t size) { return isPicture (data, size); }\n" },
        { "bench/render/Render.cpp", wavFormat + "void* out (juce::OutputStream* s)\n{\n    juce::WavAudioFormat wav;\n"
                                                  "    return wav.createWriterFor (s, 48000.0, 2, 24, *names, 0);\n}\n"
                                                  "void* in (juce::InputStream* s)\n{\n    juce::WavAudioFormat wav;\n"
                                                  "    return wav.createReaderFor (s, true);\n}\n" },
        { "ui/Writer.cpp", wavFormat + "void* out (juce::OutputStream* s)\n{\n    juce::WavAudioFormat wav;\n"
                                        "    return wav.createWriterFor (s, 48000.0, 2, 24, *names, 0);\n}\n" },
    };

    juce::String list;
    std::vector<std::unique_ptr<juce::ChildProcess>> compiles;
    for (const auto& f : files)
    {
        const auto source = sources.getChildFile (f.path);
        ASSERT_TRUE (source.getParentDirectory().createDirectory());
        ASSERT_TRUE (source.replaceWithText (f.text));
        if (! source.hasFileExtension ("cpp"))
            continue;
        const auto object = objects.getChildFile (juce::String (f.path) + ".o");
        ASSERT_TRUE (object.getParentDirectory().createDirectory());
        list << objects.getFullPathName() << "\t" << sources.getFullPathName() << "\t" << object.getFullPathName() << "\n";
        compiles.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (compiles.back()->start (juce::StringArray { compiler.getFullPathName(), "-std=c++20", "-O2", "-c",
                                                                 source.getFullPathName(), "-o", object.getFullPathName() }));
    }
    for (const auto& compile : compiles)
    {
        const auto said = compile->readAllProcessOutput();
        ASSERT_TRUE (compile->waitForProcessToFinish (60000) && compile->getExitCode() == 0) << said;
    }
    const auto listFile = scratch.folder.getChildFile ("objects.txt");
    ASSERT_TRUE (listFile.replaceWithText (list));

    const auto compiled = compiledSources (listFile, sources);
    ASSERT_EQ (compiled.size(), 8u);
    std::string error;
    const auto symbols = undefinedSymbols (nm.getFullPathName(), compiled, error);
    ASSERT_TRUE (error.empty()) << error;
    const auto found = symbolsOutsideTheirPlace (symbols, compiled);

    // Each finding names the source and the symbol JUCE's own headers give the call.
    const struct
    {
        const char* source;
        const char* symbol;
    } expected[] {
        { "brim/presets/Builder.cpp", "juce::ValueTree::fromXml(juce::XmlElement const&)" },
        { "ui/Split.cpp", "juce::JSON::parse(juce::String const&)" },
        { "orvane/Macro.cpp", "juce::File::loadFileAsData(juce::MemoryBlock&) const" },
        { "app/Picture.cpp", "juce::Drawable::createFromImageData(void const*, unsigned long)" },
        { "bench/render/Render.cpp", "juce::WavAudioFormat::createReaderFor(juce::InputStream*, bool)" },
        { "ui/Writer.cpp", "juce::WavAudioFormat::WavAudioFormat()" },
        { "ui/Writer.cpp", "juce::WavAudioFormat::WavAudioFormat()" },
    };
    std::string all;
    for (const auto& finding : found)
        all += finding + "\n";
    ASSERT_EQ (found.size(), std::size (expected)) << all;
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_TRUE (found[i].starts_with (std::string (expected[i].source) + " calls ")) << found[i];
        EXPECT_NE (found[i].find (std::string (" (") + expected[i].symbol + "); call "), std::string::npos) << found[i];
    }
}
