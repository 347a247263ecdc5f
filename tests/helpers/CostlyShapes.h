#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <string>

// The shapes of XML that cost a parser, and the checks before it, the most
// for their size, for the tests and benchmarks that hand them to every reader
// of outside bytes as large as the reader takes them.
namespace testing_helpers
{
// A document's content (what stands between its root's tags) of a shape, at
// most `bytes` long.
struct Shape
{
    const char* what;
    std::string (*content) (std::size_t bytes);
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
};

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

inline std::string stateHolding (const std::string& content)
{
    return framedState ("<OrvaneQN5 stateVersion=\"1\">" + content + "</OrvaneQN5>");
}
}
