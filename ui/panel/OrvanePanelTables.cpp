// Loading a wavetable file into an oscillator and saving the table an
// oscillator plays: the dialogs, what is set where, and what the player is
// told.
#include "ui/panel/OrvanePanel.h"

#include "brim/files/UserFolders.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/TableFile.h"
#include "ui/panel/PanelAlerts.h"

#include <algorithm>
#include <cmath>

namespace
{
// The "table" parameter value that selects the oscillator's loaded table instead of a built-in
// one. loadTableFrom sets it after a file load, and writeTable also uses it as an index into the
// built-in list for the table it saves when nothing has been loaded.
constexpr int userEntry = 32;

// Turns a 0-based oscillator index and a key into a parameter ID: index 1 with "era" gives
// "osc2era".
juce::String idOf (int index, const char* key)
{
    return "osc" + juce::String (index + 1) + key;
}

// The highest valid index into the built-in table list, used to clamp both table choices and
// built-in references read from files.
int lastBuiltIn()
{
    return static_cast<int> (brim::wavetable::getWavetables().size()) - 1;
}

// Reads the plain value, not the 0 to 1 one, through the raw atomic; an unknown ID reads 0 instead
// of failing.
float plainValue (const OrvaneProcessor& processor, int index, const char* key)
{
    const auto* raw = processor.parameters.getRawParameterValue (idOf (index, key));
    return raw != nullptr ? raw->load() : 0.0f;
}

// Rounds the table parameter to an index and clamps it into the built-in range, with NaN or
// infinity read as 0; 31.6 becomes 32 before the clamp.
int chosenTable (const OrvaneProcessor& processor, int index)
{
    const float v = plainValue (processor, index, "table");
    return std::clamp (std::isfinite (v) ? juce::roundToInt (v) : 0, 0, lastBuiltIn());
}

// Takes a plain value, converts it to the parameter's 0 to 1 range and sets it so the host hears
// of the change; an unknown ID is ignored.
void setPlain (OrvaneProcessor& processor, int index, const char* key, float value)
{
    if (auto* parameter = processor.parameters.getParameter (idOf (index, key)))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The folder of the last table file the player chose, kept for as long as
// the application runs (the panel itself is rebuilt on every theme change).
juce::File& lastUsedFolder()
{
    // Starts as a default File, which is no directory, so folderOr falls back to its other folders
    // until a file has been chosen.
    static juce::File folder;
    return folder;
}

void rememberFolderOf (const juce::File& chosen)
{
    // Called for loads and saves alike, so both dialogs open where the player last went.
    lastUsedFolder() = chosen.getParentDirectory();
}

// A dialog given no folder would open in the working directory, which means
// nothing to the player.
juce::File folderOr (juce::File::SpecialLocationType fallback)
{
    // The order of preference is the last used folder, then the given special folder, then the
    // home folder.
    if (lastUsedFolder().isDirectory())
        return lastUsedFolder();
    const auto folder = brim::files::userFolder (fallback);
    return folder.isDirectory() ? folder : brim::files::userFolder (juce::File::userHomeDirectory);
}
}

juce::File OrvanePanel::tableFolder()
{
    return folderOr (juce::File::userHomeDirectory);
}

void OrvanePanel::loadTable (int index)
{
    // The chooser is kept in a member because an asynchronous dialog must outlive this call. Its
    // callback does nothing if the panel was deleted meanwhile or the dialog was cancelled with an
    // empty path.
    fileChooser = std::make_unique<juce::FileChooser> ("Load a wavetable into oscillator " + juce::String (index + 1),
                                                       tableFolder(), "*.wav;*.aif;*.aiff;*.flac");
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<OrvanePanel> (this), index] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  if (auto* panel = safe.getComponent(); panel != nullptr && file.getFullPathName().isNotEmpty())
                                      panel->loadTableFrom (index, file);
                              });
    // A second route into loadTableFrom for the same oscillator, guarded by the same safe pointer;
    // each loadTable or saveTable call replaces it.
    notTextPicks = std::make_unique<ui::NotTextPicks> ([safe = juce::Component::SafePointer<OrvanePanel> (this), index] (const juce::File& file)
                                                       {
                                                           if (auto* panel = safe.getComponent())
                                                               panel->loadTableFrom (index, file);
                                                       });
}

void OrvanePanel::loadTableFrom (int index, const juce::File& file)
{
    // Remembered before reading, so even a file that fails to load sets the next dialog's folder.
    rememberFolderOf (file);
    auto& tables = processor.loadedTables;
    brim::wavetable::TableRead read;
    // Frames beyond tables.config.maxFrames are not taken.
    const auto result = brim::wavetable::readTable (file, read, tables.config.maxFrames);

    // A reference names a built-in table; one outside the built-in set is
    // taken as the nearest.
    if (read.kind == brim::wavetable::TableRead::builtInReference)
        read.builtInIndex = std::clamp (read.builtInIndex, 0, lastBuiltIn());

    // Recorded whether or not the read succeeded, so lastRead always describes the latest attempt.
    tables.lastRead = { read.kind, read.builtInIndex, read.info, read.notice };

    // On failure neither the loaded frames nor any parameter changes.
    if (result.failed())
    {
        orvane::showAlert ({ true, "Couldn't load the wavetable", result.getErrorMessage(), {}, nullptr, {} });
        return;
    }

    // A reference only points the table parameter at a built-in index; any other read replaces the
    // oscillator's loaded frames and selects userEntry.
    const bool reference = read.kind == brim::wavetable::TableRead::builtInReference;
    if (! reference)
        tables.set (index, read.frames, true);

    setPlain (processor, index, "table", static_cast<float> (reference ? read.builtInIndex : userEntry));
    // Only a non-negative era from the file is applied; otherwise the current era stays.
    if (tables.lastRead.info.era >= 0.0f)
        setPlain (processor, index, "era", tables.lastRead.info.era);

    notifyHost();
    refreshWavetableViews();

    // A notice from the reader follows as an information alert attached to the panel.
    if (tables.lastRead.notice.isNotEmpty())
        orvane::showAlert ({ false, "Wavetable loaded", tables.lastRead.notice, "OK", this, {} });
}

juce::File OrvanePanel::suggestedSaveFile (int index) const
{
    // With userEntry chosen, the suggestion uses the oscillator's published loaded table,
    // otherwise the built-in one; its name becomes the file name.
    const int t = chosenTable (processor, index);
    const auto& table = t == userEntry ? *processor.loadedTables.publishedTable (index)
                                       : brim::wavetable::getWavetables()[static_cast<size_t> (t)];

    // The name may come from a file's metadata: it must not lead elsewhere.
    return folderOr (juce::File::userDocumentsDirectory)
        .getChildFile (juce::File::createLegalFileName (table.name + ".wav"));
}

void OrvanePanel::saveTable (int index)
{
    fileChooser = std::make_unique<juce::FileChooser> ("Save oscillator " + juce::String (index + 1) + "'s wavetable",
                                                       suggestedSaveFile (index), "*.wav");
    // The overwrite warning covers only the name picked in the dialog, which saveTableTo handles.
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe = juce::Component::SafePointer<OrvanePanel> (this), index] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  if (auto* panel = safe.getComponent(); panel != nullptr && file.getFullPathName().isNotEmpty())
                                      panel->saveTableTo (index, file);
                              });
    notTextPicks = std::make_unique<ui::NotTextPicks> ([safe = juce::Component::SafePointer<OrvanePanel> (this), index] (const juce::File& file)
                                                       {
                                                           if (auto* panel = safe.getComponent())
                                                               panel->saveTableTo (index, file);
                                                       });
}

void OrvanePanel::saveTableTo (int index, const juce::File& chosen)
{
    rememberFolderOf (chosen);
    // withFileExtension replaces any extension: "pad.aif" and "pad" both become "pad.wav".
    const auto target = chosen.withFileExtension ("wav");

    // The dialog warned about the file chosen, not about the one the ".wav"
    // makes of it: ask before that one is replaced.
    if (target != chosen && target.existsAsFile())
    {
        // Because the alert is attached to the panel, deleting the panel closes it declined; the
        // callback writes only on "Replace" and while the panel still exists.
        orvane::showAlert ({ true, "Replace the existing file?",
                             "\"" + target.getFileName() + "\" already exists. Saving will replace it.", "Replace", this,
                             [safe = juce::Component::SafePointer<OrvanePanel> (this), index, target] (bool replace)
                             {
                                 if (auto* panel = safe.getComponent(); panel != nullptr && replace)
                                     panel->writeTable (index, target);
                             } });
        return;
    }

    writeTable (index, target);
}

void OrvanePanel::writeTable (int index, const juce::File& target)
{
    brim::wavetable::TableInfo info;
    // The current era parameter is stored with every table saved, built-in or loaded.
    info.era = plainValue (processor, index, "era");

    const auto& tables = processor.loadedTables;
    const int t = chosenTable (processor, index);
    juce::Result result = juce::Result::ok();

    if (t != userEntry)
    {
        const auto& table = brim::wavetable::getWavetables()[static_cast<size_t> (t)];
        info.name = table.name;
        // A built-in table is saved with its name and index in the info along with its prepared
        // frames.
        info.builtIn = table.name;
        info.builtInIndex = t;
        result = brim::wavetable::writeTableFile (target, brim::wavetable::preparedFramesOf (table), info);
    }
    else if (tables.hasUserTable (index))
    {
        const auto& frames = tables.framesOf (index);
        info.name = frames.name;
        result = brim::wavetable::writeTableFile (target, frames, info);
    }
    else
    {
        // With userEntry chosen but nothing loaded, the frames saved are the built-in list's entry
        // at userEntry.
        const auto& placeholder = brim::wavetable::getWavetables()[static_cast<size_t> (userEntry)];
        info.name = placeholder.name;
        result = brim::wavetable::writeTableFile (target, brim::wavetable::preparedFramesOf (placeholder), info);
    }

    // Only a failure is reported; a successful save stays silent.
    if (result.failed())
        orvane::showAlert ({ true, "Couldn't save the wavetable", result.getErrorMessage(), {}, nullptr, {} });
}
