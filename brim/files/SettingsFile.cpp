#include "brim/files/SettingsFile.h"

#include "brim/files/Copies.h"
#include "brim/files/Links.h"
#include "brim/files/Reading.h"
#include "brim/files/Report.h"
#include "brim/files/StringWriter.h"
#include "brim/files/Writing.h"
#include "brim/presets/XmlAttributes.h"
#include "brim/presets/XmlReader.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace brim::files
{
namespace
{
// The names juce::PropertiesFile writes and reads.
const juce::Identifier propertiesTag { "PROPERTIES" };
const juce::Identifier valueTag { "VALUE" };
const juce::Identifier nameAttribute { "name" };
const juce::Identifier valueAttribute { "val" };

// Settings of ours hold a handful of values. Each value read is looked up
// among those before it, so that a file of very many would take minutes to
// read: far more than any of ours is refused.
constexpr int mostValues = 256;

// How many refused values the line names; the rest are counted.
constexpr int valuesNamed = 8;

const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

// A value that is XML is kept as the element itself, as JUCE keeps it; it
// goes through the strict reader, since a value read from the file may hold
// anything.
std::unique_ptr<juce::XmlElement> asElement (const juce::String& value, presets::XmlBudget* budget = nullptr)
{
    if (! value.trimStart().startsWithChar ('<'))
        return nullptr;
    return presets::parseXml (value, presets::XmlScope::wholeDocument, nullptr, budget);
}

// Whether JUCE's one-line writer can write the element. It writes an element
// that follows text as if it began an indented line, and such an element
// then reaches for the line end the one-line form has none of (a null
// pointer): before a child element that does not follow text, after a last
// child that is an element, and before an attribute once those before it
// pass the wrapping length.
bool writableOnOneLine (const juce::XmlElement& element, bool followsText)
{
    if (followsText)
    {
        int lineLength = 0;
        for (const auto& attribute : presets::attributesOf (element))
        {
            if (lineLength > oneLine.lineWrapLength)
                return false;
            // The writer measures the line in bytes of UTF-8, not in
            // characters: a name beyond ASCII takes two to four each.
            juce::XmlElement probe ("a");
            probe.setAttribute (attribute.name, attribute.value);
            lineLength += static_cast<int> (writtenSize (probe, oneLine)) - 4;   // less "<a" and "/>"
        }
    }

    bool afterText = false;
    for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (! child->isTextElement())
        {
            if ((followsText && ! afterText) || ! writableOnOneLine (*child, afterText))
                return false;
        }
        afterText = child->isTextElement();
    }
    return ! followsText || afterText || element.getFirstChildElement() == nullptr;
}

// The text of a "VALUE" element in a shape JUCE writes: its "val" attribute,
// or its one element as JUCE's one-line writer writes it. What that writer
// writes of a value is what JUCE's holder hands its own parser later
// (PropertySet::getXmlValue, as the standalone window reads its device
// setup), and the window writes its device setup back so as it closes: the
// element must be one that writer can write.
struct Value
{
    juce::String text;
    std::unique_ptr<juce::XmlElement> element;   // when the text is XML
    juce::String why;                            // why it is refused; empty when it is not
};

const juce::String notOnOneLine ("JUCE's one-line writer cannot write it (an element after text holds elements or long attributes)");

Value refusedFor (const juce::String& why)
{
    return { {}, nullptr, why };
}

// Why a text is not in the form its owner takes it in; empty when it is.
using FormFault = juce::String (*) (const juce::String& text, presets::XmlBudget* budget);

// How many levels an element reaches, itself the first.
int levelsOf (const juce::XmlElement& element)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &element, 1 } };
    while (! pending.empty())
    {
        const auto [e, level] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, level);
        for (const auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.emplace_back (child, level + 1);
    }
    return deepest;
}

// A value's element stands two levels below the file's root ("PROPERTIES",
// "VALUE") when the file is written: it may reach as deep as the file may
// from there, or the file written back would not be read again.
constexpr int deepestValue = presets::deepestNesting - 2;

const juce::String tooDeep ("the file written back with it would not be read again (its elements would nest more than "
                            + juce::String (presets::deepestNesting) + " deep)");

// The owner's form is asked before the text is read as XML: a value far from
// it can be large, and its form refuses it for less. A value that is text
// and reads as XML is read with the file's budget; one kept as an element
// was read with the file (and the device setup's form reads it again, which
// counts its few elements twice). A value kept as an element, and one its
// owner takes in a form of its own (JUCE's holder hands the device setup to
// its own parser), is kept as JUCE's one-line writer writes the element
// read; any other text as it came.
//
// An element comes with `text`, what JUCE's one-line writer wrote of it,
// which is kept: a value may be tens of mebibytes, written once, into room
// taken once (see writtenText).
Value checked (const juce::String& text, std::unique_ptr<juce::XmlElement> element, FormFault faultOfForm, presets::XmlBudget& budget)
{
    if (faultOfForm != nullptr)
        if (auto fault = faultOfForm (text, &budget); fault.isNotEmpty())
            return refusedFor (fault);
    const bool written = element != nullptr;
    const bool asItCame = ! written && faultOfForm == nullptr;
    if (element == nullptr)
    {
        element = asElement (text, &budget);
        if (element == nullptr)
            return { text, nullptr, {} };
        if (! writableOnOneLine (*element, false))
            return refusedFor (notOnOneLine);
    }
    if (levelsOf (*element) > deepestValue)
        return refusedFor (tooDeep);
    return { asItCame || written ? text : writtenText (*element, oneLine), std::move (element), {} };
}

// The element is taken out of the document read, which is not needed after.
Value valueOf (juce::XmlElement& value, FormFault faultOfForm, presets::XmlBudget& budget)
{
    auto* content = value.getFirstChildElement();
    const bool attribute = value.hasAttribute (valueAttribute);
    if (content == nullptr && attribute)
        return checked (value.getStringAttribute (valueAttribute), nullptr, faultOfForm, budget);
    if (content != nullptr && ! attribute && ! content->isTextElement() && content->getNextElement() == nullptr)
    {
        if (! writableOnOneLine (*content, false))
            return refusedFor (notOnOneLine);
        value.removeChildElement (content, false);
        std::unique_ptr<juce::XmlElement> element (content);
        const auto text = writtenText (*element, oneLine);
        return checked (text, std::move (element), faultOfForm, budget);
    }
    return refusedFor ("it is neither a \"" + valueAttribute.toString() + "\" attribute nor one element");
}

// The element a value is written as, in JUCE's form: a value that is XML as
// its element, any other as its text.
std::unique_ptr<juce::XmlElement> entryOf (const juce::String& name, const juce::String& value, presets::XmlBudget* budget = nullptr)
{
    auto entry = std::make_unique<juce::XmlElement> (valueTag);
    entry->setAttribute (nameAttribute, name);
    if (auto element = asElement (value, budget))
        entry->addChildElement (element.release());
    else
        entry->setAttribute (valueAttribute, value);
    return entry;
}

// The file as it is written. Values are read as XML with one budget, begun
// with what the file holds around them, as the file is read again: a value
// the reader took as text because the file's texts together came to too
// much (too many names, say) is written as text again, or the next read
// would refuse the whole file.
juce::XmlElement documentOf (const juce::StringPairArray& all)
{
    presets::XmlBudget budget;
    (void) presets::parseXml ("<" + propertiesTag.toString() + ">"
                                  + juce::String::repeatedString ("<" + valueTag.toString() + " " + nameAttribute.toString() + "=\"\" "
                                                                      + valueAttribute.toString() + "=\"\"/>",
                                                                  all.size())
                                  + "</" + propertiesTag.toString() + ">",
                              presets::XmlScope::wholeDocument, nullptr, &budget);

    juce::XmlElement document (propertiesTag);
    for (int i = 0; i < all.size(); ++i)
        document.addChildElement (entryOf (all.getAllKeys()[i], all.getAllValues()[i], &budget).release());
    return document;
}

// The file is written again as JUCE writes it, which escapes every character
// beyond ASCII (some eight bytes for three) and indents every element (by
// twice its level): the values read may come to more than the file's cap
// written back, and the next start would refuse the whole file. Each element
// read stands in at least four bytes ("<a/>"), at most 64 levels deep, and
// each byte of a value becomes at most six ("&quot;"), so a file of a 34th
// of its cap or less always fits; a larger one is measured as it is read.
constexpr std::size_t mostWidening = 34;

// What a value adds to the file written, and what the file holds besides its
// values. JUCE writes each value on its own, so that the file comes to what
// it holds besides plus what each value adds.
class WrittenSizes
{
public:
    // `value`, when given, is the value's element, which is used up.
    void add (const juce::String& name, const juce::String& text, std::unique_ptr<juce::XmlElement> value)
    {
        auto entry = std::make_unique<juce::XmlElement> (valueTag);
        entry->setAttribute (nameAttribute, name);
        if (value != nullptr)
            entry->addChildElement (value.release());
        else
            entry->setAttribute (valueAttribute, text);
        sizes[name] = sizeOfOne (std::move (entry)) - besides();
    }

    // The names to leave out, largest first, for the file to fit `cap`.
    juce::StringArray over (std::size_t cap) const
    {
        auto total = besides();
        std::vector<std::pair<std::size_t, juce::String>> largest;
        for (const auto& [name, size] : sizes)
        {
            total += size;
            largest.emplace_back (size, name);
        }
        std::sort (largest.begin(), largest.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

        juce::StringArray names;
        for (const auto& [size, name] : largest)
        {
            if (total <= cap)
                break;
            names.add (name);
            total -= size;
        }
        return names;
    }

private:
    // A document of one value, as it is written.
    static std::size_t sizeOfOne (std::unique_ptr<juce::XmlElement> entry)
    {
        juce::XmlElement document (propertiesTag);
        document.addChildElement (entry.release());
        return writtenSize (document);
    }

    // What a document holds besides its values: of one value and of two of
    // the same, the second is what one adds.
    static std::size_t besides()
    {
        static const std::size_t size = []
        {
            const auto one = sizeOfOne (std::make_unique<juce::XmlElement> (valueTag));
            juce::XmlElement two (propertiesTag);
            two.createNewChildElement (valueTag.toString());
            two.createNewChildElement (valueTag.toString());
            return 2 * one - writtenSize (two);
        }();
        return size;
    }

    std::map<juce::String, std::size_t> sizes;
};

// The form the owner takes the value of `name` in; none when it asks for
// none.
FormFault formOf (std::span<const ValueForm> forms, const juce::String& name)
{
    for (const auto& form : forms)
        if (name == form.name)
            return form.fault;
    return nullptr;
}

// A name as a line shows it: short, on one line.
juce::String shown (const juce::String& name)
{
    constexpr int longest = 40;
    juce::String text ("\"");
    int count = 0;
    for (auto c = name.getCharPointer(); ! c.isEmpty() && count < longest; ++c, ++count)
        text += *c < ' ' ? static_cast<juce::juce_wchar> (' ') : *c;
    return text + (count < name.length() ? "...\"" : "\"");
}
}

SettingsFile::SettingsFile (const juce::File& f, std::size_t cap, int milliseconds, std::span<const ValueForm> forms)
    : file (f),
      millisecondsBeforeSaving (milliseconds)
{
    const auto reading = readWhole (file, cap);
    if (reading.refused())
    {
        why = reading.why;
        notAFile = reading.outcome == Reading::Outcome::notAFile;
        return;
    }
    if (! reading.wasRead() || reading.bytes.isEmpty())
        return;
    why = reading.whyNotText();
    if (why.isNotEmpty())
        return;

    // Every text read from the file, the values that hold XML and what they
    // hold among them, is bounded with the file.
    presets::XmlBudget budget;
    juce::String parseError;
    const auto xml = presets::parseXml (reading.view(), presets::XmlScope::wholeDocument, &parseError, &budget);
    if (xml == nullptr)
    {
        why = parseError;
        return;
    }
    if (! xml->hasTagName (propertiesTag.toString()))
    {
        why = "it holds no settings (its outer element is not " + propertiesTag.toString() + ")";
        return;
    }

    if (xml->getNumChildElements() > mostValues)
    {
        why = "it holds more than " + juce::String (mostValues) + " values, far more than any settings of ours";
        return;
    }

    juce::StringArray refused;
    const bool measured = reading.bytes.getSize() > cap / mostWidening;
    WrittenSizes written;
    for (auto* element : xml->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;
        auto value = valueOf (*element, formOf (forms, name), budget);
        if (value.why.isEmpty())
        {
            getAllProperties().set (name, value.text);
            if (measured)
                written.add (name, value.text, std::move (value.element));
            continue;
        }
        // Left out, also of what is written next, so that the file is
        // mended at its next write.
        getAllProperties().remove (juce::StringRef (name));
        needsWriting = true;
        if (refused.size() < valuesNamed)
            refused.add (shown (name) + " (" + value.why + ")");
        ++valuesRefused;
    }
    if (measured)
    {
        for (const auto& name : written.over (cap))
        {
            getAllProperties().remove (juce::StringRef (name));
            needsWriting = true;
            if (refused.size() < valuesNamed)
                refused.add (shown (name) + " (the file written back with it would be larger than "
                             + juce::File::descriptionOfSizeInBytes (static_cast<juce::int64> (cap)) + ", and would not be read again)");
            ++valuesRefused;
        }
    }
    if (valuesRefused > valuesNamed)
        refused.add ("and " + juce::String (valuesRefused - valuesNamed) + " more");
    leftOut = refused.joinIntoString (", ");
    if (valuesRefused > 0)
    {
        asRead = reading.bytes;
        copyWaiting = true;
    }
}

SettingsFile::~SettingsFile()
{
    const juce::ScopedLock hold (getLock());
    if (needsWriting)
        write (true);
}

juce::File SettingsFile::keepFileAsRead()
{
    const juce::ScopedLock hold (getLock());
    if (! copyWaiting)
        return kept;
    copyWaiting = false;
    kept = keepCopyBeside (file, ".as-found", &asRead);
    asRead.reset();
    if (kept == juce::File())
        neverSave();
    return kept;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock hold (getLock());
    return ! needsWriting || save();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock hold (getLock());
    return needsWriting;
}

bool SettingsFile::save()
{
    return write (false);
}

bool SettingsFile::write (bool closing)
{
    const juce::ScopedLock hold (getLock());
    stopTimer();

    if (copyWaiting)
        keepFileAsRead();
    // Never written, as its opening said.
    if (! saving || file == juce::File())
        return false;

    const auto notWritten = [&] (const juce::String& reason)
    {
        reportNotWritten (description, file, reason + (closing ? "; what changed in it since it was last written is lost" : juce::String()));
        return false;
    };
    if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
        return notWritten ("its folder cannot be made (" + folder.getErrorMessage() + ")");

    const auto document = documentOf (getAllProperties());

    // Through a link, into the file it names: settings kept among other
    // dotfiles stay where the player keeps them.
    if (const auto written = replaceContents (file, document); written.failed())
        return notWritten (written.getErrorMessage());
    needsWriting = false;
    return true;
}

void SettingsFile::propertyChanged()
{
    const juce::ScopedLock hold (getLock());
    needsWriting = true;
    if (millisecondsBeforeSaving > 0)
        startTimer (millisecondsBeforeSaving);
    else if (millisecondsBeforeSaving == 0)
        save();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

std::unique_ptr<SettingsFile> openSettingsFile (const juce::File& file, std::size_t cap, int millisecondsBeforeSaving,
                                                const juce::String& what, const juce::String& withDefaults,
                                                std::span<const ValueForm> forms)
{
    auto opened = std::make_unique<SettingsFile> (file, cap, millisecondsBeforeSaving, forms);
    opened->describeAs (what);
    if (opened->valuesLeftOut().isNotEmpty())
    {
        const auto kept = opened->keepFileAsRead();
        const auto where = kept != juce::File() ? "the file as it was is kept as \"" + kept.getFileName() + "\""
                                                : juce::String ("it could not be copied as it was, so no settings are saved there");
        reportLine ("Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was read without some of its values, "
                    + "which are left out of it from now on: " + opened->valuesLeftOut() + "; " + where);
    }
    if (opened->refusal().isEmpty())
        return opened;

    // What a link names is moved aside beside it, and the link stays for the
    // new settings to be written through.
    juce::String outcome;
    if (const auto end = followLinks (file); ! opened->refusedAsNotAFile() && end.why.isEmpty())
    {
        if (const auto kept = moveAside (end.file, ".unreadable"); kept != juce::File())
            outcome = "it is kept as \"" + (kept.getParentDirectory() == file.getParentDirectory() ? kept.getFileName() : kept.getFullPathName())
                      + "\" and " + withDefaults;
    }
    if (outcome.isEmpty())
    {
        opened->neverSave();
        outcome = withDefaults + " and saves no settings there";
    }
    reportRefusal (what, file, opened->refusal() + "; " + outcome);
    return opened;
}
}
