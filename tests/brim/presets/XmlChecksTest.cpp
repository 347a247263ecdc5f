#include "brim/presets/XmlChecks.h"

#include <gtest/gtest.h>

#include <algorithm>

using brim::presets::hazardOf;
using brim::presets::XmlHazard;

namespace
{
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
        juce::String text;
        for (int n = random.nextInt (3); --n >= 0;)
            text << pieces[random.nextInt (juce::numElementsInArray (pieces))];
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

        // Every element the walk counts is one the parser made, and every
        // element with children was counted (a childless last one may not be).
        const auto levels = levelsOf (*root);
        ASSERT_EQ (hazardOf (text, levels), XmlHazard::none) << text;
        if (levels >= 3)
            ASSERT_EQ (hazardOf (text, levels - 2), XmlHazard::deepNesting) << text;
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
    const Case cases[] = {
        { "empty", "", 0, XmlHazard::none },
        { "an empty root", "<r/>", 0, XmlHazard::none },
        { "a root with content", "<r></r>", 0, XmlHazard::deepNesting },
        { "a root with content, limit 1", "<r></r>", 1, XmlHazard::none },
        { "three levels", "<r><a><b/></a></r>", 2, XmlHazard::none },
        { "three open levels", "<r><a><b></b></a></r>", 2, XmlHazard::deepNesting },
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
