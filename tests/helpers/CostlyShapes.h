#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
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
    return text + after;
}

inline std::string fixed (std::string piece)
{
    return piece;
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
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed (" a=\"\""); }, "<e", "/>"); } },
    { "one element of distinct attributes",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t i) { return " n" + std::to_string (i) + "=\"\""; }, "<e", "/>"); } },
    { "elements of a thousand distinct attributes each",
      [] (std::size_t n)
      {
          std::string element = "<e";
          for (int i = 0; i < 1000; ++i)
              element += " n" + std::to_string (i) + "=\"\"";
          element += "/>";
          return repeatedWithin (n, [&] (std::size_t) { return element; });
      } },
    { "empty elements side by side", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("<a/>"); }); } },
    { "elements each holding one", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("<a><b/></a>"); }); } },
    { "text between elements", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("x<a/>"); }); } },
    { "one long name", [] (std::size_t n) { return "<" + std::string (n > 3 ? n - 3 : 1, 'n') + "/>"; } },
    { "long distinct names",
      [] (std::size_t n)
      { return repeatedWithin (n, [] (std::size_t i) { return "<e n" + std::to_string (i) + std::string (1000, 'x') + "=\"\"/>"; }); } },
    { "deep nesting", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("<a>"); }); } },
    { "escapes in an attribute value",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("&lt;"); }, "<e v=\"", "\"/>"); } },
    { "escapes in text", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("&lt;"); }); } },
    { "escapes in text that nothing closes", [] (std::size_t n) { return std::string (n, '&'); } },
    { "unknown entities in text", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("&e;"); }); } },
    { "entities declared in each other (a billion laughs)",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("&l9;"); }); },
      [] (std::size_t) { return billionLaughs(); } },
    { "a document type of many tokens, and many unknown entities",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("&e;"); }); },
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed (" x"); }, "<!DOCTYPE r [", " ]>"); } },
    { "the same, the tokens in a system literal",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("&e;"); }); },
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed (" x"); }, "<!DOCTYPE r SYSTEM \"", "\">"); } },
    // Declarations behind an overlong "<", which a reader that takes it for
    // "<" expands for ever.
    { "entities declared behind overlong forms of <",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("&b;"); }); },
      [] (std::size_t)
      { return "<!DOCTYPE r [" + overlong ('<') + "!ENTITY a \"aaaaaaaaaa\"> " + overlong ('<') + "!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"; } },
    { "overlong forms of the characters markup is made of",
      [] (std::size_t n)
      {
          static const std::string_view markup ("<>&\"'=/!?a");
          return repeatedWithin (n, [] (std::size_t i) { return "<a" + overlong (markup[i % markup.size()]) + "/>"; });
      } },
    { "surrogates and code points past U+10FFFF",
      [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return fixed ("\xed\xa0\x80\xf4\x90\x80\x80"); }); } },
    { "zero bytes", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return std::string ("<a/>\0", 5); }); } },
    { "UTF-16", [] (std::size_t n) { return repeatedWithin (n, [] (std::size_t) { return std::string ("<\0a\0/\0>\0", 8); }); } },
};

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

// The framework's framing of a plug-in state: its mark, the text's size, the
// text and a zero byte.
inline std::string framedState (const std::string& text)
{
    std::string blob = "VC2!";
    const auto size = static_cast<juce::uint32> (text.size() + 1);
    for (int shift = 0; shift < 32; shift += 8)
        blob += static_cast<char> ((size >> shift) & 0xff);
    return blob + text + '\0';
}

inline std::string stateHolding (const std::string& content, const std::string& head = {})
{
    return framedState (head + "<OrvaneQN5 stateVersion=\"1\">" + content + "</OrvaneQN5>");
}
}
