#include "brim/presets/XmlReader.h"

#include "brim/files/MemoryBlockText.h"
#include "brim/files/Utf8.h"
#include "brim/presets/XmlAttributes.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cstdio>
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

std::string referenceTo (std::uint32_t c)
{
    char reference[12];
    std::snprintf (reference, sizeof (reference), "&#x%X;", static_cast<unsigned> (c));
    return reference;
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

// Where the construct that starts at `at` with `opening` ends (after
// `closing`); the end of the text when nothing closes it.
std::size_t pastClosing (std::string_view text, std::size_t at, std::string_view opening, std::string_view closing)
{
    const auto end = text.find (closing, at + opening.size());
    return end == std::string_view::npos ? text.size() : end + closing.size();
}

bool startsAt (std::string_view text, std::size_t at, std::string_view piece)
{
    return text.compare (at, piece.size(), piece) == 0;
}

// The text with each reference to a character of the stand-ins' set replaced
// by a reference to its stand-in, and each to no character by one to the
// replacement character, where references are read: in element text
// and attribute values, not in comments, character data sections or
// processing instructions, which hold text as it stands. A character of the
// stand-ins' range the text holds itself, as bytes anywhere or as a
// reference where references are read, becomes U+FDEF and itself. Only for
// text that declares no document type, which is refused before.
//
// Nothing when the text holds no such reference, which is nearly always:
// then the text is read as it is.
struct Mended
{
    std::string text;
    bool mended = false;
};

Mended withStandIns (std::string_view text)
{
    Mended result;

    // JUCE writes every character beyond ASCII as a reference, so references
    // are common; those of the set are not. Looked for first at speed.
    bool any = false;
    for (auto at = text.find ("&#"); at != std::string_view::npos && ! any; at = text.find ("&#", at + 2))
        if (const auto reference = referenceAt (text, at))
            any = standInFor (reference->character) >= 0 || ! isUnicodeScalar (reference->character);
    if (! any)
        return result;

    auto& out = result.text;
    out.reserve (text.size() + 64);
    const auto escapeBytes = juce::String::charToString (static_cast<juce::juce_wchar> (escapeOfOwn)).toStdString();
    std::size_t copied = 0, at = 0;
    const auto replace = [&] (std::size_t from, std::size_t to, const std::string& with)
    {
        out.append (text.substr (copied, from - copied));
        out += with;
        copied = to;
    };
    while (at < text.size())
    {
        const auto next = text.find_first_of ("<&\xef", at);
        if (next == std::string_view::npos)
            break;
        at = next;
        if (rangeBytesAt (text, at))
        {
            replace (at, at, escapeBytes);
            at += 3;
        }
        else if (text[at] == '\xef')
        {
            ++at;
        }
        else if (text[at] == '<')
        {
            // A section's text stands as it is but for the range's own
            // characters, which are escaped inside it too.
            auto end = at + 1;
            if (startsAt (text, at, "<!--"))
                end = pastClosing (text, at, "<!--", "-->");
            else if (startsAt (text, at, "<![CDATA["))
                end = pastClosing (text, at, "<![CDATA[", "]]>");
            else if (startsAt (text, at, "<?"))
                end = pastClosing (text, at, "<?", "?>");
            for (auto own = text.find ('\xef', at); own != std::string_view::npos && own < end; own = text.find ('\xef', own + 1))
                if (rangeBytesAt (text, own))
                    replace (own, own, escapeBytes);
            at = end;
        }
        else if (startsAt (text, at, "&#"))
        {
            const auto reference = referenceAt (text, at);
            if (! reference)
            {
                ++at;
                continue;
            }
            if (const auto place = standInFor (reference->character); place >= 0)
                replace (at, reference->end, referenceTo (firstStandIn + static_cast<std::uint32_t> (place)));
            else if (! isUnicodeScalar (reference->character))
                replace (at, reference->end, referenceTo (replacementCharacter));
            else if (isOfTheRange (reference->character))
                replace (at, reference->end, referenceTo (escapeOfOwn) + referenceTo (reference->character));
            at = reference->end;
        }
        else
        {
            ++at;
        }
    }
    out.append (text.substr (copied));
    result.mended = true;
    return result;
}

// Text read through stand-ins, with each stand-in the character it stands
// for, and each of the range's own characters itself.
juce::String withoutStandIns (const char* text, std::size_t size)
{
    juce::String out;
    out.preallocateBytes (size);
    const std::string_view all (text, size);
    std::size_t from = 0;
    for (auto at = all.find ('\xef'); at != std::string_view::npos; at = all.find ('\xef', at))
    {
        if (! rangeBytesAt (all, at))
        {
            ++at;
            continue;
        }
        out += juce::String (juce::CharPointer_UTF8 (text + from), juce::CharPointer_UTF8 (text + at));
        const auto place = static_cast<std::uint32_t> (static_cast<unsigned char> (all[at + 2]) - 0x90);
        if (firstStandIn + place == escapeOfOwn && rangeBytesAt (all, at + 3))
        {
            out += juce::String (juce::CharPointer_UTF8 (text + at + 3), juce::CharPointer_UTF8 (text + at + 6));
            at += 6;
        }
        else
        {
            if (place < std::size (characterOfStandIn))
                out += juce::String::charToString (static_cast<juce::juce_wchar> (characterOfStandIn[place]));
            at += 3;
        }
        from = at;
    }
    out += juce::String (juce::CharPointer_UTF8 (text + from), juce::CharPointer_UTF8 (text + size));
    return out;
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

// UTF-16 after its mark as UTF-8, without the mark; false when a surrogate
// stands alone or a byte is left over. A head may end inside a character.
bool utf16AsUtf8 (std::string_view text, bool head, std::string& out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    const bool little = bytes[0] == 0xff;
    const auto unitAt = [&] (std::size_t i) { return little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]; };

    std::size_t end = text.size();
    if (end % 2 != 0)
    {
        if (! head)
            return false;
        --end;
    }
    out.reserve (end / 2 * 3);
    for (std::size_t i = 2; i < end; i += 2)
    {
        std::uint32_t c = static_cast<std::uint32_t> (unitAt (i));
        if (c >= 0xd800 && c <= 0xdbff)
        {
            if (i + 2 >= end)
                return head;
            const auto low = static_cast<std::uint32_t> (unitAt (i + 2));
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        else if (c >= 0xdc00 && c <= 0xdfff)
        {
            return false;
        }

        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
            out += { static_cast<char> (0xc0 | (c >> 6)), static_cast<char> (0x80 | (c & 0x3f)) };
        else if (c < 0x10000)
            out += { static_cast<char> (0xe0 | (c >> 12)), static_cast<char> (0x80 | ((c >> 6) & 0x3f)), static_cast<char> (0x80 | (c & 0x3f)) };
        else
            out += { static_cast<char> (0xf0 | (c >> 18)), static_cast<char> (0x80 | ((c >> 12) & 0x3f)),
                     static_cast<char> (0x80 | ((c >> 6) & 0x3f)), static_cast<char> (0x80 | (c & 0x3f)) };
    }
    return true;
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

    // Why the text is refused; empty when it is read.
    juce::String read (std::string_view text)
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
            return "it is not XML (no element begins in its first " + juce::String (static_cast<juce::int64> (text.size())) + " bytes)";

        const auto error = XML_GetErrorCode (expat);
        if (memory.exceeded)
            return "it takes more memory to read than any text of its size the instrument or JUCE writes";
        const auto line = juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (expat)));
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
        return mended ? withoutStandIns (text, size) : juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));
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

std::unique_ptr<juce::XmlElement> read (std::string_view text, XmlScope scope, juce::String* why, XmlBudget* budget)
{
    const auto refuse = [why] (const juce::String& reason) -> std::unique_ptr<juce::XmlElement>
    {
        if (why != nullptr)
            *why = reason;
        return nullptr;
    };

    if (text.size() > longestText)
        return refuse ("it is longer than " + juce::String (static_cast<juce::int64> (longestText >> 20)) + " MiB");

    // Every XML reader takes UTF-16 after its mark. It is read as the UTF-8
    // it stands for, so that every text is read one way (expat's own UTF-16
    // path takes letters in names its UTF-8 path does not).
    std::string fromUtf16;
    if (isUtf16 (text))
    {
        if (! utf16AsUtf8 (text, scope == XmlScope::outerElementOnly, fromUtf16))
            return refuse ("it is not UTF-16 text");
        text = fromUtf16;
    }

    // White space before the declaration, which XML does not allow there, is
    // read past as the framework's parser reads past it.
    while (! text.empty() && isXmlSpace (text.front()))
        text.remove_prefix (1);
    if (text.empty())
        return refuse ("it is empty");

    // A head read for its outer element may end inside a character.
    if (scope == XmlScope::outerElementOnly)
        text = withoutCutCharacter (text);
    if (! files::isUtf8 (text))
        return refuse ("it is not UTF-8 text");
    // No XML holds one, and expat takes one after a "<" for UTF-16.
    if (const auto zero = text.find ('\0'); zero != std::string_view::npos)
        return refuse ("it is not XML (it holds a zero byte at byte " + juce::String (static_cast<juce::int64> (zero) + 1) + ")");

    const auto mended = withStandIns (text);
    const std::string_view read = mended.mended ? std::string_view (mended.text) : text;

    XmlBudget own;
    auto& sums = (budget != nullptr ? budget : &own)->sums();

    Reading count (scope, sums, mended.mended, nullptr);
    if (auto reason = count.read (read); reason.isNotEmpty())
        return refuse (reason);

    XmlBuilder builder;
    Reading build (scope, sums, mended.mended, &builder);
    if (auto reason = build.read (read); reason.isNotEmpty())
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
