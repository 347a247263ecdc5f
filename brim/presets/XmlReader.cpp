#include "brim/presets/XmlReader.h"

#include "brim/files/MemoryBlockText.h"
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

constexpr std::uint32_t characterOfStandIn[] { 1, 2, 3, 4, 5, 6, 7, 8, 0xb, 0xc, 0xe, 0xf, 0x10, 0x11, 0x12, 0x13,
                                               0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0xfffe, 0xffff };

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

// A character reference at `at` ("&#" then decimal digits, or "&#x" then
// hexadecimal ones, then ";"): the character, and where the reference ends;
// nothing when no whole reference stands there. A number past Unicode reads
// as one past Unicode.
struct Reference
{
    std::uint32_t character = 0;
    std::size_t end = 0;
};

std::optional<Reference> referenceAt (std::string_view text, std::size_t at)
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
            digit = static_cast<std::uint32_t> (c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t> (c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t> (c - 'A' + 10);
        else
            break;
        value = std::min<std::uint32_t> (value * (hex ? 16u : 10u) + digit, 0x110000);
    }
    if (i == first || i >= text.size() || text[i] != ';')
        return std::nullopt;
    return Reference { value, i + 1 };
}

// A text rewritten in one forward walk: the source's bytes between changes are
// copied as the walk passes them, and nothing is copied before the first
// change (nearly every text needs none). The room is taken once, at the first
// change, for the most the walk can make of what is left.
class Rewriting
{
public:
    // `growth`: how many times its length a change may make of what it replaces.
    Rewriting (std::string_view s, std::size_t growth) noexcept : source (s), mostPerByte (growth) {}

    // `with` in place of the source's bytes from `from` to `to`.
    void replace (std::size_t from, std::size_t to, std::string_view with)
    {
        if (! changed)
        {
            out.reserve (from + mostPerByte * (source.size() - from));
            changed = true;
        }
        out.append (source.substr (copied, from - copied));
        out.append (with);
        copied = to;
    }

    void insert (std::size_t at, std::string_view with) { replace (at, at, with); }

    bool anyChange() const noexcept { return changed; }

    // The whole text, once the walk is done; nothing when nothing changed.
    std::string take()
    {
        if (changed)
            out.append (source.substr (copied));
        return std::move (out);
    }

private:
    const std::string_view source;
    const std::size_t mostPerByte;
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
};

// U+FDEF, which stands before a character of the range the text holds itself.
constexpr std::string_view escapeBytes ("\xef\xb7\xaf");

// What a change puts in: references and characters, made in place (two
// references of five hexadecimal digits at the most).
struct Piece
{
    char bytes[24];
    std::size_t length = 0;

    // "&#x" and the hexadecimal digits of `c`, then ";".
    void reference (std::uint32_t c) noexcept
    {
        char digits[8];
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

    void character (std::uint32_t c) noexcept { length += files::writeUtf8 (c, bytes + length); }

    std::string_view view() const noexcept { return { bytes, length }; }
};

// Where a section that starts at `at` ends (past its closing; the end of the
// text when nothing closes it); `at` when none starts there. Comments,
// character data sections and processing instructions hold text as it
// stands: no reference is read in them.
std::size_t sectionEnd (std::string_view text, std::size_t at)
{
    static constexpr std::pair<std::string_view, std::string_view> sections[] { { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" } };
    for (const auto& [opening, closing] : sections)
        if (text.compare (at, opening.size(), opening) == 0)
        {
            const auto end = text.find (closing, at + opening.size());
            return end == std::string_view::npos ? text.size() : end + closing.size();
        }
    return at;
}

// What a reference to `c` is read as where references are read: a reference
// to its stand-in, when `c` is of the stand-ins' set; one to the replacement
// character, when `c` is no character; U+FDEF and `c`, when `c` is of the
// range. Nothing: the reference stays as it is.
Piece readThroughStandIns (const Reference& reference) noexcept
{
    Piece with;
    const auto c = reference.character;
    if (const auto place = standInFor (c); place >= 0)
        with.reference (firstStandIn + static_cast<std::uint32_t> (place));
    else if (! isUnicodeScalar (c))
        with.reference (replacementCharacter);
    else if (isOfTheRange (c))
    {
        with.reference (escapeOfOwn);
        with.reference (c);
    }
    return with;
}

// Whether the text holds anything read through stand-ins: a reference of
// those above, or a character of the range. Looked for at speed, sections not
// told apart, before the walk below: JUCE writes every character beyond
// ASCII as a reference, so references are common, those of the set are not.
bool holdsAnyToStandIn (std::string_view text)
{
    for (auto at = text.find ('\xef'); at != std::string_view::npos; at = text.find ('\xef', at + 1))
        if (rangeBytesAt (text, at))
            return true;
    for (auto at = text.find ("&#"); at != std::string_view::npos; at = text.find ("&#", at + 2))
        if (const auto reference = referenceAt (text, at); reference && readThroughStandIns (*reference).length > 0)
            return true;
    return false;
}

// The text with each reference read through a stand-in replaced as above,
// where references are read: in element text and attribute values, not in
// sections. A character of the stand-ins' range the text holds itself, as
// bytes anywhere, becomes U+FDEF and itself. Only for text that declares no
// document type, which is refused after.
//
// One walk from the first byte to the last, which stops only at "<", "&" and
// the lead byte of the range's characters, and goes past a section whole,
// looking in it for the range's characters alone. Each change is at most
// twice as long as what it replaces ("&#1;" becomes "&#xFDD0;"). Nothing when
// the text holds nothing to change, which is nearly always: then the text is
// read as it is.
struct Mended
{
    std::string text;
    bool mended = false;
};

Mended withStandIns (std::string_view text)
{
    if (! holdsAnyToStandIn (text))
        return {};

    static constexpr auto stops = []
    {
        std::array<bool, 256> at {};
        at['<'] = at['&'] = at[0xef] = true;
        return at;
    }();

    Rewriting out (text, 2);
    const auto size = text.size();
    const auto escapeOwnUntil = [&] (std::size_t at, std::size_t end)
    {
        while (at < end)
        {
            const auto* own = static_cast<const char*> (std::memchr (text.data() + at, '\xef', end - at));
            if (own == nullptr)
                return;
            at = static_cast<std::size_t> (own - text.data());
            if (rangeBytesAt (text, at))
            {
                out.insert (at, escapeBytes);
                at += 3;
            }
            else
                ++at;
        }
    };

    std::size_t at = 0;
    while (true)
    {
        while (at < size && ! stops[static_cast<unsigned char> (text[at])])
            ++at;
        if (at >= size)
            break;
        if (rangeBytesAt (text, at))
        {
            out.insert (at, escapeBytes);
            at += 3;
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
            if (const auto with = readThroughStandIns (*reference); with.length > 0)
                out.replace (at, reference->end, with.view());
            at = reference->end;
        }
        else
            ++at;
    }
    // References of the set in sections alone change nothing.
    const bool mended = out.anyChange();
    return { out.take(), mended };
}

// Text read through stand-ins, with each stand-in the character it stands
// for, and each of the range's own characters itself: one walk from one lead
// byte of the range to the next, the text made once.
juce::String withoutStandIns (std::string_view text)
{
    Rewriting out (text, 1);
    for (std::size_t at = 0; at < text.size();)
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
        const auto place = static_cast<std::uint32_t> (static_cast<unsigned char> (text[at + 2]) - 0x90);
        if (firstStandIn + place == escapeOfOwn && rangeBytesAt (text, at + 3))
        {
            out.replace (at, at + 6, text.substr (at + 3, 3));
            at += 6;
        }
        else
        {
            Piece character;
            if (place < std::size (characterOfStandIn))
                character.character (characterOfStandIn[place]);
            out.replace (at, at + 3, character.view());
            at += 3;
        }
    }
    if (! out.anyChange())
        return juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size()));
    const auto whole = out.take();
    return juce::String (juce::CharPointer_UTF8 (whole.data()), juce::CharPointer_UTF8 (whole.data() + whole.size()));
}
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

bool isUtf16 (std::string_view text) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    return text.size() >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
}

// UTF-16 after its mark as UTF-8, without the mark, in one walk into room
// taken once: why it cannot be read, in words, or nothing. A surrogate that
// stands alone, a byte left over and a zero character are refused, the last
// at its byte as read. A head may end inside a character.
juce::String utf16AsUtf8 (std::string_view text, bool head, std::string& out)
{
    const juce::String notUtf16 ("it is not UTF-16 text");
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    const bool little = bytes[0] == 0xff;
    const auto unitAt = [&] (std::size_t i) { return little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]; };

    std::size_t end = text.size();
    if (end % 2 != 0)
    {
        if (! head)
            return notUtf16;
        --end;
    }
    out.reserve (end / 2 * 3);
    for (std::size_t i = 2; i < end; i += 2)
    {
        std::uint32_t c = static_cast<std::uint32_t> (unitAt (i));
        if (c == 0)
            return "it is not XML (it holds a zero character at byte " + juce::String (static_cast<juce::int64> (i) + 1) + ")";
        if (c >= 0xd800 && c <= 0xdbff)
        {
            if (i + 2 >= end)
                return head ? juce::String() : notUtf16;
            const auto low = static_cast<std::uint32_t> (unitAt (i + 2));
            if (low < 0xdc00 || low > 0xdfff)
                return notUtf16;
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        else if (c >= 0xdc00 && c <= 0xdfff)
        {
            return notUtf16;
        }

        char character[4];
        out.append (character, files::writeUtf8 (c, character));
    }
    return {};
}

bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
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

// One read of a text by expat. The first counts what the text holds against
// the bounds and builds nothing; only a text it takes is read again, and
// built.
class Reading
{
public:
    Reading (XmlScope s, const XmlBudget::Sums& before, bool standIns, XmlBuilder* into)
        : scope (s), sums (before), mended (standIns), builder (into)
    {
    }

    // Why the text is refused, in words that count what was read; empty
    // when it is read.
    juce::String read (std::string_view text, const AsRead& asRead)
    {
        ExpatMemory memory { 0, memoryFor (text.size()), false };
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
        // each piece. A head read for its outer element is no whole document:
        // it may end anywhere after that element's start, and before it only
        // when the outer element is not in it.
        const bool whole = scope == XmlScope::wholeDocument;
        const auto status = XML_Parse (expat, text.data(), static_cast<int> (text.size()), whole ? XML_TRUE : XML_FALSE);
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

    juce::String textOf (const char* text, std::size_t size) const
    {
        return mended ? withoutStandIns (std::string_view (text, size)) : juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));
    }

    // A run of text, kept as the framework's parser keeps it: one element for
    // each run between elements, none for a run of white space only. Comments
    // and character data sections do not break a run (JUCE writes neither),
    // so that what is read here is what the framework's parser reads of it
    // as JUCE writes it again.
    void endRun()
    {
        if (runHasText && countElement() && builder != nullptr)
            builder->addText (textOf (run.data(), run.size()));
        run.clear();
        runHasText = false;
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
                builder->addAttribute (juce::Identifier (juce::String (juce::CharPointer_UTF8 (a[0]))), textOf (a[1], std::strlen (a[1])));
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
        if (builder != nullptr)
            run.append (piece);
        if (! runHasText)
            runHasText = std::any_of (piece.begin(), piece.end(), [] (char c) { return ! isXmlSpace (c); });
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
    std::string run;
    bool runHasText = false;
};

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

    // Every XML reader takes UTF-16 after its mark. It is read as the UTF-8
    // it stands for, so that every text is read one way (expat's own UTF-16
    // path takes letters in names its UTF-8 path does not).
    auto text = bytes;
    std::string fromUtf16;
    if (isUtf16 (text))
    {
        if (auto fault = utf16AsUtf8 (text, scope == XmlScope::outerElementOnly, fromUtf16); fault.isNotEmpty())
            return refuse (fault);
        text = fromUtf16;
    }

    // White space before the declaration, which XML does not allow there, is
    // read past as the framework's parser reads past it; a refusal counts its
    // lines.
    AsRead asRead { bytes.size(), 0 };
    while (! text.empty() && isXmlSpace (text.front()))
    {
        if (text.front() == '\n' || (text.front() == '\r' && (text.size() < 2 || text[1] != '\n')))
            ++asRead.linesBefore;
        text.remove_prefix (1);
    }
    if (text.empty())
        return refuse ("it is empty");

    // A head read for its outer element may end inside a character.
    if (scope == XmlScope::outerElementOnly)
        text = withoutCutCharacter (text);
    if (! files::isUtf8 (text))
        return refuse ("it is not UTF-8 text");
    // No XML holds one, and expat takes one after a "<" for UTF-16. A zero of
    // UTF-16 was refused above, at its own byte.
    if (const auto zero = text.find ('\0'); zero != std::string_view::npos)
        return refuse ("it is not XML (it holds a zero byte at byte "
                       + juce::String (static_cast<juce::int64> (text.data() + zero - bytes.data()) + 1) + ")");

    const auto mended = withStandIns (text);
    const std::string_view read = mended.mended ? std::string_view (mended.text) : text;

    XmlBudget own;
    auto& sums = (budget != nullptr ? budget : &own)->sums();

    Reading count (scope, sums, mended.mended, nullptr);
    if (auto reason = count.read (read, asRead); reason.isNotEmpty())
        return refuse (reason);

    XmlBuilder builder;
    Reading build (scope, sums, mended.mended, &builder);
    if (auto reason = build.read (read, asRead); reason.isNotEmpty())
        return refuse (reason);

    sums.names.merge (count.names);
    sums.elements += count.elements;
    sums.attributes += count.attributes;
    return builder.take();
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
