#include "brim/presets/XmlChecks.h"

#include "brim/files/MemoryBlockText.h"
#include "brim/presets/XmlAttributes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brim::presets
{
namespace
{
constexpr std::uint64_t everyByte = 0x0101010101010101u, highBits = everyByte * 0x80;

// Whether the text, up to its first zero byte, is UTF-8 as JUCE judges it
// (juce::CharPointer_UTF8::isValidString): every character whole. A text
// kept as it came (juce::String::fromUTF8 keeps malformed bytes) may end in
// the lead byte of a character, and stepping over that character, as JUCE's
// parser and the walk below do, steps over the end. Plain ASCII, nearly all
// of a state, is passed over eight bytes at a time; each other character is
// judged alone.
bool isUtf8 (const juce::String& text)
{
    const char* const start = text.toRawUTF8();
    const auto size = std::strlen (start);
    for (std::size_t i = 0; i < size;)
    {
        if (size - i >= 8)
        {
            std::uint64_t eight = 0;
            std::memcpy (&eight, start + i, 8);
            if ((eight & highBits) == 0)
            {
                i += 8;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char> (start[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte's run of ones after the first says how many bytes
        // follow it.
        const auto bytes = 1 + static_cast<std::size_t> (std::countl_one (static_cast<unsigned char> (lead << 1)));
        if (bytes > size - i || ! juce::CharPointer_UTF8::isValidString (start + i, static_cast<int> (bytes)))
            return false;
        i += bytes;
    }
    return true;
}

// Walks a document the way juce::XmlDocument reads it, step for step (the
// same characters are white space, names, quotes, entities, comments and
// sections to both), building nothing, and tells whether the parser would
// descend more than `limit` levels, read past the end of the text or never
// finish. Following the parser exactly matters: a rougher count could be
// fooled by tags hidden where the parser reads text, or hide tags the parser
// does read.
struct NameHash
{
    using is_transparent = void;
    std::size_t operator() (std::string_view name) const noexcept { return std::hash<std::string_view> {} (name); }
};

using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// What the parser builds of a document, and goes over as it puts attribute
// values together: counted across the texts of one document.
struct Built
{
    std::size_t copying = 0;      // over the attribute values so far
    std::size_t elements = 0;     // text between elements counted
    std::size_t attributes = 0;
};

class HazardCheck
{
public:
    using Verdict = XmlHazard;

    struct Found
    {
        Verdict verdict = Verdict::none;
        juce::String name;   // the attribute an element repeats
    };

    // Only for text known to be UTF-8.
    static Found of (const juce::String& text, int limit, bool outerElementOnly)
    {
        HazardCheck check (text.getCharPointer(), limit, outerElementOnly, 0, nullptr, {});
        check.document();
        return check.found();
    }

    // The check of a text standing `below` levels under a document's root
    // beside `known` names and what is `built` so far; on none, both take
    // the text's. Only for text known to be UTF-8.
    static Found tallied (const juce::String& text, int below, NameSet& known, Built& built)
    {
        HazardCheck check (text.getCharPointer(), deepestNesting, false, below, &known, built);
        check.document();
        if (check.verdict == Verdict::none)
        {
            known.merge (check.names);
            built = check.built;
        }
        return check.found();
    }

private:
    using Pointer = juce::String::CharPointerType;
    enum class Start { none, closed, opened, text };

    HazardCheck (Pointer text, int deepest, bool outerOnly, int below, const NameSet* knownNames, Built before)
        : input (text), limit (deepest), outerElementOnly (outerOnly), baseDepth (below), known (knownNames), built (before) {}

    Found found() const
    {
        return { verdict, verdict == Verdict::repeatedAttribute ? repeatedName : juce::String() };
    }

    void document()
    {
        if (input.isEmpty())
            return;

        skipWhiteSpace();
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (headerEnd.isEmpty())
                return;
            input = headerEnd + 2;
            skipWhiteSpace();
        }

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            input += 9;
            for (int n = 1; n > 0;)
            {
                const auto c = nextChar();
                if (outOfData)
                    return;
                if (c == '<')
                    ++n;
                else if (c == '>')
                    --n;
            }
        }

        // Asked for the outer element alone, the parser stops after its
        // start tag and never sees what it encloses.
        if (outerElementOnly)
            startOfElement();
        else
            elements (false, baseDepth);
    }

    // One element (the root) or, for the text of an unknown entity, elements
    // for as long as there are any, each with all it holds.
    void elements (bool sequence, int baseDepth)
    {
        do
        {
            const auto start = startOfElement();
            if (start == Start::none || verdict != Verdict::none)
                return;

            // Every element the parser makes is a level of the tree, one
            // without children too (a start tag it gave up on included).
            int depth = baseDepth;
            if (! deeper (depth))
                return;

            if (start == Start::opened)
            {
                while (depth > baseDepth)
                {
                    const auto step = childStep (depth);
                    if (verdict != Verdict::none)
                        return;
                    if (step == Start::none)
                    {
                        --depth;
                    }
                    else if (step == Start::text)
                    {
                        if (! anotherElement())
                            return;
                    }
                    else
                    {
                        if (! deeper (depth))
                            return;
                        if (step == Start::closed)   // nothing below it
                            --depth;
                    }
                }
            }
        } while (sequence);
    }

    bool deeper (int& depth)
    {
        if (++depth > limit)
        {
            verdict = Verdict::deepNesting;
            return false;
        }
        return anotherElement();
    }

    // Every element the parser makes, and every run of text it keeps, is an
    // element it allocates.
    bool anotherElement()
    {
        if (++built.elements <= static_cast<std::size_t> (mostElements))
            return true;
        verdict = Verdict::manyElements;
        return false;
    }

    // The start tag: opened (its children follow), closed (no children: an
    // empty tag, or one the parser gave up on) or none (no element here).
    // The parser keeps every attribute as it comes, a name met again too.
    Start startOfElement()
    {
        tagAttributes.clear();
        const auto start = startTag();
        if (verdict == Verdict::none && tagAttributes.size() > 1)
        {
            std::sort (tagAttributes.begin(), tagAttributes.end());
            if (const auto twice = std::adjacent_find (tagAttributes.begin(), tagAttributes.end()); twice != tagAttributes.end())
            {
                verdict = Verdict::repeatedAttribute;
                repeatedName = juce::String::fromUTF8 (twice->data(), static_cast<int> (twice->size()));
            }
        }
        return start;
    }

    Start startTag()
    {
        skipWhiteSpace();
        if (outOfData || *input != '<')
            return Start::none;

        ++input;
        auto end = endOfName (input);
        if (end == input)
        {
            skipWhiteSpace();
            end = endOfName (input);
            if (end == input)
                return Start::none;
        }
        if (! counted (input, end))
            return Start::none;
        input = end;

        for (;;)
        {
            skipWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Start::closed;
            }

            if (c == '>')
            {
                ++input;
                return Start::opened;
            }

            if (! isNameChar (c))
                return Start::closed;

            const auto nameEnd = endOfName (input);
            if (! counted (input, nameEnd) || ! anotherAttribute (input, nameEnd))
                return Start::closed;
            input = nameEnd;
            skipWhiteSpace();
            if (nextChar() != '=')
                return Start::closed;

            skipWhiteSpace();
            if (*input != '"' && *input != '\'')
                return Start::closed;

            quotedText();
            if (verdict != Verdict::none)
                return Start::closed;
        }
    }

    // One turn of the parser's loop over an element's content: none when the
    // element ends (its close tag, the end of the text or a failed child),
    // opened when a child with content starts, closed when a child without
    // any was read, text otherwise.
    Start childStep (int depth)
    {
        const auto beforeWhiteSpace = input;
        skipWhiteSpace();
        if (outOfData)
            return Start::none;

        if (*input == '<')
        {
            if (input[1] == '/')
            {
                const auto close = input.indexOf ((juce::juce_wchar) '>');
                if (close >= 0)
                    input += close + 1;
                return Start::none;
            }

            if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                input += 9;
                for (;;)
                {
                    const auto c = *input;
                    if (c == 0)
                    {
                        outOfData = true;
                        break;
                    }
                    if (c == ']' && input[1] == ']' && input[2] == '>')
                    {
                        input += 3;
                        break;
                    }
                    ++input;
                }
                return Start::text;
            }

            return startOfElement();
        }

        input = beforeWhiteSpace;
        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (close < 0)
                    {
                        outOfData = true;
                        return Start::none;
                    }
                    input += close + 3;
                    continue;
                }

                // Back where this turn began, before an instruction that the
                // white space skipping stepped over: the parser would skip
                // it and come back here for ever.
                if (input == beforeWhiteSpace)
                {
                    verdict = Verdict::endlessLoop;
                    return Start::none;
                }
                return Start::text;
            }

            if (c == 0)
            {
                outOfData = true;
                return Start::none;
            }

            if (c == '&')
            {
                const auto entity = escape().name;
                if (verdict != Verdict::none)
                    return Start::none;

                // An escape never closed: the parser runs on to the end of
                // the text and fails, but first looks for the end of every
                // escape after it over all the rest of the text, which costs
                // the square of its length (a megabyte of "&" takes hours).
                if (outOfData)
                {
                    verdict = Verdict::unclosedEscape;
                    return Start::none;
                }

                // The parser reads an unknown entity's name that starts with a
                // tag as elements, one level below this one.
                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    const auto resumeAt = input;
                    const auto wasOutOfData = outOfData;
                    input = entity.getCharPointer();
                    outOfData = false;
                    elements (true, depth);
                    input = resumeAt;
                    outOfData = wasOutOfData;
                    if (verdict != Verdict::none)
                        return Start::none;
                }
                continue;
            }

            for (;; ++input)
            {
                const auto next = *input;
                if (next == '\r' && input[1] == '\n')
                    continue;
                if (next == '<' || next == '&')
                    break;
                if (next == 0)
                {
                    outOfData = true;
                    return Start::none;
                }
            }
        }
    }

    void quotedText()
    {
        const auto quote = nextChar();
        std::size_t length = 0;

        // One more piece of the value, of `bytes`: the parser goes over what
        // it has (appending nothing, it goes over nothing).
        const auto piece = [this, &length] (std::size_t bytes)
        {
            if (bytes == 0)
                return;
            built.copying += length;
            length += bytes;
            if (built.copying > mostAttributeCopying)
                verdict = Verdict::manyEscapes;
        };
        const auto since = [this] (Pointer start) { return static_cast<std::size_t> (input.getAddress() - start.getAddress()); };

        while (! outOfData)
        {
            const auto c = nextChar();
            if (c == quote)
                break;

            --input;

            if (c == '&')
            {
                const auto made = escape();
                if (verdict == Verdict::none)
                    piece (made.bytes);
                if (verdict != Verdict::none)
                    return;
                continue;
            }

            const auto start = input;
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    piece (since (start));
                    ++input;
                    return;
                }
                if (character == '&')
                {
                    piece (since (start));
                    if (verdict != Verdict::none)
                        return;
                    break;
                }
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    // What the parser makes of an escape: the bytes it appends to the text
    // or value, and for an unknown entity its name, which it appends as it
    // is (and, in an element's text, reads as elements when it is a tag).
    struct Escape
    {
        std::size_t bytes = 0;
        juce::String name;
    };

    // Steps over an escape as the parser does.
    Escape escape()
    {
        ++input;

        // The parser compares without regard to case, a character at a time
        // through the C library's case mapping; plain text is compared here
        // without it, which is the same for these names and spares a text of
        // millions of escapes most of the cost.
        struct Known
        {
            const char* name;
            int length;
        };
        static constexpr Known knownEscapes[] { { "amp;", 4 }, { "quot;", 5 }, { "apos;", 5 }, { "lt;", 3 }, { "gt;", 3 } };
        const auto startsWith = [this] (const Known& known)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (input.getAddress());
            for (int i = 0; i < known.length; ++i)
            {
                auto c = bytes[i];
                if (c >= 0x80)
                    return input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (known.name), known.length) == 0;
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<unsigned char> (c + ('a' - 'A'));
                if (c != static_cast<unsigned char> (known.name[i]))
                    return false;
            }
            return true;
        };
        for (const auto& known : knownEscapes)
        {
            if (startsWith (known))
            {
                input += known.length;
                return { 1, {} };
            }
        }

        if (*input == '#')
        {
            ++input;
            std::int64_t code = 0;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                for (int digits = 0; input[0] != ';'; ++input)
                {
                    const auto digit = juce::CharacterFunctions::getHexDigitValue (input[0]);
                    if (digit < 0 || ++digits > 8)
                        break;
                    code = (code << 4) | digit;
                }

                // The parser steps over whatever ends the digits, even the
                // end of the text.
                if (*input == 0)
                {
                    verdict = Verdict::escapeAtEnd;
                    return {};
                }
                ++input;
                return { bytesOfCharacter (code), {} };
            }

            if (input[0] >= '0' && input[0] <= '9')
            {
                // Whatever stands before the semicolon counts as a digit.
                for (int digits = 0;; ++input)
                {
                    const auto c = input[0];
                    if (c == 0)
                        return {};   // the parser gives up and appends nothing
                    if (c == ';' || ++digits > 12)
                        break;
                    code = code * 10 + (c - '0');
                }
                ++input;
                return { bytesOfCharacter (code), {} };
            }

            return { 1, {} };   // "&"
        }

        const auto start = input;
        const auto close = input.indexOf ((juce::juce_wchar) ';');
        if (close < 0)
        {
            outOfData = true;
            return { 1, {} };   // "&"
        }
        input += close + 1;
        juce::String name (start, static_cast<std::size_t> (close));
        const auto bytes = name.getNumBytesAsUTF8();
        return { bytes, std::move (name) };
    }

    // The bytes the parser appends for the character an escape's number
    // makes, as wide as the parser's character type: 1 to 4, none for 0.
    static std::size_t bytesOfCharacter (std::int64_t code)
    {
        const auto character = static_cast<juce::juce_wchar> (static_cast<juce::uint32> (code));
        return character == 0 ? 0 : juce::CharPointer_UTF8::getBytesRequiredFor (character);
    }

    void skipWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (close < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    input += close + 3;
                    continue;
                }

                if (input[1] == '?')
                {
                    input += 2;
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("?>"));
                    if (close < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    input += close + 2;
                    continue;
                }
            }

            return;
        }
    }

    juce::juce_wchar nextChar()
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    // The parser's characters of element and attribute names.
    static bool isNameChar (juce::juce_wchar c)
    {
        static constexpr juce::uint32 legal[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
        if (const auto code = static_cast<juce::uint32> (c); code < 160)
            return (legal[code >> 5] & (1u << (code & 31))) != 0;
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static Pointer endOfName (Pointer p)
    {
        while (isNameChar (*p))
            ++p;
        return p;
    }

    // Notes an attribute of the start tag read; false, with the verdict, once
    // the tag or the document holds too many.
    bool anotherAttribute (Pointer start, Pointer end)
    {
        if (tagAttributes.size() >= static_cast<std::size_t> (mostAttributesOfAnElement))
        {
            verdict = Verdict::manyAttributes;
            return false;
        }
        if (++built.attributes > static_cast<std::size_t> (mostAttributesInAll))
        {
            verdict = Verdict::manyAttributesInAll;
            return false;
        }
        tagAttributes.emplace_back (start.getAddress(), static_cast<std::size_t> (end.getAddress() - start.getAddress()));
        return true;
    }

    // Notes a name the parser will keep; false, with the verdict, once there
    // are too many different ones.
    bool counted (Pointer start, Pointer end)
    {
        const std::string_view name (start.getAddress(), static_cast<std::size_t> (end.getAddress() - start.getAddress()));
        if (names.find (name) != names.end() || (known != nullptr && known->find (name) != known->end()))
            return true;
        names.emplace (name);
        if (names.size() + (known != nullptr ? known->size() : 0) <= static_cast<std::size_t> (mostNames))
            return true;
        verdict = Verdict::manyNames;
        return false;
    }

    Pointer input;
    const int limit;
    const bool outerElementOnly;
    const int baseDepth;
    const NameSet* known;     // names of the document outside this text
    bool outOfData = false;
    Verdict verdict = Verdict::none;
    Built built;
    // Copies, not views: the text of an unknown entity is read from a string
    // that lives only while it is read.
    NameSet names;
    // The attribute names of the start tag being read, kept only while it is.
    std::vector<std::string_view> tagAttributes;
    juce::String repeatedName;
};

// A name as a line shows it: short, on one line.
juce::String shownName (const juce::String& name)
{
    constexpr int longest = 40;
    return name.length() > longest ? name.substring (0, longest) + "..." : name;
}

juce::String describe (XmlHazard hazard, const juce::String& name = {})
{
    switch (hazard)
    {
        case XmlHazard::none:
            break;
        case XmlHazard::repeatedAttribute:
            return "an element repeats its attribute \"" + shownName (name) + "\", which XML does not allow and JUCE never writes";
        case XmlHazard::manyAttributes:
            return "an element holds more than " + juce::String (mostAttributesOfAnElement) + " attributes";
        case XmlHazard::manyAttributesInAll:
            return "it holds more than " + juce::String (mostAttributesInAll) + " attributes";
        case XmlHazard::manyElements:
            return "it holds more than " + juce::String (mostElements) + " elements";
        case XmlHazard::unclosedEscape:
            return "it is not XML (an escape in its text is never closed)";
        case XmlHazard::notUtf8:
            return "it is not UTF-8 text";
        case XmlHazard::deepNesting:
            return "its elements nest more than " + juce::String (deepestNesting) + " deep";
        case XmlHazard::escapeAtEnd:
            return "it is not XML (it ends inside an escape)";
        case XmlHazard::endlessLoop:
            return "it is not XML (an instruction stands before text)";
        case XmlHazard::manyNames:
            return "it holds more than " + juce::String (mostNames) + " different names of elements and attributes";
        case XmlHazard::manyEscapes:
            return "its attribute values hold too many escapes to be read in good time";
    }
    return {};
}

// Whether JUCE's writer escapes the byte in an attribute value: anything but
// letters, digits and its plain punctuation, and every byte of a character
// beyond ASCII.
constexpr bool escapedByWriter (unsigned char c)
{
    return c < 0x20 || c > 0x7e || c == '"' || c == '&' || c == '<' || c == '>' || c == '^' || c == '`';
}

// Whether any of eight bytes may be one the writer escapes (never no when one
// is), tested on the eight at once: a saved state is megabytes of plain text.
bool mayHoldEscaped (std::uint64_t bytes)
{
    constexpr auto ones = everyByte, highs = highBits;
    const auto zeros = [] (std::uint64_t x) { return (x - ones) & ~x; };   // high bits: bytes that may be 0
    const auto flagged = ((bytes - ones * 0x20) & ~bytes)                   // below 0x20
                         | ((bytes & ~highs) + ones) | bytes                 // 0x7f and above
                         | zeros ((bytes | ones * 0x04) ^ (ones * '&'))      // '"' or '&'
                         | zeros ((bytes | ones * 0x02) ^ (ones * '>'))      // '<' or '>'
                         | zeros (bytes ^ (ones * '^')) | zeros (bytes ^ (ones * '`'));
    return (flagged & highs) != 0;
}

// Whether the writer escapes nothing of the text: none of the printable
// characters it escapes, looked for with the library's fast search, and no
// byte outside the printable ASCII range, tested eight at a time.
bool escapesNothing (const char* text, std::size_t size)
{
    if (std::strpbrk (text, "\"&<>^`") != nullptr)
        return false;

    constexpr auto ones = everyByte, highs = highBits;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        std::uint64_t bytes = 0;
        std::memcpy (&bytes, text + i, 8);
        if ((((bytes - ones * 0x20) & ~bytes) | ((bytes & ~highs) + ones) | bytes) & highs)
            return false;
    }
    for (; i < size; ++i)
        if (escapedByWriter (static_cast<unsigned char> (text[i])))
            return false;
    return true;
}

// What the parser goes over to read `value` back as an attribute value JUCE
// wrote: one piece for each escape, of the bytes it stands for, and one for
// the text between two.
std::size_t copyingToReadBack (const juce::String& value)
{
    const auto size = std::strlen (value.toRawUTF8());
    if (escapesNothing (value.toRawUTF8(), size))   // one piece, at the start
        return 0;

    const auto* byte = reinterpret_cast<const unsigned char*> (value.toRawUTF8());
    const auto* const end = byte + size;
    std::size_t copying = 0, length = 0, run = 0;
    const auto piece = [&] (std::size_t bytes)
    {
        copying += length;
        length += bytes;
    };
    while (byte < end)
    {
        if (end - byte >= 8)
        {
            std::uint64_t eight = 0;
            std::memcpy (&eight, byte, 8);
            if (! mayHoldEscaped (eight))
            {
                run += 8;
                byte += 8;
                continue;
            }
        }
        if (*byte < 0x80)
        {
            const auto c = *byte++;
            if (! escapedByWriter (c))
            {
                ++run;
                continue;
            }
            if (run > 0)
                piece (std::exchange (run, 0));
            piece (1);
            continue;
        }

        // The writer escapes a whole character beyond ASCII as its number,
        // which the parser turns back into the character's bytes.
        auto character = juce::CharPointer_UTF8 (reinterpret_cast<const char*> (byte));
        const auto code = character.getAndAdvance();
        byte = reinterpret_cast<const unsigned char*> (character.getAddress());
        if (run > 0)
            piece (std::exchange (run, 0));
        piece (juce::CharPointer_UTF8::getBytesRequiredFor (code));
    }
    if (run > 0)
        piece (run);
    return copying;
}
}

struct XmlTally::Sums
{
    NameSet names;
    Built built;
};

XmlTally::XmlTally() : sums (std::make_unique<Sums>()) {}
XmlTally::~XmlTally() = default;

juce::String XmlTally::take (const juce::String& text, int below)
{
    if (! isUtf8 (text))
        return describe (XmlHazard::notUtf8);
    if (declaresEntities (text))
        return "it declares XML entities, which none of our files use";
    const auto found = HazardCheck::tallied (text, below, sums->names, sums->built);
    return describe (found.verdict, found.name);
}

juce::String XmlTally::takeAttributeValue (const juce::String& value)
{
    if (! isUtf8 (value))
        return describe (XmlHazard::notUtf8);
    const auto more = copyingToReadBack (value);
    if (sums->built.copying + more > mostAttributeCopying)
        return describe (XmlHazard::manyEscapes);
    sums->built.copying += more;
    return {};
}

bool declaresEntities (const juce::String& text)
{
    // "<!" is rare and found by a plain search; only what follows one is
    // compared without regard to case. A state's megabytes of table data
    // are passed over a byte at a time rather than a folded character at a
    // time.
    for (const char* p = std::strstr (text.toRawUTF8(), "<!"); p != nullptr; p = std::strstr (p + 2, "<!"))
        if (juce::CharacterFunctions::compareIgnoreCaseUpTo (juce::CharPointer_UTF8 (p + 2), juce::CharPointer_UTF8 ("ENTITY"), 6) == 0)
            return true;
    return false;
}

XmlHazard hazardOf (const juce::String& text, int limit)
{
    if (! isUtf8 (text))
        return XmlHazard::notUtf8;
    return HazardCheck::of (text, limit, false).verdict;
}

namespace
{
juce::String hazardInUtf8 (const juce::String& text, XmlScope scope)
{
    if (declaresEntities (text))
        return "it declares XML entities, which none of our files use";
    const auto found = HazardCheck::of (text, deepestNesting, scope == XmlScope::outerElementOnly);
    return describe (found.verdict, found.name);
}
}

juce::String hazardIn (const juce::String& text, XmlScope scope)
{
    if (! isUtf8 (text))
        return describe (XmlHazard::notUtf8);
    return hazardInUtf8 (text, scope);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, XmlScope scope, juce::String* why)
{
    const auto refuse = [why] (const juce::String& reason) -> std::unique_ptr<juce::XmlElement>
    {
        if (why != nullptr)
            *why = reason;
        return nullptr;
    };

    // Before anything walks the text, trimming included.
    if (! isUtf8 (text))
        return refuse (describe (XmlHazard::notUtf8));

    if (text.trim().isEmpty())
        return refuse ("it is empty");

    if (const auto hazard = hazardInUtf8 (text, scope); hazard.isNotEmpty())
        return refuse (hazard);

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement (scope == XmlScope::outerElementOnly);
    if (element == nullptr)
    {
        const auto error = document.getLastParseError();
        return refuse (error.isEmpty() ? juce::String ("it is not XML") : "it is not XML (" + error + ")");
    }
    return element;
}

std::unique_ptr<juce::XmlElement> parseXmlFromBinary (const void* data, int sizeInBytes, juce::String* why)
{
    // The framework's mark of XML state data.
    constexpr juce::uint32 xmlMark = 0x21324356;

    const auto* bytes = static_cast<const char*> (data);
    // The text's byte count read as the framework reads it, as an int: one
    // below 1 frames no text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlMark
        || static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4)) < 1)
    {
        if (why != nullptr)
            *why = "it holds no XML";
        return nullptr;
    }

    const auto length = std::min (static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4)), sizeInBytes - 8);
    // Kept as it is, malformed or not (juce::String::fromUTF8 would only
    // assert): parseXml refuses text that is not UTF-8.
    return parseXml (juce::String (juce::CharPointer_UTF8 (bytes + 8), juce::CharPointer_UTF8 (bytes + 8 + length)), XmlScope::wholeDocument, why);
}

juce::String treeConversionFault (const juce::XmlElement& element)
{
    static const juce::String blockPrefix ("base64:");

    // Without recursion: an element built in memory may nest as deep as it likes.
    std::vector<const juce::XmlElement*> pending { &element };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        if (e->isTextElement())
            continue;

        for (const auto& attribute : attributesOf (*e))
        {
            const auto& name = attribute.name.toString();
            if (! name.startsWith (blockPrefix))
                continue;
            auto fault = name.length() == blockPrefix.length() ? juce::String ("it names no property after the prefix")
                                                              : files::memoryBlockTextFault (attribute.value);
            if (fault.isNotEmpty())
                return "its attribute \"" + name.substring (0, 40) + "\" of <" + e->getTagName().substring (0, 40)
                       + "> is not a block as JUCE writes one (" + fault + ")";
        }

        for (const auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back (child);
    }
    return {};
}

juce::ValueTree treeFromXml (const juce::XmlElement& element, juce::String* why)
{
    if (auto fault = treeConversionFault (element); fault.isNotEmpty())
    {
        if (why != nullptr)
            *why = std::move (fault);
        return {};
    }
    return juce::ValueTree::fromXml (element);
}

juce::ValueTree parseTree (const juce::String& text, juce::String* why)
{
    if (const auto xml = parseXml (text, XmlScope::wholeDocument, why))
        return treeFromXml (*xml, why);
    return {};
}
}
