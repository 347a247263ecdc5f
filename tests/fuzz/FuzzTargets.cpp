#include "fuzz/FuzzTargets.h"

#include "brim/files/Reading.h"
#include "brim/files/SettingsFile.h"
#include "brim/files/StringWriter.h"
#include "brim/files/UserFolders.h"
#include "brim/files/Utf8.h"
#include "brim/presets/JoystickRecorder.h"
#include "brim/presets/XmlReader.h"
#include "brim/wavetable/LoadedTables.h"
#include "brim/wavetable/TableFile.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/StandaloneSettings.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace fuzz_targets
{
namespace
{
OrvaneProcessor& processor()
{
    static OrvaneProcessor p;
    return p;
}

// The tables an input replaced, which the store's timer frees once they are
// three seconds old: no message loop runs the timer here, and a run of
// millions of inputs would keep every one.
void freeRetiredTables()
{
    processor().loadedTables.timerCallback();
}

// A data folder of the target's own, so the preset library it fills is never
// the user's. Removed with what it holds when the run ends.
struct ScratchDataHome
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvane-fuzz-data", {}, false);

    ScratchDataHome() { (void) folder.createDirectory(); }
    ~ScratchDataHome() { (void) folder.deleteRecursively(); }
};

// Points the user data folder at the scratch one while a preset is read, and
// back when it is done (the plain test binary runs other tests after this).
class DataHomeFor
{
public:
    explicit DataHomeFor (const juce::File& folder)
        : hadOne (std::getenv ("XDG_DATA_HOME") != nullptr),
          previous (hadOne ? std::getenv ("XDG_DATA_HOME") : "")
    {
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~DataHomeFor()
    {
        if (hadOne)
            setenv ("XDG_DATA_HOME", previous.c_str(), 1);
        else
            unsetenv ("XDG_DATA_HOME");
    }

    DataHomeFor (const DataHomeFor&) = delete;
    DataHomeFor& operator= (const DataHomeFor&) = delete;

private:
    bool hadOne;
    std::string previous;
};

// Levels of elements in a parsed document, text not counted.
int levelsOf (const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! child->isTextElement())
            deepest = std::max (deepest, levelsOf (*child));
    return 1 + deepest;
}
}

// The instrument reads these trees from XML only (the state, presets, the
// mappings file): the framework's binary tree reader is no path it has, and
// would spend the run on a lying count.
juce::ValueTree treeOf (const std::uint8_t* data, std::size_t size)
{
    return brim::presets::parseTree (std::string_view (reinterpret_cast<const char*> (data), size));
}

void stateBlob (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, std::numeric_limits<int>::max())));
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    freeRetiredTables();
}

// A user preset file the way the player's library meets it: saved in the
// preset folder, listed by a rescan (which reads its category from the head of
// the file) and loaded by its index, extras and values into the instrument.
void presetFile (const std::uint8_t* data, std::size_t size)
{
    static const ScratchDataHome home;
    const DataHomeFor scratch (home.folder);

    auto& manager = processor().presetManager;
    const auto folder = manager.getUserPresetFolder();
    if (! folder.isAChildOf (home.folder) || ! folder.createDirectory().wasOk())
        return;

    const auto file = manager.fileForName ("fuzz");
    if (! file.replaceWithData (data, size))
        return;

    manager.refreshUserPresets();
    const auto position = manager.userFiles.indexOf (file);
    if (position < 0)
        return;

    const auto index = static_cast<int> (manager.factory.size()) + position;
    (void) manager.getPresetCategory (index);
    manager.loadPreset (index);
    freeRetiredTables();
}

void wavetableFile (const std::uint8_t* data, std::size_t size)
{
    static const juce::TemporaryFile file (".wav");
    file.getFile().replaceWithData (data, size);
    brim::wavetable::TableRead read;
    (void) brim::wavetable::readTable (file.getFile(), read, 256);
    (void) brim::wavetable::readTableInfo (file.getFile());
}

void mappingsFile (const std::uint8_t* data, std::size_t size)
{
    processor().midiLearn.readFrom (treeOf (data, size));
}

void userTableTree (const std::uint8_t* data, std::size_t size)
{
    brim::wavetable::WavetableFrames frames;
    (void) processor().loadedTables.fromTree (treeOf (data, size), frames);
}

void recorderTree (const std::uint8_t* data, std::size_t size)
{
    static brim::JoystickRecorder recorder;
    recorder.fromValueTree (treeOf (data, size));
    (void) recorder.toValueTree();
}

// A settings file as the standalone application reads it: through the
// settings reader with the values the application takes in forms of their
// own, then the saved state decoded and restored as JUCE's standalone holder
// does it, the device setup handed to JUCE's XML parser as
// PropertySet::getXmlValue hands it (the one text JUCE's parser reads, as the
// window reads its device setup) and what that gives to JUCE's one-line
// writer (as the window writes the setup back). Then written and read again,
// which gives every value back.
void settingsFile (const std::uint8_t* data, std::size_t size)
{
    static const juce::TemporaryFile file (".settings");
    if (! file.getFile().replaceWithData (data, size))
        return;

    juce::StringArray keys;
    {
        // Closed before the file is read again, as the application is.
        brim::files::SettingsFile settings (file.getFile(), std::size_t { 64 } << 20, -1, orvane::standaloneValueForms);
        if (juce::MemoryBlock state; state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
        {
            processor().setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            freeRetiredTables();
        }
        keys = settings.getAllProperties().getAllKeys();
        if (const auto setup = settings.getXmlValue ("audioSetup"))
            settings.setValue ("audioSetup", setup.get());
        if (settings.refusal().isNotEmpty() || ! settings.save())
            return;
    }

    brim::files::SettingsFile again (file.getFile(), std::size_t { 64 } << 20, -1, orvane::standaloneValueForms);
    if (again.refusal().isNotEmpty() || again.valuesLeftOut().isNotEmpty() || again.getAllProperties().getAllKeys() != keys)
        std::abort();
}

// Text from anywhere handed to the strict reader, as any caller may hand it:
// bytes kept as they came, malformed UTF-8 and zero bytes included. What is
// read is no deeper than the reader allows, and what JUCE writes of it reads
// back, and reads back the same from then on (the first writing may merge
// runs of text, or drop a section of white space).
void xmlText (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    for (const auto scope : { brim::presets::XmlScope::wholeDocument, brim::presets::XmlScope::outerElementOnly })
    {
        const auto xml = brim::presets::parseXml (text, scope);
        if (xml == nullptr)
            continue;
        if (levelsOf (*xml) > brim::presets::deepestNesting)
            std::abort();
        // Past the reader's length, JUCE's writing of it is refused as long;
        // it is measured before it is written (a text of the range's
        // characters comes to eight bytes for each three).
        if (brim::files::writtenSize (*xml) > brim::presets::longestText)
            continue;
        const auto once = brim::presets::parseXml (brim::files::writtenText (*xml));
        if (once == nullptr)
            std::abort();
        const auto twice = brim::presets::parseXml (brim::files::writtenText (*once));
        if (twice == nullptr || ! twice->isEquivalentTo (once.get(), false))
            std::abort();
    }
}

// The desktop's list of user folders as every program reads it at its start
// (MidiLearn's and the settings' folder lookup), and its bytes as a file's
// text: every folder it gives, and the text, holds only UTF-8 (an overlong
// form, which JUCE's strings as it comes copied past their end, wrote past a
// buffer at every start).
void userFolderList (const std::uint8_t* data, std::size_t size)
{
    static const juce::TemporaryFile list ("user-dirs.dirs");
    if (! list.getFile().replaceWithData (data, size))
        return;

    const auto holdsText = [] (const juce::String& text) { return brim::files::isUtf8 (text.toRawUTF8()); };
    if (! holdsText (brim::files::textOf (data, size)))
        std::abort();

    const auto folders = brim::files::UserFolders::read (list.getFile());
    for (const auto kind : { juce::File::userDocumentsDirectory, juce::File::userMusicDirectory, juce::File::userMoviesDirectory,
                             juce::File::userPicturesDirectory, juce::File::userDesktopDirectory, juce::File::userApplicationDataDirectory })
    {
        const auto folder = folders.folder (kind);
        if (! holdsText (folder.getFullPathName()) || ! holdsText (folder.getChildFile ("x").getParentDirectory().getFileName()))
            std::abort();
    }
}
}
