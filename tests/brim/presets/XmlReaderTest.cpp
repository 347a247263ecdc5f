#include "brim/presets/XmlReader.h"

#include "helpers/CostlyShapes.h"
#include "helpers/RandomText.h"
#include "helpers/ThreadClock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace brim::presets;

namespace
{
// The byte forms of a character too long for it (XML and UTF-8 allow only
// the shortest): two bytes for an ASCII character.
std::string overlong (char c)
{
    const auto code = static_cast<unsigned char> (c);
    return { static_cast<char> (0xc0 | (code >> 6)), static_cast<char> (0x80 | (code & 0x3f)) };
}

std::string repeated (std::string_view piece, int times)
{
    std::string text;
    text.reserve (piece.size() * static_cast<std::size_t> (times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string distinctAttributes (int count, const char* prefix = "n")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " " + std::string (prefix) + std::to_string (i) + "=\"\"";
    return text;
}

// Elements of a thousand attributes each, named on from `from`: fewer to an
// element than one may hold.
std::string namesInElements (int count, int from = 0)
{
    std::string text;
    for (int i = 0; i < count; i += 1000)
    {
        text += "<a";
        for (int j = i; j < std::min (count, i + 1000); ++j)
            text += " n" + std::to_string (from + j) + "=\"\"";
        text += "/>";
    }
    return text;
}

struct Outcome
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String why;
    double seconds = 0.0;
};

Outcome read (std::string_view text, XmlScope scope = XmlScope::wholeDocument, XmlBudget* budget = nullptr)
{
    Outcome outcome;
    outcome.seconds = testing_helpers::threadCpuSecondsOf ([&] { outcome.element = parseXml (text, scope, &outcome.why, budget); });
    return outcome;
}

const std::string doctype ("it holds a document type declaration (<!DOCTYPE), which neither JUCE nor the instrument writes");
const std::string notUtf8 ("it is not UTF-8 text");
const std::string notXml ("it is not XML (");
}

// What XML forbids, what no file of ours holds and what costs a parser the
// most for its size is refused, each with its reason and at once; what lies
// just inside a bound is read. The largest of these texts are a few
// megabytes: read in at most 0.3 s here (the 524,288 attributes, built),
// bounded at five seconds; a reader that went over the text once per
// element, attribute or entity took minutes.
TEST (XmlReader, RefusesWhatXmlForbidsAndWhatNoFileOfOursHolds)
{
    const std::string root = "<r k=\"v\">";
    struct Case
    {
        std::string what, text;
        std::string reason;   // the start of the reason; empty: read, with the root's "k"
    };
    std::vector<Case> cases {
        { "a plain document", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r k=\"v\"><a/>text</r>", "" },
        { "a document type without declarations", "<!DOCTYPE r><r k=\"v\"/>", doctype },
        { "entities declared in it", "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r k=\"&b;\"/>",
          doctype },
        { "an entity that names itself", "<!DOCTYPE d [<!ENTITY a \"&a;\">]><d k=\"&a;\"/>", doctype },
        { "a billion laughs",
          "<!DOCTYPE r [<!ENTITY l0 \"ha\">" + [] {
              std::string d;
              for (int i = 1; i < 10; ++i)
                  d += "<!ENTITY l" + std::to_string (i) + " \"" + repeated ("&l" + std::to_string (i - 1) + ";", 10) + "\">";
              return d;
          }() + "]><r k=\"&l9;\"/>",
          doctype },
        { "a document type of many tokens, and as many unknown entities",
          "<!DOCTYPE r [" + repeated (" x", 100000) + " ]><r k=\"v\">" + repeated ("&e;", 100000) + "</r>", doctype },
        { "the same, not a document type's form", "<!DOCTYPE r" + repeated (" x", 100000) + "><r k=\"v\">" + repeated ("&e;", 100000) + "</r>", notXml },
        { "the same, in a document type of its form",
          "<!DOCTYPE r SYSTEM \"" + repeated (" x", 100000) + "\"><r k=\"v\">" + repeated ("&e;", 100000) + "</r>", doctype },
        { "unknown entities alone", root + repeated ("&e;", 100000) + "</r>", notXml + "undefined entity" },
        { "an unknown entity in a value", "<r k=\"&e;\"/>", notXml + "undefined entity" },
        { "declarations opened by an overlong <",
          "<!DOCTYPE r [" + overlong ('<') + "!ENTITY a \"aaaaaaaaaa\"> " + overlong ('<') + "!ENTITY b \"" + repeated ("&a;", 10)
              + "\">]><r k=\"&b;\"/>",
          notUtf8 },
        { "all of it behind overlong forms", overlong ('<') + "!DOCTYPE r [" + overlong ('<') + "!ENTITY a \"aaaaaaaaaa\">]><r k=\"&a;\"/>", notUtf8 },
        { "a surrogate", root + "\xed\xa0\x80</r>", notUtf8 },
        { "a code point past U+10FFFF", root + "\xf4\x90\x80\x80</r>", notUtf8 },
        { "a lead byte at the end", root + "<d b=\"\xf4", notUtf8 },
        { "a continuation byte alone", root + "\x80</r>", notUtf8 },
        { "a zero byte", root + std::string (1, '\0') + "</r>", notXml },
        { "UTF-16 after its mark", std::string ("\xff\xfe<\0r\0 \0k\0=\0'\0v\0'\0/\0>\0", 22), "" },
        { "UTF-16 without one", std::string ("<\0r\0 \0k\0=\0'\0v\0'\0/\0>\0", 20), notXml },
        // Expat's own UTF-16 path takes U+00BA in a name, which its UTF-8 path
        // and XML do not: JUCE would write a name the reader then refused.
        { "UTF-16, a name XML does not allow", std::string ("\xff\xfe<\0\xba\0/\0>\0", 8), notXml },
        { "UTF-16, a surrogate alone", std::string ("\xff\xfe<\0r\0>\0\x00\xd8<\0/\0r\0>\0", 18), "it is not UTF-16 text" },
        { "UTF-16, a byte left over", std::string ("\xff\xfe<\0r\0/\0>\0\0", 11), "it is not UTF-16 text" },
        { "an encoding the text is not in", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r k=\"v\"/>", "" },
        { "an attribute named twice", "<r k=\"v\" a=\"\" a=\"\"/>", "an element repeats one of its attributes (line 1)" },
        { "named twice far apart, in a child", root + "<c a=\"1\"" + distinctAttributes (1000) + " a=\"2\"/></r>",
          "an element repeats one of its attributes" },
        { "named twice, once overlong", "<r k=\"v\" A=\"\" " + overlong ('A') + "=\"\"/>", notUtf8 },
        { "names differing in case", "<r k=\"v\" a=\"\" A=\"\"/>", "" },
        { "an escape in text nothing closes", root + "&amp" + repeated ("&", 1 << 17) + "</r>", notXml },
        { "an instruction before text", root + "<?p?>x</r>", "" },
        { "empty", " \r\n\t", "it is empty" },
        { "no element", "<?xml version=\"1.0\"?><!-- -->", "it is not XML (it holds no element)" },
        { "not XML", "k=v", notXml },
        { "an element not closed", root, notXml },
        // The bounds, at their edges.
        { "64 levels", root + repeated ("<a>", 63) + repeated ("</a>", 63) + "</r>", "" },
        { "65", root + repeated ("<a>", 64) + repeated ("</a>", 64) + "</r>", "its elements nest more than 64 deep" },
        { "a hundred thousand levels", root + repeated ("<a>", 100000), "its elements nest more than 64 deep" },
        { "1024 attributes", "<r k=\"v\"" + distinctAttributes (1023) + "/>", "" },
        { "1025", "<r k=\"v\"" + distinctAttributes (1024) + "/>", "an element holds more than 1024 attributes" },
        { "a hundred thousand", "<r k=\"v\"" + distinctAttributes (100000) + "/>", "an element holds more than 1024 attributes" },
        { "131,072 elements", root + repeated ("<a/>", 131071) + "</r>", "" },
        { "one more", root + repeated ("<a/>", 131072) + "</r>", "it holds more than 131072 elements" },
        { "runs of text count as elements", root + repeated ("x<a/>", 65536) + "</r>", "it holds more than 131072 elements" },
        { "runs of white space do not", root + repeated (" <a/>", 131071) + "</r>", "" },
        { "524,288 attributes", root + repeated ("<a" + distinctAttributes (8) + "/>", 65535) + "<a" + distinctAttributes (7) + "/></r>", "" },
        { "one more", root + repeated ("<a" + distinctAttributes (8) + "/>", 65536) + "</r>", "it holds more than 524288 attributes" },
        // "r", "k" and "a" are names too.
        { "as many different names as allowed", root + namesInElements (mostNames - 3) + "</r>", "" },
        { "one more", root + namesInElements (mostNames - 2) + "</r>", "it holds more than 16384 different names" },
        { "300,000", root + namesInElements (300000) + "</r>", "it holds more than 16384 different names" },
        { "one long name", "<" + std::string (std::size_t { 4 } << 20, 'n') + " k=\"v\"/>", "" },
    };

    // The overlong form of every character markup is made of, where it
    // would be that character.
    for (const auto c : std::string_view ("<>&\"'=/!?a;#x"))
        cases.push_back ({ "an overlong '" + std::string (1, c) + "'", "<r k=\"v\"><a" + overlong (c) + "b/></r>", notUtf8 });

    for (const auto& [what, text, reason] : cases)
    {
        SCOPED_TRACE (what + " (" + std::to_string (text.size()) + " bytes)");
        const auto outcome = read (text);
        EXPECT_LT (outcome.seconds, testing_helpers::cpuBound (5.0));
        if (reason.empty())
        {
            ASSERT_NE (outcome.element, nullptr) << outcome.why;
            EXPECT_EQ (outcome.element->getStringAttribute ("k"), "v");
        }
        else
        {
            EXPECT_EQ (outcome.element, nullptr);
            EXPECT_TRUE (outcome.why.startsWith (reason)) << outcome.why;
        }
    }
}

namespace
{
// A tree as the instrument's trees are: attributes holding any text, and an
// element holding either elements or one run of text (JUCE's writer indents
// elements, which would add white space to text between them).
std::unique_ptr<juce::XmlElement> randomTree (juce::Random& random, int levels)
{
    auto element = std::make_unique<juce::XmlElement> ("E" + juce::String (random.nextInt (5)));
    for (int i = random.nextInt (4); --i >= 0;)
        element->setAttribute ("a" + juce::String (i), testing_helpers::randomText (random, random.nextInt (40)));
    if (levels > 1 && random.nextInt (3) == 0)
    {
        // JUCE keeps no text of white space alone; its writer writes a
        // carriage return in text as it is, which XML reads as a line end
        // (JUCE's parser too). The instrument writes no text between tags.
        auto text = testing_helpers::randomText (random, 1 + random.nextInt (20)).replaceCharacter ('\r', '\n');
        element->addTextElement (text.trim().isEmpty() ? text + "x" : text);
    }
    else
    {
        for (int i = levels > 1 ? random.nextInt (4) : 0; --i >= 0;)
            element->addChildElement (randomTree (random, levels - 1).release());
    }
    return element;
}
}

// What JUCE writes reads back as it was, whatever text it holds: control
// characters (written as references XML 1.0 does not allow), the two
// noncharacters it writes the same way, quotes, markup characters, text
// beyond the basic plane; and the forms JUCE's parser takes from others.
TEST (XmlReader, ReadsWhatJuceWritesAsItWasWritten)
{
    juce::Random random (1105);
    for (int i = 0; i < 300; ++i)
    {
        const auto written = randomTree (random, 4);
        for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine().withoutHeader() })
        {
            const auto text = written->toString (format);
            juce::String why;
            const auto readBack = parseXml (text, XmlScope::wholeDocument, &why);
            ASSERT_NE (readBack, nullptr) << why << "\n" << text;
            EXPECT_TRUE (readBack->isEquivalentTo (written.get(), false)) << text << "\nread back as\n" << readBack->toString();
        }
    }

    // Every character JUCE writes as a reference that XML 1.0 does not allow.
    juce::XmlElement all ("R");
    juce::String every;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        every += juce::String::charToString (c);
    every += juce::String::charToString (0xfffe) + juce::String::charToString (0xffff);
    all.setAttribute ("v", every);
    all.addTextElement ("x" + every);
    const auto readAll = parseXml (all.toString());
    ASSERT_NE (readAll, nullptr);
    EXPECT_EQ (readAll->getStringAttribute ("v"), every);
    // In text JUCE writes a carriage return as it is, which XML reads as a
    // line end (JUCE's parser too).
    EXPECT_EQ (readAll->getAllSubText(), "x" + every.replaceCharacter ('\r', '\n'));

    const struct
    {
        const char* what;
        std::string text;
        const char* value;   // the root's "v"
        const char* content;  // all its text
    } forms[] {
        { "a mark of UTF-8 first", "\xef\xbb\xbf<r v=\"1\"/>", "1", "" },
        { "line ends of both kinds", "<?xml version=\"1.0\"?>\r\n<r v=\"1\">a\r\nb\rc</r>\r\n", "1", "a\nb\nc" },
        { "single quotes", "<r v='a\"b'/>", "a\"b", "" },
        { "a comment in text", "<r v=\"1\">a<!-- <b/> -->b</r>", "1", "ab" },
        { "a character data section", "<r v=\"1\">a<![CDATA[<b>&#1;]]>c</r>", "1", "a<b>&#1;c" },
        { "one of white space only, between elements", "<r v=\"1\"><a/><![CDATA[ \n ]]><a/></r>", "1", "" },
        { "references in the section untouched beside one outside", "<r v=\"&#1;\"><![CDATA[&#2;]]></r>", "\x01", "&#2;" },
        { "white space before the declaration", "\n  <?xml version=\"1.0\"?><r v=\"1\"/>", "1", "" },
        { "an encoding it does not have", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xc3\xa9\"/>", "\xc3\xa9", "" },
        { "a stand-in of its own, with no control character", "<r v=\"&#xFDD0;\xef\xb7\x91\"/>", "\xef\xb7\x90\xef\xb7\x91", "" },
        { "references with leading zeros", "<r v=\"&#0001;&#x0002;\"/>", "\x01\x02", "" },
        // What JUCE writes for a string of ill-formed bytes (a file name).
        { "references to no character", "<r v=\"&#55296;&#x10FFFF;&#1114112;\">&#xDFFF;</r>", "\xef\xbf\xbd\xf4\x8f\xbf\xbf\xef\xbf\xbd",
          "\xef\xbf\xbd" },
        { "UTF-16 after its mark, the larger byte first",
          std::string ("\xfe\xff\x00\x3c\x00\x72\x00\x20\x00\x76\x00\x3d\x00\x27\x4e\x2d\xd8\x3c\xdf\xb9\x00\x27\x00\x3e\x00\x78"
                       "\x00\x3c\x00\x2f\x00\x72\x00\x3e", 34),
          "\xe4\xb8\xad\xf0\x9f\x8e\xb9", "x" },
        { "UTF-16, read through stand-ins", testing_helpers::asUtf16 ("<r v=\"&#1;\xef\xb7\x90\">\xf0\x9f\x8e\xb9<!--\xef\xb7\x90--></r>"),
          "\x01\xef\xb7\x90", "\xf0\x9f\x8e\xb9" },
    };
    for (const auto& f : forms)
    {
        SCOPED_TRACE (f.what);
        juce::String why;
        const auto element = parseXml (std::string_view (f.text), XmlScope::wholeDocument, &why);
        ASSERT_NE (element, nullptr) << why;
        EXPECT_EQ (element->getStringAttribute ("v"), juce::String::fromUTF8 (f.value));
        EXPECT_EQ (element->getAllSubText(), juce::String::fromUTF8 (f.content));
    }

    // Beside the control characters, the characters they are read through
    // (U+FDD0 to U+FDEF) that the text holds itself, as bytes or as
    // references, in values, text and sections, are read as themselves.
    const struct
    {
        std::string text;
        std::string value, content;
    } beside[] {
        { "<r v=\"&#1;\xef\xb7\x90\"/>", "\x01\xef\xb7\x90", "" },
        { "<r v=\"&#1;&#xFDD0;&#64975;&#xFDEF;\"/>", "\x01\xef\xb7\x90\xef\xb7\x8f\xef\xb7\xaf", "" },
        { "<r v=\"&#1;\"><![CDATA[\xef\xb7\x90&#2;]]>\xef\xb7\xaf\xef\xb7\xaf<!--\xef\xb7\x91--></r>", "\x01",
          "\xef\xb7\x90&#2;\xef\xb7\xaf\xef\xb7\xaf" },
        { "<r v=\"&#x1F;\xef\xb7\xaf\xef\xb7\x91&#x1E;\"/>", "\x1f\xef\xb7\xaf\xef\xb7\x91\x1e", "" },
        // In text expat reports each reference on its own, the two that a
        // reference to the range is read through among them.
        { "<r>&#1;&#xFDD0;a&#xFDEF;\xef\xb7\x90&#65007;</r>", "", "\x01\xef\xb7\x90" "a\xef\xb7\xaf\xef\xb7\x90\xef\xb7\xaf" },
    };
    for (const auto& b : beside)
    {
        SCOPED_TRACE (b.text);
        juce::String why;
        const auto element = parseXml (std::string_view (b.text), XmlScope::wholeDocument, &why);
        ASSERT_NE (element, nullptr) << why;
        EXPECT_EQ (element->getStringAttribute ("v"), juce::String::fromUTF8 (b.value.data(), static_cast<int> (b.value.size())));
        EXPECT_EQ (element->getAllSubText(), juce::String::fromUTF8 (b.content.data(), static_cast<int> (b.content.size())));
    }
}

// The outer element alone: its attributes, from a head that may end anywhere
// after it; what precedes it is read as in a whole document.
TEST (XmlReader, TheOuterElementAloneIsReadFromAHead)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* category;   // nullptr: refused
    } cases[] {
        { "a whole preset", "<?xml version=\"1.0\"?><OrvanePreset category=\"Pad\"><PARAM id=\"a\"/></OrvanePreset>", "Pad" },
        { "an empty outer element", "<OrvanePreset category=\"Pad\"/>", "Pad" },
        { "a head cut anywhere after the start tag", "<OrvanePreset category=\"Pad\"><PARAM id=\"a\" va", "Pad" },
        { "cut in a character", "<OrvanePreset category=\"Pad\">\xe4\xb8", "Pad" },
        { "deep nesting after it", "<r category=\"Pad\">" + repeated ("<a>", 100000), "Pad" },
        { "a start tag cut", "<OrvanePreset category=\"Pa", nullptr },
        { "a document type before it", "<!DOCTYPE r [<!ENTITY a \"&a;\">]><r category=\"&a;\"/>", nullptr },
        // An entity that names itself behind "<" and an overlong "!".
        { "an overlong ! after <", "<!DOCTYPE r [<" + overlong ('!') + "ENTITY a \"x&a;\">]><r category=\"&a;\"/>", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outcome = read (c.text, XmlScope::outerElementOnly);
        if (c.category == nullptr)
        {
            EXPECT_EQ (outcome.element, nullptr);
            continue;
        }
        ASSERT_NE (outcome.element, nullptr) << outcome.why;
        EXPECT_EQ (outcome.element->getStringAttribute ("category"), c.category);
        EXPECT_EQ (outcome.element->getNumChildElements(), 0);
    }
}

// A refusal counts what was read as it was read: the bytes of the file, not
// those of the text the reader made of them (UTF-8 of UTF-16, references read
// through stand-ins), and the lines of white space before the text, which the
// reader passes over.
TEST (XmlReader, ARefusalCountsTheBytesAsRead)
{
    // A preset's head of 8192 bytes whose outer start tag runs on past it.
    const auto cutInItsStartTag = [] (const std::string& before, std::size_t bytes)
    {
        auto text = before + "<OrvanePreset category=\"&#1;\" comment=\"&#1;";
        text.resize (bytes, 'x');
        return text;
    };
    const std::string zeroAfterWhiteSpace ("\n\n <r k=\"&#1;\">\0</r>", 20);
    const struct
    {
        const char* what;
        std::string text;
        XmlScope scope;
        std::string reason;
    } cases[] {
        { "a head holding references read through stand-ins", cutInItsStartTag ("", 8192), XmlScope::outerElementOnly,
          "it is not XML (no element begins in its first 8192 bytes)" },
        { "the same after white space", cutInItsStartTag ("\r\n\t ", 8192), XmlScope::outerElementOnly,
          "it is not XML (no element begins in its first 8192 bytes)" },
        { "the same as UTF-16", testing_helpers::asUtf16 (cutInItsStartTag ("", 4095)), XmlScope::outerElementOnly,
          "it is not XML (no element begins in its first 8192 bytes)" },
        { "a head cut in its first character, after white space", "\n\xe4\xb8", XmlScope::outerElementOnly,
          "it is not XML (no element begins in its first 3 bytes)" },
        { "a zero byte after white space", zeroAfterWhiteSpace, XmlScope::wholeDocument,
          "it is not XML (it holds a zero byte at byte " + std::to_string (zeroAfterWhiteSpace.find ('\0') + 1) + ")" },
        { "a zero character of UTF-16", std::string ("\xff\xfe<\0r\0>\0\0\0<\0/\0r\0>\0", 18), XmlScope::wholeDocument,
          "it is not XML (it holds a zero character at byte 9)" },
        { "an error after lines of white space", "\r\n\n\r<r k=\"&#1;\" a=\"\" a=\"\"/>", XmlScope::wholeDocument,
          "an element repeats one of its attributes (line 4), which XML does not allow and JUCE never writes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outcome = read (c.text, c.scope);
        EXPECT_EQ (outcome.element, nullptr);
        EXPECT_EQ (outcome.why, juce::String (c.reason));
    }
}

// The texts read from one file count together: names, elements and
// attributes of each add to those before, and a text refused adds nothing.
TEST (XmlReader, TheTextsOfOneFileAreBoundedTogether)
{
    const auto readWith = [] (XmlBudget& budget, const std::string& text) { return read (text, XmlScope::wholeDocument, &budget); };

    // Names: two texts of 10,000 fresh names each; names seen before are no
    // new ones.
    XmlBudget names;
    EXPECT_NE (readWith (names, "<r>" + namesInElements (10000) + "</r>").element, nullptr);
    const auto more = readWith (names, "<r>" + namesInElements (10000, 10000) + "</r>");
    EXPECT_EQ (more.element, nullptr);
    EXPECT_TRUE (more.why.startsWith ("it holds more than 16384 different names")) << more.why;
    EXPECT_NE (readWith (names, "<r>" + namesInElements (10000) + "</r>").element, nullptr);

    // Elements; a text refused takes nothing.
    XmlBudget elements;
    EXPECT_EQ (readWith (elements, "<r>" + repeated ("<a/>", 100000) + "</r>").why, "");
    EXPECT_EQ (readWith (elements, "<r>" + repeated ("<a/>", 31071) + "</r>").why, "it holds more than 131072 elements");
    EXPECT_EQ (readWith (elements, "<r>" + repeated ("<a/>", 31070) + "</r>").why, "");
    EXPECT_EQ (readWith (elements, "<r/>").why, "it holds more than 131072 elements");

    XmlBudget attributes;
    EXPECT_EQ (readWith (attributes, "<r>" + repeated ("<a" + distinctAttributes (1000) + "/>", 500) + "</r>").why, "");
    EXPECT_EQ (readWith (attributes, "<r>" + repeated ("<a" + distinctAttributes (1000) + "/>", 25) + "</r>").why,
               "it holds more than 524288 attributes");
    EXPECT_EQ (readWith (attributes, "<r>" + repeated ("<a" + distinctAttributes (1000) + "/>", 24) + "</r>").why, "");

    // A file's budget leaves another file's alone.
    EXPECT_NE (read ("<r>" + namesInElements (16000, 50000) + "</r>").element, nullptr);
}

TEST (XmlReader, StatesInTheFrameworksBinaryFormAreReadToo)
{
    const auto binary = [] (std::string_view text, int declaredExtra = 0)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()) + declaredExtra);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    juce::MemoryBlock saved;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("STATE"), saved);
    const auto state = parseXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "STATE");

    // A size that claims more than the block holds reads what is there, up
    // to the zero byte.
    const auto lying = binary ("<STATE k=\"v\"/>", 1 << 30);
    const auto read = parseXmlFromBinary (lying.getData(), static_cast<int> (lying.getSize()));
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("k"), "v");

    const struct
    {
        std::string text;
        std::string reason;
    } refused[] {
        { "<d b=\"\xf4", notUtf8 },
        { "<!DOCTYPE d [<!ENTITY a \"&a;\">]><d x=\"&a;\"/>", doctype },
        { "<" + overlong ('!') + "DOCTYPE d><d/>", notUtf8 },
    };
    for (const auto& r : refused)
    {
        const auto block = binary (r.text);
        juce::String why;
        EXPECT_EQ (parseXmlFromBinary (block.getData(), static_cast<int> (block.getSize()), &why), nullptr);
        EXPECT_TRUE (why.startsWith (r.reason)) << why;
    }

    const char garbage[] = "not a state at all";
    EXPECT_EQ (parseXmlFromBinary (garbage, sizeof (garbage)), nullptr);
    EXPECT_EQ (parseXmlFromBinary (saved.getData(), 8), nullptr);
    EXPECT_EQ (parseXmlFromBinary (nullptr, 100), nullptr);
}

// The conversion into a value tree goes over an element's attributes once,
// however many an element built in memory holds: JUCE finds attribute i by
// walking from the first.
TEST (XmlReader, TreeConversionLooksAtEachAttributeOnce)
{
    // JUCE's own parser builds it: setAttribute looks for each name among
    // those before it.
    const auto element = juce::parseXML ("<r" + juce::String::repeatedString (" a=\"\"", 100000) + " base64:b=\"-4.\"/>");
    ASSERT_NE (element, nullptr);
    juce::String fault;
    const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { fault = treeConversionFault (*element); });
    EXPECT_TRUE (fault.startsWith ("its attribute \"base64:b\" of <r>")) << fault;
    EXPECT_LT (seconds, testing_helpers::cpuBound (0.2));
}

// The framework's tree conversion decodes every "base64:" attribute as a
// block, wherever it stands, and reserves whatever its count claims: such an
// attribute is taken only in the form JUCE writes, and what JUCE writes for a
// block property reads back the same.
TEST (XmlReader, TreeConversionTakesBlocksOnlyInTheFormJuceWritesThem)
{
    // Blocks of every last-group length, on the root and deeper, beside text.
    juce::ValueTree written ("STATE");
    juce::ValueTree child ("CHILD");
    juce::ValueTree grandchild ("GRANDCHILD");
    for (int size = 0; size < 8; ++size)
    {
        juce::MemoryBlock block;
        for (int i = 0; i < size; ++i)
            block.append ("\xff\x01\x80", 1 + static_cast<std::size_t> (i % 3));
        (size % 2 == 0 ? written : grandchild).setProperty ("block" + juce::String (size), block, nullptr);
    }
    grandchild.setProperty ("text", "plain", nullptr);
    child.appendChild (grandchild, nullptr);
    written.appendChild (child, nullptr);

    // Text between elements has no place in a tree, and is left out, in one
    // pass however many runs there are.
    const auto withText = parseTree ("<S a=\"1\">x<C/>y" + juce::String::repeatedString ("<D/>z", 60000) + "</S>");
    ASSERT_TRUE (withText.isValid());
    EXPECT_EQ (withText.getNumChildren(), 60001);
    EXPECT_EQ (withText["a"].toString(), "1");

    const auto xml = written.createXml();
    ASSERT_NE (xml, nullptr);
    const auto read = treeFromXml (*xml);
    EXPECT_TRUE (read.isEquivalentTo (written));
    EXPECT_TRUE (read.getChild (0).getChild (0)["block7"].isBinaryData());
    EXPECT_TRUE (parseTree (written.toXmlString()).isEquivalentTo (written));

    const struct
    {
        const char* text;
        const char* refusal;   // nullptr: taken
    } cases[] {
        { "<S base64:x=\"-4.\"/>", "its attribute \"base64:x\" of <S> is not a block as JUCE writes one (its byte count is not a plain number)" },
        { "<S><C><D base64:y=\"2147483648.AAAA\"/></C></S>",
          "its attribute \"base64:y\" of <D> is not a block as JUCE writes one (its byte count is larger than a block can be)" },
        { "<S>text<C base64:z=\" 4.AAAAAA\"/>more</S>",
          "its attribute \"base64:z\" of <C> is not a block as JUCE writes one (its byte count is not a plain number)" },
        { "<S base64:x=\"1000.AAAA\"/>",
          "its attribute \"base64:x\" of <S> is not a block as JUCE writes one (its byte count (1000) is more than its characters carry (3))" },
        { "<S base64:=\"3.AAAA\"/>", "its attribute \"base64:\" of <S> is not a block as JUCE writes one (it names no property after the prefix)" },
        // Names the conversion reads as text, and an empty block.
        { "<S BASE64:x=\"-4.\" xbase64:y=\"-4.\" base64x=\"-4.\"/>", nullptr },
        { "<S base64:x=\"0.\"/>", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::String why;
        const auto tree = parseTree (std::string_view (c.text), &why);
        EXPECT_EQ (tree.isValid(), c.refusal == nullptr);
        EXPECT_EQ (why, c.refusal != nullptr ? juce::String (c.refusal) : juce::String());
        if (const auto element = parseXml (juce::String (c.text)))
        {
            EXPECT_EQ (treeConversionFault (*element), why);
        }
    }
}
