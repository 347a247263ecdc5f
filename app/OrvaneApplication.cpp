// The standalone application: JUCE's standalone window with its audio and
// MIDI settings, and the settings file JUCE's own standalone application
// keeps (same name, place and form), which also holds the instrument's saved
// state. What differs is how that file is read: once, through the bounded
// reader, before anything else touches it. JUCE's application reads it with
// a blocking reader without bound before the instrument exists, so that a
// named pipe in its place kept the window from ever appearing, and it writes
// its settings over whatever was there when it ends. A state file loaded
// from the window's menu goes through the bounded reader too, and one saved
// there through the instrument's own writer.
#include "brim/files/Environment.h"
#include "brim/files/UserFile.h"
#include "brim/files/UserFolders.h"
#include "brim/files/Utf8.h"
#include "orvane/StandaloneSettings.h"
#include "ui/NotTextPicks.h"
#include "ui/StateFile.h"
#include "ui/WindowEventPump.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>
#include <vector>

namespace
{
// The saved state with a full joystick recording and three user tables of
// 256 frames comes to under 9 MB of text, a third more as the file keeps it.
constexpr std::size_t largestSettingsFile = std::size_t { 64 } << 20;

// JUCE's standalone window with its options menu, save for the loading and
// saving of a state file. JUCE's own loading reads whatever path the player
// picks whole, without bound, on the message thread, so that a named pipe
// picked there held the window for ever, and hands the bytes to the
// processor, which takes what is no state of its own without a word; its
// saving replaces a link with a file of its own and writes in place of
// whatever is there. Here both go through the instrument's own (see
// ui/StateFile.h), which say what they refuse.
class OrvaneWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

private:
    enum MenuItem
    {
        audioSettings = 1,   // the numbers JUCE's window gives its own
        saveState,
        loadState,
        resetState
    };

    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));
        menu.showMenuAsync ({}, juce::ModalCallbackFunction::forComponent (chosen, this));
    }

    static void chosen (int item, OrvaneWindow* window)
    {
        if (window == nullptr || item == 0)
            return;
        if (item == loadState || item == saveState)
            window->askForStateFile (item == saveState);
        else
            window->handleMenuResult (item);
    }

    void askForStateFile (bool saving)
    {
        // Where the last state file was, or else the documents folder as the
        // bounded reader finds it (the holder's own asks the framework, which
        // reads the desktop's list of folders without bound).
        auto start = juce::File (pluginHolder->settings != nullptr ? pluginHolder->settings->getValue ("lastStateFile") : juce::String());
        if (start == juce::File())
            start = brim::files::userFolder (juce::File::userDocumentsDirectory);
        const auto modes = saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::warnAboutOverwriting
                                  : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        stateChooser = std::make_unique<juce::FileChooser> (saving ? TRANS ("Save current state") : TRANS ("Load a saved state"), start);
        stateChooser->launchAsync (modes, [this, saving] (const juce::FileChooser& chooser)
        {
            const auto file = chooser.getResult();
            if (file == juce::File {})
                return;
            pluginHolder->setLastFile (chooser);
            if (saving)
                ui::saveStateFile (*pluginHolder->processor, file, this);
            else
                ui::loadStateFile (*pluginHolder->processor, file, this);
        });
        statePicks = std::make_unique<ui::NotTextPicks> ([this, saving] (const juce::File& file)
        {
            if (saving)
                ui::saveStateFile (*pluginHolder->processor, file, this);
            else
                ui::loadStateFile (*pluginHolder->processor, file, this);
        });
    }

    std::unique_ptr<juce::FileChooser> stateChooser;
    std::unique_ptr<ui::NotTextPicks> statePicks;   // in stateChooser's dialog; gone before it
};

class OrvaneApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return brim::files::textOfUtf8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = openSettings();
        windowEvents = std::make_unique<ui::WindowEventPump>();
        window = std::make_unique<OrvaneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        windowEvents = nullptr;
        // Gone, it writes what changed, and says so when it cannot.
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
        options.folderName = brim::files::homeFolder().getChildFile (".config").getFullPathName();
       #else
        options.folderName = "";
       #endif
        return options;
    }

    // A file that gives no settings starts the instrument with its defaults
    // and is kept aside (see openSettingsFile); one of which only some values
    // are refused starts it with the rest, the saved state among them, and is
    // first copied as it was. A saved state not in the form JUCE writes, or
    // holding no state the instrument reads, a device setup or a last state
    // file's path not in the form JUCE writes, is one such value: the
    // window's holder would hand it to JUCE unchecked, or the state would be
    // dropped unsaid.
    std::unique_ptr<brim::files::SettingsFile> openSettings()
    {
        const auto options = settingsOptions();
        return brim::files::openSettingsFile (options.getDefaultFile(), largestSettingsFile, options.millisecondsBeforeSaving,
                                              "application settings file", "the instrument starts with its defaults",
                                              orvane::standaloneValueForms);
    }

    std::unique_ptr<brim::files::SettingsFile> settings;
    std::unique_ptr<OrvaneWindow> window;

    // A window's close, and its other events, reach it also while the
    // message thread is too busy to find the display connection readable.
    std::unique_ptr<ui::WindowEventPump> windowEvents;
};
}

JUCE_CREATE_APPLICATION_DEFINE (OrvaneApplication)

// JUCE's own main builds the command line from every argument as it reads
// a char pointer of UTF-8, each ill-formed sequence as U+FFFD (a name of
// nothing there), before the application sees any; the window and the file
// dialogs then read the environment and the working folder the same way.
// Here the environment and working folder are made text first,
// and only arguments that are text are handed on (the application takes
// none of its own).
int main (int argc, char* argv[])
{
    brim::files::keepEnvironmentText (true);

    std::vector<const char*> kept { argc > 0 ? argv[0] : "" };
    const auto arguments = brim::files::argumentsOf (argc, argv);
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i])
            kept.push_back (argv[i + 1]);
        else
            brim::files::reportLine ("Brimworth: argument " + juce::String (static_cast<int> (i) + 1) + " is not UTF-8 text ("
                                     + brim::files::quotedForWords (argv[i + 1]) + ") and is left out");
    }
    kept.push_back (nullptr);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (static_cast<int> (kept.size()) - 1, kept.data());
}
