#pragma once

#include "brim/presets/Manager.h"

namespace brim::presets
{
// Saves the current sound as a user preset of the given name and category
// and makes it the current preset.
//
// The file is the manager's fileForName (name): root element rootTag with
// "version", "category" (when not empty) and the extras' properties as
// attributes; one "PARAM" (id, exact plain "value", normalised "host") per
// preset parameter in host order; then the extras' children. The folder is
// created first and the file is replaced whole or not at all.
//
// After a write the manager rescans the user folder and takes the file as its
// current preset (index, name, category) and the state's "presetName".
// A name that is blank, or that leaves nothing once made a legal file name,
// writes nothing; any failure leaves the manager and the files as they were,
// and says why: a file not written in one "Brimworth: " line, and in the
// result ("it cannot be written (Permission denied)", ...). Message thread.
juce::Result saveUserPreset (Manager& manager, const juce::String& name, const juce::String& category);

// Where the file stands in a listed folder: the entry with exactly its path,
// else the first whose path differs from it only in case, else -1.
int positionInList (const juce::Array<juce::File>& files, const juce::File& file);

// The manager's index of a user file: the factory count plus its position in
// the user list, or -1 (no current preset) when the list does not hold it,
// never the factory preset just before the user list.
int indexOfUserFile (const Manager& manager, const juce::File& file);
}
