#pragma once

#include "ui/Theme.h"

#include "brim/files/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ui
{
// The per-user UI settings file of the product `name`: on Linux
// $XDG_CONFIG_HOME (~/.config)/Brimworth/<name>/<name>.settings, on macOS the
// same under ~/Library/Application Support.
juce::File settingsFile (const juce::String& name);

// Opens the UI settings of the product `name` (in juce::PropertiesFile's XML
// form, saved 3000 ms after a change unless saveIfNeeded comes first, per
// user, no inter-process lock), read once as it opens. Hold it for one read
// or one write only. A missing or unreadable file reads as empty; so does one
// the project's XML reader refuses (or one far too large), which is kept
// aside so that the next write replaces it. Values refused alone are left
// out, and the rest are read.
std::unique_ptr<brim::files::SettingsFile> openSettings (const juce::String& name);

// The stored theme: "night", "panel" or "vintage"; anything else, and no
// file, is vintage.
ThemeName readThemeSetting (const juce::String& name);

// Whether instruction labels are switched on: only the exact text "on".
bool readHelpSetting (const juce::String& name);

// Each writer sets its one key and saves before returning.
void writeThemeSetting (const juce::String& name, ThemeName theme);
void writeHelpSetting (const juce::String& name, bool shown);
}
