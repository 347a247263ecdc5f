#include "brim/files/Environment.h"
#include "brim/files/Listing.h"
#include "brim/files/Reading.h"
#include "brim/files/Report.h"
#include "brim/presets/Manager.h"
#include "brim/presets/Numbers.h"
#include "brim/presets/XmlReader.h"

#include "brim/params/ExactFloat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace brim::presets
{
namespace
{
const juce::Identifier presetNameProperty { "presetName" };

// The root element's opening tag and its attributes always fit in the first
// bytes of a file; reading no more keeps a rescan of a large library cheap.
constexpr std::size_t rootReadLimit = 8192;

// The largest preset the instrument writes: its parameters and pins, a full
// joystick recording and three user tables of 256 prepared frames (about
// 2.8 MB of text each) come to under 9 MB.
constexpr std::size_t largestPresetFile = 32 << 20;

bool sameBits (float a, float b)
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

// An attribute's number; text that is no number reads as NaN, which is
// reported below like any value a parameter cannot hold.
float readFloat (const juce::XmlElement& element, const juce::String& attribute)
{
    if (! element.hasAttribute (attribute))
        return 0.0f;
    const auto value = readNumber (element.getStringAttribute (attribute)).value_or (std::numeric_limits<double>::quiet_NaN());

    // Beyond the float range there is no float to become: an infinity of the
    // same sign, reported like the NaN.
    if (std::abs (value) > static_cast<double> (std::numeric_limits<float>::max()))
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float> (value);
}

// The file's format version: 1 when it names none, 0 when it names one that
// is no whole number.
int readVersion (const juce::XmlElement& root)
{
    if (! root.hasAttribute ("version"))
        return 1;
    const auto version = readWholeNumber (root.getStringAttribute ("version")).value_or (0);
    return static_cast<int> (std::clamp<juce::int64> (version, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

juce::String readCategory (const juce::File& file)
{
    const auto head = files::readHead (file, rootReadLimit);
    if (head.refused())
        files::reportRefusal ("preset file", file, head.why);
    if (! head.wasRead())
        return {};

    // Any file in the folder is listed; one whose head does not read is
    // listed without a category, and said once a scan, as the file may be
    // there for a reason (another program's, or one half downloaded).
    juce::String why;
    const auto root = parseXml (head.view(), XmlScope::outerElementOnly, &why);
    if (root == nullptr)
    {
        files::reportRefusal ("preset file", file, why + "; it is listed without a category");
        return {};
    }
    return root->getStringAttribute (categoryAttribute.toString());
}

// Natural order ignoring case ("Pad 2" before "Pad 10"), then the full path,
// so that names differing only in case (which may coexist where file names
// are case-sensitive) keep the same program numbers on every scan.
bool listsBefore (const juce::File& a, const juce::File& b)
{
    const auto byName = a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false);
    if (byName != 0)
        return byName < 0;
    return a.getFullPathName().compare (b.getFullPathName()) < 0;
}

const juce::XmlElement* firstChildTagged (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}
}

//==============================================================================
juce::File userPresetFolder (const juce::String& productName)
{
   #if JUCE_MAC
    return files::homeFolder().getChildFile ("Library/Audio/Presets").getChildFile ("Brimworth").getChildFile (productName);
   #else
    return files::userDataFolder().getChildFile ("Brimworth").getChildFile (productName).getChildFile ("Presets");
   #endif
}

//==============================================================================
Manager::Manager (juce::AudioProcessorValueTreeState& parameterTree, Config configuration, const std::vector<Preset>& factoryPresets)
    : tree (parameterTree),
      config (std::move (configuration)),
      factory (factoryPresets)
{
    for (auto* parameter : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* raw = tree.getRawParameterValue (ranged->getParameterID()))
                defaults[ranged->getParameterID()] = raw->load();

    currentIndex = 0;
    currentName = factory.empty() ? juce::String ("Init") : factory.front().name;
    currentCategory = factory.empty() ? juce::String() : factory.front().category;

    refreshUserPresets();
}

void Manager::refreshUserPresets()
{
    juce::Array<juce::File> files;
    int firstNotText = 0;
    const auto folder = getUserPresetFolder();
    if (folder.isDirectory())
    {
        auto listing = files::listFiles (folder, config.fileExtension);
        files = std::move (listing.files);
        // Listed too, named as the text they can be: picked, the reader says
        // why they cannot be loaded, and the list shows no other name.
        firstNotText = files.size();
        files.addArray (listing.notTextFiles);
        if (listing.notText > 0)
            files::reportLine ("Brimworth: "
                               + (listing.notText == 1 ? juce::String ("a preset file in \"") + folder.getFullPathName() + "\" cannot be read: its name is"
                                                       : juce::String (listing.notText) + " preset files in \"" + folder.getFullPathName()
                                                             + "\" cannot be read: their names are")
                               + " not UTF-8 text (" + (listing.notText == 1 ? "" : "the first ") + listing.firstNotText + ")");
    }

    // Their categories are not looked for: a name that is no text is read
    // as nothing.
    std::vector<std::pair<juce::File, bool>> entries;
    for (int i = 0; i < files.size(); ++i)
        entries.emplace_back (files.getReference (i), i < firstNotText);
    std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return listsBefore (a.first, b.first); });

    userFiles.clearQuick();
    userCategories.clear();
    for (const auto& [file, text] : entries)
    {
        userFiles.add (file);
        userCategories.add (text ? readCategory (file) : juce::String());
    }
}

juce::File Manager::getUserPresetFolder() const
{
    return userPresetFolder (config.productName);
}

juce::String Manager::getPresetName (int index) const
{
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
    return getUserPresetFolder().getChildFile (juce::File::createLegalFileName (name.trim()) + config.fileExtension);
}

void Manager::loadPreset (int index)
{
    if (index < 0 || index >= getNumPresets())
        return;

    refusal = {};
    if (isFactoryPreset (index))
    {
        const auto& preset = factory[static_cast<std::size_t> (index)];
        if (config.loadExtras)
            config.loadExtras (preset.extras, nullptr);
        applyValues (preset.values, -1, nullptr);
    }
    else if (! loadUserFile (userFiles[index - static_cast<int> (factory.size())]))
    {
        // Nothing of it was applied: the sound is still the current preset's.
        return;
    }

    currentIndex = index;
    currentName = getPresetName (index);
    currentCategory = getPresetCategory (index);

    if (tree.state.isValid())
        tree.state.setProperty (presetNameProperty, currentName, nullptr);
}

bool Manager::loadUserFile (const juce::File& file)
{
    juce::String why;
    std::unique_ptr<juce::XmlElement> root;

    XmlBudget budget;
    const auto reading = files::readWhole (file, largestPresetFile);
    if (! reading.wasRead())
        why = reading.outcome == files::Reading::Outcome::missing ? juce::String ("it is missing") : reading.why;
    else
    {
        why = reading.whyNotText();
        if (why.isEmpty())
            root = parseXml (reading.view(), XmlScope::wholeDocument, &why, &budget);
    }

    if (root != nullptr && ! root->getTagName().equalsIgnoreCase (config.rootTag))
    {
        why = "its root element is <" + root->getTagName() + ">, not <" + config.rootTag + ">";
        root.reset();
    }

    if (root != nullptr)
    {
        // The extras are read as a value tree, and nothing is applied before
        // the whole file is known to convert.
        why = treeConversionFault (*root);
        if (why.isNotEmpty())
            root.reset();
    }

    if (root == nullptr)
    {
        files::reportLine ("Brimworth: the preset file \"" + file.getFullPathName() + "\" was not loaded: " + why
                + "; nothing was changed");
        refusal = why;
        return false;
    }

    Values values;
    std::map<juce::String, float> hostValues;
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
        const auto* wrapped = firstChildTagged (*root, extrasType.toString());
        config.loadExtras (treeFromXml (wrapped != nullptr ? *wrapped : *root), &budget);
    }

    const auto version = readVersion (*root);
    applyValues (std::move (values), version, version == config.version ? &hostValues : nullptr);
    return true;
}

bool Manager::isPresetParameter (const juce::String& id) const
{
    return config.isPresetParameter == nullptr || config.isPresetParameter (id);
}

void Manager::applyValues (Values values, int version, const std::map<juce::String, float>* hostValues)
{
    if (version >= 0 && config.migrate)
        config.migrate (values, version);

    for (auto* parameter : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ! isPresetParameter (ranged->getParameterID()))
            continue;

        ranged->setValueNotifyingHost (ranged->getDefaultValue());

        const auto& id = ranged->getParameterID();
        auto* raw = tree.getRawParameterValue (id);
        const auto exact = defaults.find (id);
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

        const auto fromValue = parameter->convertTo0to1 (value);

        if (hostValues != nullptr)
        {
            if (const auto host = hostValues->find (id); host != hostValues->end())
            {
                const auto h = host->second;
                const auto trusted = h >= 0.0f && h <= 1.0f
                                     && (sameBits (fromValue, h) || sameBits (parameter->convertFrom0to1 (h), value));
                if (trusted)
                {
                    parameter->setValueNotifyingHost (h);
                    continue;
                }

                files::reportLine ("Brimworth: a preset's 0..1 value of " + id + " disagrees with its real value; the real value is used");
            }
        }

        parameter->setValueNotifyingHost (fromValue);
    }

    for (const auto& [id, value] : values)
    {
        if (! isPresetParameter (id))
            continue;

        if (! std::isfinite (value) || ! brim::params::restoreExactValue (tree, id, value))
            files::reportLine ("Brimworth: a preset's value of " + id + " (" + juce::String (static_cast<double> (value), 9)
                    + ") is one the parameter cannot hold");
    }
}
}
