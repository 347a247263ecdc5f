#include "brim/presets/XmlChecks.h"

#include "helpers/ThreadClock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

using brim::presets::hazardOf;
using brim::presets::XmlHazard;

namespace
{
// A text that keeps its bytes as they came, malformed UTF-8 included, as
// juce::String::fromUTF8 with a size keeps them (without its debug check).
juce::String asItCame (std::string_view bytes)
{
    return { juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()) };
}

// Levels of elements in a parsed document: 1 for a root without child
// elements.
int levelsOf (const juce::XmlElement& element)
{
    int deepest = 0;
    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, levelsOf (*child));
    return 1 + deepest;
}

// Random documents made of what the parser reads in more than one way: tags
// in comments, sections, processing instructions and attribute values, end
// marks in quotes, escapes, and unknown entities whose names are tags (which
// the parser reads as elements).
struct Documents
{
    juce::Random random;

    juce::String attributes()
    {
        static const char* const pieces[] = { " x=\"</a>\"", " y='/>'", " z=\"&amp;<!--\"", " w=\"&#x3c;&#60;\"", " v = \"1\"", "" };
        // Each piece names its own attribute, and an element names each
        // once: the checks refuse an attribute named twice.
        juce::String text;
        int used = 0;
        for (int n = random.nextInt (3); --n >= 0;)
            if (const auto piece = random.nextInt (juce::numElementsInArray (pieces)); (used & (1 << piece)) == 0)
            {
                used |= 1 << piece;
                text << pieces[piece];
            }
        return text;
    }

    juce::String element (int levelsLeft)
    {
        const juce::String name = random.nextBool() ? "a" : "b";
        if (levelsLeft <= 1 || random.nextInt (4) == 0)
            return "<" + name + attributes() + (random.nextBool() ? "/>" : "></" + name + ">");
        return "<" + name + attributes() + ">" + content (levelsLeft - 1) + "</" + name + ">";
    }

    juce::String content (int levelsLeft)
    {
        static const char* const pieces[] = { "text", " \r\n ", "&amp;", "&#65;", "&#x41;", "<!-- <a> </a> <b> -->",
                                              "<![CDATA[<a><b>]]>", "<?p <a> ?>", "&<b><a/></b>;", "&<a>;" };
        juce::String text;
        for (int n = random.nextInt (4); --n >= 0;)
            text << (random.nextBool() ? element (levelsLeft) : juce::String (pieces[random.nextInt (juce::numElementsInArray (pieces))]));
        return text;
    }

    juce::String document()
    {
        return juce::String (random.nextBool() ? "<?xml version=\"1.0\"?>\n" : "") + (random.nextBool() ? "<!-- <a> -->" : "")
             + element (1 + random.nextInt (9));
    }
};
}

namespace
{
// Texts that are read, or refused quickly for `reason`.
struct Refusal
{
    const char* what;
    juce::String text;
    bool refused;
};

void expectReadOrRefusedQuickly (std::initializer_list<Refusal> cases, const char* reason)
{
    for (const auto& c : cases)
    {
        juce::String why;
        std::unique_ptr<juce::XmlElement> element;
        const auto seconds = testing_helpers::threadCpuSecondsOf (
            [&] { element = brim::presets::parseXml (c.text, brim::presets::XmlScope::wholeDocument, &why); });
        if (c.refused)
        {
            EXPECT_EQ (element, nullptr) << c.what;
            EXPECT_EQ (why, reason) << c.what;
            EXPECT_LT (seconds, testing_helpers::cpuBound (0.1)) << c.what;
        }
        else
        {
            ASSERT_NE (element, nullptr) << c.what << ": " << why;
            EXPECT_EQ (element->getStringAttribute ("k"), "v") << c.what;
        }
    }
}
}

TEST (XmlChecks, NestingIsCountedAsTheParserDescends)
{
    Documents documents { juce::Random (6104) };
    int compared = 0;

    int endless = 0;

    for (int i = 0; i < 3000; ++i)
    {
        const auto text = documents.document();

        // The parser never returns from these.
        const auto hazard = hazardOf (text, 1000);
        ASSERT_NE (hazard, XmlHazard::deepNesting) << text;
        ASSERT_NE (hazard, XmlHazard::escapeAtEnd) << text;
        if (hazard == XmlHazard::endlessLoop)
        {
            ++endless;
            continue;
        }

        const auto root = juce::parseXML (text);
        if (root == nullptr)
            continue;

        // The walk counts the levels of the parser's tree, no more and no
        // fewer: every element is a level, a childless one too.
        const auto levels = levelsOf (*root);
        ASSERT_EQ (hazardOf (text, levels), XmlHazard::none) << text;
        ASSERT_EQ (hazardOf (text, levels - 1), XmlHazard::deepNesting) << text;
        ++compared;
    }
    EXPECT_GT (compared, 1000);
    EXPECT_GT (endless, 20);
}

TEST (XmlChecks, CasesAtTheEdges)
{
    struct Case
    {
        const char* what;
        juce::String text;
        int limit;
        XmlHazard expected;
    };
    const auto nested = [] (int levels, const char* innermost)
    {
        return juce::String::repeatedString ("<a>", levels) + innermost + juce::String::repeatedString ("</a>", levels);
    };
    const Case cases[] = {
        { "empty", "", 0, XmlHazard::none },
        { "an empty root", "<r/>", 0, XmlHazard::deepNesting },
        { "an empty root, limit 1", "<r/>", 1, XmlHazard::none },
        { "a root with content", "<r></r>", 0, XmlHazard::deepNesting },
        { "a root with content, limit 1", "<r></r>", 1, XmlHazard::none },
        { "three levels, the last without children", "<r><a><b/></a></r>", 2, XmlHazard::deepNesting },
        { "the same, limit 3", "<r><a><b/></a></r>", 3, XmlHazard::none },
        { "three open levels", "<r><a><b></b></a></r>", 2, XmlHazard::deepNesting },
        { "text is no level", "<r><a>x<![CDATA[y]]></a></r>", 2, XmlHazard::none },
        { "64 levels and an empty element", nested (64, "<b/>"), 64, XmlHazard::deepNesting },
        { "64 levels and a start tag left open", nested (64, "<b x"), 64, XmlHazard::deepNesting },
        { "64 levels and text", nested (64, "x"), 64, XmlHazard::none },
        { "63 levels and an empty element", nested (63, "<b/>"), 64, XmlHazard::none },
        { "an empty element read from an unknown entity", "<r><a>&<b/>;</a></r>", 2, XmlHazard::deepNesting },
        { "tags in a comment", "<r><!--<a><a><a>--></r>", 1, XmlHazard::none },
        { "tags in a section", "<r><![CDATA[<a><a><a>]]></r>", 1, XmlHazard::none },
        { "tags in quotes", "<r x=\"<a><a>\"></r>", 1, XmlHazard::none },
        { "end marks in quotes", "<r x=\"</r>\"><a y='/>'><b></b></a></r>", 2, XmlHazard::deepNesting },
        { "an unknown entity read as elements", "<r>&<a><b></b></a>;</r>", 2, XmlHazard::deepNesting },
        { "unterminated", "<r><a><b>", 3, XmlHazard::none },
        { "unterminated, deeper", "<r><a><b>", 2, XmlHazard::deepNesting },
        { "a hexadecimal escape at the end", "<r>&#x", 5, XmlHazard::escapeAtEnd },
        { "a hexadecimal escape in quotes at the end", "<r x=\"&#x1", 5, XmlHazard::escapeAtEnd },
        { "a decimal escape at the end", "<r>&#1", 5, XmlHazard::none },
        { "an instruction before text", "<r><?p?>x</r>", 5, XmlHazard::endlessLoop },
        { "an instruction before an escape", "<r> <?p <a> ?>&amp;</r>", 5, XmlHazard::endlessLoop },
        { "an instruction inside an unknown entity's elements", "<r>&<a><?p?>x</a>;</r>", 5, XmlHazard::endlessLoop },
        { "an instruction before an element", "<r><?p?> <a/>x</r>", 5, XmlHazard::none },
        { "a comment before text", "<r><!-- c -->x</r>", 5, XmlHazard::none },
        // Text kept as it came: a character's lead byte last, stepped over
        // by any walk, reads past the end.
        { "a lead byte at the end of a value", asItCame ("<d b=\"\xf4"), 5, XmlHazard::notUtf8 },
        { "a lead byte at the end of text", asItCame ("<d>\xe2\x80"), 5, XmlHazard::notUtf8 },
        { "a byte that leads nothing", asItCame ("<d>\x80</d>"), 5, XmlHazard::notUtf8 },
        { "a character past the last", asItCame ("<d>\xf4\x90\x80\x80</d>"), 5, XmlHazard::notUtf8 },
        { "whole characters", asItCame ("<d b=\"\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80\"/>"), 5, XmlHazard::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hazardOf (c.text, c.limit), c.expected) << c.what;
}

TEST (XmlChecks, EntityDeclarations)
{
    EXPECT_TRUE (brim::presets::declaresEntities ("<!DOCTYPE r [<!ENTITY a \"b\">]><r/>"));
    EXPECT_TRUE (brim::presets::declaresEntities ("<!doctype r [<!entity a \"b\">]><r/>"));
    EXPECT_FALSE (brim::presets::declaresEntities ("<!DOCTYPE r><r a=\"&amp;ENTITY\"/>"));
}

//==============================================================================
namespace
{
// An entity that names itself: the parser's expansion calls itself until the
// stack runs out. A few dozen bytes, small enough to hide in any property.
const juce::String selfNamingEntity { "<!DOCTYPE d [<!ENTITY a \"&.a;\">]><d x=\"&a;\"/>" };
}

TEST (XmlChecks, ParseXmlRunsTheChecksBeforeTheParser)
{
    using brim::presets::XmlScope;
    const auto whole = XmlScope::wholeDocument, outer = XmlScope::outerElementOnly;
    const auto deep = "<r k=\"v\">" + juce::String::repeatedString ("<a>", 100000);

    struct Case
    {
        const char* what;
        juce::String text;
        XmlScope scope;
        const char* attribute;   // the root's "k" when read, nullptr when refused
        const char* why;         // the start of the reason when refused
    };
    const Case cases[] {
        { "a plain element", "<r k=\"v\"><a/></r>", whole, "v", "" },
        { "its outer element", "<r k=\"v\"><a/></r>", outer, "v", "" },
        { "an entity that names itself", selfNamingEntity, whole, nullptr, "it declares XML entities" },
        { "the same, outer element only", selfNamingEntity, outer, nullptr, "it declares XML entities" },
        { "deep nesting", deep, whole, nullptr, "its elements nest more than 64 deep" },
        { "deep nesting, outer element only", deep, outer, "v", "" },
        { "an instruction before text", "<r k=\"v\"><?p?>x</r>", whole, nullptr, "it is not XML" },
        { "the same, outer element only", "<r k=\"v\"><?p?>x</r>", outer, "v", "" },
        { "an escape at the end of the root's attribute", "<r k=\"&#x1", outer, nullptr, "it is not XML" },
        { "empty", " \n", whole, nullptr, "it is empty" },
        { "not XML", "k=v", outer, nullptr, "it is not XML" },
        { "a lead byte at the end", asItCame ("<r k=\"v\"><d b=\"\xf4"), whole, nullptr, "it is not UTF-8 text" },
        { "the same, outer element only", asItCame ("<r k=\"v\" b=\"\xf4"), outer, nullptr, "it is not UTF-8 text" },
        { "nothing but a lead byte", asItCame ("\xe2"), whole, nullptr, "it is not UTF-8 text" },
    };
    for (const auto& c : cases)
    {
        juce::String why;
        const auto element = brim::presets::parseXml (c.text, c.scope, &why);
        if (c.attribute == nullptr)
        {
            EXPECT_EQ (element, nullptr) << c.what;
            EXPECT_TRUE (why.startsWith (c.why)) << c.what << ": " << why;
        }
        else
        {
            ASSERT_NE (element, nullptr) << c.what << ": " << why;
            EXPECT_EQ (element->getStringAttribute ("k"), c.attribute) << c.what;
        }
    }
}

// The parser keeps every element and attribute name in one list for the
// whole process, which makes room for each new one by moving those after it:
// a text of more different names than any file of ours holds is refused
// before the parser sees it, however many it holds, and quickly.
TEST (XmlChecks, MoreDifferentNamesThanAnyFileHoldsAreRefused)
{
    using brim::presets::mostNames;
    // A thousand to an element, fewer than an element may hold.
    const auto attributes = [] (int count)
    {
        juce::MemoryOutputStream text;
        text << "<r k=\"v\">";
        for (int i = 0; i < count; ++i)
            text << (i % 1000 == 0 ? (i > 0 ? "/><a" : "<a") : "") << " n" << i << "=\"\"";
        text << (count > 0 ? "/>" : "") << "</r>";
        return text.toString();
    };
    const auto elements = [] (int count)
    {
        juce::MemoryOutputStream text;
        text << "<r k=\"v\">";
        for (int i = 0; i < count; ++i)
            text << "<n" << i << "/>";
        text << "</r>";
        return text.toString();
    };

    expectReadOrRefusedQuickly (
        {
            { "one name used a hundred thousand times", "<r k=\"v\">" + juce::String::repeatedString ("<a a=\"\"/>", 100000) + "</r>", false },
            // "r", "k" and "a" are names too.
            { "as many different names as allowed", attributes (mostNames - 3), false },
            { "one more", attributes (mostNames - 2), true },
            { "one more, an element's", elements (mostNames - 1), true },
            { "300000 different attribute names", attributes (300000), true },
            { "300000 different element names", elements (300000), true },
        },
        "it holds more than 16384 different names of elements and attributes");
}

// JUCE's parser keeps an attribute named twice, which XML does not allow,
// and builds an object of some tens of bytes for every element, run of text
// and attribute: the checks refuse a name met twice in one start tag, and
// more than the instrument's files ever hold, before the parser builds
// anything, in one pass over the text. Their edges are read.
TEST (XmlChecks, ElementsAndAttributesAreBoundedAndNeverNamedTwice)
{
    using namespace brim::presets;
    const auto repeated = [] (const juce::String& piece, int times) { return juce::String::repeatedString (piece, times); };
    const auto distinct = [] (int count, int from = 0)
    {
        juce::MemoryOutputStream text;
        for (int i = from; i < from + count; ++i)
            text << " n" << i << "=\"\"";
        return text.toString();
    };
    const auto twice = [] (const char* name)
    {
        return "an element repeats its attribute \"" + juce::String (name) + "\", which XML does not allow and JUCE never writes";
    };
    const juce::String tooManyOfOne ("an element holds more than 1024 attributes");
    const juce::String tooManyElements ("it holds more than 131072 elements");
    const juce::String tooManyAttributes ("it holds more than 524288 attributes");
    const auto eight = distinct (8);

    const struct
    {
        const char* what;
        juce::String text;
        juce::String reason;   // empty: read
    } cases[] {
        { "a name met twice", "<r k=\"v\" a=\"\" a=\"\"/>", twice ("a") },
        { "met twice far apart", "<r k=\"v\" a=\"1\"" + distinct (1000) + " a=\"2\"/>", twice ("a") },
        { "met twice in a child", "<r k=\"v\"><c><d x=\"\" y=\"\" x=\"\"/></c></r>", twice ("x") },
        { "met twice in a start tag the parser gives up on", "<r k=\"v\" a=\"\" a=\"\" b/>", twice ("a") },
        { "names differing in case", "<r k=\"v\" a=\"\" A=\"\"/>", {} },
        { "one name in every element", "<r k=\"v\">" + repeated ("<a x=\"\"/>", 1000) + "</r>", {} },
        { "an element's name as its attribute's", "<r k=\"v\" r=\"\"/>", {} },
        { "80,000 of one name", "<r k=\"v\"" + repeated (" a=\"\"", 80000) + "/>", tooManyOfOne },
        { "1024 attributes", "<r k=\"v\"" + distinct (1023) + "/>", {} },
        { "1025", "<r k=\"v\"" + distinct (1024) + "/>", tooManyOfOne },
        { "131,072 elements", "<r k=\"v\">" + repeated ("<a/>", 131071) + "</r>", {} },
        { "one more", "<r k=\"v\">" + repeated ("<a/>", 131072) + "</r>", tooManyElements },
        { "runs of text count as elements", "<r k=\"v\">" + repeated ("x<a/>", 65536) + "</r>", tooManyElements },
        { "elements an unknown entity's name makes count too", "<r k=\"v\">" + repeated ("&<a/><a/>;", 65536) + "</r>", tooManyElements },
        { "524,288 attributes", "<r k=\"v\">" + repeated ("<a" + eight + "/>", 65535) + "<a" + distinct (7) + "/></r>", {} },
        { "one more", "<r k=\"v\">" + repeated ("<a" + eight + "/>", 65536) + "</r>", tooManyAttributes },
        { "an escape in text nothing closes", "<r k=\"v\">&amp" + repeated ("&", 1 << 17) + "</r>",
          "it is not XML (an escape in its text is never closed)" },
        { "unknown entities in text", "<r k=\"v\">" + repeated ("&e;", 100000) + "</r>", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String why;
        std::unique_ptr<juce::XmlElement> element;
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { element = parseXml (c.text, XmlScope::wholeDocument, &why); });
        EXPECT_LT (seconds, testing_helpers::cpuBound (c.reason.isEmpty() ? 1.0 : 0.2));
        if (c.reason.isNotEmpty())
        {
            EXPECT_EQ (element, nullptr);
            EXPECT_EQ (why, c.reason);
            continue;
        }
        ASSERT_NE (element, nullptr) << why;
        EXPECT_EQ (element->getStringAttribute ("k"), "v");
    }

    // The same in texts that are to stand together in one document: what
    // each holds adds up.
    XmlTally tally;
    EXPECT_EQ (tally.take ("<a>" + repeated ("<b/>", 100000) + "</a>", 2), "");
    EXPECT_EQ (tally.take ("<a>" + repeated ("<b/>", 31072) + "</a>", 2), tooManyElements);
    EXPECT_EQ (tally.take ("<a" + eight + eight.replace ("n", "m") + "/>", 2), "");
    EXPECT_EQ (tally.take ("<a x=\"\" x=\"\"/>", 2), twice ("x"));
}

// The conversion into a value tree goes over an element's attributes once,
// however many an element built in memory, or by the framework's own parser,
// holds: JUCE finds attribute i by walking from the first.
TEST (XmlChecks, TreeConversionLooksAtEachAttributeOnce)
{
    const auto element = juce::parseXML ("<r" + juce::String::repeatedString (" a=\"\"", 100000) + " base64:b=\"-4.\"/>");
    ASSERT_NE (element, nullptr);
    juce::String fault;
    const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { fault = brim::presets::treeConversionFault (*element); });
    EXPECT_TRUE (fault.startsWith ("its attribute \"base64:b\" of <r>")) << fault;
    EXPECT_LT (seconds, testing_helpers::cpuBound (0.2));
}

// The parser puts an attribute value together a piece at a time, going over
// the whole value so far for each escape: values of very many escapes,
// together, are refused before it sees them, and quickly; long values of
// few escapes, as states hold, are read.
TEST (XmlChecks, AttributeValuesOfVeryManyEscapesAreRefused)
{
    const auto values = [] (int count, const juce::String& value)
    {
        juce::MemoryOutputStream text;
        text << "<r k=\"v\">";
        for (int i = 0; i < count; ++i)
            text << "<a x=\"" << value << "\"/>";
        text << "</r>";
        return text.toString();
    };
    const auto spread = [] (int escapes, int bytes)
    {
        return juce::String::repeatedString (juce::String::repeatedString ("x", bytes / escapes) + "&amp;", escapes);
    };

    expectReadOrRefusedQuickly (
        {
            { "eight megabytes of text", values (1, juce::String::repeatedString ("abcdefgh", 1 << 20)), false },
            { "a hundred escapes in a megabyte", values (1, spread (100, 1 << 20)), false },
            { "twenty thousand escapes in a row", values (1, juce::String::repeatedString ("&lt;", 20000)), false },
            { "ten thousand values of ten escapes", values (10000, spread (10, 100)), false },
            { "fifty thousand escapes in a row", values (1, juce::String::repeatedString ("&lt;", 50000)), true },
            { "a thousand escapes in a megabyte", values (1, spread (1000, 1 << 20)), true },
            { "a hundred values of five thousand escapes", values (100, juce::String::repeatedString ("&#65;", 5000)), true },
            // An escape costs the bytes the parser appends for it: 23,000 of
            // one byte each are read, of two or four bytes they are not.
            { "23,000 escapes of a plain character in a row", values (1, juce::String::repeatedString ("&#65;", 23000)), false },
            { "23,000 escapes of a two-byte character", values (1, juce::String::repeatedString ("&#233;", 23000)), true },
            { "23,000 escapes of a four-byte character", values (1, juce::String::repeatedString ("&#128512;", 23000)), true },
            { "11,585 of a four-byte character, the most allowed", values (1, juce::String::repeatedString ("&#x1F600;", 11585)), false },
            { "11,586", values (1, juce::String::repeatedString ("&#x1F600;", 11586)), true },
        },
        "its attribute values hold too many escapes to be read in good time");
}

// A value written back as JUCE writes an attribute value costs the parser
// what its escapes cost it: every character JUCE escapes, of every kind, is
// one piece, of the bytes the parser turns it back into, and so is the text
// between two, however it falls on the words the count skips plain text by.
// At the edge of what is allowed: n escapes of b bytes in a row cost
// b n (n - 1) / 2; m times seven plain characters and an escape cost
// 8 m (m - 1) + 7 m.
TEST (XmlChecks, ValuesWrittenBackCostWhatTheirEscapesCost)
{
    const juce::String plainKinds[] { "\"", "&", "<", ">", "^", "`", "\x01", "\t", "\n", "\x7f" };
    const auto inARow = [&] (int count)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text += plainKinds[i % juce::numElementsInArray (plainKinds)];
        return text;
    };
    const auto row = [] (const char* character, int count) { return juce::String::repeatedString (juce::String::fromUTF8 (character), count); };
    const auto spread = [] (int count) { return juce::String::repeatedString ("abcdefg<", count); };

    const struct
    {
        const char* what;
        juce::String value;
        bool taken;
    } cases[] {
        { "23170 escapes of one byte in a row", inARow (23170), true },
        { "23171", inARow (23171), false },
        { "16384 escapes of a two-byte character", row ("\xc3\xa9", 16384), true },
        { "16385", row ("\xc3\xa9", 16385), false },
        { "13377 escapes of a three-byte character", row ("\xe2\x80\x94", 13377), true },
        { "13378", row ("\xe2\x80\x94", 13378), false },
        { "11585 escapes of a four-byte character", row ("\xf0\x9f\x98\x80", 11585), true },
        { "11586", row ("\xf0\x9f\x98\x80", 11586), false },
        { "5792 escapes after seven plain characters each", spread (5792), true },
        { "5793", spread (5793), false },
        { "ten megabytes of plain text", juce::String::repeatedString ("abcdefgh", 10 << 17) + "<<<<", true },
        { "a lead byte at the end", asItCame ("abc\xf4"), false },
    };
    for (const auto& c : cases)
    {
        brim::presets::XmlTally tally;
        EXPECT_EQ (tally.takeAttributeValue (c.value).isEmpty(), c.taken) << c.what;
    }

    // What is taken adds up; what is not leaves the sum as it was.
    brim::presets::XmlTally tally;
    EXPECT_EQ (tally.takeAttributeValue (inARow (20000)), "");
    EXPECT_EQ (tally.takeAttributeValue (inARow (20000)), "its attribute values hold too many escapes to be read in good time");
    EXPECT_EQ (tally.takeAttributeValue (inARow (10000)), "");
    EXPECT_EQ (tally.take (asItCame ("<d b=\"\xf4"), 2), "it is not UTF-8 text");
    EXPECT_EQ (tally.take ("<d b=\"x\"/>", 2), "");
}

TEST (XmlChecks, StatesInTheFrameworksBinaryFormAreCheckedToo)
{
    const auto binary = [] (const juce::String& text, int declaredExtra = 0)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()) + declaredExtra);
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    juce::MemoryBlock saved;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("STATE"), saved);
    const auto state = brim::presets::parseXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "STATE");

    // A size that claims more than the block holds reads what is there.
    const auto lying = binary ("<STATE k=\"v\"/>", 1 << 30);
    const auto read = brim::presets::parseXmlFromBinary (lying.getData(), static_cast<int> (lying.getSize()));
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("k"), "v");

    // Text kept as it came is refused before anything walks it.
    const auto malformed = binary (asItCame ("<d b=\"\xf4"));
    juce::String whyNot;
    EXPECT_EQ (brim::presets::parseXmlFromBinary (malformed.getData(), static_cast<int> (malformed.getSize()), &whyNot), nullptr);
    EXPECT_EQ (whyNot, "it is not UTF-8 text");

    const auto hostile = binary (selfNamingEntity);
    juce::String why;
    EXPECT_EQ (brim::presets::parseXmlFromBinary (hostile.getData(), static_cast<int> (hostile.getSize()), &why), nullptr);
    EXPECT_TRUE (why.startsWith ("it declares XML entities")) << why;

    const char garbage[] = "not a state at all";
    EXPECT_EQ (brim::presets::parseXmlFromBinary (garbage, sizeof (garbage)), nullptr);
    EXPECT_EQ (brim::presets::parseXmlFromBinary (saved.getData(), 8), nullptr);
    EXPECT_EQ (brim::presets::parseXmlFromBinary (nullptr, 100), nullptr);
}

// The framework's tree conversion decodes every "base64:" attribute as a
// block, wherever it stands, and reserves whatever its count claims: such an
// attribute is taken only in the form JUCE writes, and what JUCE writes for a
// block property reads back the same.
TEST (XmlChecks, TreeConversionTakesBlocksOnlyInTheFormJuceWritesThem)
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

    const auto xml = written.createXml();
    ASSERT_NE (xml, nullptr);
    const auto read = brim::presets::treeFromXml (*xml);
    EXPECT_TRUE (read.isEquivalentTo (written));
    EXPECT_TRUE (read.getChild (0).getChild (0)["block7"].isBinaryData());
    EXPECT_TRUE (brim::presets::parseTree (written.toXmlString()).isEquivalentTo (written));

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
        const auto tree = brim::presets::parseTree (c.text, &why);
        EXPECT_EQ (tree.isValid(), c.refusal == nullptr);
        EXPECT_EQ (why, c.refusal != nullptr ? juce::String (c.refusal) : juce::String());
        if (const auto element = brim::presets::parseXml (c.text))
            EXPECT_EQ (brim::presets::treeConversionFault (*element), why);
    }
}
