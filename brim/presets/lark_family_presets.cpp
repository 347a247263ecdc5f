/*
 * Defines presets in code through Builder, and lets Manager list and load them: factory presets
 * come first by index, followed by user preset files found in a per-product folder. User files are
 * checked before juce::XmlDocument parses them. Empty text and entity declarations are refused,
 * and NestingCheck walks the text the way the parser would so that deep nesting is refused before
 * parsing. Loading resets every preset parameter to its default, sets the preset's values through
 * the host path, then restores exact values. Manager keeps userFiles and userCategories as
 * parallel lists, and refreshUserPresets rebuilds both from the folder.
 */
#include "brim/presets/Builder.h"
#include "brim/presets/Manager.h"

#include "brim/params/ExactFloat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace brim::presets
{
namespace
{
// Set on the tree's state after each successful loadPreset, holding the name of the current
// preset.
const juce::Identifier presetNameProperty { "presetName" };

// The root element's opening tag and its attributes always fit in the first
// bytes of a file; reading no more keeps a rescan of a large library cheap.
constexpr int rootReadLimit = 8192;

// One diagnostic line on standard error, flushed at once so it survives a
// crash that follows.
void report (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

// Compares bit patterns, not values, so 0.0f and -0.0f count as different. A stored host value is
// only accepted when it matches exactly to the bit.
bool sameBits (float a, float b)
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

// A missing attribute reads as 0. The double is narrowed to float, so a number too large for a
// float becomes an infinity, which applyValues then rejects with isfinite.
float readFloat (const juce::XmlElement& element, const juce::String& attribute)
{
    return static_cast<float> (element.getDoubleAttribute (attribute, 0.0));
}

// How deeply a preset's elements may nest. A preset written here nests four
// levels (root, "MATRIX", a pin set, its pins); the reader, the value tree made
// from it and the element destructor each descend one call per level, so a
// few hundred kilobytes of nested tags would otherwise exhaust the stack.
constexpr int deepestNesting = 64;

// Walks a document the way juce::XmlDocument reads it, step for step (the
// same characters are white space, names, quotes, entities, comments and
// sections to both), building nothing, and tells whether the parser would
// descend more than `limit` levels. Following the parser exactly matters: a
// rougher count could be fooled by tags hidden where the parser reads text,
// or hide tags the parser does read. Run it only on text without entity
// declarations, which the caller refuses first.
class NestingCheck
{
public:
    // The outcome of one walk, which stays fine unless the nesting limit is passed or the text
    // ends inside an escape.
    enum class Verdict
    {
        fine,
        tooDeep,
        brokenEscape   // an escape at the very end that the parser reads past
    };

    // Runs a single pass over the whole text. The walk stops early as soon as the verdict stops
    // being fine.
    static Verdict of (const juce::String& text, int limit)
    {
        NestingCheck check (text.getCharPointer(), limit);
        check.document();
        return check.verdict;
    }

private:
    using Pointer = juce::String::CharPointerType;
    enum class Start { none, closed, opened };

    NestingCheck (Pointer text, int deepest) : input (text), limit (deepest) {}

    void document()
    {
        // Empty text has nothing to nest, so the verdict stays fine.
        if (input.isEmpty())
            return;

        skipWhiteSpace();
        // Steps over an XML header up to its "?>". With no "?>" the walk stops and the verdict
        // stays fine.
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (headerEnd.isEmpty())
                return;
            input = headerEnd + 2;
            skipWhiteSpace();
        }

        // Skips a DOCTYPE by counting angle brackets, with n starting at 1 for its own '<'. For
        // example, in "<!DOCTYPE a [<!ELEMENT b>]>" the inner '<' raises n to 2, its '>' drops it
        // to 1, and the last '>' drops it to 0.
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

        // The root is walked as a single element starting from depth 0.
        elements (false, 0);
    }

    // One element (the root) or, for the text of an unknown entity, elements
    // for as long as there are any, each with all it holds.
    void elements (bool sequence, int baseDepth)
    {
        // With sequence false (the root) this runs once. Only the text of an unknown entity loops
        // over several elements.
        do
        {
            const auto start = startOfElement();
            if (start == Start::none || verdict != Verdict::fine)
                return;

            if (start == Start::opened)
            {
                // Depth is counted in a variable rather than by recursion, so this check does not
                // use stack per level, which is exactly what it guards the parser against.
                int depth = baseDepth;
                if (! deeper (depth))
                    return;

                // Keeps reading children until close tags bring depth back to where this element
                // started.
                while (depth > baseDepth)
                {
                    const auto step = childStep (depth);
                    if (verdict != Verdict::fine)
                        return;
                    if (step == Start::none)
                        --depth;
                    else if (step == Start::opened && ! deeper (depth))
                        return;
                }
            }
        } while (sequence);
    }

    // With a limit of 64, the 64th open element still passes; the 65th sets tooDeep and stops the
    // walk.
    bool deeper (int& depth)
    {
        if (++depth <= limit)
            return true;
        verdict = Verdict::tooDeep;
        return false;
    }

    // The start tag: opened (its children follow), closed (no children: an
    // empty tag, or one the parser gave up on) or none (no element here).
    Start startOfElement()
    {
        // skipWhiteSpace also steps over comments and processing instructions, so these never
        // count as tags.
        skipWhiteSpace();
        if (outOfData || *input != '<')
            return Start::none;

        ++input;
        auto end = endOfName (input);
        // If no name follows '<', it retries once after white space. For example, "< a>" still
        // reads as an element named a.
        if (end == input)
        {
            skipWhiteSpace();
            end = endOfName (input);
            if (end == input)
                return Start::none;
        }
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

            // Any other character means the parser gives up on this tag. It is treated as closed,
            // so it adds no depth.
            if (! isNameChar (c))
                return Start::closed;

            input = endOfName (input);
            skipWhiteSpace();
            // An attribute name must be followed by '=', with optional white space before it.
            if (nextChar() != '=')
                return Start::closed;

            skipWhiteSpace();
            if (*input != '"' && *input != '\'')
                return Start::closed;

            quotedText();
            if (verdict != Verdict::fine)
                return Start::closed;
        }
    }

    // One turn of the parser's loop over an element's content: none when the
    // element ends (its close tag, the end of the text or a failed child),
    // opened when a child with content starts, closed otherwise.
    Start childStep (int depth)
    {
        // Saved because text content keeps its leading white space. If no tag follows, scanning
        // restarts from here.
        const auto beforeWhiteSpace = input;
        skipWhiteSpace();
        if (outOfData)
            return Start::none;

        if (*input == '<')
        {
            // Any close tag ends the current element whatever its name, skipping up to its '>'.
            if (input[1] == '/')
            {
                const auto close = input.indexOf ((juce::juce_wchar) '>');
                if (close >= 0)
                    input += close + 1;
                return Start::none;
            }

            // Skips CDATA up to "]]>" (9 characters open it), so any tags inside it are never
            // counted.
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
                return Start::closed;
            }

            return startOfElement();
        }

        input = beforeWhiteSpace;
        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                // A comment inside text is skipped and the text run goes on.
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
                // Any other '<' ends this text run; the next turn reads it as a tag.
                return Start::closed;
            }

            if (c == 0)
            {
                outOfData = true;
                return Start::none;
            }

            if (c == '&')
            {
                const auto entity = escape();
                if (verdict != Verdict::fine)
                    return Start::none;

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
                    if (verdict != Verdict::fine)
                        return Start::none;
                }
                continue;
            }

            // Scans a plain text run until the next '<', '&' or end of text.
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
        // The opening quote, either ' or ", is the character that must close the value.
        const auto quote = nextChar();

        while (! outOfData)
        {
            const auto c = nextChar();
            if (c == quote)
                break;

            // Steps back so that the character just read is read again by escape() or by the
            // plain-text scan below.
            --input;

            if (c == '&')
            {
                escape();
                if (verdict != Verdict::fine)
                    return;
                continue;
            }

            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    // Steps over an escape as the parser does and returns what the parser
    // makes of it when that matters here: the name of an unknown entity.
    juce::String escape()
    {
        ++input;

        // Known named entities are matched ignoring case. Returning "&" means nothing inside them
        // needs walking.
        for (auto* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = static_cast<int> (std::strlen (known));
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (known), length) == 0)
            {
                input += length;
                return "&";
            }
        }

        if (*input == '#')
        {
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                // Reads at most 8 hex digits, stopping at ';', at a non-hex character or at a
                // ninth digit, then steps over whatever stopped it. For example, "&#x41;" stops at
                // ';' and steps past it.
                for (int digits = 0; input[0] != ';'; ++input)
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++digits > 8)
                        break;

                // The parser steps over whatever ends the digits, even the
                // end of the text.
                if (*input == 0)
                {
                    // The parser would read past the end of the text here, so the text is marked
                    // as not XML.
                    verdict = Verdict::brokenEscape;
                    return {};
                }
                ++input;
                return "#";
            }

            if (input[0] >= '0' && input[0] <= '9')
            {
                // Reads at most 12 decimal digits up to ';'. At the end of the text it returns
                // without stepping further.
                for (int digits = 0;; ++input)
                {
                    const auto c = input[0];
                    if (c == 0)
                        return "#";
                    if (c == ';' || ++digits > 12)
                        break;
                }
                ++input;
                return "#";
            }

            // A '#' followed by neither digits nor x consumes nothing more.
            return "&";
        }

        // An unknown entity returns its name up to ';'. For example, "&foo;" returns "foo". If
        // there is no ';' anywhere in the rest, the rest is treated as used up.
        const auto start = input;
        const auto close = input.indexOf ((juce::juce_wchar) ';');
        if (close < 0)
        {
            outOfData = true;
            return "&";
        }
        input += close + 1;
        return juce::String (start, static_cast<std::size_t> (close));
    }

    void skipWhiteSpace()
    {
        for (;;)
        {
            // Loops because white space, comments and processing instructions can follow one
            // another in any order.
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

                // Processing instructions ("<?...?>") are skipped like white space.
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
        // At the terminator the pointer steps back, so later reads keep seeing 0 instead of
        // running past the end.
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
        // Codes below 160 are looked up in a bit table with 32 codes per word: code >> 5 selects
        // the word and code & 31 selects the bit. For example, code 65 is bit 1 of word 2.
        static constexpr juce::uint32 legal[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
        if (const auto code = static_cast<juce::uint32> (c); code < 160)
            return (legal[code >> 5] & (1u << (code & 31))) != 0;
        // Above the table, a name character is a letter, a digit or one of the four punctuation
        // marks listed.
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static Pointer endOfName (Pointer p)
    {
        while (isNameChar (*p))
            ++p;
        return p;
    }

    Pointer input;
    const int limit;
    // Set once the walk reaches the end of the text or an unclosed construct. After that no
    // further depth can be found.
    bool outOfData = false;
    Verdict verdict = Verdict::fine;
};

// Parses a preset document, or says in `why` what keeps it from being one.
// Entity declarations are refused: the parser expands them without bound (a
// few lines can grow to gigabytes) and no preset file needs them.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, bool rootOnly, juce::String& why)
{
    // Text that is only white space counts as empty.
    if (text.trim().isEmpty())
    {
        why = "it is empty";
        return nullptr;
    }

    // Matched ignoring case anywhere in the text, even inside comments or attribute values, so
    // such a file is refused outright.
    if (text.containsIgnoreCase ("<!ENTITY"))
    {
        why = "it declares XML entities, which preset files never use";
        return nullptr;
    }

    // When only the root is read, the parser does not descend into children, so the nesting walk
    // is not needed.
    if (! rootOnly)
    {
        const auto nesting = NestingCheck::of (text, deepestNesting);
        if (nesting == NestingCheck::Verdict::tooDeep)
        {
            why = "its elements nest more than " + juce::String (deepestNesting) + " deep";
            return nullptr;
        }
        if (nesting == NestingCheck::Verdict::brokenEscape)
        {
            why = "it is not XML (it ends inside an escape)";
            return nullptr;
        }
    }

    juce::XmlDocument document (text);
    // With rootOnly, juce parses just the outer element: its tag and its attributes.
    auto root = document.getDocumentElement (rootOnly);
    if (root == nullptr)
    {
        const auto error = document.getLastParseError();
        why = error.isEmpty() ? juce::String ("it is not XML") : "it is not XML (" + error + ")";
    }
    return root;
}

// Returns the root's category attribute, or an empty string if the file cannot be opened or its
// start does not parse. The root tag is not checked here.
juce::String readCategory (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return {};

    juce::MemoryOutputStream head;
    // Reads at most rootReadLimit bytes (8192), so a large file costs no more than its head.
    head.writeFromInputStream (in, rootReadLimit);

    juce::String why;
    const auto root = parse (head.toString(), true, why);
    return root != nullptr ? root->getStringAttribute (categoryAttribute.toString()) : juce::String();
}

// Natural order ignoring case ("Pad 2" before "Pad 10"), then the full path,
// so that names differing only in case (which may coexist where file names
// are case-sensitive) keep the same program numbers on every scan.
bool listsBefore (const juce::File& a, const juce::File& b)
{
    // The false argument makes compareNatural ignore case.
    const auto byName = a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false);
    if (byName != 0)
        return byName < 0;
    // The tie-break compares full paths with case, so, for example, "pad.x" and "Pad.x" always
    // keep the same order.
    return a.getFullPathName().compare (b.getFullPathName()) < 0;
}

// Returns only the first child whose tag matches ignoring case, or null if none does.
const juce::XmlElement* firstChildTagged (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}
}

//==============================================================================
Builder::Builder (const juce::String& name)
{
    preset.name = name;
}

Builder& Builder::set (const juce::String& id, float plainValue)
{
    // Values are appended in call order and duplicates are kept. applyValues applies them in this
    // order, so a later entry for the same id wins.
    preset.values.emplace_back (id, plainValue);
    return *this;
}

Builder& Builder::pin (const juce::String& src, const juce::String& dst, float depth)
{
    // The same depth goes into both pin sets.
    add (pinsA, src, dst, depth);
    add (pinsB, src, dst, depth);
    return *this;
}

Builder& Builder::pinAB (const juce::String& src, const juce::String& dst, float depthA, float depthB)
{
    add (pinsA, src, dst, depthA);
    add (pinsB, src, dst, depthB);
    return *this;
}

void Builder::add (juce::ValueTree& set, const juce::String& src, const juce::String& dst, float depth)
{
    // Each pin becomes a "PIN" child holding src, dst and its depth as a double "value".
    juce::ValueTree pin ("PIN");
    pin.setProperty ("src", src, nullptr);
    pin.setProperty ("dst", dst, nullptr);
    pin.setProperty ("value", static_cast<double> (depth), nullptr);
    set.appendChild (pin, nullptr);
}

Builder::operator Preset() const
{
    // Works on a copy, so converting does not change the Builder and it can be converted again.
    Preset result = preset;
    // extras are rebuilt fresh on each conversion from fxOrder and the pin sets.
    result.extras = juce::ValueTree (extrasType);

    if (fxOrder.isNotEmpty())
        result.extras.setProperty (fxOrderProperty, fxOrder, nullptr);

    // MATRIX is added only if either set has pins. It then always holds copies of both sets, A
    // first and B second.
    if (pinsA.getNumChildren() > 0 || pinsB.getNumChildren() > 0)
    {
        juce::ValueTree matrix ("MATRIX");
        matrix.appendChild (pinsA.createCopy(), nullptr);
        matrix.appendChild (pinsB.createCopy(), nullptr);
        result.extras.appendChild (matrix, nullptr);
    }

    return result;
}

//==============================================================================
juce::File userPresetFolder (const juce::String& productName)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

   #if JUCE_MAC
    // On macOS the folder lives under the user's Library/Audio/Presets.
    return home.getChildFile ("Library/Audio/Presets").getChildFile ("Brimworth").getChildFile (productName);
   #else
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An XDG_DATA_HOME that is empty or relative is ignored in favour of ~/.local/share.
    const auto data = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome) : home.getChildFile (".local/share");
    return data.getChildFile ("Brimworth").getChildFile (productName).getChildFile ("Presets");
   #endif
}

//==============================================================================
Manager::Manager (juce::AudioProcessorValueTreeState& parameterTree, Config configuration, const std::vector<Preset>& factoryPresets)
    : tree (parameterTree),
      config (std::move (configuration)),
      factory (factoryPresets)
{
    // Records each parameter's exact starting value from its raw atomic. applyValues stores these
    // back after setting defaults through the 0..1 path, which may not reproduce them to the bit.
    for (auto* parameter : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* raw = tree.getRawParameterValue (ranged->getParameterID()))
                defaults[ranged->getParameterID()] = raw->load();

    // Only the current name and category are set here. No preset's values are applied by
    // construction.
    currentIndex = 0;
    currentName = factory.empty() ? juce::String ("Init") : factory.front().name;
    currentCategory = factory.empty() ? juce::String() : factory.front().category;

    refreshUserPresets();
}

void Manager::refreshUserPresets()
{
    juce::Array<juce::File> files;
    const auto folder = getUserPresetFolder();
    if (folder.isDirectory())
        files = folder.findChildFiles (juce::File::findFiles, false, "*" + config.fileExtension, juce::File::FollowSymlinks::yes);

    // Sorting by listsBefore keeps program numbers stable from one scan to the next.
    std::stable_sort (files.begin(), files.end(), listsBefore);

    // userCategories is filled in the same order as userFiles, so one index serves both lists.
    userFiles = files;
    userCategories.clear();
    for (const auto& file : userFiles)
        userCategories.add (readCategory (file));
}

juce::File Manager::getUserPresetFolder() const
{
    return userPresetFolder (config.productName);
}

juce::String Manager::getPresetName (int index) const
{
    // Factory presets come first. For example, with 10 factory presets and 3 user files, index 12
    // maps to user file 2.
    const auto factoryCount = static_cast<int> (factory.size());
    if (isFactoryPreset (index))
        return factory[static_cast<std::size_t> (index)].name;
    if (index >= factoryCount && index < getNumPresets())
        return userFiles.getReference (index - factoryCount).getFileNameWithoutExtension();
    return {};
}

juce::String Manager::getPresetCategory (int index) const
{
    const auto factoryCount = static_cast<int> (factory.size());
    if (isFactoryPreset (index))
        return factory[static_cast<std::size_t> (index)].category;
    if (index >= factoryCount && index < getNumPresets())
        return userCategories[index - factoryCount];
    return {};
}

int Manager::getNumPresets() const
{
    return static_cast<int> (factory.size()) + userFiles.size();
}

bool Manager::isFactoryPreset (int index) const
{
    return index >= 0 && index < static_cast<int> (factory.size());
}

juce::File Manager::fileForName (const juce::String& name) const
{
    // Builds the file path from the trimmed name made legal, with the extension appended. It does
    // not check whether the file exists.
    return getUserPresetFolder().getChildFile (juce::File::createLegalFileName (name.trim()) + config.fileExtension);
}

void Manager::loadPreset (int index)
{
    // An index out of range is ignored and changes nothing.
    if (index < 0 || index >= getNumPresets())
        return;

    if (isFactoryPreset (index))
    {
        const auto& preset = factory[static_cast<std::size_t> (index)];
        // Extras are handed over before values are applied.
        if (config.loadExtras)
            config.loadExtras (preset.extras);
        // A version of -1 skips migration and passes no host values.
        applyValues (preset.values, -1, nullptr);
    }
    else
    {
        loadUserFile (userFiles[index - static_cast<int> (factory.size())]);
    }

    currentIndex = index;
    // Name and category are read back through the same index mapping used for display.
    currentName = getPresetName (index);
    currentCategory = getPresetCategory (index);

    // The name is only recorded when the tree's state is valid.
    if (tree.state.isValid())
        tree.state.setProperty (presetNameProperty, currentName, nullptr);
}

void Manager::loadUserFile (const juce::File& file)
{
    juce::String why;
    std::unique_ptr<juce::XmlElement> root;

    // These checks run in order, so the reason given is the first one that applies.
    if (! file.exists())
    {
        why = "it is missing";
    }
    else if (! file.existsAsFile())
    {
        why = "it is not a file";
    }
    else
    {
        juce::FileInputStream in (file);
        if (in.failedToOpen())
            why = "it cannot be read";
        else
            root = parse (in.readEntireStreamAsString(), false, why);
    }

    // The root tag must match config.rootTag, ignoring case.
    if (root != nullptr && ! root->getTagName().equalsIgnoreCase (config.rootTag))
    {
        why = "its root element is <" + root->getTagName() + ">, not <" + config.rootTag + ">";
        root.reset();
    }

    if (root == nullptr)
    {
        // On any failure the reason goes to standard error and the parameters stay as they were.
        report ("Brimworth: the preset file \"" + file.getFullPathName() + "\" was not loaded: " + why
                + "; nothing was changed");
        return;
    }

    Values values;
    std::map<juce::String, float> hostValues;
    // Only PARAM elements directly under the root are read. A duplicate id stays twice in values,
    // while hostValues keeps the last one.
    for (auto* element : root->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase ("PARAM"))
            continue;

        const auto id = element->getStringAttribute ("id");
        values.emplace_back (id, readFloat (*element, "value"));
        if (element->hasAttribute ("host"))
            hostValues[id] = readFloat (*element, "host");
    }

    if (config.loadExtras)
    {
        // Extras come from a child tagged extrasType if there is one; otherwise the whole root is
        // converted.
        const auto* wrapped = firstChildTagged (*root, extrasType.toString());
        config.loadExtras (juce::ValueTree::fromXml (wrapped != nullptr ? *wrapped : *root));
    }

    // A file without a version counts as version 1. Host values are only used when the file's
    // version equals config.version.
    const auto version = root->hasAttribute ("version") ? root->getIntAttribute ("version") : 1;
    applyValues (std::move (values), version, version == config.version ? &hostValues : nullptr);
}

bool Manager::isPresetParameter (const juce::String& id) const
{
    return config.isPresetParameter == nullptr || config.isPresetParameter (id);
}

void Manager::applyValues (Values values, int version, const std::map<juce::String, float>* hostValues)
{
    // Migration runs only for files. Factory presets pass -1 and skip it.
    if (version >= 0 && config.migrate)
        config.migrate (values, version);

    for (auto* parameter : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ! isPresetParameter (ranged->getParameterID()))
            continue;

        // Every preset parameter is reset first, so any parameter the preset leaves out does not
        // keep its old value.
        ranged->setValueNotifyingHost (ranged->getDefaultValue());

        const auto& id = ranged->getParameterID();
        auto* raw = tree.getRawParameterValue (id);
        const auto exact = defaults.find (id);
        // Then the exact recorded default overwrites the raw value left by the host path.
        if (raw != nullptr && exact != defaults.end())
            raw->store (exact->second, std::memory_order_release);
    }

    // A number the XML reader turned into an infinity or a NaN never reaches a
    // parameter: the host path would clamp it to an end or store a NaN the
    // engine then reads. It is reported below like any value the parameter
    // cannot hold, and the parameter keeps what it had.
    for (const auto& [id, value] : values)
    {
        if (! isPresetParameter (id) || ! std::isfinite (value))
            continue;

        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr)
            continue;

        // The real value converted to the 0..1 range, used unless a stored host value is accepted
        // below.
        const auto fromValue = parameter->convertTo0to1 (value);

        if (hostValues != nullptr)
        {
            if (const auto host = hostValues->find (id); host != hostValues->end())
            {
                const auto h = host->second;
                // A host value is accepted only if it lies in 0..1 and either equals the converted
                // value exactly or converts back to exactly the real value.
                const auto trusted = h >= 0.0f && h <= 1.0f
                                     && (sameBits (fromValue, h) || sameBits (parameter->convertFrom0to1 (h), value));
                if (trusted)
                {
                    parameter->setValueNotifyingHost (h);
                    continue;
                }

                // A rejected host value falls through to the converted real value.
                report ("Brimworth: a preset's 0..1 value of " + id + " disagrees with its real value; the real value is used");
            }
        }

        parameter->setValueNotifyingHost (fromValue);
    }

    // A third pass sets each exact value through restoreExactValue. Non-finite values and any
    // value it reports it cannot set are written to standard error.
    for (const auto& [id, value] : values)
    {
        if (! isPresetParameter (id))
            continue;

        if (! std::isfinite (value) || ! brim::params::restoreExactValue (tree, id, value))
            report ("Brimworth: a preset's value of " + id + " (" + juce::String (static_cast<double> (value), 9)
                    + ") is one the parameter cannot hold");
    }
}
}
