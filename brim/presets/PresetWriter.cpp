#include "brim/presets/PresetWriter.h"

#include "brim/files/Report.h"
#include "brim/files/Writing.h"

namespace brim::presets
{
namespace
{
const juce::Identifier presetNameProperty { "presetName" };

std::unique_ptr<juce::XmlElement> documentOf (const Manager& manager, const juce::String& category)
{
    const auto& config = manager.config;
    auto root = std::make_unique<juce::XmlElement> (config.rootTag);
    root->setAttribute ("version", config.version);
    if (category.isNotEmpty())
        root->setAttribute (categoryAttribute, category);

    // The plain value is the float the engine reads; the normalised one lets
    // a reader restore what the host sees bit for bit.
    auto& tree = manager.tree;
    for (auto* parameter : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        if (config.isPresetParameter && ! config.isPresetParameter (id))
            continue;

        const auto normalised = ranged->getValue();
        const auto* raw = tree.getRawParameterValue (id);
        const auto plain = raw != nullptr ? raw->load() : ranged->convertFrom0to1 (normalised);

        auto* element = root->createNewChildElement ("PARAM");
        element->setAttribute ("id", id);
        element->setAttribute ("value", static_cast<double> (plain));
        element->setAttribute ("host", static_cast<double> (normalised));
    }

    if (config.saveExtras)
    {
        const auto extras = config.saveExtras();
        for (int i = 0; i < extras.getNumProperties(); ++i)
        {
            const auto property = extras.getPropertyName (i);
            root->setAttribute (property, extras.getProperty (property).toString());
        }
        for (const auto& child : extras)
            if (auto xml = child.createXml())
                root->addChildElement (xml.release());
    }

    return root;
}
}

int positionInList (const juce::Array<juce::File>& files, const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (int i = 0; i < files.size(); ++i)
        if (files.getReference (i).getFullPathName() == path)
            return i;

    // A file system that folds case may list the file under another case.
    for (int i = 0; i < files.size(); ++i)
        if (files.getReference (i).getFullPathName().equalsIgnoreCase (path))
            return i;

    return -1;
}

int indexOfUserFile (const Manager& manager, const juce::File& file)
{
    const auto position = positionInList (manager.userFiles, file);
    return position >= 0 ? static_cast<int> (manager.factory.size()) + position : -1;
}

juce::Result saveUserPreset (Manager& manager, const juce::String& name, const juce::String& category)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return juce::Result::fail ("A preset needs a name.");

    // A name of nothing but characters files may not hold would be saved as
    // a nameless file that lists as an empty name.
    if (juce::File::createLegalFileName (trimmed).isEmpty())
        return juce::Result::fail ("\"" + trimmed + "\" cannot be used as a file name.");

    const auto folder = manager.getUserPresetFolder();
    const auto file = manager.fileForName (trimmed);

    // Written to a temporary file that then replaces the target, so a failed
    // write never leaves half a preset behind; through a link, into the file
    // it names.
    auto written = folder.createDirectory();
    if (written.failed() || ! folder.isDirectory())
        written = juce::Result::fail ("its folder cannot be made" + (written.failed() ? " (" + written.getErrorMessage() + ")" : juce::String()));
    else
        written = files::replaceContents (file, *documentOf (manager, category));
    if (written.failed())
    {
        files::reportNotWritten ("user preset", file, written.getErrorMessage());
        return written;
    }

    manager.refreshUserPresets();

    manager.currentIndex = indexOfUserFile (manager, file);
    manager.currentName = file.getFileNameWithoutExtension();
    manager.currentCategory = category;

    // The name a state restore looks the preset up by.
    if (manager.tree.state.isValid())
        manager.tree.state.setProperty (presetNameProperty, manager.currentName, nullptr);

    return juce::Result::ok();
}
}
