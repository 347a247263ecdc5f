#pragma once

#include <string>

namespace testing_helpers
{
// Byte shapes that may reach the instrument as text (in a file, a folder's
// names, a link, the environment, an argument), each with whether it is
// UTF-8 as RFC 3629 has it and the text it can be, each ill-formed sequence
// (its longest part that begins a character) read as one U+FFFD. JUCE's
// own check takes the overlong forms, and the strings of JUCE as it comes
// copy every shape of the lead-byte rows past the end of their buffer (the
// build mends them: cmake/patches).
struct Utf8Shape
{
    const char* name;
    std::string bytes;
    bool isUtf8;
    std::string asText;
};

#define ORVANE_FFFD "\xef\xbf\xbd"

inline std::string repeatedShape (const std::string& piece, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += piece;
    return all;
}

inline const Utf8Shape utf8Shapes[] {
    { "ASCII", "plain.name", true, "plain.name" },
    { "two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", true, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9" },
    { "U+10FFFF and a noncharacter", "\xf4\x8f\xbf\xbf\xef\xbf\xbf", true, "\xf4\x8f\xbf\xbf\xef\xbf\xbf" },
    { "'<' overlong in three bytes, 16 times (the desktop's folder list that wrote past a buffer)",
      repeatedShape ("\xe0\x80\xbc", 16), false, repeatedShape (ORVANE_FFFD ORVANE_FFFD ORVANE_FFFD, 16) },
    { "a zero overlong in two bytes", "a\xc0\x80z", false, "a" ORVANE_FFFD ORVANE_FFFD "z" },
    { "'/' overlong in two bytes (a name read as a path of two)", "tab\xc0\xafle.wav", false, "tab" ORVANE_FFFD ORVANE_FFFD "le.wav" },
    { "overlong in four bytes", "\xf0\x80\x80\xaf", false, ORVANE_FFFD ORVANE_FFFD ORVANE_FFFD ORVANE_FFFD },
    { "a surrogate", "x\xed\xa0\x80y", false, "x" ORVANE_FFFD ORVANE_FFFD ORVANE_FFFD "y" },
    { "past U+10FFFF", "\xf4\x90\x80\x80", false, ORVANE_FFFD ORVANE_FFFD ORVANE_FFFD ORVANE_FFFD },
    { "a lead of five bytes", "\xf8\x88\x80\x80\x80", false, repeatedShape (ORVANE_FFFD, 5) },
    { "a lead of six bytes", "\xfc\x84\x80\x80\x80\x80", false, repeatedShape (ORVANE_FFFD, 6) },
    { "'A' overlong in two bytes, 30 times after a word", "Lead" + repeatedShape ("\xc1\x81", 30), false,
      "Lead" + repeatedShape (ORVANE_FFFD, 60) },
    { "a lead whose bits are zero, then letters", repeatedShape ("\xe0" "a", 8), false, repeatedShape (ORVANE_FFFD "a", 8) },
    { "cut short before a letter", "\xf0\x9f\x8e" "x", false, ORVANE_FFFD "x" },
    { "cut short at the end", "end\xe2\x82", false, "end" ORVANE_FFFD },
    { "a lone continuation byte", "\x80" "a", false, ORVANE_FFFD "a" },
    { "Latin-1", "Jos\xe9 \xc0lvarez", false, "Jos" ORVANE_FFFD " " ORVANE_FFFD "lvarez" },
};

#undef ORVANE_FFFD
}
