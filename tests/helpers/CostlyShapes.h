#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// The shapes of XML that cost a parser, and the checks before it, the most
// for their size, for the tests and benchmarks that hand them to every reader
// of outside bytes as large as the reader takes them.
namespace testing_helpers
{
// A document of a shape: its content (what stands between its root's tags),
// at most `bytes` long, and for some shapes a head (what stands before the
// root: a document type), at most `bytes` long too.
struct Shape
{
    const char* what;
    std::string (*content) (std::size_t bytes);
    std::string (*head) (std::size_t bytes) = nullptr;
    // Whether a control character's reference ahead of the shape
    // (`throughStandIns`, below) sends it through a pass it does not enter as
    // it is: not when its bytes are refused before the stand-ins (they are
    // not UTF-8, or hold a zero byte), nor when it enters the stand-ins on its
    // own.
    bool standInsAddAPass = true;
};

// Pieces repeated until the next would not fit.
inline std::string repeatedWithin (std::size_t bytes, const std::function<std::string (std::size_t)>& piece, const std::string& before = {},
                            const std::string& after = {})
{
    std::string text = before;
    text.reserve (bytes);
    for (std::size_t i = 0;; ++i)
    {
        auto next = piece (i);
        if (text.size() + next.size() + after.size() > bytes)
            break;
        text += next;
    }
    text += after;
    return text;
}

// One piece repeated until the next would not fit, the text doubled at each
// step rather than built a piece at a time: the shapes are tens of mebibytes.
inline std::string repeatedWithin (std::size_t bytes, std::string_view piece, const std::string& before = {}, const std::string& after = {})
{
    std::string text;
    const auto pieces = bytes >= before.size() + after.size() ? (bytes - before.size() - after.size()) / piece.size() : 0;
    text.reserve (before.size() + pieces * piece.size() + after.size());
    text += before;
    if (pieces > 0)
        text += piece;
    for (std::size_t made = 1; made < pieces; made *= 2)
        text.append (text, before.size(), std::min (made, pieces - made) * piece.size());
    text += after;
    return text;
}

// The two-byte form of an ASCII character, too long for it: no UTF-8 reader
// may take it, and a lax one reads it as the character.
inline std::string overlong (char c)
{
    const auto code = static_cast<unsigned char> (c);
    return { static_cast<char> (0xc0 | (code >> 6)), static_cast<char> (0x80 | (code & 0x3f)) };
}

// Ten entities, each ten of the one before: the last stands for ten billion
// characters.
inline std::string billionLaughs()
{
    std::string head = "<!DOCTYPE r [<!ENTITY l0 \"haha\">";
    for (int i = 1; i < 10; ++i)
    {
        head += "<!ENTITY l" + std::to_string (i) + " \"";
        for (int j = 0; j < 10; ++j)
            head += "&l" + std::to_string (i - 1) + ";";
        head += "\">";
    }
    return head + "]>";
}

inline const Shape costlyShapes[] {
    { "one element naming one attribute again and again",
      [] (std::size_t n) { return repeatedWithin (n, " a=\"\"", "<e", "/>"); } },
    { "one element of distinct attributes",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t i) { return " n" + std::to_string (i) + "=\"\""; }, "<e", "/>"); } },
    { "elements of a thousand distinct attributes each",
      [] (std::size_t n)
      {
          std::string element = "<e";
          for (int i = 0; i < 1000; ++i)
              element += " n" + std::to_string (i) + "=\"\"";
          element += "/>";
          return repeatedWithin (n, element);
      } },
    { "empty elements side by side", [] (std::size_t n) { return repeatedWithin (n, "<a/>"); } },
    { "elements each holding one", [] (std::size_t n) { return repeatedWithin (n, "<a><b/></a>"); } },
    { "text between elements", [] (std::size_t n) { return repeatedWithin (n, "x<a/>"); } },
    { "one long name", [] (std::size_t n) { return "<" + std::string (n > 3 ? n - 3 : 1, 'n') + "/>"; } },
    { "long distinct names",
      [] (std::size_t n)
      { return repeatedWithin (n, [] (std::size_t i) { return "<e n" + std::to_string (i) + std::string (1000, 'x') + "=\"\"/>"; }); } },
    { "deep nesting", [] (std::size_t n) { return repeatedWithin (n, "<a>"); } },
    { "escapes in an attribute value",
      [] (std::size_t n) { return repeatedWithin (n, "&lt;", "<e v=\"", "\"/>"); } },
    { "escapes in text", [] (std::size_t n) { return repeatedWithin (n, "&lt;"); } },
    { "escapes in text that nothing closes", [] (std::size_t n) { return std::string (n, '&'); } },
    { "unknown entities in text", [] (std::size_t n) { return repeatedWithin (n, "&e;"); } },
    { "entities declared in each other (a billion laughs)",
      [] (std::size_t n) { return repeatedWithin (n, "&l9;"); },
      [] (std::size_t) { return billionLaughs(); } },
    { "a document type of many tokens, and many unknown entities",
      [] (std::size_t n) { return repeatedWithin (n, "&e;"); },
      [] (std::size_t n) { return repeatedWithin (n, " x", "<!DOCTYPE r [", " ]>"); } },
    { "the same, the tokens in a system literal",
      [] (std::size_t n) { return repeatedWithin (n, "&e;"); },
      [] (std::size_t n) { return repeatedWithin (n, " x", "<!DOCTYPE r SYSTEM \"", "\">"); } },
    // Declarations behind an overlong "<", which a reader that takes it for
    // "<" expands for ever.
    { "entities declared behind overlong forms of <",
      [] (std::size_t n) { return repeatedWithin (n, "&b;"); },
      [] (std::size_t)
      { return "<!DOCTYPE r [" + overlong ('<') + "!ENTITY a \"aaaaaaaaaa\"> " + overlong ('<') + "!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"; },
      false },
    { "overlong forms of the characters markup is made of",
      [] (std::size_t n)
      {
          static const std::string_view markup ("<>&\"'=/!?a");
          return repeatedWithin (n, [] (std::size_t i) { return "<a" + overlong (markup[i % markup.size()]) + "/>"; });
      },
      nullptr, false },
    { "surrogates and code points past U+10FFFF",
      [] (std::size_t n) { return repeatedWithin (n, "\xed\xa0\x80\xf4\x90\x80\x80"); }, nullptr, false },
    { "zero bytes", [] (std::size_t n) { return repeatedWithin (n, std::string_view ("<a/>\0", 5)); }, nullptr, false },
    { "UTF-16", [] (std::size_t n) { return repeatedWithin (n, std::string_view ("<\0a\0/\0>\0", 8)); }, nullptr, false },
    // What JUCE writes for a string of U+0001: every reference read through
    // a stand-in and back, in one value.
    { "references to control characters in an attribute value",
      [] (std::size_t n) { return repeatedWithin (n, "&#1;", "<e v=\"", "\"/>"); }, nullptr, false },
    // U+FDD0 as bytes, a reference to it, a reference to no character (read
    // as U+FFFD) and a character beyond the basic plane (two units of
    // UTF-16), in one value.
    { "characters of the stand-ins' range and beyond, and references to no character",
      [] (std::size_t n)
      { return repeatedWithin (n, "\xef\xb7\x90&#xFDD0;&#xD800;\xf0\x9f\x8e\xb9", "<e v=\"", "\"/>"); },
      nullptr, false },
    // The costliest for its size in memory: each character is read through
    // two, and as UTF-16 each two bytes are three of UTF-8 before that.
    { "characters of the stand-ins' range alone", [] (std::size_t n) { return repeatedWithin (n, "\xef\xb7\x90"); }, nullptr, false },
    { "the same in an attribute value", [] (std::size_t n) { return repeatedWithin (n, "\xef\xb7\x90", "<e v=\"", "\"/>"); }, nullptr, false },
    { "sections holding characters of the stand-ins' range",
      [] (std::size_t n)
      {
          return repeatedWithin (n, "<!--\xef\xb7\x90--><![CDATA[\xef\xb7\x90&#1;]]><?p \xef\xb7\x90?>");
      },
      nullptr, false },
};

// The passes the XML reader (brim/presets/XmlReader.cpp) makes over a text of
// its own, beside expat, and the shapes above that enter each as far as the
// cap, in the forms the cap table reads them in (as they are; behind
// `throughStandIns`; that as UTF-16 after its mark, `asUtf16`, at the doors
// that take UTF-16: a preset, the mappings file, the settings file, the
// reader itself):
// - the UTF-16 check (files::decodeUtf16): every shape as UTF-16. It refuses
//   "surrogates and code points past U+10FFFF" (a surrogate alone), "zero
//   bytes" and "UTF-16" (a zero character), and takes the surrogate pairs of
//   "characters of the stand-ins' range and beyond, ...". The walks below
//   read a text of UTF-16 by its units, as the UTF-8 it stands for.
// - the white space before the text, the character a head's end cuts
//   (withoutCutCharacter): only what stands first and last.
// - strict UTF-8 (isUtf8): every shape in every form. It refuses, as UTF-8,
//   "entities declared behind overlong forms of <", "overlong forms of the
//   characters markup is made of" and "surrogates and code points past
//   U+10FFFF".
// - a zero byte (find): every shape the check before lets through. It
//   refuses "zero bytes" and "UTF-16".
// - the stand-ins (holdsAnyToStandIn, then writeThroughStandIns, once to
//   measure the text and once for each of expat's two reads, into its
//   buffer): every shape that gets this far behind `throughStandIns`; on
//   their own, "references to control characters in an attribute value" (a
//   reference of the set at each step), "characters of the stand-ins' range
//   and beyond, and references to no character" (the range's own
//   characters, references to them and to no character), "characters of the
//   stand-ins' range alone" and "the same in an attribute value" (each
//   character read through two: the most the text becomes for its size), and
//   "sections holding characters of the stand-ins' range" (a section at each
//   step, looked through for the range). The walk stops at each "<" of the
//   shapes of elements ("empty elements side by side", "elements each
//   holding one", "text between elements", "deep nesting", "long distinct
//   names", ...) and at each "&" of the escapes and entities ("escapes in
//   text", "escapes in text that nothing closes", "unknown entities in
//   text", ...). Every shape that gets this far is written into expat's
//   buffer by the same walk, or copied there as it is.
// - expat, counting and then building: every shape that gets this far.
// - the way back from stand-ins (FromStandIns), as expat reports each piece:
//   each attribute value and run of text built from a text read through
//   stand-ins, measured by the counting read and written into its string by
//   the building one; as long as the cap, the value of "references to
//   control characters in an attribute value", of "characters of the
//   stand-ins' range and beyond, ..." and of "the same in an attribute
//   value", the run of "escapes in text" (a piece at each escape), of
//   "characters of the stand-ins' range alone" and of "sections holding
//   characters of the stand-ins' range".
// - the head read for its outer element alone (XmlScope::outerElementOnly):
//   every shape at the reader's own door, which reads each text that way too
//   (a start tag as long as the cap in "one element of distinct attributes"
//   and "one long name"); at the preset door the first 8 KiB, for the
//   preset's category.

// A control character's reference in an attribute, which sends the whole text
// through the reader's stand-ins and back, and a character of their range
// (U+FDD0) that the text holds itself, which is read through two: ahead of a
// shape, so that its every byte goes through those passes.
inline const std::string throughStandIns = "<c v=\"&#1;\"/>\xef\xb7\x90";

// The bytes as UTF-16 after its mark, the little end first, at most twice as
// long: each character of well-formed UTF-8 as itself, the three bytes of a
// surrogate as that surrogate alone, any other byte as the character of its
// value.
inline std::string asUtf16 (std::string_view bytes)
{
    std::string out ("\xff\xfe");
    out.reserve (2 + 2 * bytes.size());
    const auto unit = [&] (std::uint32_t u)
    {
        out += static_cast<char> (u & 0xff);
        out += static_cast<char> (u >> 8);
    };
    const auto* b = reinterpret_cast<const unsigned char*> (bytes.data());
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto lead = b[i];
        const std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xc2 && lead <= 0xdf ? 2 : 1;
        std::uint32_t c = length == 1 ? lead : lead & (0x7f >> length);
        bool formed = i + length <= bytes.size();
        for (std::size_t k = 1; formed && k < length; ++k)
        {
            formed = (b[i + k] & 0xc0) == 0x80;
            c = (c << 6) | (b[i + k] & 0x3fu);
        }
        formed = formed && (length == 1 || c >= (length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u)) && c <= 0x10ffff;
        if (! formed)
        {
            unit (lead);
            ++i;
            continue;
        }
        if (c >= 0x10000)
        {
            unit (0xd800 + ((c - 0x10000) >> 10));
            unit (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
        else
            unit (c);
        i += length;
    }
    return out;
}

// A shape's document within `bytes`: the head, if the shape has one, within
// half, then the content in what is left.
struct ShapedDocument
{
    std::string head, content;
};

inline ShapedDocument shapedWithin (const Shape& shape, std::size_t bytes)
{
    auto head = shape.head != nullptr ? shape.head (bytes / 2) : std::string();
    auto content = shape.content (bytes - head.size());
    return { std::move (head), std::move (content) };
}

// Text as JUCE writes it in an attribute value.
inline std::string asAttributeValue (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (const auto c : text)
    {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Pieces appended to a text, its room made once (with a byte to spare): the
// inputs of the cap table are tens of mebibytes, and each copy of one costs
// as much as reading it.
inline std::string joined (std::initializer_list<std::string_view> pieces, std::string text = {})
{
    auto size = text.size() + 1;
    for (const auto piece : pieces)
        size += piece.size();
    text.reserve (size);
    for (const auto piece : pieces)
        text += piece;
    return text;
}

// The framework's framing of a plug-in state: its mark, the text's size, the
// text and a zero byte.
inline std::string framedState (std::initializer_list<std::string_view> text)
{
    juce::uint32 size = 1;
    for (const auto piece : text)
        size += static_cast<juce::uint32> (piece.size());
    std::string blob = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        blob += static_cast<char> ((size >> shift) & 0xff);
    blob = joined (text, std::move (blob));
    blob += '\0';
    return blob;
}

inline std::string framedState (std::string_view text)
{
    return framedState ({ text });
}

// A state holding a document: its head, what stands ahead of its content, and
// its content.
inline std::string stateHolding (std::string_view content, std::string_view head = {}, std::string_view ahead = {})
{
    return framedState ({ head, "<OrvaneQN5 stateVersion=\"1\">", ahead, content, "</OrvaneQN5>" });
}

// A state of the size and shape of the largest the instrument writes: 23,000
// of its parameters' elements (as many elements as its parameters, pins and
// mappings make at most) and a user table whose data is one
// attribute of 9 MiB, the table named by another program with a control
// character in it (an escape), which JUCE writes as a reference the reader
// reads through a stand-in. Some 10 MB.
inline std::string largestStateWithATable()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrvaneQN5 stateVersion=\"1\" uiScale=\"1.0\" fxOrder=\"ht,tr,ch,fl,dl,rv\">";
    text.reserve (std::size_t { 11 } << 20);
    // Parameters as the instrument writes them, over and over (the last of
    // each is taken).
    static const char* const parameters[] { "<PARAM id=\"bendRange\" value=\"1.0\" host=\"0.1428571492433548\"/>",
                                            "<PARAM id=\"chCents\" value=\"8.0\" host=\"0.1599999964237213\"/>",
                                            "<PARAM id=\"chDivision\" value=\"13.0\" host=\"0.8125\"/>",
                                            "<PARAM id=\"chHz\" value=\"1.49999988079071\" host=\"0.4585215151309967\"/>" };
    for (std::size_t i = 0; i < 23000; ++i)
        text += parameters[i % std::size (parameters)];
    const juce::MemoryBlock data ((std::size_t { 9 } << 20) / 4 * 3, true);
    text += "<LOADED_WAVETABLES><TABLE osc=\"0\" name=\"Bells &#27;[1m\" frames=\"256\" data=\"" + data.toBase64Encoding().toStdString()
            + "\"/></LOADED_WAVETABLES></OrvaneQN5>";
    return text;
}
}

