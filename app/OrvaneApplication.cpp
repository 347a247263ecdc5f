// The standalone application: JUCE's standalone window with its audio and
// MIDI settings, and the settings file JUCE's own standalone application
// keeps (same name, place and form), which also holds the instrument's saved
// state. What differs is how that file is read: once, through the bounded
// reader, before anything else touches it. JUCE's application reads it with
// a blocking reader without bound before the instrument exists, so that a
// named pipe in its place kept the window from ever appearing, and it writes
// its settings over whatever was there when it ends.
#include "orvane/StandaloneSettings.h"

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

    // A file that gives no settings starts the instrument with its defaults
    // and is kept aside (see openSettingsFile); one of which only some values
    // are refused starts it with the rest, the saved state among them, and is
    // first copied as it was. A saved state not in the form JUCE writes, or
    // holding no state the instrument reads, is one such value: the window's
    // holder would decode it unchecked, or its state would be dropped unsaid.
    std::unique_ptr<brim::files::SettingsFile> openSettings()
    {
        const auto options = settingsOptions();
        return brim::files::openSettingsFile (options.getDefaultFile(), largestSettingsFile, options.millisecondsBeforeSaving,
                                              "application settings file", "the instrument starts with its defaults",
                                              orvane::standaloneValueForms);
    }

    std::unique_ptr<brim::files::SettingsFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
}

JUCE_CREATE_APPLICATION_DEFINE (OrvaneApplication)
