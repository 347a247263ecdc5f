// The standalone application: JUCE's standalone window with its audio and
// MIDI settings, and the settings file JUCE's own standalone application
// keeps (same name, place and form), which also holds the instrument's saved
// state. What differs is how that file is read: once, through the bounded
// reader, before anything else touches it. JUCE's application reads it with
// a blocking reader without bound before the instrument exists, so that a
// named pipe in its place kept the window from ever appearing, and it writes
// its settings over whatever was there when it ends.
#include "brim/files/SettingsFile.h"
#include "brim/files/UserFile.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace
{
// The saved state with a full joystick recording and three user tables of
// 256 frames comes to under 9 MB of text, a third more as the file keeps it.
constexpr std::size_t largestSettingsFile = std::size_t { 64 } << 20;

class OrvaneApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = openSettings();
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        settings->saveIfNeeded();
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    // Where and how JUCE's standalone application keeps its settings:
    // ~/.config/<name>.settings on Linux.
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #else
        options.folderName = "";
       #endif
        return options;
    }

    // A file that gives no settings starts the instrument with its defaults,
    // and nothing of the player's is lost: a folder, a named pipe or a device
    // in its place stays as it is and nothing is written there; a file that
    // cannot be read (too large, not settings, no permission) is moved aside
    // under a name of its own, and the settings are written anew.
    std::unique_ptr<brim::files::SettingsFile> openSettings()
    {
        const auto options = settingsOptions();
        const auto file = options.getDefaultFile();
        auto opened = std::make_unique<brim::files::SettingsFile> (file, largestSettingsFile, options.millisecondsBeforeSaving);
        if (opened->refusal().isEmpty())
            return opened;

        juce::String outcome;
        if (! opened->refusedAsNotAFile())
        {
            auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");
            if (kept.exists())
                kept = kept.getNonexistentSibling (false);
            if (file.moveFileTo (kept))
                outcome = "it is kept as \"" + kept.getFileName() + "\" and the instrument starts with its defaults";
        }
        if (outcome.isEmpty())
        {
            opened->neverSave();
            outcome = "the instrument starts with its defaults and saves no settings there";
        }
        brim::files::reportRefusal ("application settings file", file, opened->refusal() + "; " + outcome);
        return opened;
    }

    std::unique_ptr<brim::files::SettingsFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
}

JUCE_CREATE_APPLICATION_DEFINE (OrvaneApplication)
