#include "ui/Settings.h"

#include "brim/files/UserFile.h"
#include "brim/presets/XmlChecks.h"

namespace ui
{
namespace
{
// A settings file holds two short keys; anything far larger is not ours and
// is not worth reading. juce::PropertiesFile looks for each value it reads
// among those it has read, so that the tens of thousands of values a
// megabyte holds would take it seconds, at every read.
constexpr std::size_t largestSettingsFile = 64 << 10;

juce::PropertiesFile::Options optionsFor (const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = "settings";
    options.folderName = "Brimworth/" + name;
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.processLock = nullptr;
    return options;
}

// Whether handing the file to juce::PropertiesFile is safe: only when the
// project's XML reader, with its checks, takes it. JUCE's reader has none of
// those checks, and tries a binary format first (never ours; a compressed one
// can unpack to gigabytes).
enum class Verdict
{
    safe,        // missing, or a settings file the checks take
    replace,     // a file, but not one to read: removed so the next write replaces it
    leaveAlone   // not a file at all (a folder, a named pipe, a device): read nothing, write nowhere
};

Verdict judge (const juce::File& file)
{
    const auto reading = brim::files::readWhole (file, largestSettingsFile);
    if (reading.outcome == brim::files::Reading::Outcome::missing)
        return Verdict::safe;

    auto why = reading.why;
    if (reading.wasRead())
    {
        if (brim::presets::parseXml (reading.text(), brim::presets::XmlScope::wholeDocument, &why) != nullptr)
            return Verdict::safe;
    }

    const bool notAFile = reading.outcome == brim::files::Reading::Outcome::notAFile;
    brim::files::reportRefusal ("settings file", file, why + (notAFile ? "; settings are not saved" : "; it is replaced"));
    return notAFile ? Verdict::leaveAlone : Verdict::replace;
}
}

juce::File settingsFile (const juce::String& name)
{
   #if JUCE_MAC
    return optionsFor (name).getDefaultFile();
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brimworth")
        .getChildFile (name)
        .getChildFile (name + ".settings");
   #endif
}

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::String& name)
{
    const auto file = settingsFile (name);

    // What the checks refuse is read as missing, and a file is removed so
    // that the next write replaces it.
    const auto verdict = judge (file);
    if (verdict == Verdict::leaveAlone || (verdict == Verdict::replace && ! file.deleteFile()))
        // Still there and not ours to replace: read nothing and write nowhere.
        return std::make_unique<juce::PropertiesFile> (juce::File(), optionsFor (name));

    return std::make_unique<juce::PropertiesFile> (file, optionsFor (name));
}

ThemeName readThemeSetting (const juce::String& name)
{
    return themeNamed (openSettings (name)->getValue ("theme"));
}

bool readHelpSetting (const juce::String& name)
{
    return openSettings (name)->getValue ("help") == "on";
}

void writeThemeSetting (const juce::String& name, ThemeName theme)
{
    auto settings = openSettings (name);
    settings->setValue ("theme", nameOf (theme));
    settings->saveIfNeeded();
}

void writeHelpSetting (const juce::String& name, bool shown)
{
    auto settings = openSettings (name);
    settings->setValue ("help", shown ? "on" : "off");
    settings->saveIfNeeded();
}
}
