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
//
// Ended from outside (a desktop's logout or shutdown sends SIGTERM, a closed
// terminal SIGHUP, Ctrl-C SIGINT), it ends as its window's close does, the
// state saved and the settings written; when the display goes away, it
// writes what it still can before it ends. Without a display it does not
// start.
#include "brim/files/Environment.h"
#include "brim/files/Report.h"
#include "brim/files/UserFolders.h"
#include "brim/files/Utf8.h"
#include "brim/files/Writing.h"
#include "orvane/StandaloneSettings.h"
#include "ui/DisplayConnection.h"
#include "ui/NotTextPicks.h"
#include "ui/StateFile.h"
#include "ui/WindowEventPump.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// The saved state with a full joystick recording and three user tables of
// 256 frames comes to under 9 MB of text, a third more as the file keeps it.
constexpr std::size_t largestSettingsFile = std::size_t { 64 } << 20;

// The signals that end the application from outside. Each has one owner,
// this: JUCE's own handler of SIGINT, which quit without saving, is
// replaced. SIGINT is answered however the program was started, as JUCE's
// was (a shell's script starts its jobs in the background with it
// ignored); SIGTERM and SIGHUP started ignored (nohup) stay ignored. The
// handler only writes a byte to a pipe; the message loop reads it and quits
// as the window's close does. A SIGTERM or SIGINT after another of them (a
// player who insists) ends the process at once, as the signal does by
// default; a SIGHUP never does, nor does a signal that comes with a SIGHUP:
// the system sends them together without anyone insisting (a logout's
// service manager sends SIGHUP right after its SIGTERM, and a closed
// terminal's SIGHUP may come twice, from the terminal and from its shell).
namespace endings
{
constexpr int signals[] { SIGTERM, SIGHUP, SIGINT };
constexpr bool keptIgnored[] { true, true, false };
bool ignoredAtStart[std::size (signals)] {};
int pipeEnds[2] { -1, -1 };
std::atomic<int> received { 0 };     // the first signal
std::atomic<bool> asked { false };   // a SIGTERM or SIGINT came
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void setHandler (int signal, void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    ::sigaction (signal, &action, nullptr);
}

// A SIGTERM or SIGINT after another: a settings file whose write it cuts
// short leaves no new file beside it under a name (where the file system
// gives none without), and the signal ends the process as it does by
// default, as soon as the handler returns.
void endNow (int signal)
{
    brim::files::removeUnfinished();
    setHandler (signal, SIG_DFL);
    ::raise (signal);
}

extern "C" void onSignal (int signal)
{
    const int saved = errno;
    if (signal != SIGHUP && asked.exchange (true))
    {
        endNow (signal);
    }
    else if (int none = 0; received.compare_exchange_strong (none, signal))
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    }
    errno = saved;
}

// In main, before the framework sets any handler of its own.
void noteHowTheyCame()
{
    for (std::size_t i = 0; i < std::size (signals); ++i)
    {
        struct sigaction before {};
        ignoredAtStart[i] = keptIgnored[i] && ::sigaction (signals[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
    }
}

// Once the message loop exists; `quit` runs on it when a signal came. The
// pipe stays open for the process's life: a signal may come at any moment.
void takeOver (std::function<void()> quit)
{
    if (pipeEnds[0] < 0 && ::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [quit = std::move (quit)] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof bytes) > 0) {}
        quit();
    });
    for (std::size_t i = 0; i < std::size (signals); ++i)
        setHandler (signals[i], ignoredAtStart[i] ? SIG_IGN : onSignal);
}

void letGo()
{
    if (pipeEnds[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
}
}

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
    const juce::String getApplicationName() override { return brim::files::Utf8Literal (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // JUCE's window reads a screen that is not there without a display,
        // and crashes: nothing is read or written before this.
        if (const auto display = ui::displayName(); ! ui::displayOpens (display))
        {
            brim::files::reportLine ("Brimworth: no display to open the window on (DISPLAY=\""
                                     + brim::files::environmentText ("DISPLAY").value_or (juce::String()) + "\")");
            setApplicationReturnValue (1);
            quit();
            return;
        }

        endings::takeOver ([this]
        {
            if (! endedFromOutside)
            {
                endedFromOutside = true;
                systemRequestedQuit();
            }
        });
        ui::whenDisplayIsLost (displayLost);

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
        endings::letGo();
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
    // The display went away: what the window's close would write is written
    // (the state and the settings) without touching the window, which went
    // with the connection.
    static void displayLost()
    {
        brim::files::reportLine ("Brimworth: the display (DISPLAY=\"" + ui::displayName()
                                 + "\") is gone; the instrument saves its state and settings and ends");
        if (auto* app = dynamic_cast<OrvaneApplication*> (juce::JUCEApplicationBase::getInstance()))
        {
            if (app->window != nullptr)
                app->window->pluginHolder->savePluginState();
            if (app->settings != nullptr)
                app->settings->saveIfNeeded();
        }
    }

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
    bool endedFromOutside = false;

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
//
// Ended by a signal, once the window's close has run its course (the state
// and the settings written), the program ends by that same signal, as it
// would have without a handler: a shell, a script looping over it or a
// service manager then knows it was stopped rather than done, and Ctrl-C
// stops the script it runs in, not only the program.
int main (int argc, char* argv[])
{
    endings::noteHowTheyCame();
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
    const int status = juce::JUCEApplicationBase::main (static_cast<int> (kept.size()) - 1, kept.data());
    if (const int signal = endings::received; signal != 0)
    {
        endings::setHandler (signal, SIG_DFL);
        ::raise (signal);
    }
    return status;
}
