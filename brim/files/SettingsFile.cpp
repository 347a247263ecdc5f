#include "brim/files/SettingsFile.h"

#include "brim/files/UserFile.h"
#include "brim/presets/XmlAttributes.h"
#include "brim/presets/XmlChecks.h"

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
// goes through the checked reader, since a value read from the file may hold
// anything.
std::unique_ptr<juce::XmlElement> asElement (const juce::String& value)
{
    if (! value.trimStart().startsWithChar ('<'))
        return nullptr;
    return presets::parseXml (value);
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
            lineLength += static_cast<int> (probe.toString (oneLine).getNumBytesAsUTF8()) - 4;   // less "<a" and "/>"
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
// or its one element as JUCE's one-line writer writes it. The text may reach
// JUCE's XML parser later (PropertySet::getXmlValue, as the standalone window
// reads its device setup), and what that gives JUCE's one-line writer (the
// window writes its device setup back so as it closes): it must pass the
// checks any XML from outside passes, and be an element that writer can
// write.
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
using FormFault = juce::String (*) (const juce::String& text);

// The owner's form is asked before the text is parsed: a value far from it
// can be large enough to cost the parser much, and its form refuses it for
// less.
Value checked (const juce::String& text, FormFault faultOfForm)
{
    if (auto hazard = presets::hazardIn (text); hazard.isNotEmpty())
        return refusedFor (hazard);
    if (faultOfForm != nullptr)
        if (auto fault = faultOfForm (text); fault.isNotEmpty())
            return refusedFor (fault);
    auto element = asElement (text);
    if (element != nullptr && ! writableOnOneLine (*element, false))
        return refusedFor (notOnOneLine);
    return { text, std::move (element), {} };
}

Value valueOf (const juce::XmlElement& value, FormFault faultOfForm)
{
    const auto* content = value.getFirstChildElement();
    const bool attribute = value.hasAttribute (valueAttribute);
    if (content == nullptr && attribute)
        return checked (value.getStringAttribute (valueAttribute), faultOfForm);
    if (content != nullptr && ! attribute && ! content->isTextElement() && content->getNextElement() == nullptr)
        return writableOnOneLine (*content, false) ? checked (content->toString (oneLine), faultOfForm) : refusedFor (notOnOneLine);
    return refusedFor ("it is neither a \"" + valueAttribute.toString() + "\" attribute nor one element");
}

// The file as it will be written back, in JUCE's form (a value that is XML
// as its element, any other as its text, escaped), value by value: it must
// pass the reader's checks again, or the next start would lose all of it. A
// value read here holds text safe for JUCE's parser, but written back it can
// cost that parser far more (a "<" in an attribute value is read as it is,
// and written "&lt;"), and an element nests two levels below the file's own.
class WriteBack
{
public:
    WriteBack()
    {
        tally.take ("<" + propertiesTag.toString() + "><" + valueTag.toString() + " " + nameAttribute.toString() + "=\"\" "
                        + valueAttribute.toString() + "=\"\"/></" + propertiesTag.toString() + ">",
                    0);
    }

    // Why the value cannot go into the file; empty when it is taken.
    juce::String refusalOf (const juce::String& name, const Value& value)
    {
        auto why = tally.takeAttributeValue (name);
        if (why.isEmpty())
            why = value.element != nullptr ? tally.take (value.element->toString (oneLine), 2) : tally.takeAttributeValue (value.text);
        return why.isEmpty() ? why : "the file written back with it would not be read again (" + why + ")";
    }

private:
    presets::XmlTally tally;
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

    juce::String parseError;
    const auto xml = presets::parseXml (reading.text(), presets::XmlScope::wholeDocument, &parseError);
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
    WriteBack writeBack;
    for (const auto* element : xml->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;
        auto value = valueOf (*element, formOf (forms, name));
        if (value.why.isEmpty())
            value.why = writeBack.refusalOf (name, value);
        if (value.why.isEmpty())
        {
            getAllProperties().set (name, value.text);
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

    juce::XmlElement document (propertiesTag);
    const auto& all = getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* entry = document.createNewChildElement (valueTag.toString());
        entry->setAttribute (nameAttribute, all.getAllKeys()[i]);
        if (auto element = asElement (all.getAllValues()[i]))
            entry->addChildElement (element.release());
        else
            entry->setAttribute (valueAttribute, all.getAllValues()[i]);
    }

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
