#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The player's own folders (documents, music, the configuration folder...).
// On Linux JUCE finds them by reading the desktop's list of them,
// ~/.config/user-dirs.dirs, whole and with a blocking reader, every time one
// is asked for: a named pipe in its place holds the caller for ever, a link
// to an endless device reads until memory runs out; a line of it that is not
// UTF-8 names, as JUCE reads it, a folder that is not there (each ill-formed
// sequence as U+FFFD). Here the list is read through the bounded reader
// instead, each line taken only when it is UTF-8 text, and the folders are
// found in it as JUCE finds them; a list that cannot be read gives the
// folders JUCE gives when there is none. The home and temporary folders come
// from the environment as brim/files/Environment.h reads it. Ask here, never
// juce::File::getSpecialLocation, for any of the player's folders.
namespace brim::files
{
// The folders one reading of the list gives.
class UserFolders
{
public:
    // Reads `list` once (on other systems than Linux, nothing). A refusal,
    // and lines left out that are not UTF-8 text, are reported with one line
    // on standard error.
    static UserFolders read (const juce::File& list);

    // The folder of `type`; kinds the list does not hold come from JUCE.
    juce::File folder (juce::File::SpecialLocationType type) const;

    // The desktop's list of the player's folders.
    static juce::File defaultList();

private:
    juce::StringArray lines;
};

// The folder of `type`, from the list read on first use (once per process,
// so that a refused list is reported once).
juce::File userFolder (juce::File::SpecialLocationType type);
}
