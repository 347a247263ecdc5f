#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Bytes from outside (a file, a folder's names, a link, the environment, a
// program's arguments) become text here, and only once they are UTF-8 as
// RFC 3629 has it: every character in its shortest form, no surrogate,
// nothing past U+10FFFF. JUCE's own check (CharPointer_UTF8::isValidString)
// takes overlong forms. Its strings, as the build compiles them, read UTF-8
// by the rule wellFormed follows here (cmake/patches): JUCE as it comes
// sized a copy by the characters the bytes decode to but copied the bytes as
// they stood, so that an overlong form, a lead byte whose bits decode to zero
// (C0 80, E0 then a letter) or a lead of five or more bytes made the copy
// longer than its buffer, wherever the framework read a name or a variable
// from the system (String::fromUTF8, String (CharPointer_UTF8)).
namespace brim::files
{
// Where the first ill-formed sequence of the bytes begins; npos when they
// are UTF-8. Plain ASCII is passed over eight bytes at a time.
std::size_t firstIllFormed (std::string_view bytes) noexcept;

inline bool isUtf8 (std::string_view bytes) noexcept
{
    return firstIllFormed (bytes) == std::string_view::npos;
}

// The bytes as UTF-8 with each ill-formed sequence, its longest part that
// begins a character (Unicode's "maximal subpart"), replaced by U+FFFD: the
// text the bytes can be. A zero byte ends the text, as it ends every string
// of JUCE's.
std::string wellFormed (std::string_view bytes);

// The bytes as text, read as wellFormed reads them.
juce::String textOfUtf8 (std::string_view bytes);

// The bytes as text when they are UTF-8 and hold no zero byte; nothing
// otherwise (a name or a value that is not text is refused, not guessed at).
std::optional<juce::String> strictText (std::string_view bytes);

// A Unicode scalar value as UTF-8 at `to`, which has room for four bytes;
// its length.
std::size_t writeUtf8 (char32_t c, char* to) noexcept;

// A character as UTF-8, appended; one that no UTF-8 holds (a surrogate, a
// code point past U+10FFFF) as U+FFFD.
void appendUtf8 (std::string& out, char32_t c);

// The bytes for a refusal's words: the text they can be, quoted, at most
// `longest` characters of it.
juce::String quotedForWords (std::string_view bytes, int longest = 80);
}
