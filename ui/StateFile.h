#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in state as a file of its own, as the standalone window's options
// menu saves and loads it: the bytes the processor's getStateInformation
// gives, as JUCE's window keeps them.
namespace ui
{
// Loads a state file picked by the player into the processor. A file that
// gives no state of this instrument (no regular file, far too large, or
// bytes its state reader refuses) leaves the sound as it was and is said as
// every refusal is: one "Brimworth: " line and an error box over `over` (the
// window), each naming the reason. True when the state was loaded.
bool loadStateFile (juce::AudioProcessor& processor, const juce::File& file, juce::Component* over);

// Saves the processor's state to a file picked by the player, as the
// instrument writes the files it keeps (see brim::files::replaceContents):
// through a link, with the permissions of the file it replaces, never in
// place of a folder, a pipe or a device. One that is not written is said
// likewise. True when saved.
bool saveStateFile (juce::AudioProcessor& processor, const juce::File& file, juce::Component* over);
}
