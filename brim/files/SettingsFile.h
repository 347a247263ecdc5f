#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstddef>
#include <memory>
#include <span>

namespace brim::presets
{
class XmlBudget;
}

namespace brim::files
{
// A value that its owner takes only in a form of its own, beyond the shape
// JUCE writes: `fault` says why a text is not of that form, empty when it is.
// XML it reads, in the value or in what the value holds, is read with the
// file's budget, so that the texts of one file are bounded together.
struct ValueForm
{
    const char* name;
    juce::String (*fault) (const juce::String& text, presets::XmlBudget* budget);
};

// A settings file in the form juce::PropertiesFile keeps ("PROPERTIES" with
// one "VALUE" per key, a value that is XML as the element itself), read
// once, when this is made, through the bounded reader and the strict XML
// reader, with every value that holds XML. juce::PropertiesFile reads its file as it is made, with a blocking
// reader without bound, and cannot be told not to; nothing else reads the
// file after this. Saved as juce::PropertiesFile saves: a change is written
// a few seconds later, at once on saveIfNeeded, and when this is destroyed,
// by writing a new file beside it and moving it over the old one (see
// replaceContents: through a link, into the file it names).
//
// A value is read only in the shape JUCE writes it (a "val" attribute, or
// one element that JUCE's one-line writer can write), only in the form its
// owner asks for it (`forms`), and only when the file written back with it
// reads again whole. A value that is XML is kept as JUCE's one-line writer
// writes the element read, so that what JUCE's holder hands its own parser
// (PropertySet::getXmlValue, for the device setup) is text JUCE wrote. Any
// other value is left out, the rest are read, and the file is written again
// without it.
class SettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    // A file larger than `cap` is refused, and so is one that is no text
    // (see whyNotText).
    SettingsFile (const juce::File& file, std::size_t cap, int millisecondsBeforeSaving = 3000,
                  std::span<const ValueForm> forms = {});
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Why the file gave no settings, empty when it was read. A missing or
    // empty file holds none and is no refusal.
    const juce::String& refusal() const noexcept { return why; }

    // The values left out, with why, as one line shows them ("\"audioSetup\"
    // (it declares XML entities, ...), ..."); empty when every value was read.
    const juce::String& valuesLeftOut() const noexcept { return leftOut; }

    // Whether what is there is no file at all (a folder, a named pipe, a
    // device): nothing may be written in its place.
    bool refusedAsNotAFile() const noexcept { return notAFile; }

    // From now on the file is never written.
    void neverSave() noexcept { saving = false; }

    // When values were left out, keeps the file as it was read beside it,
    // once (see keepCopyBeside; suffix ".as-found"). Done before the file is
    // first written, whoever writes it; where no copy can be made, the file
    // is never written. The copy, or no file when none was needed or none
    // could be made.
    juce::File keepFileAsRead();

    // Writes the settings when they changed since the last write; true when
    // they are on disk (or nothing needed writing). A write that fails says
    // why in one "Brimworth: " line naming the file as `describeAs` says
    // ("settings file" unless told); the settings stay as they are, to be
    // written at the next change, or when this goes, which says too that
    // what changed since the last write is lost.
    bool saveIfNeeded();
    bool save();
    bool needsToBeSaved() const;

    // What the file is called in a line: "application settings file", ...
    void describeAs (const juce::String& what) { description = what; }

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;

    juce::File file;
    int millisecondsBeforeSaving;
    juce::String why;
    juce::String leftOut;
    int valuesRefused = 0;
    bool notAFile = false;
    bool saving = true;
    bool needsWriting = false;
    juce::String description { "settings file" };

    bool write (bool closing);

    // The bytes read, while values were left out of them and no copy of
    // them is kept yet.
    juce::MemoryBlock asRead;
    bool copyWaiting = false;
    juce::File kept;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};

// Opens the settings file of an owner that cannot do without one, saying in
// one "Brimworth: " line what it did not read. Nothing of the player's is
// lost: a file refused as a whole is kept aside under a name of its own
// ("<name>.unreadable", never one another file has; the file a link names
// beside that file, and the link stays) and new settings take its place; a
// folder, a named pipe or a device in its place, or a file that cannot be moved, is left as
// it is and nothing is written there. A file read without some of its values
// keeps the rest, and before anything is written over it, it is copied as it
// was beside it ("<name>.as-found", or a name of its own when a different
// file has that one); where it cannot be copied, no settings are saved there.
// The line says where the file went. `what` names the file in the line
// ("application settings file"), `withDefaults` says what the owner does
// without its settings ("the instrument starts with its defaults"), `forms`
// are the values it takes only in a form of their own.
std::unique_ptr<SettingsFile> openSettingsFile (const juce::File& file, std::size_t cap, int millisecondsBeforeSaving,
                                                const juce::String& what, const juce::String& withDefaults,
                                                std::span<const ValueForm> forms = {});
}
