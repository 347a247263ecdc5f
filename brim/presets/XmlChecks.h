#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace brim::presets
{
// Checks made on the text of a file before the XML parser sees it: preset
// files and the MIDI mappings file may come from anyone, and a few lines of
// text can bring the parser down.

// How deeply a file's elements may nest, counted as the parsed tree has them
// (an element without children is a level too). A preset written here nests
// four levels (root, "MATRIX", a pin set, its pins), a mappings file two; the
// parser, the value tree made from its result and the element destructor each
// descend one call per level, so a few hundred kilobytes of nested tags would
// otherwise exhaust the stack.
inline constexpr int deepestNesting = 64;

// How many different element and attribute names a text may hold. The
// parser, and the value tree made from its result, keep every name in one
// sorted list for the whole process, which makes room for a new name by
// moving all those after it: a text of a few hundred thousand different
// names (a few megabytes) takes seconds to read, and a preset may be 32 MB.
// Our files use a few dozen names; another tool's table metadata, cut at
// 64 kilobytes, fewer than ten thousand.
inline constexpr int mostNames = 16384;

// How many bytes the parser may go over as it puts attribute values
// together. It builds a value a piece at a time (an escape, or the text
// between two), going over the whole value so far for each: a value of many
// escapes costs the square of its length (a megabyte of "&lt;" takes
// minutes). Ours hold a few escapes each; this allows some 23,000 escapes in
// one value, a few hundredths of a second. Each escape counts the bytes the
// parser appends for it: a character beyond ASCII costs two to four.
inline constexpr std::size_t mostAttributeCopying = std::size_t { 1 } << 28;

// How many attributes one element may hold, and how many elements (each run
// of text the parser keeps counted as one) and attributes one document may
// hold. The parser builds an object for each, some tens of bytes, so a
// document of nothing but tiny elements or attributes becomes many times its
// size in memory; and the code that reads a tree looks its attributes and
// children up by name, one walk each, so the more an element holds the
// dearer each look-up. JUCE's parser also keeps an attribute named twice,
// which no XML may hold: such an element is refused whatever its size.
//
// What is written here holds far fewer: a state or a preset some
// 270 parameters, every pin of both sets of the matrix, 2048 mappings and
// three tables, some 23,000 elements and 70,000 attributes at the very most,
// none with more than a dozen attributes; JUCE's own device setup ten
// attributes and 2,050 elements at its bounds; another program's table
// metadata a handful of attributes, of which at most 1024 are read (see
// TableFile.h).
inline constexpr int mostAttributesOfAnElement = 1024;
inline constexpr int mostElements = 1 << 17;
inline constexpr int mostAttributesInAll = 1 << 19;

// Whether the text declares XML entities. The parser expands them without
// bound (a few lines can grow to gigabytes) and no file of ours uses them.
bool declaresEntities (const juce::String& text);

// What would go wrong if the parser read a text.
enum class XmlHazard
{
    none,
    notUtf8,        // malformed UTF-8, which a walk of the text, the parser's
                    // or this check's, can step past the end of
    deepNesting,    // elements nest more than the limit
    escapeAtEnd,    // the text ends inside an escape the parser reads past
    endlessLoop,    // an instruction before text inside an element, which the
                    // parser skips and comes back to for ever
    manyNames,      // more different names than mostNames
    manyEscapes,    // attribute values that cost more than mostAttributeCopying
    unclosedEscape, // an escape in an element's text that nothing closes
    repeatedAttribute,    // an element names one attribute twice
    manyAttributes,       // an element with more than mostAttributesOfAnElement
    manyAttributesInAll,  // more attributes than mostAttributesInAll
    manyElements          // more elements than mostElements
};

// Walks the text the way juce::XmlDocument reads it, step for step, building
// nothing, once it is known to be UTF-8. Only for text that declares no
// entities (see above).
XmlHazard hazardOf (const juce::String& text, int limit = deepestNesting);

// How much of a document the parser reads.
enum class XmlScope
{
    wholeDocument,
    outerElementOnly   // the document element with its attributes, not what it encloses
};

// What would go wrong if JUCE's parser read the text, in words ("it declares
// XML entities, ..."); empty when nothing would. Text that is no XML at all
// is no hazard: the parser gives nothing for it.
juce::String hazardIn (const juce::String& text, XmlScope scope = XmlScope::wholeDocument);

// The checks hazardIn makes, over texts that are to stand together in one
// document (a file written a piece at a time): the names they hold, and what
// the parser goes over in their attribute values, add up. What passes is
// taken into the sum; what does not leaves it as it was.
class XmlTally
{
public:
    XmlTally();
    ~XmlTally();

    // Why `text` cannot stand `below` levels under the document's root
    // beside all taken so far; empty when it can, and then it is taken.
    juce::String take (const juce::String& text, int below);

    // The same for `value` written as an attribute value, as JUCE writes
    // one: every character outside its plain set escaped.
    juce::String takeAttributeValue (const juce::String& value);

private:
    struct Sums;
    std::unique_ptr<Sums> sums;

    JUCE_DECLARE_NON_COPYABLE (XmlTally)
};

// The one way XML text from outside (files, states, properties that hold
// XML) is parsed: the checks above first, then the parser. Text that would
// bring the parser down, or is not XML, gives nothing, and `why`, when given,
// says what kept it from being read ("it is empty", "it is not XML", ...).
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, XmlScope scope = XmlScope::wholeDocument,
                                            juce::String* why = nullptr);

// A plug-in state in the framework's binary form (a 4-byte mark, the text's
// byte count, the UTF-8 text) parsed as above: what a host hands back is as
// much from outside as any file. Nothing when the block holds no such text.
std::unique_ptr<juce::XmlElement> parseXmlFromBinary (const void* data, int sizeInBytes, juce::String* why = nullptr);

// The framework's conversion of an element into a value tree
// (juce::ValueTree::fromXml) decodes every attribute whose name begins
// "base64:" as a memory block, anywhere in the element, and its decoder
// reserves whatever the text's byte count asks for before it reads a
// character: "base64:x=\"-4.\"" brings the process down. Such an attribute
// is taken only in the form JUCE writes (see MemoryBlockText.h), under a
// name of its own after the prefix.

// Why the framework's conversion cannot take the element, in words ("its
// attribute \"base64:x\" of <STATE> is not ..."); empty when it can.
juce::String treeConversionFault (const juce::XmlElement& element);

// The one way an element from outside becomes a value tree: the check above,
// then the framework's conversion. An invalid tree, and `why` when given,
// when the check refuses it.
juce::ValueTree treeFromXml (const juce::XmlElement& element, juce::String* why = nullptr);

// XML text from outside as a value tree: parseXml, then treeFromXml.
juce::ValueTree parseTree (const juce::String& text, juce::String* why = nullptr);
}
