#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstddef>

namespace brim::files
{
// A settings file in the form juce::PropertiesFile keeps ("PROPERTIES" with
// one "VALUE" per key, a value that is XML as the element itself), read
// once, when this is made, through the bounded reader and the checked XML
// reader. juce::PropertiesFile reads its file as it is made, with a blocking
// reader without bound, and cannot be told not to; nothing else reads the
// file after this. Saved as juce::PropertiesFile saves: a change is written
// a few seconds later, at once on saveIfNeeded, and when this is destroyed,
// by writing a new file beside it and moving it over the old one.
class SettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    // A file larger than `cap` is refused.
    SettingsFile (const juce::File& file, std::size_t cap, int millisecondsBeforeSaving = 3000);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Why the file gave no settings, empty when it was read. A missing or
    // empty file holds none and is no refusal.
    const juce::String& refusal() const noexcept { return why; }

    // Whether what is there is no file at all (a folder, a named pipe, a
    // device): nothing may be written in its place.
    bool refusedAsNotAFile() const noexcept { return notAFile; }

    // From now on the file is never written.
    void neverSave() noexcept { saving = false; }

    // Writes the settings when they changed since the last write; true when
    // they are on disk (or nothing needed writing).
    bool saveIfNeeded();
    bool save();
    bool needsToBeSaved() const;

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;

    juce::File file;
    int millisecondsBeforeSaving;
    juce::String why;
    bool notAFile = false;
    bool saving = true;
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
}
