#include "ui/Settings.h"

#include "brim/files/UserFolders.h"

namespace ui
{
namespace
{
// A settings file holds two short keys; anything far larger is not ours and
// is not worth reading. Its values are looked up one by one among those
// read, so that the tens of thousands a megabyte holds would take seconds at
// every read.
constexpr std::size_t largestSettingsFile = 64 << 10;
}

juce::File settingsFile (const juce::String& name)
{
   #if JUCE_MAC
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = "settings";
    options.folderName = "Brimworth/" + name;
    options.osxLibrarySubFolder = "Application Support";
    return options.getDefaultFile();
   #else
    return brim::files::userFolder (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brimworth")
        .getChildFile (name)
        .getChildFile (name + ".settings");
   #endif
}

std::unique_ptr<brim::files::SettingsFile> openSettings (const juce::String& name)
{
    return brim::files::openSettingsFile (settingsFile (name), largestSettingsFile, 3000, "settings file",
                                          "the editor starts with its defaults");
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
    // Written as the settings go, when this returns.
    settings->setValue ("theme", nameOf (theme));
}

void writeHelpSetting (const juce::String& name, bool shown)
{
    auto settings = openSettings (name);
    settings->setValue ("help", shown ? "on" : "off");
}
}
