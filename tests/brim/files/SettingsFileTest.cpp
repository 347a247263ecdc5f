#include "brim/files/MemoryBlockText.h"
#include "brim/files/SettingsFile.h"
#include "brim/presets/XmlReader.h"

#include "helpers/AllocationCounter.h"
#include "helpers/CharacterLocale.h"
#include "helpers/CostlyShapes.h"
#include "helpers/FileSizeLimit.h"
#include "helpers/StandardError.h"
#include "helpers/WavFixture.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include <unistd.h>

namespace
{
constexpr std::size_t cap = 1 << 20;

// A value taken only in a form of its own, as the standalone application takes
// its saved state.
const brim::files::ValueForm stateForm[] { { "filterState", [] (const juce::String& text, brim::presets::XmlBudget*) { return brim::files::memoryBlockTextFault (text); } } };

// Text with its "<" escaped, as an attribute value holds it.
std::string escaped (const std::string& text)
{
    std::string out;
    for (const auto c : text)
        out += c == '<' ? std::string ("&lt;") : std::string (1, c);
    return out;
}

// The text of a "VALUE" element's "val" attribute, as JUCE reads it.
juce::String valueText (const std::string& value)
{
    const auto element = juce::parseXML (juce::String::fromUTF8 (value.data(), static_cast<int> (value.size())));
    return element != nullptr ? element->getStringAttribute ("val") : juce::String();
}

// Every case in the C locale and in a UTF-8 one, in which JUCE's parser
// takes letters beyond ASCII in names (as a process that took the user's
// locale would have it).
struct SettingsFiles : ::testing::TestWithParam<const char*>
{
    testing_helpers::CharacterLocale characters { GetParam() };
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("settings", "");
    juce::File ours = folder.getChildFile ("ours.settings");
    juce::File juces = folder.getChildFile ("juces.settings");

    SettingsFiles()
    {
        EXPECT_TRUE (characters.isSet()) << GetParam();
        EXPECT_TRUE (folder.createDirectory().wasOk());
    }
    ~SettingsFiles() override { folder.deleteRecursively(); }

    static bool inUtf8() { return juce::String (std::setlocale (LC_CTYPE, nullptr)).containsIgnoreCase ("UTF-8"); }

    static juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = -1;
        return o;
    }
};

// What the standalone keeps: its device setup as XML, the state as JUCE's
// base-64 text, the window's place, a file's path; and text that needs
// escaping or only looks like XML.
const std::pair<const char*, const char*> values[] {
    { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" audioDeviceRate=\"48000.0\"><MIDIINPUT name=\"a &amp; b\"/></DEVICESETUP>" },
    { "shouldMuteInput", "1" },
    { "filterState", "1234.Vo+Xyz0123456789abcdefABCDEF.." },
    { "windowX", "-100" },
    { "lastStateFile", "/home/someone/My \"States\"/a & b.state" },
    { "escapes", "<not closed & \"quoted\" 'single' \xc3\xa9\xe2\x80\x94 tab\tnew\nline" },
    { "theme", "vintage" },
};
}

// The file is the one juce::PropertiesFile writes, byte for byte, and what
// either writes reads back as juce::PropertiesFile reads it.
TEST_P (SettingsFiles, WritesAndReadsJucesPropertiesFileForm)
{
    {
        brim::files::SettingsFile settings (ours, cap, -1);
        juce::PropertiesFile properties (juces, options());
        for (const auto& [key, value] : values)
        {
            settings.setValue (key, juce::String::fromUTF8 (value));
            properties.setValue (key, juce::String::fromUTF8 (value));
        }
        ASSERT_TRUE (settings.saveIfNeeded());
        ASSERT_TRUE (properties.saveIfNeeded());
    }
    juce::MemoryBlock ourBytes, juceBytes;
    ASSERT_TRUE (ours.loadFileAsData (ourBytes));
    ASSERT_TRUE (juces.loadFileAsData (juceBytes));
    EXPECT_EQ (ourBytes, juceBytes) << ourBytes.toString();

    brim::files::SettingsFile read (juces, cap);
    juce::PropertiesFile juceRead (juces, options());
    EXPECT_TRUE (read.refusal().isEmpty()) << read.refusal();
    EXPECT_EQ (read.getAllProperties().getAllKeys(), juceRead.getAllProperties().getAllKeys());
    EXPECT_EQ (read.getAllProperties().getAllValues(), juceRead.getAllProperties().getAllValues());
    EXPECT_EQ (read.getValue ("lastStateFile"), juce::String::fromUTF8 (values[4].second));
    EXPECT_EQ (read.getValue ("escapes"), juce::String::fromUTF8 (values[5].second));
}

// A file that holds no settings in that form reads as empty and says why;
// an empty file holds none and is no refusal. What is refused is never
// written over once the owner says so.
TEST_P (SettingsFiles, WhatHoldsNoSettingsReadsAsEmptyAndSaysWhy)
{
    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream out (compressed, false);
        out.write ("CPRP", 4);
        juce::GZIPCompressorOutputStream zip (out, 1);
        juce::MemoryBlock zeros (1 << 16, true);
        zip.write (zeros.getData(), zeros.getSize());
    }
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    std::string many ("<PROPERTIES>");
    for (int i = 0; i < 20000; ++i)
        many += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
    many += "</PROPERTIES>";

    struct Case { const char* what; juce::MemoryBlock bytes; const char* refusal; };
    const Case cases[] {
        { "empty", {}, "" },
        { "no values", text ("<PROPERTIES/>"), "" },
        { "not XML", text ("theme=night"), "it is not XML" },
        { "another root", text ("<SETTINGS><VALUE name=\"theme\" val=\"night\"/></SETTINGS>"),
          "it holds no settings (its outer element is not PROPERTIES)" },
        { "JUCE's compressed binary form", compressed, "it is not text" },
        { "entities", text ("<!DOCTYPE d [<!ENTITY a \"aaaa\">]><PROPERTIES><VALUE name=\"theme\" val=\"&a;\"/></PROPERTIES>"),
          "it holds a document type declaration (<!DOCTYPE)" },
        { "too large", juce::MemoryBlock (cap + 1, true), "it is larger than 1.0 MB" },
        // What a disk can give back after a crash: the file's length in zeros.
        { "29 bytes, a zero byte first", juce::MemoryBlock ("\0<PROPERTIES></PROPERTIES>\n\0\0", 29), "it is not text (it holds a zero byte at byte 1)" },
        { "a zero byte after the settings", juce::MemoryBlock ("<PROPERTIES/>\0", 14), "it is not text (it holds a zero byte at byte 14)" },
        // Text of two bytes a character holds zero bytes, and is read after
        // its mark.
        { "UTF-16", juce::MemoryBlock ("\xFF\xFE<\0P\0R\0O\0P\0E\0R\0T\0I\0E\0S\0/\0>\0", 28), "" },
        { "an overlong <", juce::MemoryBlock ("\xc0\xbcPROPERTIES/>", 14), "it is not UTF-8 text" },
        // JUCE's parser takes a "<" in an attribute value as it is; XML does not.
        { "a < in a value", text ("<PROPERTIES><VALUE name=\"theme\" val=\"<\"/></PROPERTIES>"), "it is not XML" },
        // within the size, but each value is looked up among those before it
        { "20,000 values", text (many.c_str()), "it holds more than 256 values" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (ours.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        {
            brim::files::SettingsFile settings (ours, cap, 0);
            EXPECT_TRUE (settings.refusal().startsWith (c.refusal)) << settings.refusal();
            EXPECT_EQ (settings.refusal().isEmpty(), juce::String (c.refusal).isEmpty());
            EXPECT_FALSE (settings.refusedAsNotAFile());
            EXPECT_EQ (settings.getAllProperties().size(), 0);
            if (settings.refusal().isNotEmpty())
                settings.neverSave();
            settings.setValue ("theme", "panel");
        }
        juce::MemoryBlock after;
        ASSERT_TRUE (ours.loadFileAsData (after));
        if (juce::String (c.refusal).isEmpty())
            EXPECT_EQ (brim::files::SettingsFile (ours, cap).getValue ("theme"), "panel");
        else
            EXPECT_EQ (after, c.bytes);
    }
}

// A value is read in the shapes JUCE writes (a "val" attribute, or one
// element its one-line writer can write); any other is left out, said, and
// not written back, and the rest of the file is read. A "val" text that is no
// XML the strict reader takes is text, kept as it is: only the device setup
// meets JUCE's parser, and its form reads it first. (Shapes on which JUCE's writer or parser
// crash or hang are tried on the application itself, in processes of their
// own: StartUp.TheApplicationStartsWhateverASettingsFileHoldsAndKeepsTheRest.)
TEST_P (SettingsFiles, ReadsEachValueInTheShapesJuceWritesAndLeavesOutTheRest)
{
    // JUCE's parser takes a "<" in an attribute value as it is, and quotes of
    // the other kind.
    // A thousand to an element, fewer than an element may hold.
    std::string names = "<d>";
    for (int i = 0; i < 20000; ++i)
        names += (i % 1000 == 0 ? (i > 0 ? "/><e" : "<e") : "") + std::string (" n") + std::to_string (i) + "=''";
    names += "/></d>";
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "&lt;a&gt;";
    std::string many = "<d";
    for (int i = 0; i < 100000; ++i)
        many += " a=''";
    many += "/>";

    struct Case { const char* what; std::string value; const char* kept; const char* refusal; };
    const Case cases[] {
        { "a \"val\" attribute", "<VALUE name=\"k\" val=\"x\"/>", "x", nullptr },
        { "text that only looks like XML", "<VALUE name=\"k\" val=\"&lt;a&gt;&lt;b\"/>", "<a><b", nullptr },
        { "one element", "<VALUE name=\"k\"><a b=\"1\"><c/>text</a></VALUE>", "<a b=\"1\"><c/>text</a>", nullptr },
        // JUCE writes an element after text well while it holds at most text
        // and its attributes stay within a line.
        { "text, then an element of text", "<VALUE name=\"k\"><a>x<b c=\"1\">y<d/>z</b>w</a></VALUE>", "<a>x<b c=\"1\">y<d/>z</b>w</a>", nullptr },
        { "XML text JUCE writes", "<VALUE name=\"k\" val=\"&lt;a&gt;x&lt;b/&gt;&lt;/a&gt;\"/>", "<a>x<b/></a>", nullptr },
        { "XML text JUCE cannot write", "<VALUE name=\"k\" val=\"&lt;a&gt;x&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;\"/>", nullptr,
          "JUCE's one-line writer cannot write it (an element after text holds elements or long attributes)" },
        { "a \"val\" attribute and an element", "<VALUE name=\"k\" val=\"x\"><a/></VALUE>", nullptr, "it is neither a \"val\" attribute nor one element" },
        { "two elements", "<VALUE name=\"k\"><a/><b/></VALUE>", nullptr, "it is neither a \"val\" attribute nor one element" },
        { "text", "<VALUE name=\"k\">x</VALUE>", nullptr, "it is neither a \"val\" attribute nor one element" },
        { "nothing", "<VALUE name=\"k\"/>", nullptr, "it is neither a \"val\" attribute nor one element" },
        // Text the strict reader refuses as XML is text.
        { "entities", "<VALUE name=\"k\" val=\"&lt;!DOCTYPE d [&lt;!ENTITY a &quot;b&quot;&gt;]&gt;&lt;d&gt;&amp;a;&lt;/d&gt;\"/>",
          "<!DOCTYPE d [<!ENTITY a \"b\">]><d>&a;</d>", nullptr },
        { "an escape at the end", "<VALUE name=\"k\" val=\"&lt;a&gt;&amp;#x\"/>", "<a>&#x", nullptr },
        { "deep nesting", "<VALUE name=\"k\" val=\"" + deep + "\"/>", juce::String::repeatedString ("<a>", 100).toRawUTF8(), nullptr },
        { "many names", "<VALUE name=\"k\" val=\"" + escaped (names) + "\"/>", nullptr, nullptr },
        { "one attribute twice", "<VALUE name=\"k\" val=\"&lt;d a='' a=''/>\"/>", "<d a='' a=''/>", nullptr },
        { "one attribute a hundred thousand times", "<VALUE name=\"k\" val=\"" + escaped (many) + "\"/>", nullptr, nullptr },
        { "many characters JUCE escapes", "<VALUE name=\"k\" val=\"" + escaped (std::string (3000, '<')) + "\"/>", nullptr, nullptr },
        { "an instruction before text", "<VALUE name=\"k\" val=\"&lt;a&gt;&lt;?p?&gt;x&lt;/a&gt;\"/>", "<a><?p?>x</a>", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = "<PROPERTIES><VALUE name=\"theme\" val=\"night\"/>" + c.value + "<VALUE name=\"help\" val=\"on\"/></PROPERTIES>";
        ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));
        {
            brim::files::SettingsFile settings (ours, cap, 3000);
            EXPECT_TRUE (settings.refusal().isEmpty()) << settings.refusal();
            EXPECT_EQ (settings.getValue ("theme"), "night");
            EXPECT_EQ (settings.getValue ("help"), "on");
            if (c.kept != nullptr || c.refusal == nullptr)
            {
                EXPECT_EQ (settings.getValue ("k"), c.kept != nullptr ? juce::String (c.kept) : valueText (c.value));
                EXPECT_EQ (settings.valuesLeftOut(), "");
                EXPECT_FALSE (settings.needsToBeSaved());
            }
            else
            {
                EXPECT_FALSE (settings.containsKey ("k")) << settings.getValue ("k");
                EXPECT_TRUE (settings.valuesLeftOut().startsWith ("\"k\" (" + juce::String (c.refusal))) << settings.valuesLeftOut();
                EXPECT_TRUE (settings.needsToBeSaved());
            }
        }

        // Written again without it when it is let go, which JUCE reads as
        // this read it.
        brim::files::SettingsFile again (ours, cap);
        juce::PropertiesFile juceRead (ours, options());
        EXPECT_EQ (again.valuesLeftOut(), "");
        EXPECT_EQ (again.getAllProperties().getAllKeys(), juceRead.getAllProperties().getAllKeys());
        EXPECT_EQ (again.getAllProperties().getAllValues().joinIntoString ("|"), juceRead.getAllProperties().getAllValues().joinIntoString ("|"));
        EXPECT_EQ (again.containsKey ("k"), c.refusal == nullptr);
    }
}

// The line names at most a few of the values left out, each on the line
// whatever its name holds, and counts the rest; a value of the same name
// that follows a refused one is read.
TEST_P (SettingsFiles, SaysWhichValuesAreLeftOutOnOneLine)
{
    std::string text = "<PROPERTIES><VALUE name=\"a&#10;b" + std::string (50, 'c') + "\"/>";
    for (int i = 0; i < 20; ++i)
        text += "<VALUE name=\"k" + std::to_string (i) + "\"/>";
    text += "<VALUE name=\"k19\" val=\"read\"/></PROPERTIES>";
    ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));

    const brim::files::SettingsFile settings (ours, cap, -1);
    const auto why = " (it is neither a \"val\" attribute nor one element)";
    EXPECT_EQ (settings.valuesLeftOut(), "\"a b" + juce::String (std::string (37, 'c')) + "...\"" + why + ", \"k0\"" + why + ", \"k1\"" + why
                                             + ", \"k2\"" + why + ", \"k3\"" + why + ", \"k4\"" + why + ", \"k5\"" + why + ", \"k6\"" + why
                                             + ", and 13 more");
    EXPECT_EQ (settings.getValue ("k19"), "read");
}

// What is read is written back as JUCE writes it, a value that is XML as its
// element, and that file must read again whole: a value that would make it
// nest too deeply or hold too many names is left out, and the rest read.
TEST_P (SettingsFiles, WhatItReadsIsWrittenBackSoThatItReadsAgainWhole)
{
    // A thousand to an element, fewer than an element may hold.
    const auto manyNames = [] (char prefix)
    {
        std::string text ("<d>");
        for (int i = 0; i < 8500; ++i)
            text += (i % 1000 == 0 ? (i > 0 ? "/><e" : "<e") : "") + std::string (" ") + prefix + std::to_string (i) + "=''";
        return text + "/></d>";
    };
    const auto nested = [] (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text = "<a>" + text + "</a>";
        return text;
    };

    const struct
    {
        const char* key;
        std::string value;
        const char* refusal;
    } values[] {
        // Under "PROPERTIES" and "VALUE", 62 levels make 64.
        { "deep", nested (62), nullptr },
        { "deeper", nested (63), "the file written back with it would not be read again (its elements would nest more than 64 deep)" },
        { "names", manyNames ('n'), nullptr },
        // Its names and the others' are more than one file may hold: it is
        // text, and written back as text.
        { "more names", manyNames ('m'), nullptr },
        // 150,000 characters of three bytes, which JUCE writes as eight.
        { "wide", juce::String::repeatedString (juce::String::charToString (0x4e2d), 150000).toStdString(),
          "the file written back with it would be larger than 1.0 MB, and would not be read again" },
    };
    std::string text = "<PROPERTIES>";
    for (const auto& v : values)
        text += "<VALUE name=\"" + std::string (v.key) + "\" val=\"" + escaped (v.value) + "\"/>";
    text += "<VALUE name=\"device\"><DEVICESETUP deviceType=\"ALSA\"/></VALUE></PROPERTIES>";
    ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));
    {
        const brim::files::SettingsFile settings (ours, cap, -1);
        for (const auto& v : values)
        {
            EXPECT_EQ (settings.containsKey (v.key), v.refusal == nullptr) << v.key;
            if (v.refusal != nullptr)
            {
                EXPECT_TRUE (settings.valuesLeftOut().contains ("\"" + juce::String (v.key) + "\" (" + v.refusal)) << settings.valuesLeftOut();
            }
        }
    }

    const brim::files::SettingsFile again (ours, cap);
    EXPECT_EQ (again.refusal(), "");
    EXPECT_EQ (again.valuesLeftOut(), "");
    for (const auto& v : values)
    {
        SCOPED_TRACE (v.key);
        EXPECT_EQ (again.containsKey (v.key), v.refusal == nullptr);
        if (v.refusal == nullptr)
        {
            const auto read = brim::presets::parseXml (again.getValue (v.key));
            ASSERT_NE (read, nullptr);
            EXPECT_TRUE (read->isEquivalentTo (brim::presets::parseXml (juce::String (v.value)).get(), false));
        }
    }
    EXPECT_EQ (again.getValue ("device"), "<DEVICESETUP deviceType=\"ALSA\"/>");
}

INSTANTIATE_TEST_SUITE_P (Locales, SettingsFiles, ::testing::Values ("C", "C.UTF-8"),
                          [] (const auto& locale) { return std::string (locale.param[1] == 0 ? "C" : "Utf8"); });

// JUCE's one-line writer wraps an element that follows text once its
// attributes pass 60 bytes of UTF-8, and then crashes: the line is measured in
// bytes, so a name of letters beyond ASCII reaches the edge at half as many
// characters. What is kept, JUCE writes and reads back as it was.
TEST_P (SettingsFiles, MeasuresTheWritersLinesInBytes)
{
    // ' ', the name, '="' and '"': 60 bytes is the most before the next
    // attribute.
    const auto after = [] (const std::string& name) { return "<a>t<b " + name + "=\"\" c=\"1\"/></a>"; };
    const auto eAcute = [] (int count)
    {
        std::string name;
        for (int i = 0; i < count; ++i)
            name += "\xc3\xa9";
        return name;
    };
    const struct
    {
        const char* what;
        std::string value;
        bool kept;
        bool needsUtf8;   // names JUCE's parser takes only in a UTF-8 locale (the strict reader in any)
    } cases[] {
        { "56 plain letters", after (std::string (56, 'n')), true, false },
        { "57 plain letters", after (std::string (57, 'n')), false, false },
        { "28 letters of two bytes", after (eAcute (28)), true, true },
        { "29 letters of two bytes", after (eAcute (29)), false, true },
        { "30 letters of two bytes", after (eAcute (30)), false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = "<PROPERTIES><VALUE name=\"theme\" val=\"night\"/><VALUE name=\"k\">" + c.value + "</VALUE></PROPERTIES>";
        ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));
        brim::files::SettingsFile settings (ours, cap, -1);
        EXPECT_EQ (settings.refusal(), "");
        EXPECT_EQ (settings.getValue ("theme"), "night");
        if (! c.kept)
        {
            EXPECT_FALSE (settings.containsKey ("k"));
            EXPECT_TRUE (settings.valuesLeftOut().startsWith ("\"k\" (JUCE's one-line writer cannot write it")) << settings.valuesLeftOut();
            continue;
        }
        // As the standalone window does with its device setup: parsed by
        // JUCE, and written back by its one-line writer.
        EXPECT_EQ (settings.getValue ("k"), juce::String::fromUTF8 (c.value.c_str()));
        if (c.needsUtf8 && ! inUtf8())
            continue;
        const auto xml = settings.getXmlValue ("k");
        ASSERT_NE (xml, nullptr);
        settings.setValue ("k", xml.get());
        ASSERT_TRUE (settings.save());
        EXPECT_EQ (juce::PropertiesFile (ours, options()).getValue ("k"), juce::String::fromUTF8 (c.value.c_str()));
    }
}

// The standalone application's saved state is taken only in the form JUCE
// writes it; JUCE's holder would reserve whatever else claims, a count that
// wraps to a negative int included.
TEST_P (SettingsFiles, TakesTheSavedStateOnlyInTheFormJuceWritesIt)
{
    const juce::MemoryBlock state ("a saved state", 13);
    const struct
    {
        juce::String value;
        const char* refusal;   // nullptr when it is taken
    } cases[] {
        { state.toBase64Encoding(), nullptr },
        { "0.", nullptr },
        { "-4.", "its byte count is not a plain number" },
        { " -4.AAAA", "its byte count is not a plain number" },
        { "2147483648.AAAA", "its byte count is larger than a block can be" },
        { "1000.AAAA", "its byte count (1000) is more than its characters carry (3)" },
        { "<a/>", "it has no full stop after its byte count" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toStdString());
        {
            juce::PropertiesFile written (ours, options());
            written.setValue ("filterState", c.value);
            written.setValue ("shouldMuteInput", "1");
            ASSERT_TRUE (written.save());
        }
        const brim::files::SettingsFile settings (ours, cap, -1, stateForm);
        EXPECT_EQ (settings.getValue ("shouldMuteInput"), "1");
        if (c.refusal == nullptr)
        {
            EXPECT_EQ (settings.valuesLeftOut(), "");
            EXPECT_EQ (settings.getValue ("filterState"), c.value);
        }
        else
        {
            EXPECT_FALSE (settings.containsKey ("filterState"));
            EXPECT_EQ (settings.valuesLeftOut(), "\"filterState\" (" + juce::String (c.refusal) + ")");
        }
        // Another owner's file takes any text under that name.
        EXPECT_TRUE (brim::files::SettingsFile (ours, cap, -1).containsKey ("filterState"));
    }
}

// Before a file that lost values is written over, it is copied as it was
// beside it, and the one line says where; a copy of the same bytes is taken
// again, and a different file of that name is never written over.
TEST_P (SettingsFiles, KeepsTheFileAsItWasBeforeLeavingValuesOut)
{
    const std::string text = "<PROPERTIES><VALUE name=\"filterState\" val=\"-4.\"/><VALUE name=\"windowX\" val=\"10\"/></PROPERTIES>";
    const auto open = [] (const juce::File& file)
    {
        juce::StringArray lines;
        lines = testing_helpers::stderrLinesOf ([&]
        {
            auto settings = brim::files::openSettingsFile (file, cap, -1, "application settings file", "the instrument starts with its defaults",
                                                           stateForm);
            settings->setValue ("windowY", "20");
        });
        return lines.joinIntoString ("\n");
    };
    const auto bytesOf = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.toString().toStdString();
    };
    const auto lineFor = [] (const juce::File& file, const juce::String& where)
    {
        return "Brimworth: the application settings file \"" + file.getFullPathName()
               + "\" was read without some of its values, which are left out of it from now on: \"filterState\" (its byte count is not a "
                 "plain number); "
               + where;
    };

    // The first start keeps a copy, and the file is mended.
    ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));
    const auto kept = ours.getSiblingFile ("ours.settings.as-found");
    EXPECT_EQ (open (ours), lineFor (ours, "the file as it was is kept as \"ours.settings.as-found\""));
    EXPECT_EQ (bytesOf (kept), text);
    const brim::files::SettingsFile mended (ours, cap, -1, stateForm);
    EXPECT_EQ (mended.valuesLeftOut(), "");
    EXPECT_FALSE (mended.containsKey ("filterState"));
    EXPECT_EQ (mended.getValue ("windowX"), "10");
    EXPECT_EQ (mended.getValue ("windowY"), "20");

    // The same file again: its copy is there already.
    ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));
    EXPECT_EQ (open (ours), lineFor (ours, "the file as it was is kept as \"ours.settings.as-found\""));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*as-found*").size(), 1);

    // Another file of the copy's name stays as it is; the copy takes a name
    // that begins with the file's, and a start that ends before the file is
    // written finds it there next time.
    const std::string other = "<PROPERTIES><VALUE name=\"filterState\" val=\" 4.AAAA\"/></PROPERTIES>";
    const auto second = ours.getSiblingFile ("ours.settings.as-found-2");
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (ours.replaceWithData (other.data(), other.size()));
        const auto line = open (ours);
        EXPECT_EQ (bytesOf (kept), text);
        EXPECT_EQ (bytesOf (second), other);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*as-found*").size(), 2);
        EXPECT_TRUE (line.endsWith ("; the file as it was is kept as \"ours.settings.as-found-2\"")) << line;
    }
}

// The copy is taken by the settings themselves before their first write,
// whoever owns them, and it holds the file as it was read, even when another
// program wrote it since.
TEST_P (SettingsFiles, KeepsTheFileAsReadBeforeItsFirstWriteWhoeverWrites)
{
    const std::string text = "<PROPERTIES><VALUE name=\"filterState\" val=\"-4.\"/><VALUE name=\"windowX\" val=\"10\"/></PROPERTIES>";
    const std::string since = "<PROPERTIES><VALUE name=\"windowX\" val=\"99\"/></PROPERTIES>";
    const auto kept = ours.getSiblingFile ("ours.settings.as-found");
    const auto bytesOf = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.toString().toStdString();
    };

    enum class Write { setAndSave, destructorOnly, saveIfNeeded };
    for (const auto write : { Write::setAndSave, Write::destructorOnly, Write::saveIfNeeded })
    {
        SCOPED_TRACE (static_cast<int> (write));
        (void) kept.deleteFile();
        ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));
        {
            brim::files::SettingsFile settings (ours, cap, -1, stateForm);
            ASSERT_NE (settings.valuesLeftOut(), "");
            EXPECT_FALSE (kept.exists()) << "kept only before the first write";
            ASSERT_TRUE (ours.replaceWithData (since.data(), since.size()));
            if (write == Write::setAndSave)
            {
                settings.setValue ("windowY", "20");
                EXPECT_TRUE (settings.save());
            }
            else if (write == Write::saveIfNeeded)
            {
                EXPECT_TRUE (settings.saveIfNeeded());
            }
        }
        EXPECT_EQ (bytesOf (kept), text);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*as-found*").size(), 1);
        const brim::files::SettingsFile written (ours, cap, -1, stateForm);
        EXPECT_EQ (written.valuesLeftOut(), "");
        EXPECT_EQ (written.getValue ("windowX"), "10");
    }
}

// Where no whole copy can be made (here: a disk that takes no file as large
// as the one found), the file is never written over, whatever is set, and no
// short copy stays beside it.
TEST_P (SettingsFiles, LeavesTheFileAsItWasWhenItCannotBeCopied)
{
    const std::string text = "<PROPERTIES><VALUE name=\"filterState\" val=\"-4." + std::string (30000, 'A')
                             + "\"/><VALUE name=\"windowX\" val=\"10\"/></PROPERTIES>";
    ASSERT_TRUE (ours.replaceWithData (text.data(), text.size()));

    juce::String said;
    {
        testing_helpers::FileSizeLimit disk (8192);
        ASSERT_TRUE (disk.isSet());
        said = testing_helpers::stderrLinesOf ([&]
        {
            auto settings = brim::files::openSettingsFile (ours, cap, -1, "application settings file", "the instrument starts with its defaults",
                                                           stateForm);
            EXPECT_EQ (settings->getValue ("windowX"), "10");
            settings->setValue ("windowY", "20");
            EXPECT_FALSE (settings->save());
        }).joinIntoString ("\n");
    }

    EXPECT_TRUE (said.endsWith ("(its byte count is not a plain number); it could not be copied as it was, so no settings are saved there")) << said;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (ours.loadFileAsData (bytes));
    EXPECT_TRUE (bytes.toString().toStdString() == text);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*as-found*").size(), 0);
}

// A file refused as a whole is moved aside under a name nothing has, and the
// line says what it is; the file a link names is moved beside that file, the
// link stays, and the new settings are written through it.
TEST_P (SettingsFiles, MovesAFileRefusedAsAWholeAsideWhereItIs)
{
    const juce::MemoryBlock zeros ("\0<PROPERTIES></PROPERTIES>\n\0\0", 29);
    const auto dotfiles = folder.getChildFile ("dotfiles");
    const auto named = dotfiles.getChildFile ("orvane.settings");
    const auto older = ours.getSiblingFile ("ours.settings.unreadable");

    const struct
    {
        const char* what;
        juce::File holds;     // where the bytes are
        juce::File keptAs;
        juce::String shown;   // as the line names it
    } cases[] {
        { "a file", ours, ours.getSiblingFile ("ours.settings.unreadable-2"), "ours.settings.unreadable-2" },
        { "a link into another folder", named, dotfiles.getChildFile ("orvane.settings.unreadable"),
          dotfiles.getChildFile ("orvane.settings.unreadable").getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (older.replaceWithText ("kept at an earlier start"));
        ASSERT_TRUE (dotfiles.createDirectory().wasOk());
        ASSERT_TRUE (c.holds.replaceWithData (zeros.getData(), zeros.getSize()));
        if (c.holds != ours)
        {
            ASSERT_EQ (::symlink ("dotfiles/orvane.settings", ours.getFullPathName().toRawUTF8()), 0);
        }

        const auto lines = testing_helpers::stderrLinesOf ([&]
        {
            auto settings = brim::files::openSettingsFile (ours, cap, -1, "application settings file", "the instrument starts with its defaults");
            settings->setValue ("windowX", "10");
            EXPECT_TRUE (settings->save());
        });
        EXPECT_EQ (lines.joinIntoString ("\n"), "Brimworth: the application settings file \"" + ours.getFullPathName()
                                                    + "\" was not read: it is not text (it holds a zero byte at byte 1); it is kept as \""
                                                    + c.shown + "\" and the instrument starts with its defaults");
        juce::MemoryBlock kept;
        EXPECT_TRUE (c.keptAs.loadFileAsData (kept) && kept == zeros);
        EXPECT_EQ (older.loadFileAsString(), "kept at an earlier start");
        EXPECT_EQ (ours.isSymbolicLink(), c.holds != ours);
        EXPECT_EQ (brim::files::SettingsFile (c.holds, cap).getValue ("windowX"), "10");

        (void) ours.deleteFile();
        dotfiles.deleteRecursively();
        (void) c.keptAs.deleteFile();
    }
}

// Each value is written once, into room taken once: JUCE's one-line writer
// wrote a value twice into a stream that grows by a mebibyte at most a step,
// which an allocator that copies on every growth (the sanitizers', other
// systems') copies whole at each step. A file of one value of 16 MiB, the
// characters of the stand-ins' range (written as references, eight bytes for
// three), read so: its reallocations copy the file's bytes once, 16 MiB;
// through that stream they copied 1825 MiB (at 64 MiB 29 GiB). What they copy
// is counted rather than timed: the times of two sizes, which the fault set
// 37 times apart for sizes 8 times apart, came 6 to 10 times apart at a load
// of 6 without it, too close to the fault for a bound ten times above them.
// The bound is ten times the file.
TEST (SettingsFileGrowth, ReadingIsLinearUnderAnAllocatorThatCopiesOnGrowth)
{
    if (! testing_helpers::CopyingGrowth::works())
        GTEST_SKIP() << "a sanitizer keeps its own allocator, whose realloc cannot be replaced";

    const testing_helpers::TempFolder folder;
    const auto file = folder.file ("large.settings");
    constexpr std::size_t size = std::size_t { 16 } << 20;
    const auto text = testing_helpers::repeatedWithin (size, "\xef\xb7\x90",
                                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"other\"><x>",
                                                       "</x></VALUE></PROPERTIES>");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    std::optional<brim::files::SettingsFile> settings;
    std::size_t copied = 0;
    {
        const testing_helpers::CopyingGrowth copying;
        settings.emplace (file, std::size_t { 64 } << 20, -1);
        copied = copying.bytesCopied();
    }
    EXPECT_TRUE (settings->refusal().isEmpty()) << settings->refusal();
    EXPECT_EQ (settings->valuesLeftOut(), "");
    settings->neverSave();
    const auto mib = [] (std::size_t bytes) { return static_cast<double> (bytes) / static_cast<double> (std::size_t { 1 } << 20); };
    std::cout << "[   INFO   ] a settings file of " << mib (text.size()) << " MiB read under an allocator that copies on growth: " << mib (copied)
              << " MiB copied\n";
    EXPECT_LE (copied, 10 * text.size());
}
