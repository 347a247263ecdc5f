#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace brim::presets
{
// The one reader of XML that comes from outside: the host's state, presets,
// the mappings file, table metadata, the trees a state holds, the settings
// files and the values in them. Preset files and states are shared between
// players, and a few lines of text can hold a parser for ever or fill the
// memory, so the text is read by expat, a conforming parser that refuses
// what XML forbids (malformed or overlong UTF-8, an attribute named twice,
// an entity nobody declared) and reads in time linear in the text; the
// elements are built from what it reports. JUCE's own parser reads none of
// it. What the reader does with the text itself, beside expat (UTF-16 read as
// UTF-8, the checks, the stand-ins below and back), walks it forward, each
// walk once, after its length is known to be within the longest text, and
// keeps no whole text of its own beside expat's: the text expat reads is
// written straight into expat's buffer, and each value and run of text is
// brought back from the stand-ins as expat reports it, into the string it
// becomes. Each such walk is read at every door's cap with the shapes that
// enter it (tests/helpers/CostlyShapes.h), as the parser is.
//
// What is refused, beyond what is not XML:
// - any document type declaration. Neither JUCE nor the instrument writes
//   one, and it is where entities are declared, which expand without bound.
// - more than the bounds below, counted as the text is read and summed over
//   every text read from one file (see XmlBudget). Nothing of a refused text
//   is built: JUCE keeps every element and attribute name in one sorted list
//   for the whole process, which makes room for a new name by moving all
//   those after it, so names are counted before any is built.
//
// The text is UTF-8, or UTF-16 after its mark (read as the UTF-8 it stands
// for), as XML has it; any other encoding a declaration names is not taken.
//
// A reference to no character (a surrogate, a code point past U+10FFFF),
// which JUCE writes for a string of ill-formed bytes, is read as the
// replacement character U+FFFD.
//
// JUCE writes a control character (U+0001 to U+001F but tab, line feed and
// carriage return) and the two noncharacters U+FFFE and U+FFFF as character
// references, which XML 1.0 does not allow (XML 1.1 does) and expat refuses;
// such references are read as the characters they name, so that whatever
// JUCE wrote reads back.

// How deeply elements may nest, the outermost counted as the first level. A
// preset written here nests four levels (root, "MATRIX", a pin set, its
// pins), a mappings file two; the framework's element destructor, its tree
// conversion and every walk of a tree descend one call per level.
inline constexpr int deepestNesting = 64;

// How many different element and attribute names the texts of one file may
// hold. Ours use a few dozen; another tool's table metadata, cut at
// 64 kilobytes, fewer than ten thousand.
inline constexpr int mostNames = 16384;

// How many attributes one element may hold, and how many elements (each run
// of text kept counted as one) and attributes the texts of one file may
// hold. The framework builds an object of some tens of bytes for each, and
// looks an attribute or a child up by walking its list. What is written here
// holds far fewer: a state or a preset some 270 parameters, every pin of both
// sets of the matrix, 2048 mappings and three tables, some 23,000 elements
// and 70,000 attributes at the very most, none with more than a dozen
// attributes; JUCE's device setup ten attributes and 2,050 elements at its
// bounds; another program's table metadata a handful of attributes, of which
// at most 1024 are read (see TableFile.h).
inline constexpr int mostAttributesOfAnElement = 1024;
inline constexpr int mostElements = 1 << 17;
inline constexpr int mostAttributesInAll = 1 << 19;

// The longest text read: the settings file's cap, which holds a whole state
// as base 64.
inline constexpr std::size_t longestText = std::size_t { 64 } << 20;

// How much of a document is read.
enum class XmlScope
{
    wholeDocument,
    outerElementOnly   // the document element with its attributes; nothing it encloses is looked at
};

// What the texts read from one file hold so far: the names, elements and
// attributes of each text read with it are added to those before. A text
// refused leaves it as it was.
class XmlBudget
{
public:
    XmlBudget();
    ~XmlBudget();

    struct Sums;
    Sums& sums() noexcept { return *held; }

private:
    std::unique_ptr<Sums> held;

    JUCE_DECLARE_NON_COPYABLE (XmlBudget)
};

// XML text from outside, read into an element. Nothing when it is refused,
// and then `why`, when given, says why in words ("it is empty", "it is not XML
// (...)", "it holds a document type declaration ..."). `budget`, when given,
// is what the file's other texts used, and takes this one's.
std::unique_ptr<juce::XmlElement> parseXml (std::string_view text, XmlScope scope = XmlScope::wholeDocument,
                                            juce::String* why = nullptr, XmlBudget* budget = nullptr);
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, XmlScope scope = XmlScope::wholeDocument,
                                            juce::String* why = nullptr, XmlBudget* budget = nullptr);

// A plug-in state in the framework's binary form (a 4-byte mark, the text's
// byte count, the UTF-8 text) read as above: what a host hands back is as
// much from outside as any file. Nothing when the block holds no such text.
std::unique_ptr<juce::XmlElement> parseXmlFromBinary (const void* data, int sizeInBytes, juce::String* why = nullptr,
                                                      XmlBudget* budget = nullptr);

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
juce::ValueTree parseTree (std::string_view text, juce::String* why = nullptr, XmlBudget* budget = nullptr);
juce::ValueTree parseTree (const juce::String& text, juce::String* why = nullptr, XmlBudget* budget = nullptr);
}
