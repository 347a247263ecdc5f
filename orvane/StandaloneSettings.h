#pragma once

#include "brim/files/AudioSetupForm.h"
#include "brim/files/FilePathForm.h"
#include "brim/files/SettingsFile.h"

namespace orvane
{
// Why a saved state in the standalone application's settings ("filterState")
// is not one the instrument restores; empty when it is. JUCE's holder
// decodes the text unchecked (see MemoryBlockText.h) and hands the block to
// the restore, which refuses what it cannot read without a word; the
// settings file would then be written back without it at the next save, and
// the player's state would be gone. Such a state is refused as the file is
// read instead, so that the file is kept as it was and the line says why. An
// empty block is no state, and no refusal: the holder restores nothing.
juce::String savedStateFault (const juce::String& text, brim::presets::XmlBudget* budget = nullptr);

// The values of JUCE's standalone application settings that it uses
// without a check of its own, each with the form it is taken in: as the
// window opens, the saved state ("filterState"), and the device setup
// ("audioSetup"), which its holder hands to
// juce::AudioDeviceManager::initialise (see AudioSetupForm.h); as a state
// dialog opens, the path of the last state file ("lastStateFile", see
// FilePathForm.h).
inline constexpr brim::files::ValueForm standaloneValueForms[] {
    { "filterState", savedStateFault },
    { "audioSetup", brim::files::audioSetupFault },
    { "lastStateFile", brim::files::filePathFault },
};
}
