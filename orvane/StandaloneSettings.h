#pragma once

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
juce::String savedStateFault (const juce::String& text);

// The values of JUCE's standalone application settings that it decodes
// without a check of its own, each with the form it is taken in.
inline constexpr brim::files::ValueForm standaloneValueForms[] {
    { "filterState", savedStateFault },
};
}
