#include "brim/presets/XmlReader.h"

#include "brim/files/ByteOrderMark.h"
#include "brim/files/MemoryBlockText.h"
#include "brim/files/StringWriter.h"
#include "brim/files/Utf16.h"
#include "brim/files/Utf8.h"
#include "brim/presets/XmlAttributes.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <optional>
#include <string>
#include <set>
#include <utility>
#include <vector>

namespace brim::presets
{
namespace
{
// Ordered rather than hashed: a text can be made of names that share one
// hash, which would make each look-up walk all of them; an ordered set costs
// a few comparisons a look-up whatever the names.
using NameSet = std::set<std::string, std::less<>>;
}

struct XmlBudget::Sums
{
    NameSet names;
    std::size_t elements = 0;     // runs of text kept counted
    std::size_t attributes = 0;
};

XmlBudget::XmlBudget() : held (std::make_unique<Sums>()) {}
XmlBudget::~XmlBudget() = default;

namespace
{
//==============================================================================
// The characters JUCE's writer writes as references that XML 1.0 does not
// allow are read through stand-ins that it does: the noncharacters U+FDD0 to
// U+FDED, which Unicode keeps for a program's own use. A noncharacter of that
// range the text holds itself is read as two, U+FDEF and itself, so that
// nothing is read as what it is not.
constexpr std::uint32_t firstStandIn = 0xfdd0, lastNoncharacter = 0xfdef, escapeOfOwn = 0xfdef;

// The stand-in's place for a character, or -1 when the character is one
// XML allows (or none JUCE can write: a zero ends its strings).
int standInFor (std::uint32_t c) noexcept
{
    if (c >= 1 && c <= 8)
        return static_cast<int> (c - 1);
    if (c == 0xb || c == 0xc)
        return static_cast<int> (c - 0xb + 8);
    if (c >= 0xe && c <= 0x1f)
        return static_cast<int> (c - 0xe + 10);
    if (c == 0xfffe || c == 0xffff)
        return static_cast<int> (c - 0xfffe + 28);
    return -1;
}

// The character each stand-in stands for, as UTF-8, in place order.
constexpr std::string_view characterOfStandIn[] { "\x01", "\x02", "\x03", "\x04", "\x05", "\x06", "\x07", "\x08", "\x0b", "\x0c",
                                                  "\x0e", "\x0f", "\x10", "\x11", "\x12", "\x13", "\x14", "\x15", "\x16", "\x17",
                                                  "\x18", "\x19", "\x1a", "\x1b", "\x1c", "\x1d", "\x1e", "\x1f", "\xef\xbf\xbe", "\xef\xbf\xbf" };

// A string of JUCE's can hold what no UTF-8 may (a surrogate, a code point
// past U+10FFFF, from a file name of ill-formed bytes), which its writer
// writes as a reference no XML reader takes: such a reference is read as
// the replacement character, as a decoder reads what it cannot.
constexpr std::uint32_t replacementCharacter = 0xfffd;

bool isUnicodeScalar (std::uint32_t c) noexcept
{
    return c < 0xd800 || (c > 0xdfff && c < 0x110000);
}

bool isOfTheRange (std::uint32_t c) noexcept
{
    return c >= firstStandIn && c <= lastNoncharacter;
}

// Whether three bytes at `p` are a character of the range: EF B7 90 to EF B7 AF.
bool rangeBytesAt (std::string_view text, std::size_t at) noexcept
{
    return at + 2 < text.size() && text[at] == '\xef' && text[at + 1] == '\xb7' && static_cast<unsigned char> (text[at + 2]) >= 0x90
           && static_cast<unsigned char> (text[at + 2]) <= 0xaf;
}

bool isXmlSpace (std::uint32_t c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

//==============================================================================
// A text as the reader's own walks read it, a unit at a time, and copy it as
// UTF-8: the caller's bytes of UTF-8, or its UTF-16 after the mark, which
// is read as the UTF-8 it stands for without that ever being made whole.
// Markup is ASCII, one unit of either; a character of the stand-ins' range
// is three bytes of UTF-8, one unit of UTF-16.
class Utf8Text
{
public:
    explicit Utf8Text (std::string_view b) noexcept : bytes (b) {}

    std::size_t size() const noexcept { return bytes.size(); }
    std::uint32_t operator[] (std::size_t at) const noexcept { return static_cast<unsigned char> (bytes[at]); }

    static constexpr std::size_t rangeUnits = 3;
    bool rangeAt (std::size_t at) const noexcept { return rangeBytesAt (bytes, at); }

    // Where the first character of the range stands from `from` on, before
    // `to`; `to` when none does.
    std::size_t nextOfRange (std::size_t from, std::size_t to) const noexcept
    {
        while (from < to)
        {
            const auto* lead = static_cast<const char*> (std::memchr (bytes.data() + from, '\xef', to - from));
            if (lead == nullptr)
                return to;
            from = static_cast<std::size_t> (lead - bytes.data());
            if (rangeAt (from))
                return from;
            ++from;
        }
        return to;
    }

    // Where the stand-ins' walk stops next from `from` on: a "<", an "&", or
    // a byte that may begin a character of the range; the size when nothing
    // does.
    std::size_t nextStop (std::size_t from) const noexcept
    {
        static constexpr auto stops = []
        {
            std::array<bool, 256> at {};
            at['<'] = at['&'] = at[0xef] = true;
            return at;
        }();
        while (from < bytes.size() && ! stops[static_cast<unsigned char> (bytes[from])])
            ++from;
        return from;
    }

    bool holds (std::size_t at, std::string_view ascii) const noexcept { return bytes.compare (at, ascii.size(), ascii) == 0; }
    std::size_t find (std::string_view ascii, std::size_t from) const noexcept { return bytes.find (ascii, from); }

    template <typename Out>
    void copy (std::size_t from, std::size_t to, Out& out) const
    {
        out.append (bytes.substr (from, to - from));
    }

private:
    std::string_view bytes;
};

// UTF-16 checked to be text (see files::decodeUtf16), its units after the
// mark.
class Utf16Text
{
public:
    Utf16Text (std::string_view unitBytes, bool big) noexcept : bytes (unitBytes), bigEndian (big) {}

    std::size_t size() const noexcept { return bytes.size() / 2; }
    std::uint32_t operator[] (std::size_t at) const noexcept
    {
        const auto* b = reinterpret_cast<const unsigned char*> (bytes.data()) + 2 * at;
        return bigEndian ? static_cast<std::uint32_t> ((b[0] << 8) | b[1]) : static_cast<std::uint32_t> (b[0] | (b[1] << 8));
    }

    static constexpr std::size_t rangeUnits = 1;
    bool rangeAt (std::size_t at) const noexcept { return at < size() && isOfTheRange ((*this)[at]); }

    std::size_t nextOfRange (std::size_t from, std::size_t to) const noexcept
    {
        while (from < to && ! isOfTheRange ((*this)[from]))
            ++from;
        return from;
    }

    std::size_t nextStop (std::size_t from) const noexcept
    {
        for (; from < size(); ++from)
            if (const auto unit = (*this)[from]; unit == '<' || unit == '&' || isOfTheRange (unit))
                break;
        return from;
    }

    bool holds (std::size_t at, std::string_view ascii) const noexcept
    {
        if (at + ascii.size() > size())
            return false;
        for (std::size_t i = 0; i < ascii.size(); ++i)
            if ((*this)[at + i] != static_cast<unsigned char> (ascii[i]))
                return false;
        return true;
    }

    std::size_t find (std::string_view ascii, std::size_t from) const noexcept
    {
        for (; from + ascii.size() <= size(); ++from)
            if (holds (from, ascii))
                return from;
        return std::string_view::npos;
    }

    template <typename Out>
    void copy (std::size_t from, std::size_t to, Out& out) const
    {
        (void) files::decodeUtf16 (bytes.substr (2 * from, 2 * (to - from)), bigEndian, files::Utf16Faults::refused,
                                   [&out] (char32_t c, std::size_t)
                                   {
                                       out.character (c);
                                       return true;
                                   });
    }

private:
    std::string_view bytes;
    bool bigEndian;
};

// Where a walk writes: counting what it would write, or into room of that
// size (expat's buffer), never past it.
struct Measure
{
    std::size_t size = 0;

    void append (std::string_view bytes) noexcept { size += bytes.size(); }
    void character (char32_t c) noexcept { size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
};

struct WriteInto
{
    char* at;
    char* const end;
    bool overran = false;

    void append (std::string_view bytes) noexcept
    {
        if (bytes.size() > static_cast<std::size_t> (end - at))
            overran = true;
        else if (! bytes.empty())
        {
            std::memcpy (at, bytes.data(), bytes.size());
            at += bytes.size();
        }
    }

    void character (char32_t c) noexcept
    {
        if (end - at < 4)
        {
            char bytes[4];
            append ({ bytes, files::writeUtf8 (c, bytes) });
        }
        else if (c < 0x80)
            *at++ = static_cast<char> (c);
        else
            at += files::writeUtf8 (c, at);
    }
};

//==============================================================================
// A character reference at `at` ("&#" then decimal digits, or "&#x" then
// hexadecimal ones, then ";"): the character, and where the reference ends;
// nothing when no whole reference stands there. A number past Unicode reads
// as one past Unicode.
struct Reference
{
    std::uint32_t character = 0;
    std::size_t end = 0;
};

template <typename Text>
std::optional<Reference> referenceAt (const Text& text, std::size_t at)
{
    auto i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex)
        ++i;
    const auto first = i;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i)
    {
        const auto c = text[i];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = std::min<std::uint32_t> (value * (hex ? 16u : 10u) + digit, 0x110000);
    }
    if (i == first || i >= text.size() || text[i] != ';')
        return std::nullopt;
    return Reference { value, i + 1 };
}

// A text rewritten in one forward walk, into `out` as the walk goes: the
// source's units between changes are copied as the walk passes them.
template <typename Text, typename Out>
class Rewriting
{
public:
    Rewriting (const Text& t, Out& o) noexcept : text (t), out (o) {}

    // `with` in place of the source's units from `from` to `to`.
    void replace (std::size_t from, std::size_t to, std::string_view with)
    {
        text.copy (copied, from, out);
        out.append (with);
        copied = to;
        changed = true;
    }

    void insert (std::size_t at, std::string_view with) { replace (at, at, with); }

    // The rest of the text, once the walk is done; whether anything changed.
    bool finish()
    {
        text.copy (copied, text.size(), out);
        return changed;
    }

private:
    const Text& text;
    Out& out;
    std::size_t copied = 0;
    bool changed = false;
};

// U+FDEF, which stands before a character of the range the text holds itself.
constexpr std::string_view escapeBytes ("\xef\xb7\xaf");

// What a change puts in: references, made in place (two references of five
// hexadecimal digits at the most).
struct Piece
{
    char bytes[24] {};
    std::size_t length = 0;

    // "&#x" and the hexadecimal digits of `c`, then ";".
    constexpr void reference (std::uint32_t c) noexcept
    {
        char digits[8] {};
        std::size_t count = 0;
        do
        {
            digits[count++] = "0123456789ABCDEF"[c & 0xf];
            c >>= 4;
        } while (c != 0);
        for (const auto byte : { '&', '#', 'x' })
            bytes[length++] = byte;
        while (count > 0)
            bytes[length++] = digits[--count];
        bytes[length++] = ';';
    }

    constexpr std::string_view view() const noexcept { return { bytes, length }; }
};

// Where a section that starts at `at` ends (past its closing; the end of the
// text when nothing closes it); `at` when none starts there. Comments,
// character data sections and processing instructions hold text as it
// stands: no reference is read in them.
template <typename Text>
std::size_t sectionEnd (const Text& text, std::size_t at)
{
    // Nearly every "<" begins a tag, which only its next character tells.
    if (at + 1 >= text.size() || (text[at + 1] != '!' && text[at + 1] != '?'))
        return at;
    static constexpr std::pair<std::string_view, std::string_view> sections[] { { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" } };
    for (const auto& [opening, closing] : sections)
        if (text.holds (at, opening))
        {
            const auto end = text.find (closing, at + opening.size());
            return end == std::string_view::npos ? text.size() : end + closing.size();
        }
    return at;
}

// The references each walk puts in, made as the program is compiled: for
// each place in the range, the reference to that stand-in, and U+FDEF's and
// the character's (for a reference to a character of the range); and a
// reference to the replacement character.
struct StandInReferences
{
    Piece toStandIn[32], escaped[32], replacement;

    constexpr StandInReferences() noexcept
    {
        for (std::uint32_t place = 0; place < 32; ++place)
        {
            toStandIn[place].reference (firstStandIn + place);
            escaped[place].reference (escapeOfOwn);
            escaped[place].reference (firstStandIn + place);
        }
        replacement.reference (replacementCharacter);
    }
};

constexpr StandInReferences standInReferences;

// What a reference to `c` is read as where references are read: a reference
// to its stand-in, when `c` is of the stand-ins' set; one to the replacement
// character, when `c` is no character; U+FDEF and `c`, when `c` is of the
// range. Nothing: the reference stays as it is.
std::string_view readThroughStandIns (const Reference& reference) noexcept
{
    const auto c = reference.character;
    if (const auto place = standInFor (c); place >= 0)
        return standInReferences.toStandIn[place].view();
    if (! isUnicodeScalar (c))
        return standInReferences.replacement.view();
    if (isOfTheRange (c))
        return standInReferences.escaped[c - firstStandIn].view();
    return {};
}

// Whether the text holds anything read through stand-ins: a reference of
// those above, or a character of the range. Looked for at speed, sections not
// told apart, before the walk below: JUCE writes every character beyond
// ASCII as a reference, so references are common, those of the set are not.
template <typename Text>
bool holdsAnyToStandIn (const Text& text)
{
    if (text.nextOfRange (0, text.size()) < text.size())
        return true;
    for (auto at = text.find ("&#", 0); at != std::string_view::npos; at = text.find ("&#", at + 2))
        if (const auto reference = referenceAt (text, at); reference && ! readThroughStandIns (*reference).empty())
            return true;
    return false;
}

// The text with each reference read through a stand-in replaced as above,
// where references are read: in element text and attribute values, not in
// sections. A character of the stand-ins' range the text holds itself, as
// bytes anywhere, becomes U+FDEF and itself. Only for text that declares no
// document type, which is refused after. Whether anything changed: references
// of the set in sections alone change nothing.
//
// One walk from the first unit to the last, which stops only at "<", "&" and
// the range's characters, and goes past a section whole, looking in it for
// the range's characters alone. Each change is at most twice as long as what
// it replaces ("&#1;" becomes "&#xFDD0;"). It writes the text as it goes, so
// that it is made only where it is wanted: in expat's buffer.
template <typename Text, typename Out>
bool writeThroughStandIns (const Text& text, Out& into)
{
    Rewriting out (text, into);
    const auto size = text.size();
    const auto escapeOwnUntil = [&] (std::size_t at, std::size_t end)
    {
        for (at = text.nextOfRange (at, end); at < end; at = text.nextOfRange (at + Text::rangeUnits, end))
            out.insert (at, escapeBytes);
    };

    for (std::size_t at = 0;;)
    {
        at = text.nextStop (at);
        if (at >= size)
            break;
        if (text.rangeAt (at))
        {
            out.insert (at, escapeBytes);
            at += Text::rangeUnits;
        }
        else if (text[at] == '<')
        {
            const auto end = sectionEnd (text, at);
            escapeOwnUntil (at, end);
            at = std::max (end, at + 1);
        }
        else if (text[at] == '&' && at + 1 < size && text[at + 1] == '#')
        {
            const auto reference = referenceAt (text, at);
            if (! reference)
            {
                at += 2;
                continue;
            }
            if (const auto with = readThroughStandIns (*reference); ! with.empty())
                out.replace (at, reference->end, with);
            at = reference->end;
        }
        else
            ++at;
    }
    return out.finish();
}

// Text read through stand-ins made the text it stands for, a piece at a time
// as expat reports it: each stand-in the character it stands for, and U+FDEF
// before a character of the range that character. Expat reports a reference
// on its own, so that a piece may end between U+FDEF and the character after
// it; U+FDEF before anything else, or at a run's end, is nothing.
class FromStandIns
{
public:
    template <typename Out>
    void piece (std::string_view text, Out& out)
    {
        // Nothing of the range: as it is (expat reports an escape, a line
        // end, a reference on its own, a line of text without one).
        if (! escaping && ! holdsLeadOfRange (text))
            return out.append (text);
        convert (text, out);
    }

    void endRun() noexcept { escaping = false; }

private:
    static bool holdsLeadOfRange (std::string_view text) noexcept
    {
        if (text.size() > 16)
            return std::memchr (text.data(), '\xef', text.size()) != nullptr;
        return std::find (text.begin(), text.end(), '\xef') != text.end();
    }

    template <typename Out>
    void convert (std::string_view text, Out& out)
    {
        std::size_t at = 0, copied = 0;
        if (std::exchange (escaping, false) && rangeBytesAt (text, 0))
        {
            out.append (text.substr (0, 3));
            at = copied = 3;
        }
        while (at < text.size())
        {
            const auto* lead = static_cast<const char*> (std::memchr (text.data() + at, '\xef', text.size() - at));
            if (lead == nullptr)
                break;
            at = static_cast<std::size_t> (lead - text.data());
            if (! rangeBytesAt (text, at))
            {
                ++at;
                continue;
            }
            out.append (text.substr (copied, at - copied));
            const auto place = static_cast<std::uint32_t> (static_cast<unsigned char> (text[at + 2]) - 0x90);
            if (firstStandIn + place == escapeOfOwn)
            {
                if (rangeBytesAt (text, at + 3))
                {
                    out.append (text.substr (at + 3, 3));
                    at += 6;
                }
                else
                {
                    escaping = at + 3 == text.size();
                    at += 3;
                }
            }
            else
            {
                out.append (place < std::size (characterOfStandIn) ? characterOfStandIn[place] : std::string_view());
                at += 3;
            }
            copied = at;
        }
        out.append (text.substr (copied));
    }

    bool escaping = false;
};

//==============================================================================
// The text without a character its end cuts short.
std::string_view withoutCutCharacter (std::string_view text) noexcept
{
    for (std::size_t back = 1; back <= std::min<std::size_t> (3, text.size()); ++back)
    {
        const auto byte = static_cast<unsigned char> (text[text.size() - back]);
        if ((byte & 0xc0) == 0x80)
            continue;   // a continuation: look further back
        const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        return length > back ? text.substr (0, text.size() - back) : text;
    }
    return text;
}

// How many units of white space the text begins with, and the lines they
// end.
template <typename Text>
std::size_t spaceBefore (const Text& text, juce::int64& lines) noexcept
{
    std::size_t at = 0;
    for (; at < text.size() && isXmlSpace (text[at]); ++at)
        if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
            ++lines;
    return at;
}

// What expat may take to read a text. Expat takes all of a start tag before
// it reports any of it: one element of a million distinct attributes costs it
// hundreds of bytes for each, in a table of their names, before the bound on
// attributes is seen. What the instrument and JUCE write takes expat some
// three times the text at most (an attribute value as long as the text,
// copied as it grows); four times, and room for a small text, is its share.
std::size_t memoryFor (std::size_t textSize) noexcept
{
    return 4 * textSize + (std::size_t { 32 } << 20);
}

struct ExpatMemory
{
    std::size_t used = 0, limit = 0;
    bool exceeded = false;
};

// The memory being read with on this thread: expat's allocation functions
// take no argument of the caller's. Each block keeps its size and its owner.
thread_local ExpatMemory* readingMemory = nullptr;

struct alignas (std::max_align_t) BlockHeader
{
    std::size_t size;
    ExpatMemory* owner;
};

void* expatAllocate (std::size_t size)
{
    auto* memory = readingMemory;
    if (memory == nullptr || size > memory->limit - memory->used)
    {
        if (memory != nullptr)
            memory->exceeded = true;
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*> (std::malloc (sizeof (BlockHeader) + size));
    if (header == nullptr)
        return nullptr;
    *header = { size, memory };
    memory->used += size;
    return header + 1;
}

void expatFree (void* block)
{
    if (block == nullptr)
        return;
    auto* header = static_cast<BlockHeader*> (block) - 1;
    header->owner->used -= header->size;
    std::free (header);
}

void* expatReallocate (void* block, std::size_t size)
{
    if (block == nullptr)
        return expatAllocate (size);
    auto* header = static_cast<BlockHeader*> (block) - 1;
    auto* memory = header->owner;
    if (size > header->size && size - header->size > memory->limit - memory->used)
    {
        memory->exceeded = true;
        return nullptr;
    }
    const auto old = header->size;
    auto* moved = static_cast<BlockHeader*> (std::realloc (header, sizeof (BlockHeader) + size));
    if (moved == nullptr)
        return nullptr;
    moved->size = size;
    memory->used = memory->used - old + size;
    return moved + 1;
}

const XML_Memory_Handling_Suite expatMemorySuite { expatAllocate, expatReallocate, expatFree };

// What a refusal counts: the bytes as they were read (before UTF-16 became
// UTF-8 and references their stand-ins), and the lines of white space read
// past before the text.
struct AsRead
{
    std::size_t bytes = 0;
    juce::int64 linesBefore = 0;
};

// What expat reads: how many bytes, and what writes them into its buffer
// (false if they came to more, which a walk never does).
struct Fed
{
    std::size_t size = 0;
    std::function<bool (char* into, std::size_t room)> write;
};

// One read of a text by expat. The first counts what the text holds against
// the bounds and builds nothing; only a text it takes is read again, and
// built.
class Reading
{
public:
    Reading (XmlScope s, const XmlBudget::Sums& before, bool standIns, XmlBuilder* into, std::vector<std::size_t> sizesOfRuns = {})
        : runSizes (std::move (sizesOfRuns)), scope (s), sums (before), mended (standIns), builder (into)
    {
    }

    // Why the text is refused, in words that count what was read; empty
    // when it is read.
    juce::String read (const Fed& fed, const AsRead& asRead)
    {
        ExpatMemory memory { 0, memoryFor (fed.size), false };
        const juce::ScopedValueSetter<ExpatMemory*> reading (readingMemory, &memory);
        const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (
            XML_ParserCreate_MM ("UTF-8", &expatMemorySuite, nullptr), &XML_ParserFree);
        if (parser == nullptr)
            return "it could not be read (no memory for the reader)";
        expat = parser.get();

        XML_SetUserData (expat, this);
        XML_SetElementHandler (expat, onStart, onEnd);
        XML_SetCharacterDataHandler (expat, onText);
        XML_SetStartDoctypeDeclHandler (expat, onDocumentType);

        // The whole text at once: expat reads a token fed in pieces again for
        // each piece. It is written straight into expat's buffer, which is
        // where XML_Parse would copy it, so that no whole text of ours stands
        // beside that one. A head read for its outer element is no whole
        // document: it may end anywhere after that element's start, and
        // before it only when the outer element is not in it.
        const bool whole = scope == XmlScope::wholeDocument;
        // Expat gives no buffer for nothing: a head cut inside its first
        // character is read as an empty piece.
        auto status = XML_STATUS_ERROR;
        if (fed.size == 0)
            status = XML_Parse (expat, "", 0, whole ? XML_TRUE : XML_FALSE);
        else if (auto* buffer = static_cast<char*> (XML_GetBuffer (expat, static_cast<int> (fed.size))); buffer != nullptr)
        {
            if (! fed.write (buffer, fed.size))
                return "it could not be read (the text made for the parser did not come to the size measured for it)";
            status = XML_ParseBuffer (expat, static_cast<int> (fed.size), whole ? XML_TRUE : XML_FALSE);
        }
        if (why.isNotEmpty())
            return why;
        if (outerRead || (whole && status == XML_STATUS_OK))
            return {};
        if (status == XML_STATUS_OK)
            return "it is not XML (no element begins in its first " + juce::String (static_cast<juce::int64> (asRead.bytes)) + " bytes)";

        const auto error = XML_GetErrorCode (expat);
        if (memory.exceeded)
            return "it takes more memory to read than any text of its size the instrument or JUCE writes";
        const auto line = juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (expat)) + asRead.linesBefore);
        if (error == XML_ERROR_DUPLICATE_ATTRIBUTE)
            return "an element repeats one of its attributes (line " + line + "), which XML does not allow and JUCE never writes";
        if (error == XML_ERROR_NO_ELEMENTS)
            return "it is not XML (it holds no element)";
        return "it is not XML (" + juce::String (XML_ErrorString (error)) + " at line " + line + ")";
    }

    // What the text holds, to be taken into the budget once it is read.
    NameSet names;
    std::size_t elements = 0, attributes = 0;

    // How many bytes each run of text that expat reported comes to as it is
    // built, in the order read, and `notKept` for a run of white space alone:
    // measured by the first read, so that the second writes each run into room
    // taken once, as expat reports it, rather than keeping it whole beside the
    // string it becomes.
    static constexpr std::size_t notKept = ~std::size_t { 0 };
    std::vector<std::size_t> runSizes;

private:
    // Expat may still report what the token it stopped in holds (the end of
    // an empty element): nothing is taken after a stop.
    void stop()
    {
        stopped = true;
        XML_StopParser (expat, XML_FALSE);
    }

    void refuse (const juce::String& reason)
    {
        if (why.isEmpty())
            why = reason;
        stop();
    }

    bool knownName (std::string_view name) const
    {
        return sums.names.find (name) != sums.names.end() || names.find (name) != names.end();
    }

    // False when the name is one too many. The first read counted them all.
    bool countName (const char* name)
    {
        if (builder != nullptr)
            return true;
        const std::string_view view (name);
        if (knownName (view))
            return true;
        if (sums.names.size() + names.size() >= static_cast<std::size_t> (mostNames))
        {
            refuse ("it holds more than " + juce::String (mostNames) + " different names of elements and attributes");
            return false;
        }
        names.emplace (view);
        return true;
    }

    bool countElement()
    {
        if (sums.elements + ++elements > static_cast<std::size_t> (mostElements))
        {
            refuse ("it holds more than " + juce::String (mostElements) + " elements");
            return false;
        }
        return true;
    }

    // An attribute value as it is built, measured and then written once.
    juce::String valueOf (std::string_view text) const
    {
        if (! mended)
            return juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size()));
        Measure size;
        FromStandIns().piece (text, size);
        files::StringWriter value (size.size);
        FromStandIns().piece (text, value);
        return value.take();
    }

    // A run of text, kept as the framework's parser keeps it: one element for
    // each run between elements, none for a run of white space only. Comments
    // and character data sections do not break a run (JUCE writes neither),
    // so that what is read here is what the framework's parser reads of it
    // as JUCE writes it again.
    void endRun()
    {
        if (! inRun)
            return;
        if (builder == nullptr)
            runSizes.push_back (runHasText ? runMeasure.size : notKept);
        if (runHasText && countElement() && builder != nullptr)
        {
            jassert (keepingRun);
            builder->addText (run.take());
        }
        else if (keepingRun)
            (void) run.take();
        inRun = runHasText = keepingRun = false;
        runMeasure = {};
        back.endRun();
    }

    void start (const char* tag, const char** atts)
    {
        if (stopped)
            return;
        endRun();
        if (stopped)
            return;
        if (++depth > deepestNesting)
            return refuse ("its elements nest more than " + juce::String (deepestNesting) + " deep");
        if (! countElement() || ! countName (tag))
            return;

        int count = 0;
        for (auto** a = atts; *a != nullptr; a += 2)
        {
            if (++count > mostAttributesOfAnElement)
                return refuse ("an element holds more than " + juce::String (mostAttributesOfAnElement) + " attributes");
            if (sums.attributes + ++attributes > static_cast<std::size_t> (mostAttributesInAll))
                return refuse ("it holds more than " + juce::String (mostAttributesInAll) + " attributes");
            if (! countName (a[0]))
                return;
        }

        if (builder != nullptr)
        {
            builder->open (juce::String (juce::CharPointer_UTF8 (tag)));
            for (auto** a = atts; *a != nullptr; a += 2)
                builder->addAttribute (juce::Identifier (juce::String (juce::CharPointer_UTF8 (a[0]))), valueOf (a[1]));
        }

        // The outer element is all that is wanted: what follows it is not
        // even looked at, as the framework's parser does.
        if (scope == XmlScope::outerElementOnly)
        {
            outerRead = true;
            stop();
        }
    }

    void end()
    {
        if (stopped)
            return;
        endRun();
        --depth;
        if (builder != nullptr && ! stopped)
            builder->close();
    }

    void text (const char* s, int length)
    {
        if (stopped)
            return;
        const std::string_view piece (s, static_cast<std::size_t> (length));
        if (! inRun)
        {
            inRun = true;
            if (builder != nullptr)
            {
                // The two reads see the same runs: one the first measured is
                // written into room of that size (a run it did not measure
                // into growing room).
                const auto size = nextRun < runSizes.size() ? runSizes[nextRun] : 0;
                ++nextRun;
                keepingRun = size != notKept;
                if (keepingRun)
                    run.reserve (size);
            }
        }
        if (builder == nullptr)
            mended ? back.piece (piece, runMeasure) : runMeasure.append (piece);
        else if (keepingRun)
            mended ? back.piece (piece, run) : run.append (piece);
        if (! runHasText)
            runHasText = std::any_of (piece.begin(), piece.end(), [] (char c) { return ! isXmlSpace (static_cast<unsigned char> (c)); });
    }

    static void XMLCALL onStart (void* self, const XML_Char* tag, const XML_Char** atts)
    {
        static_cast<Reading*> (self)->start (tag, atts);
    }

    static void XMLCALL onEnd (void* self, const XML_Char*)
    {
        static_cast<Reading*> (self)->end();
    }

    static void XMLCALL onText (void* self, const XML_Char* s, int length)
    {
        static_cast<Reading*> (self)->text (s, length);
    }

    static void XMLCALL onDocumentType (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Reading*> (self)->refuse ("it holds a document type declaration (<!DOCTYPE), which neither JUCE nor the instrument writes");
    }

    const XmlScope scope;
    const XmlBudget::Sums& sums;
    const bool mended;
    XmlBuilder* const builder;
    XML_Parser expat = nullptr;

    juce::String why;
    bool stopped = false, outerRead = false;
    int depth = 0;

    // The run of text being read: measured by the first read, written by the
    // second.
    bool inRun = false, runHasText = false, keepingRun = false;
    Measure runMeasure;
    files::StringWriter run;
    FromStandIns back;
    std::size_t nextRun = 0;
};

// The text read through expat: first counted, then, when it is taken, built.
// What expat reads is made from the text as it is written into expat's
// buffer, through the stand-ins when the text holds anything to read through
// them: measured by a walk that writes nothing first, for the buffer's size.
template <typename Text>
std::unique_ptr<juce::XmlElement> readText (const Text& text, XmlScope scope, const AsRead& asRead, juce::String* why, XmlBudget* budget)
{
    Measure size;
    const bool mended = holdsAnyToStandIn (text) && writeThroughStandIns (text, size);
    if (! mended)
    {
        size = {};
        text.copy (0, text.size(), size);
    }
    const Fed fed { size.size, [&text, mended] (char* into, std::size_t room)
                    {
                        WriteInto out { into, into + room };
                        if (mended)
                            (void) writeThroughStandIns (text, out);
                        else
                            text.copy (0, text.size(), out);
                        return ! out.overran && out.at == out.end;
                    } };

    const auto refuse = [why] (const juce::String& reason) -> std::unique_ptr<juce::XmlElement>
    {
        if (why != nullptr)
            *why = reason;
        return nullptr;
    };

    XmlBudget own;
    auto& sums = (budget != nullptr ? budget : &own)->sums();

    Reading count (scope, sums, mended, nullptr);
    if (auto reason = count.read (fed, asRead); reason.isNotEmpty())
        return refuse (reason);

    XmlBuilder builder;
    Reading build (scope, sums, mended, &builder, std::move (count.runSizes));
    if (auto reason = build.read (fed, asRead); reason.isNotEmpty())
        return refuse (reason);

    sums.names.merge (count.names);
    sums.elements += count.elements;
    sums.attributes += count.attributes;
    return builder.take();
}

std::unique_ptr<juce::XmlElement> read (std::string_view bytes, XmlScope scope, juce::String* why, XmlBudget* budget)
{
    const auto refuse = [why] (const juce::String& reason) -> std::unique_ptr<juce::XmlElement>
    {
        if (why != nullptr)
            *why = reason;
        return nullptr;
    };

    // Every pass below walks the text once, forward; none starts on more than
    // the longest text.
    if (bytes.size() > longestText)
        return refuse ("it is longer than " + juce::String (static_cast<juce::int64> (longestText >> 20)) + " MiB");

    // White space before the declaration, which XML does not allow there, is
    // read past as the framework's parser reads past it; a refusal counts its
    // lines.
    AsRead asRead { bytes.size(), 0 };
    const bool head = scope == XmlScope::outerElementOnly;

    // Every XML reader takes UTF-16 after its mark. It is read as the UTF-8
    // it stands for, so that every text is read one way (expat's own UTF-16
    // path takes letters in names its UTF-8 path does not). It is checked
    // whole first: a surrogate that stands alone, a byte left over and a
    // zero character are refused, the last at its byte as read. A head may
    // end inside a character.
    if (const auto mark = files::byteOrderMarkOf (bytes); mark.isUtf16())
    {
        const bool bigEndian = mark.bigEndian();
        auto units = bytes.substr (mark.size);
        if (head)
        {
            if (units.size() % 2 != 0)
                units.remove_suffix (1);
            if (const Utf16Text all (units, bigEndian); all.size() > 0 && all[all.size() - 1] >= 0xd800 && all[all.size() - 1] <= 0xdbff)
                units.remove_suffix (2);
        }
        using Ending = files::Utf16Walk::Ending;
        const auto checked = files::decodeUtf16 (units, bigEndian, files::Utf16Faults::refused, [] (char32_t c, std::size_t) { return c != 0; });
        if (checked.ending == Ending::stopped)
            return refuse ("it is not XML (it holds a zero character at byte " + juce::String (static_cast<juce::int64> (checked.at) + 3) + ")");
        if (checked.ending != Ending::whole)
            return refuse ("it is not UTF-16 text");

        const auto space = spaceBefore (Utf16Text (units, bigEndian), asRead.linesBefore);
        if (2 * space == units.size())
            return refuse ("it is empty");
        return readText (Utf16Text (units.substr (2 * space), bigEndian), scope, asRead, why, budget);
    }

    auto text = bytes.substr (spaceBefore (Utf8Text (bytes), asRead.linesBefore));
    if (text.empty())
        return refuse ("it is empty");

    // A head read for its outer element may end inside a character.
    if (head)
        text = withoutCutCharacter (text);
    if (! files::isUtf8 (text))
        return refuse ("it is not UTF-8 text");
    // No XML holds one, and expat takes one after a "<" for UTF-16. A zero of
    // UTF-16 was refused above, at its own byte.
    if (const auto zero = text.find ('\0'); zero != std::string_view::npos)
        return refuse ("it is not XML (it holds a zero byte at byte "
                       + juce::String (static_cast<juce::int64> (text.data() + zero - bytes.data()) + 1) + ")");
    return readText (Utf8Text (text), scope, asRead, why, budget);
}
}

std::unique_ptr<juce::XmlElement> parseXml (std::string_view text, XmlScope scope, juce::String* why, XmlBudget* budget)
{
    return read (text, scope, why, budget);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, XmlScope scope, juce::String* why, XmlBudget* budget)
{
    return read (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), scope, why, budget);
}

std::unique_ptr<juce::XmlElement> parseXmlFromBinary (const void* data, int sizeInBytes, juce::String* why, XmlBudget* budget)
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

    // The text ends at its first zero byte, as the framework reads it.
    const auto length = std::min (static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4)), sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* const end = std::find (text, text + length, '\0');
    return read (std::string_view (text, static_cast<std::size_t> (end - text)), XmlScope::wholeDocument, why, budget);
}

namespace
{
// What keeps the framework's conversion from taking the element, as
// treeConversionFault says it; and whether the element holds text, which a
// value tree has no place for.
juce::String conversionFault (const juce::XmlElement& element, bool& holdsText)
{
    static const juce::String blockPrefix ("base64:");

    // Without recursion: an element built in memory may nest as deep as it likes.
    std::vector<const juce::XmlElement*> pending { &element };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        if (e->isTextElement())
        {
            holdsText = true;
            continue;
        }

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
}

juce::String treeConversionFault (const juce::XmlElement& element)
{
    bool holdsText = false;
    return conversionFault (element, holdsText);
}

juce::ValueTree treeFromXml (const juce::XmlElement& element, juce::String* why)
{
    bool holdsText = false;
    if (auto fault = conversionFault (element, holdsText); fault.isNotEmpty())
    {
        if (why != nullptr)
            *why = std::move (fault);
        return {};
    }
    // Text between elements has no place in a tree: the framework's
    // conversion leaves it out (and asserts), so it is left out first.
    if (holdsText)
    {
        juce::XmlElement withoutText (element);
        removeTextElements (withoutText);
        return juce::ValueTree::fromXml (withoutText);
    }
    return juce::ValueTree::fromXml (element);
}

juce::ValueTree parseTree (std::string_view text, juce::String* why, XmlBudget* budget)
{
    if (const auto xml = parseXml (text, XmlScope::wholeDocument, why, budget))
        return treeFromXml (*xml, why);
    return {};
}

juce::ValueTree parseTree (const juce::String& text, juce::String* why, XmlBudget* budget)
{
    return parseTree (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), why, budget);
}
}
