#include "brim/files/SettingsFile.h"

#include "brim/files/UserFile.h"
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

// A value that is XML is kept as the element itself, as JUCE keeps it; it
// goes through the checked reader, since a value read from the file may hold
// anything.
std::unique_ptr<juce::XmlElement> asElement (const juce::String& value)
{
    if (! value.trimStart().startsWithChar ('<'))
        return nullptr;
    return presets::parseXml (value);
}
}

SettingsFile::SettingsFile (const juce::File& f, std::size_t cap, int milliseconds)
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

    for (const auto* value : xml->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto name = value->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;
        const auto* element = value->getFirstChildElement();
        getAllProperties().set (name, element != nullptr
                                          ? element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : value->getStringAttribute (valueAttribute));
    }
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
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
    const juce::ScopedLock hold (getLock());
    stopTimer();

    if (! saving || file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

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

    if (! document.writeTo (file, {}))
        return false;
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
}
