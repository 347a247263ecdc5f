// The standalone application and the offline renderer, started as programs
// in a home of their own. Before the instrument exists they read two files:
// the application's settings file, which holds the saved state, and the
// desktop's list of user folders. With something hostile in either place
// each program still starts, says in one line which file it did not read and
// why, and leaves what it found as it was, also after the application has
// written its settings on the way out.
#include "brim/files/SettingsFile.h"
#include "brim/files/Utf8.h"
#include "brim/presets/StateBlob.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/PluginState.h"
#include "orvane/StandaloneSettings.h"
#include "ui/DisplayConnection.h"

#include "helpers/ChildProgram.h"
#include "helpers/DesktopWindows.h"
#include "helpers/HostileFile.h"
#include "helpers/Sanitizers.h"
#include "helpers/ThreadClock.h"
#include "helpers/UnnamedFiles.h"
#include "helpers/Utf8Shapes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using testing_helpers::ChildProgram;
using testing_helpers::HostileKind;

#ifdef ORVANE_STANDALONE_APP
const juce::String applicationPath (ORVANE_STANDALONE_APP);
#else
const juce::String applicationPath;
#endif
#ifdef ORVANE_RENDERER
const juce::String rendererPath (ORVANE_RENDERER);
#else
const juce::String rendererPath;
#endif

constexpr auto title = "Orvane QN-5";

// A start takes about half a second of processor time; these runs start up
// to 45 programs at once beside the rest of the suite, and the last window of
// them shows within 13 s of the first start on a quiet machine of two cores
// (four times as long with four times as much work as the cores waiting). A
// program held by a file never starts, and one reading without bound meets
// its memory limit within moments, so a wide bound costs nothing while all
// is well. Sanitized, every program runs many times slower: 24 of them at
// once on 8 cores took up to half a minute each to show a window.
constexpr auto bound = ORVANE_SANITIZED ? 300s : 180s;

// The processor time a start and a close take, all threads together, however
// busy the machine: about 0.5 s beside a mappings file and up to 2 s beside
// the costliest settings files, building the tables included, with 45 of
// them starting at once on two cores; a file whose million attributes were
// found one by one from the first would take half an hour.
constexpr double mostSecondsOfAStart = ORVANE_SANITIZED ? 300.0 : 30.0;

enum class Program
{
    application,
    renderer
};

struct Place
{
    const char* name;       // as the line names the file
    const char* path;       // from the home
    std::size_t cap;
    bool readByRenderer;    // the renderer keeps no settings file
};

const Place places[] {
    { "application settings file", ".config/Orvane QN-5.settings", std::size_t { 64 } << 20, false },
    { "list of user folders", ".config/user-dirs.dirs", std::size_t { 64 } << 10, true },
};

struct Hostile
{
    HostileKind kind;
    const char* what;
};

const Hostile hostiles[] {
    { HostileKind::pipe, "a named pipe" },
    { HostileKind::endlessDevice, "a link to /dev/zero" },
    { HostileKind::folder, "a folder" },
    { HostileKind::overCap, "a file over the cap" },
};

juce::String reasonFor (HostileKind kind, std::size_t cap)
{
    if (kind == HostileKind::pipe)
        return "it is a named pipe, not a file";
    if (kind == HostileKind::endlessDevice)
        return "it is a device, not a file";
    if (kind == HostileKind::folder)
        return "it is a folder, not a file";
    return "it is larger than " + juce::File::descriptionOfSizeInBytes (static_cast<juce::int64> (cap))
           + ", more than such a file ever holds";
}

// The lines beginning "Brimworth: ", one under the other.
std::string brimworthLines (const std::string& text)
{
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    juce::StringArray ours;
    for (const auto& line : lines)
        if (line.startsWith ("Brimworth: "))
            ours.add (line);
    return ours.joinIntoString ("\n").toStdString();
}

// In the child: the signals as a terminal's shell leaves them to a program
// (a run started in the background may have Ctrl-C ignored, and one under
// nohup a closed terminal, which each program then keeps ignoring).
void asAtATerminal()
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signal, SIG_DFL);
}

// A fresh home under the test run's temporary folder, and the program
// started in it.
struct Started
{
    juce::File home;
    std::unique_ptr<ChildProgram> program;
    std::chrono::steady_clock::time_point at;
    std::vector<std::string> environment;   // beside the home's, as for ChildProgram

    static juce::File freshHome()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("home", "");
        for (const auto* folder : { ".config", ".local/share", "tmp" })
            EXPECT_TRUE (home.getChildFile (folder).createDirectory().wasOk());
        return home;
    }

    // With `extra` arguments after the program's own, and in a working
    // folder of `working` (bytes; the test's own when empty).
    void start (Program which, std::size_t memoryBound = ChildProgram::defaultMemoryBound, const std::string& extra = {},
                const std::string& working = {})
    {
        std::vector<std::string> arguments;
        if (which == Program::application)
            arguments = { applicationPath.toStdString() };
        else
            arguments = { rendererPath.toStdString(), "--list", "--length", "0", "--out",
                          home.getChildFile ("out.wav").getFullPathName().toStdString() };
        if (! extra.empty())
            arguments.push_back (extra);
        const auto path = [this] (const char* relative) { return home.getChildFile (relative).getFullPathName().toStdString(); };
        std::vector<std::string> variables { "HOME=" + path (""), "XDG_CONFIG_HOME=" + path (".config"),
                                             "XDG_DATA_HOME=" + path (".local/share"), "TMPDIR=" + path ("tmp") };
        variables.insert (variables.end(), environment.begin(), environment.end());
        if (! working.empty())
        {
            // The shell goes there and becomes the program, in its process.
            arguments.insert (arguments.begin(), { "/bin/sh", "-c", "cd \"$ORVANE_WORKING\" && exec \"$0\" \"$@\"" });
            variables.push_back ("ORVANE_WORKING=" + working);
        }
        at = std::chrono::steady_clock::now();
        program = std::make_unique<ChildProgram> (arguments, variables, path ("out.txt"), path ("err.txt"), memoryBound, asAtATerminal);
    }

    // Whether the window is up, or the renderer has finished well.
    bool isUp (Program which)
    {
        if (which == Program::application)
            return testing_helpers::showsWindow (static_cast<long> (program->id()), title);
        return program->hasEnded() && program->exitedWith (0);
    }

    double secondsSinceStart() const
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - at).count();
    }

    // Asks the window to close as a player does; the application saves its
    // settings on the way out.
    bool close() { return testing_helpers::closeWindow (static_cast<long> (program->id()), title); }

    bool exitsWell() { return program->waitForExit (bound) && program->exitedWith (0); }

    // The home is removed by its bytes: the framework's own listing reads a
    // name that is no text, as a case's may be, as a name nothing has.
    ~Started()
    {
        program.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home.getFullPathName().toStdString(), ignored);
    }
};

// A program started beside others, and what became of it.
struct Watched
{
    Program program = Program::application;
    std::size_t memoryBound = ChildProgram::defaultMemoryBound;
    Started run;
    bool settled = false, up = false, closed = false;
    double seconds = 0.0;
};

// Starts the programs together and watches them together until each is up
// or has ended without coming up; a window is closed as soon as it shows.
template <typename Case>
void startTogether (std::vector<std::unique_ptr<Case>>& cases)
{
    for (auto& c : cases)
        if (c->run.program == nullptr)
            c->run.start (c->program, c->memoryBound);
    for (auto pending = cases.size(); pending > 0 && cases.front()->run.secondsSinceStart() < std::chrono::duration<double> (bound).count();)
    {
        for (auto& c : cases)
        {
            if (c->settled)
                continue;
            if (c->run.isUp (c->program))
            {
                c->seconds = c->run.secondsSinceStart();
                c->up = true;
                if (c->program == Program::application)
                    c->closed = c->run.close();
            }
            c->settled = c->up || c->run.program->hasEnded();
            if (c->settled)
                --pending;
        }
        std::this_thread::sleep_for (20ms);
    }
}

juce::String unreadableName (const Place& place)
{
    return juce::String (place.path).fromLastOccurrenceOf ("/", false, false) + ".unreadable";
}
}

// Each program in each place with each hostile thing, all started at once.
TEST (StartUp, EachProgramStartsBesideAHostileFileWithOneLineAndLeavesItAsItWas)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";
    if (rendererPath.isEmpty())
        std::cout << "[ SKIPPED  ] the renderer's cases: the benchmarks are not built\n";

    struct Case : Watched
    {
        const Place* place = nullptr;
        const Hostile* hostile = nullptr;
        juce::String before;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (const auto program : { Program::application, Program::renderer })
        for (const auto& place : places)
            for (const auto& hostile : hostiles)
            {
                if (program == Program::renderer && rendererPath.isEmpty())
                    continue;
                auto c = std::make_unique<Case>();
                c->program = program;
                c->place = &place;
                c->hostile = &hostile;
                c->run.home = Started::freshHome();
                const auto file = c->run.home.getChildFile (place.path);
                ASSERT_TRUE (testing_helpers::makeHostile (hostile.kind, file, place.cap));
                c->before = testing_helpers::whatIsAt (file);
                cases.push_back (std::move (c));
            }

    startTogether (cases);

    for (auto& c : cases)
    {
        const bool application = c->program == Program::application;
        SCOPED_TRACE (juce::String (application ? "the application" : "the renderer") + ", " + c->hostile->what + " as its "
                      + c->place->name);
        auto& program = *c->run.program;
        EXPECT_TRUE (c->up) << (application ? "no window appeared: " : "it did not render: ") << program.howItEnded() << "\n"
                            << brimworthLines (program.err());
        if (! c->up)
            continue;
        std::cout << "[   INFO   ] " << (application ? "window up" : "rendered") << " after " << c->seconds << " s: " << c->hostile->what
                  << " as the " << c->place->name << "\n";
        if (application)
        {
            EXPECT_TRUE (c->closed && c->run.exitsWell()) << "closing: " << program.howItEnded();
        }

        // The line, when the program reads the file.
        const auto file = c->run.home.getChildFile (c->place->path);
        juce::String expected;
        if (application || c->place->readByRenderer)
        {
            juce::String line = "Brimworth: the " + juce::String (c->place->name) + " \"" + file.getFullPathName()
                                + "\" was not read: " + reasonFor (c->hostile->kind, c->place->cap) + "; ";
            if (c->place->readByRenderer)
                line << "the usual folders in the home folder are used";
            else if (c->hostile->kind == HostileKind::overCap)
                line << "it is kept as \"" << unreadableName (*c->place) << "\" and the instrument starts with its defaults";
            else
                line << "the instrument starts with its defaults and saves no settings there";
            expected = line;
        }
        EXPECT_EQ (brimworthLines (program.err()), expected.toStdString());

        // Nothing of the player's is lost: a settings file that could not
        // be read is kept aside and new settings take its place; anything
        // else is where it was, as it was.
        if (application && ! c->place->readByRenderer && c->hostile->kind == HostileKind::overCap)
        {
            EXPECT_EQ (testing_helpers::whatIsAt (file.getSiblingFile (unreadableName (*c->place))), c->before);
            EXPECT_TRUE (juce::PropertiesFile (file, {}).containsKey ("filterState")) << testing_helpers::whatIsAt (file);
        }
        else
        {
            EXPECT_EQ (testing_helpers::whatIsAt (file), c->before);
        }
    }
}

namespace
{
std::string repeated (const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve (piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}
}

// A MIDI mappings file that the framework's tree conversion would bring
// down (it reserves whatever a "base64:" attribute's count claims): the
// application starts without its bindings, says why in one line, and leaves
// the file as it was (a binding learnt later keeps it beside the new file).
TEST (StartUp, TheApplicationStartsWhateverAMappingsFileHolds)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    const auto notInForm = [] (const char* attribute, const char* element, const char* fault)
    {
        return "its attribute \"" + std::string (attribute) + "\" of <" + element + "> is not a block as JUCE writes one (" + fault + ")";
    };
    std::string oneNameOften = "<MIDI_MAPPINGS";
    while (oneNameOften.size() < (std::size_t { 1 } << 20) - 8)
        oneNameOften += " a=\"\"";
    oneNameOften += "/>";
    const std::pair<std::string, std::string> contents[] {
        { "<MIDI_MAPPINGS base64:x=\"-4.\"/>", notInForm ("base64:x", "MIDI_MAPPINGS", "its byte count is not a plain number") },
        { "<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"74\" param=\"f1cutoff\" base64:y=\"2147483648.AAAA\"/></MIDI_MAPPINGS>",
          notInForm ("base64:y", "MAPPING", "its byte count is larger than a block can be") },
        // Within the file's cap, an attribute named again and again: the
        // framework's parser keeps each, and the checks once found the i-th
        // by walking from the first, at every start.
        { oneNameOften, "an element repeats one of its attributes (line 1), which XML does not allow and JUCE never writes" },
        // A hundred bytes: entities declared behind an overlong "<", which a
        // reader that takes it for "<" expands for ever.
        { "<!DOCTYPE MIDI_MAPPINGS [\xc0\xbc!ENTITY a \"aaaaaaaaaa\"> \xc0\xbc!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<MIDI_MAPPINGS x=\"&b;\"/>",
          "it is not UTF-8 text" },
        // Half a megabyte of tokens in a document type and as many unknown
        // entities: a parser that looks each entity up among the tokens
        // reads for minutes.
        { "<!DOCTYPE MIDI_MAPPINGS [" + repeated (" x", 125000) + " ]><MIDI_MAPPINGS>" + repeated ("&e;", 80000) + "</MIDI_MAPPINGS>",
          "it holds a document type declaration (<!DOCTYPE), which neither JUCE nor the instrument writes" },
    };
    constexpr auto path = ".config/Brimworth/Orvane QN-5/MIDI Mappings.xml";

    struct Case : Watched
    {
        const std::pair<std::string, std::string>* content = nullptr;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (const auto& content : contents)
    {
        auto c = std::make_unique<Case>();
        c->content = &content;
        c->run.home = Started::freshHome();
        const auto file = c->run.home.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (content.first.data(), content.first.size()));
        cases.push_back (std::move (c));
    }

    startTogether (cases);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c->content->first.substr (0, 200));
        auto& program = *c->run.program;
        EXPECT_TRUE (c->up) << "no window appeared: " << program.howItEnded() << "\n" << brimworthLines (program.err());
        if (! c->up)
            continue;
        EXPECT_TRUE (c->closed && c->run.exitsWell()) << "closing: " << program.howItEnded();
        EXPECT_LT (program.cpuSeconds(), mostSecondsOfAStart) << "processor seconds from start to close";
        const auto file = c->run.home.getChildFile (path);
        EXPECT_EQ (brimworthLines (program.err()),
                   "Brimworth: the MIDI mappings file \"" + file.getFullPathName().toStdString() + "\" was not read: " + c->content->second
                       + "; it gives no bindings");
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes) && bytes == juce::MemoryBlock (c->content->first.data(), c->content->first.size()));
    }
}

// The settings file as a player may keep it: a link into a folder of
// dotfiles stays a link, and the file it names holds what the application
// writes as it closes; a file the disk gave back as zeros is named for what
// it is, and kept aside.
TEST (StartUp, TheSettingsFileStaysWhereThePlayerKeepsIt)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    constexpr auto path = ".config/Orvane QN-5.settings";
    constexpr auto linkTarget = "../dotfiles/orvane.settings";
    const std::string zeros ("\0<PROPERTIES></PROPERTIES>\n\0\0", 29);

    struct Case : Watched
    {
        bool linked = false;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (const bool linked : { true, false })
    {
        auto c = std::make_unique<Case>();
        c->linked = linked;
        c->run.home = Started::freshHome();
        const auto file = c->run.home.getChildFile (path);
        if (linked)
        {
            const auto named = file.getParentDirectory().getChildFile (linkTarget);
            ASSERT_TRUE (named.getParentDirectory().createDirectory().wasOk());
            juce::PropertiesFile::Options options;
            options.millisecondsBeforeSaving = -1;
            juce::PropertiesFile settings (named, options);
            settings.setValue ("somethingElse", "kept");
            ASSERT_TRUE (settings.save());
            ASSERT_EQ (::symlink (linkTarget, file.getFullPathName().toRawUTF8()), 0);
        }
        else
        {
            ASSERT_TRUE (file.replaceWithData (zeros.data(), zeros.size()));
        }
        cases.push_back (std::move (c));
    }

    startTogether (cases);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c->linked ? "a link into a folder of dotfiles" : "29 bytes, a zero byte first");
        auto& program = *c->run.program;
        EXPECT_TRUE (c->up) << "no window appeared: " << program.howItEnded() << "\n" << brimworthLines (program.err());
        if (! c->up)
            continue;
        EXPECT_TRUE (c->closed && c->run.exitsWell()) << "closing: " << program.howItEnded();

        const auto file = c->run.home.getChildFile (path);
        if (c->linked)
        {
            EXPECT_EQ (brimworthLines (program.err()), "");
            EXPECT_EQ (testing_helpers::whatIsAt (file), juce::String ("a link to ") + linkTarget);
            const juce::PropertiesFile settings (file.getParentDirectory().getChildFile (linkTarget), {});
            EXPECT_EQ (settings.getValue ("somethingElse"), "kept");
            EXPECT_TRUE (settings.containsKey ("windowX"));
            EXPECT_TRUE (settings.containsKey ("filterState"));
        }
        else
        {
            const auto kept = file.getSiblingFile ("Orvane QN-5.settings.unreadable");
            EXPECT_EQ (brimworthLines (program.err()),
                       "Brimworth: the application settings file \"" + file.getFullPathName().toStdString()
                           + "\" was not read: it is not text (it holds a zero byte at byte 1); it is kept as \"" + kept.getFileName().toStdString()
                           + "\" and the instrument starts with its defaults");
            juce::MemoryBlock bytes;
            EXPECT_TRUE (kept.loadFileAsData (bytes) && bytes == juce::MemoryBlock (zeros.data(), zeros.size()));
            EXPECT_TRUE (juce::PropertiesFile (file, {}).containsKey ("windowX")) << testing_helpers::whatIsAt (file);
        }
    }
}

// With settings as JUCE's standalone application writes them, the saved state
// comes back and the settings are written back in the same form, keeping
// what the application does not know.
TEST (StandaloneApplication, RestoresItsSavedStateAndKeepsItsSettings)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    // A state whose preset is not the one the instrument starts with.
    juce::String presetName;
    juce::MemoryBlock state;
    {
        OrvaneProcessor processor;
        processor.presetManager.loadPreset (5);
        presetName = processor.presetManager.currentName;
        processor.getStateInformation (state);
    }
    ASSERT_NE (presetName, "Init");

    Started run;
    run.home = Started::freshHome();
    const auto file = run.home.getChildFile (".config/Orvane QN-5.settings");
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (file, options);
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("somethingElse", "kept as it was");
        ASSERT_TRUE (settings.save());
    }

    run.start (Program::application);
    ASSERT_TRUE (run.program->waitUntil ([&] { return run.isUp (Program::application); }, bound))
        << run.program->howItEnded() << "\n" << run.program->err();
    ASSERT_TRUE (run.close() && run.exitsWell()) << run.program->howItEnded();
    EXPECT_EQ (brimworthLines (run.program->err()), "");

    const juce::PropertiesFile settings (file, {});
    EXPECT_EQ (settings.getValue ("somethingElse"), "kept as it was");
    EXPECT_TRUE (settings.containsKey ("windowX"));
    juce::MemoryBlock saved;
    ASSERT_TRUE (saved.fromBase64Encoding (settings.getValue ("filterState")));
    const auto xml = brim::presets::readStateBlob (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), presetName);
}

namespace
{
// A settings file as the application keeps it, with no saved state yet: a
// state there after the application ends was written as it ended.
juce::File settingsWithoutAState (const juce::File& home)
{
    const auto file = home.getChildFile (".config/Orvane QN-5.settings");
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (file, options);
    settings.setValue ("somethingElse", "kept as it was");
    EXPECT_TRUE (settings.save());
    return file;
}

std::string bytesIn (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? bytes.toString().toStdString() : std::string ("(none)");
}

// Every entry of a home, by its path from there, one a line, but for what
// the program's output goes to.
std::string entriesUnder (const juce::File& home)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
        if (const auto path = entry.getFile().getRelativePathFrom (home); path != "out.txt" && path != "err.txt")
            paths.add (path);
    paths.sort (false);
    return paths.joinIntoString ("\n").toStdString();
}

// The test's own display, as the programs it starts inherit it; ":0.0" when
// none is named, as JUCE takes it.
std::string ownDisplay()
{
    const auto* named = std::getenv ("DISPLAY");
    return named != nullptr && *named != 0 ? named : ":0.0";
}
}

// Ended from outside, the application ends as its window's close does: the
// state saved and the settings written, then it ends by the signal, as the
// signal would have ended it. When the display goes away (its connection
// closed, as a server's end closes it), what can still be written is, with
// a line, and it ends with status 1. A SIGTERM or SIGINT after another while
// the first's quit runs (a player insisting) ends it at once; a SIGHUP never
// does, nor what comes with one (a logout sends SIGHUP right after its
// SIGTERM; a closed terminal's SIGHUP may come twice), which ended it at once
// with the state lost. Before, each ended it with the settings as they were,
// without a word, SIGINT with status 0.
TEST (StandaloneApplication, EndedFromOutsideItSavesAsItsCloseDoes)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    enum class End
    {
        signal,
        displayGone,
        twoSignalsAtOnce   // both waiting as it runs on, taken in either order
    };
    struct Ending
    {
        const char* what;
        End end;
        int signal;
        int second = 0;
    };
    const Ending endings[] {
        { "SIGTERM, as a desktop's logout sends it", End::signal, SIGTERM },
        { "SIGHUP, as a terminal closed sends it", End::signal, SIGHUP },
        { "SIGINT, as Ctrl-C sends it", End::signal, SIGINT },
        { "the display gone", End::displayGone, 0 },
        { "SIGHUP and SIGTERM at once, as a logout sends them", End::twoSignalsAtOnce, SIGHUP, SIGTERM },
        { "SIGINT and SIGTERM at once, a player insisting", End::twoSignalsAtOnce, SIGINT, SIGTERM },
    };
    // Two of SIGTERM and SIGINT: the second ends it at once.
    const auto insists = [] (const Ending& e) { return e.end == End::twoSignalsAtOnce && e.signal != SIGHUP && e.second != SIGHUP; };

    struct Case
    {
        const Ending* ending;
        Started run;
        juce::File settings;
        std::string before;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (const auto& ending : endings)
    {
        auto c = std::make_unique<Case>();
        c->ending = &ending;
        c->run.home = Started::freshHome();
        c->settings = settingsWithoutAState (c->run.home);
        c->before = bytesIn (c->settings);
        c->run.start (Program::application);
        cases.push_back (std::move (c));
    }

    const auto stopped = [] (pid_t id)
    {
        const auto stat = juce::File ("/proc/" + juce::String (id) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('T');
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c->ending->what);
        auto& program = *c->run.program;
        ASSERT_TRUE (program.waitUntil ([&] { return c->run.isUp (Program::application); }, bound))
            << "no window appeared: " << program.howItEnded() << "\n" << brimworthLines (program.err());
        if (c->ending->end == End::signal)
        {
            program.signal (c->ending->signal);
        }
        else if (c->ending->end == End::displayGone)
        {
            EXPECT_TRUE (testing_helpers::cutOffFromDisplay (static_cast<long> (program.id()), title));
        }
        else
        {
            program.signal (SIGSTOP);
            ASSERT_TRUE (program.waitUntil ([&] { return stopped (program.id()); }, bound));
            program.signal (c->ending->signal);
            program.signal (c->ending->second);
            program.signal (SIGCONT);
        }
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c->ending->what);
        auto& program = *c->run.program;
        ASSERT_TRUE (program.waitForExit (bound)) << program.howItEnded();
        const auto ended = program.howItEnded();
        const auto lines = brimworthLines (program.err());
        const juce::PropertiesFile settings (c->settings, {});
        switch (c->ending->end)
        {
            case End::signal:
                EXPECT_EQ (ended.rfind ("killed by signal " + std::to_string (c->ending->signal) + " ", 0), 0u) << ended;
                break;
            case End::displayGone:
                EXPECT_EQ (ended, "exit status 1");
                break;
            case End::twoSignalsAtOnce:
                EXPECT_TRUE (ended.starts_with ("killed by signal " + std::to_string (c->ending->signal) + " ")
                             || ended.starts_with ("killed by signal " + std::to_string (c->ending->second) + " "))
                    << ended;
                if (insists (*c->ending))
                {
                    EXPECT_EQ (bytesIn (c->settings), c->before) << "the quit went on after the second signal";
                }
                break;
        }
        EXPECT_EQ (lines, c->ending->end == End::displayGone
                              ? "Brimworth: the display (DISPLAY=\"" + ownDisplay() + "\") is gone; the instrument saves its state and settings and ends"
                              : std::string());
        EXPECT_EQ (settings.getValue ("somethingElse"), "kept as it was") << bytesIn (c->settings);
        if (insists (*c->ending))
            continue;
        juce::MemoryBlock saved;
        if (! saved.fromBase64Encoding (settings.getValue ("filterState")))
        {
            ADD_FAILURE() << "no state was saved";
            continue;
        }
        juce::String why;
        EXPECT_TRUE (orvane::readState (saved.getData(), static_cast<int> (saved.getSize()), &why).isValid()) << why;
    }
}

// Without a display to open its window on (none named, a display no server
// holds, a screen the server lacks) the application says so in one line and
// ends with status 1, before it reads or writes anything. Before, it crashed
// as JUCE's window read a screen that is not there.
TEST (StartUp, WithoutADisplayTheApplicationSaysSoAndWritesNothing)
{
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    // The first display number no server holds, from :79 on.
    juce::String noServer;
    for (int n = 79; noServer.isEmpty(); ++n)
        if (! ui::displayOpens (":" + juce::String (n)))
            noServer = ":" + juce::String (n);
    // The test's own display with a screen number it lacks: "host:display.5".
    const juce::String own (ownDisplay());
    const auto screen = own.upToLastOccurrenceOf (":", true, false)
                        + own.fromLastOccurrenceOf (":", false, false).upToFirstOccurrenceOf (".", false, false) + ".5";

    struct Row
    {
        const char* what;
        std::optional<juce::String> display;   // not set when none
        const char* skipped;                   // why the row cannot run here, or nothing
    };
    // JUCE opens ":0.0" when DISPLAY names none.
    const auto defaultOpens = ui::displayOpens (":0.0") ? "a display opens at :0.0, which JUCE takes when DISPLAY names none" : nullptr;
    const Row rows[] {
        { "DISPLAY not set", std::nullopt, defaultOpens },
        { "DISPLAY empty", juce::String(), defaultOpens },
        { "a display no server holds", noServer, nullptr },
        { "a screen the server lacks", screen, ui::displayOpens (own) ? nullptr : "the test has no display of its own" },
    };

    struct Case
    {
        const Row* row;
        Started run;
        juce::File settings;
        std::string settingsBefore, entriesBefore;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (const auto& row : rows)
    {
        if (row.skipped != nullptr)
        {
            std::cout << "[ SKIPPED  ] " << row.what << ": " << row.skipped << "\n";
            continue;
        }
        auto c = std::make_unique<Case>();
        c->row = &row;
        c->run.home = Started::freshHome();
        c->settings = settingsWithoutAState (c->run.home);
        c->settingsBefore = bytesIn (c->settings);
        c->entriesBefore = entriesUnder (c->run.home);
        c->run.environment = { row.display ? "DISPLAY=" + row.display->toStdString() : std::string ("DISPLAY") };
        c->run.start (Program::application);
        cases.push_back (std::move (c));
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c->row->what);
        auto& program = *c->run.program;
        ASSERT_TRUE (program.waitForExit (bound)) << program.howItEnded();
        EXPECT_EQ (program.howItEnded(), "exit status 1");
        EXPECT_EQ (brimworthLines (program.err()),
                   "Brimworth: no display to open the window on (DISPLAY=\"" + c->row->display.value_or ("").toStdString() + "\")");
        EXPECT_EQ (bytesIn (c->settings), c->settingsBefore);
        EXPECT_EQ (entriesUnder (c->run.home), c->entriesBefore);
    }
}

// The preset folder is scanned at every start for each file's category: a
// file downloaded into it that no reader should take (here 64 bytes, an
// entity that names itself declared behind a "<" and an overlong "!", which
// crashed every start) is listed without one, said once, and left where it
// is.
TEST (StartUp, EachProgramStartsWhateverThePresetFolderHolds)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    const std::string downloaded ("<!DOCTYPE r [<\xc0\xa1" "ENTITY a \"x&a;\">]><OrvanePreset category=\"&a;\"/>");
    constexpr auto path = ".local/share/Brimworth/Orvane QN-5/Presets/Downloaded.orvane";

    std::vector<std::unique_ptr<Watched>> cases;
    for (const auto program : { Program::application, Program::renderer })
    {
        if (program == Program::renderer && rendererPath.isEmpty())
            continue;
        auto c = std::make_unique<Watched>();
        c->program = program;
        c->run.home = Started::freshHome();
        const auto file = c->run.home.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (downloaded.data(), downloaded.size()));
        cases.push_back (std::move (c));
    }

    startTogether (cases);

    for (auto& c : cases)
    {
        const bool application = c->program == Program::application;
        SCOPED_TRACE (application ? "the application" : "the renderer");
        auto& program = *c->run.program;
        EXPECT_TRUE (c->up) << program.howItEnded() << "\n" << brimworthLines (program.err());
        if (! c->up)
            continue;
        if (application)
            EXPECT_TRUE (c->closed && c->run.exitsWell()) << "closing: " << program.howItEnded();
        const auto file = c->run.home.getChildFile (path);
        EXPECT_EQ (brimworthLines (program.err()),
                   "Brimworth: the preset file \"" + file.getFullPathName().toStdString()
                       + "\" was not read: it is not UTF-8 text; it is listed without a category");
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes) && bytes == juce::MemoryBlock (downloaded.data(), downloaded.size()));
    }
}

// What the system hands a program as text, in shapes that are no UTF-8:
// the desktop's list of user folders, which each reads at every start, an
// argument, the name of the working folder, a font's file name. The
// framework made text of each as it stood, and an overlong form wrote past
// the end of a buffer (the list at every start, the argument before the
// application's own code ran, the font's name as the framework scanned the
// font folders for the first face the editor made: eight overlong "<" in
// ~/.fonts aborted every start). Each program now says in one line what it
// did not take and starts; the renderer refuses an argument it cannot read,
// as it refuses a wrong one. The font scan reads the name as the text it can
// be, which names no file, and says nothing.
TEST (StartUp, EachProgramTakesWhatTheSystemHandsItOnlyAsText)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    enum class Door
    {
        folderList,
        argument,
        workingFolder,
        fontFolder
    };
    const auto& overlong = testing_helpers::utf8Shapes[3];
    ASSERT_TRUE (juce::String (overlong.name).startsWith ("'<' overlong"));
    struct Case : Watched
    {
        Door door = Door::folderList;
        const testing_helpers::Utf8Shape* shape = nullptr;
        std::string working;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (const auto program : { Program::application, Program::renderer })
        for (const auto door : { Door::folderList, Door::argument, Door::workingFolder, Door::fontFolder })
            for (const auto& shape : testing_helpers::utf8Shapes)
            {
                // The list takes each shape that is no text; the others the
                // one that wrote past a buffer. Only the editor makes faces.
                if ((program == Program::renderer && (rendererPath.isEmpty() || door == Door::fontFolder)) || shape.isUtf8
                    || (door != Door::folderList && &shape != &overlong))
                    continue;
                auto c = std::make_unique<Case>();
                c->program = program;
                c->door = door;
                c->shape = &shape;
                c->run.home = Started::freshHome();
                if (door == Door::folderList)
                {
                    const auto list = "XDG_CONFIG_HOME=" + shape.bytes + "\nXDG_MUSIC_DIR=\"$HOME/Music\"\n";
                    ASSERT_TRUE (c->run.home.getChildFile (".config/user-dirs.dirs").replaceWithData (list.data(), list.size()));
                }
                if (door == Door::workingFolder)
                {
                    c->working = c->run.home.getFullPathName().toStdString() + "/" + shape.bytes;
                    ASSERT_EQ (::mkdir (c->working.c_str(), 0755), 0);
                }
                if (door == Door::fontFolder)
                {
                    // Eight of the shape's sixteen, as few as aborted every start.
                    const auto fonts = c->run.home.getChildFile (".fonts");
                    ASSERT_TRUE (fonts.createDirectory().wasOk());
                    const auto font = fonts.getFullPathName().toStdString() + "/f" + shape.bytes.substr (0, 24) + ".ttf";
                    const int fd = ::open (font.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                    ASSERT_TRUE (fd >= 0 && ::close (fd) == 0);
                }
                cases.push_back (std::move (c));
            }

    for (auto& c : cases)
        c->run.start (c->program, c->memoryBound, c->door == Door::argument ? c->shape->bytes : std::string(), c->working);
    startTogether (cases);

    for (auto& c : cases)
    {
        const bool application = c->program == Program::application;
        const auto asText = brim::files::quotedForWords (c->shape->bytes).toStdString();
        SCOPED_TRACE (juce::String (application ? "the application, " : "the renderer, ") + c->shape->name
                      + (c->door == Door::folderList     ? " in the folder list"
                         : c->door == Door::argument     ? " as an argument"
                         : c->door == Door::fontFolder   ? " in a font's name"
                                                         : " as the working folder"));
        auto& program = *c->run.program;
        std::string expected;
        if (c->door == Door::folderList)
            expected = "Brimworth: in the list of user folders \"" + c->run.home.getChildFile (".config/user-dirs.dirs").getFullPathName().toStdString()
                       + "\", line 1 is not UTF-8 text and is left out";
        else if (c->door == Door::argument)
            expected = application ? "Brimworth: argument 1 is not UTF-8 text (" + asText + ") and is left out"
                                   : "Brimworth: renderer: argument 6 is not UTF-8 text (" + asText + ")";
        else if (application && c->door == Door::workingFolder)
            expected = "Brimworth: the name of the working folder is not UTF-8 text; the instrument works from \""
                       + c->run.home.getFullPathName().toStdString() + "\"";

        if (! application && c->door == Door::argument)
        {
            EXPECT_TRUE (program.waitForExit (bound) && program.exitedWith (2)) << program.howItEnded();
        }
        else
        {
            EXPECT_TRUE (c->up) << (application ? "no window appeared: " : "it did not render: ") << program.howItEnded() << "\n"
                                << brimworthLines (program.err());
            if (application && c->up)
                EXPECT_TRUE (c->closed && c->run.exitsWell()) << "closing: " << program.howItEnded();
        }
        EXPECT_EQ (brimworthLines (program.err()), expected);
    }
}

namespace
{
// The two settings files the application reads as it starts: its own, which
// holds the saved state, and the editor's, which holds the theme.
struct SettingsPlace
{
    const char* name;   // as the line names the file
    const char* path;   // from the home
    std::size_t cap;
    const char* withDefaults;
};

const SettingsPlace settingsPlaces[] {
    { "application settings file", ".config/Orvane QN-5.settings", std::size_t { 64 } << 20, "the instrument starts with its defaults" },
    { "settings file", ".config/Brimworth/Orvane QN-5/Orvane QN-5.settings", std::size_t { 64 } << 10, "the editor starts with its defaults" },
};

// A settings file that JUCE's own reader, parser or writer would crash on or
// never return from, once the file itself has passed the checks: each value
// is refused alone (`refused` names it), or the file as a whole (none). With
// no reason, the file is one that must be read whole.
struct Content
{
    std::string what;
    std::string text;
    const char* refused;
    juce::String reason;   // empty: nothing is refused

    // For a file whose reading once held the application: the most processor
    // time it may take from start to close (where it took minutes or hours),
    // and the most memory it may use.
    double cpuSeconds = 0.0;   // 0: no bound of its own
    std::size_t memoryBound = ChildProgram::defaultMemoryBound;

    // What the file still holds once the application has closed.
    std::string keeps = {};
};


std::vector<Content> contentsWithin (std::size_t cap, bool holdsTheState)
{
    const auto notOnOneLine = "JUCE's one-line writer cannot write it";
    const auto audioSetup = [] (const std::string& escaped) { return "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + escaped + "\"/></PROPERTIES>"; };
    const auto doctype = "it holds a document type declaration (<!DOCTYPE), which neither JUCE nor the instrument writes";
    std::vector<Content> contents {
        // Found by fuzzing, as they were reported.
        { "text, then an element with children", "<PROPERTIES><VALUE name=\"k\"><a>x<b><c/></b></a></VALUE></PROPERTIES>", "k",
          notOnOneLine },

        // The shapes they stand for.
        { "text, then an element with long attributes",
          "<PROPERTIES><VALUE name=\"k\"><a>x<b first=\"" + std::string (64, 'y') + "\" second=\"z\"/></a></VALUE></PROPERTIES>", "k",
          notOnOneLine },
        { "a huge number of values", "<PROPERTIES>" + repeated ("<VALUE name=\"k\" val=\"\"/>", 300) + "</PROPERTIES>", nullptr,
          "it holds more than 256 values, far more than any settings of ours" },

        // A hundred bytes: entities declared behind an overlong "<", which a
        // reader that takes it for "<" expands for ever.
        { "entities declared behind overlong forms of <",
          "<!DOCTYPE PROPERTIES [\xc0\xbc!ENTITY a \"aaaaaaaaaa\"> \xc0\xbc!ENTITY b \"" + repeated ("&a;", 10)
              + "\">]><PROPERTIES x=\"&b;\"/>",
          nullptr, "it is not UTF-8 text" },
        { "a document type of many tokens, and as many unknown entities",
          "<!DOCTYPE PROPERTIES [" + repeated (" x", cap / 8) + " ]><PROPERTIES>" + repeated ("&e;", cap / 8) + "</PROPERTIES>", nullptr,
          doctype },
        // Text is text, whatever XML it holds: no parser meets it.
        { "entities in a value of its own", "<PROPERTIES><VALUE name=\"k\" val=\"&lt;!DOCTYPE d [&lt;!ENTITY a &quot;&amp;a;&quot;&gt;]&gt;\"/></PROPERTIES>",
          nullptr, {}, 0.0, ChildProgram::defaultMemoryBound, "val=\"&lt;!DOCTYPE d [&lt;!ENTITY a &quot;&amp;a;&quot;&gt;]&gt;\"" },
    };
    if (holdsTheState)
    {
        // The device setup is the one value JUCE's own parser reads: it is
        // read as XML, in its form, first.
        const auto notASetup = "it is not a device setup (its element is not DEVICESETUP)";
        const std::vector<Content> setups {
            { "an entity that names itself",
              "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;!DOCTYPE d [&lt;!ENTITY a &quot;&amp;.a;&quot;&gt;]&gt;&lt;d x=&quot;&amp;a;&quot;/&gt;\"/></PROPERTIES>",
              "audioSetup", doctype },
            { "an entity that grows as it is expanded",
              audioSetup ("&lt;!DOCTYPE n [&lt;!ENTITY e &quot;text&quot;&gt;t;&amp;]&gt;&lt;n&gt;&amp;e;&lt;/n&gt;"), "audioSetup", doctype },
            { "entities that multiply",
              audioSetup ("&lt;!DOCTYPE d [&lt;!ENTITY a &quot;aaaaaaaaaa&quot;&gt;&lt;!ENTITY b &quot;" + repeated ("&amp;a;", 10)
                          + "&quot;&gt;&lt;!ENTITY c &quot;" + repeated ("&amp;b;", 10) + "&quot;&gt;&lt;!ENTITY d &quot;" + repeated ("&amp;c;", 10)
                          + "&quot;&gt;]&gt;&lt;d x=&quot;&amp;d;&amp;d;&amp;d;&quot;/&gt;"),
              "audioSetup", doctype },
            { "an instruction before text", audioSetup ("&lt;a&gt;&lt;?p?&gt;x&lt;/a&gt;"), "audioSetup", notASetup },
            // The window writes back the setup it read as it closes when no
            // device of that setup opens; the application's own reader takes
            // no setup with text in it.
            { "device settings of text, then an element with children",
              audioSetup ("&lt;DEVICESETUP&gt;x&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/DEVICESETUP&gt;"), "audioSetup", notOnOneLine },
            { "very deep nesting", audioSetup (repeated ("&lt;a&gt;", 100) + repeated ("&lt;/a&gt;", 100)), "audioSetup",
              "its elements nest more than 64 deep" },
        };
        contents.insert (contents.end(), setups.begin(), setups.end());
    }
    // A saved state JUCE's holder cannot decode: it reserves what the count
    // before the full stop gives, read as an int, and a negative one (or one
    // of 2^31 and more, which wraps) is nearly all of memory.
    if (holdsTheState)
    {
        const auto notANumber = "its byte count is not a plain number", tooLarge = "its byte count is larger than a block can be";
        const std::pair<const char*, const char*> states[] { { "-4.", notANumber },
                                                             { "-1.AAAA", notANumber },
                                                             { " -4.AAAA", notANumber },
                                                             { "2147483648.AAAA", tooLarge },
                                                             { "3000000000.AAAA", tooLarge },
                                                             { "99999999999999999999.AAAA", notANumber } };
        for (const auto& [state, reason] : states)
            contents.push_back ({ "the saved state \"" + std::string (state) + "\"",
                                  "<PROPERTIES><VALUE name=\"filterState\" val=\"" + std::string (state) + "\"/></PROPERTIES>", "filterState", reason });

        // A state in that form which the instrument does not read: JUCE's
        // tree conversion reserves whatever a "base64:" attribute's count
        // claims, anywhere in the state; and what the state reader refuses
        // would be dropped without a word and written over at the close.
        const auto inForm = [] (const juce::String& text)
        {
            juce::MemoryBlock block (4096);
            if (text.isNotEmpty())
                brim::presets::writeStateBlob (*juce::parseXML (text), block);
            else
                juce::Random (7).fillBitsRandomly (block.getData(), block.getSize());
            return "<PROPERTIES><VALUE name=\"filterState\" val=\"" + block.toBase64Encoding().toStdString() + "\"/></PROPERTIES>";
        };
        const juce::String notRead ("the state it holds is not one the instrument reads: ");
        contents.push_back ({ "a saved state holding a block JUCE would not write", inForm ("<OrvaneQN5 stateVersion=\"1\" base64:x=\"-4.\"/>"),
                              "filterState", notRead + "its attribute \"base64:x\" of <OrvaneQN5> is not a block as JUCE writes one (its byte count is not a plain number)" });
        contents.push_back ({ "a saved state holding such a block deeper",
                              inForm ("<OrvaneQN5 stateVersion=\"1\"><PARAM id=\"level\" value=\"0\" base64:v=\"2147483648.AAAA\"/></OrvaneQN5>"),
                              "filterState", notRead + "its attribute \"base64:v\" of <PARAM> is not a block as JUCE writes one (its byte count is larger than a block can be)" });
        contents.push_back ({ "a saved state of random bytes", inForm ({}), "filterState", notRead + "it holds no XML" });

        // A device setup JUCE's device manager would read for minutes (its
        // channel lists cost the square of their length) or whose MIDI
        // inputs it would copy, each of them, far more than a machine has;
        // and one at the bounds, which is read whole.
        const auto setup = [] (const std::string& attributes, const std::string& children)
        {
            return "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"\" audioInputDeviceName=\"\""
                   + attributes + ">" + children + "</DEVICESETUP></VALUE></PROPERTIES>";
        };
        const auto ones = [] (std::size_t count) { return std::string (count, '1'); };
        const std::string input = "<MIDIINPUT name=\"x\" identifier=\"y\"/>";
        contents.push_back ({ "an output channel list of 200,000 digits", setup (" audioDeviceOutChans=\"" + ones (200000) + "\"", ""),
                              "audioSetup", "its output channel list is longer than 1024 channels" });
        contents.push_back ({ "an input channel list of 200,000 digits", setup (" audioDeviceInChans=\"" + ones (200000) + "\"", ""),
                              "audioSetup", "its input channel list is longer than 1024 channels" });
        contents.push_back ({ "2,000 MIDI inputs", setup ("", repeated (input, 2000)), "audioSetup",
                              "it lists more than 1024 MIDI inputs" });
        // The path a state dialog opens at, which it shows on one line.
        contents.push_back ({ "a last state file of 100,000 characters",
                              "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + repeated ("/a", 50000) + "\"/></PROPERTIES>", "lastStateFile",
                              "it is longer than 32767 characters" });
        contents.push_back ({ "a device setup at its bounds",
                              setup (" audioDeviceInChans=\"" + ones (1024) + "\" audioDeviceOutChans=\"" + ones (1024) + "\"", repeated (input, 1024)),
                              nullptr, {} });
        // A later JUCE may write more than this one reads: the setup is
        // JUCE's to read, and the device it names is the one it writes back
        // (as the one it tried: there is no sound card here).
        contents.push_back ({ "a device setup with an attribute JUCE does not write", setup (" audioDeviceSampleFormat=\"float32\"", input),
                              nullptr, {}, 0.0, ChildProgram::defaultMemoryBound, "<DEVICESETUP deviceType=\"ALSA\"" });

        // Shapes the framework's parser builds without bound, and that the
        // checks once read element by element from the first, for every
        // one: a setup naming one attribute again and again (JUCE's parser
        // keeps each, and finds the i-th by walking from the first), as an
        // element of the file or as text in a value, and in the saved state.
        const juce::String manyOfOne ("an element repeats one of its attributes (line 1), which XML does not allow and JUCE never writes");
        contents.push_back ({ "a device setup naming one attribute a million times",
                              "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP" + repeated (" deviceType=\"\"", 1000000)
                                  + "/></VALUE></PROPERTIES>",
                              nullptr, manyOfOne, mostSecondsOfAStart });
        contents.push_back ({ "a device setup naming one attribute a million times, as text",
                              audioSetup ("&lt;DEVICESETUP" + repeated (" deviceType=''", 1000000) + "/>"), "audioSetup",
                              "it is longer than 256 KiB, far longer than a setup with 1024 MIDI inputs", mostSecondsOfAStart });
        contents.push_back ({ "a saved state naming one attribute a million times",
                              inForm ("<OrvaneQN5 stateVersion=\"1\"><PARAM id=\"level\" value=\"0\"" + repeated (" a=\"\"", 1000000)
                                      + "/></OrvaneQN5>"),
                              "filterState", notRead + manyOfOne, mostSecondsOfAStart });
        // Sixteen values of 16,383 fresh names each, which JUCE's parser
        // would keep in one sorted list for the process, each new one moving
        // all after it: only the first is read as XML, the rest as text.
        std::string freshNames;
        for (int v = 0; v < 16; ++v)
        {
            freshNames += "<VALUE name=\"names" + std::to_string (v) + "\" val=\"&lt;d";
            for (int i = 0; i < 16383; ++i)
                freshNames += " v" + std::to_string (v) + "n" + std::to_string (i) + "=''";
            freshNames += "/>\"/>";
        }
        contents.push_back ({ "sixteen values of 16,383 fresh names each", "<PROPERTIES>" + freshNames + "</PROPERTIES>", nullptr, {},
                              mostSecondsOfAStart, ChildProgram::defaultMemoryBound, "v15n16382" });

        // Fifteen million empty elements, in a value the application does
        // not use and in the device setup: the parser would build every one.
        // The application reads such a file in 122 MiB on a quiet machine,
        // and is held to ten times that. The framework's reader and parser
        // would build 808 MiB over it (and take 4.5 s), less than any bound
        // as far above the application's: the line shows they never meet it.
        const auto manyElementsMemory = std::size_t { 1280 } << 20;
        const juce::String manyElements ("it holds more than 131072 elements");
        contents.push_back ({ "fifteen million elements in a value of its own",
                              "<PROPERTIES><VALUE name=\"other\"><x>" + repeated ("<a/>", 15000000) + "</x></VALUE></PROPERTIES>", nullptr,
                              manyElements, mostSecondsOfAStart, manyElementsMemory });
        contents.push_back ({ "fifteen million elements in the device setup",
                              "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP>" + repeated ("<a/>", 15000000) + "</DEVICESETUP></VALUE></PROPERTIES>",
                              nullptr, manyElements, mostSecondsOfAStart, manyElementsMemory });
    }

    // What the editor's file is too small to hold: so many different names
    // that JUCE's parser would take many minutes over them; and a value of a
    // million escapes, which JUCE's parser took minutes to put together, and
    // the strict reader reads as any other.
    if (cap > (std::size_t { 32 } << 20))
    {
        std::string names;
        for (int i = 0; names.size() < (std::size_t { 16 } << 20); ++i)
            names += (i % 1000 == 0 ? "/><e" : "") + std::string (" n") + std::to_string (i) + "=''";
        contents.push_back ({ "a huge number of names", "<PROPERTIES><VALUE name=\"k\"><d><e" + names + "/></d></VALUE></PROPERTIES>", nullptr,
                              "it holds more than 16384 different names of elements and attributes" });
        contents.push_back ({ "a value of a million escapes", "<PROPERTIES><VALUE name=\"k\" val=\"" + repeated ("&lt;", 1 << 20) + "\"/></PROPERTIES>",
                              nullptr, {}, mostSecondsOfAStart, ChildProgram::defaultMemoryBound, "&lt;&lt;&lt;" });
    }
    return contents;
}

// The settings a player has in each file, beside whatever is refused.
struct PlayersSettings
{
    juce::String presetName;                                 // of the saved state
    std::vector<std::pair<std::string, std::string>> values;  // name and "VALUE" element

    static PlayersSettings of (bool application)
    {
        if (! application)
            return { {}, { { "theme", "<VALUE name=\"theme\" val=\"night\"/>" }, { "help", "<VALUE name=\"help\" val=\"on\"/>" } } };

        OrvaneProcessor processor;
        processor.presetManager.loadPreset (5);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return { processor.presetManager.currentName,
                 { { "filterState", "<VALUE name=\"filterState\" val=\"" + state.toBase64Encoding().toStdString() + "\"/>" },
                   { "somethingElse", "<VALUE name=\"somethingElse\" val=\"kept\"/>" } } };
    }

    // The file with these values first, but for one of the name the content
    // gives itself; what stands before the content's root stays before it.
    // A content with no such root is the file as it stands.
    std::string beside (const std::string& content, const char* refused) const
    {
        const std::string start = "<PROPERTIES>";
        const auto root = content.find (start);
        if (root == std::string::npos)
            return content;
        std::string text = content.substr (0, root) + start;
        for (const auto& [name, element] : values)
            if (refused == nullptr || name != refused)
                text += element;
        return text + content.substr (root + start.size());
    }

    // Whether the file holds them still, and nothing it refused.
    void expectKeptIn (const juce::File& file, bool application, const char* refused) const
    {
        using Forms = std::span<const brim::files::ValueForm>;
        const brim::files::SettingsFile settings (file, std::size_t { 64 } << 20, -1,
                                                  application ? Forms (orvane::standaloneValueForms) : Forms());
        EXPECT_TRUE (settings.refusal().isEmpty() && settings.valuesLeftOut().isEmpty())
            << settings.refusal() << settings.valuesLeftOut() << "\n" << testing_helpers::whatIsAt (file);
        const juce::String refusedName (refused);
        // The window writes its own device setup as it closes, if any, and
        // the application its own state.
        if (refusedName == "audioSetup")
        {
            EXPECT_TRUE (settings.getValue (refused).isEmpty() || settings.getValue (refused).startsWith ("<DEVICESETUP")) << settings.getValue (refused);
        }
        else if (refused != nullptr && refusedName != "filterState")
        {
            EXPECT_FALSE (settings.containsKey (refused)) << settings.getValue (refused);
        }
        if (! application)
        {
            EXPECT_EQ (settings.getValue ("theme"), "night");
            EXPECT_EQ (settings.getValue ("help"), "on");
            return;
        }
        EXPECT_EQ (settings.getValue ("somethingElse"), "kept");
        juce::MemoryBlock saved;
        ASSERT_TRUE (saved.fromBase64Encoding (settings.getValue ("filterState")));
        const auto xml = brim::presets::readStateBlob (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        // Refused, the player's state was never there: the instrument
        // started with its defaults and saved those.
        if (refusedName == "filterState")
            EXPECT_NE (xml->getStringAttribute ("presetName"), presetName);
        else
            EXPECT_EQ (xml->getStringAttribute ("presetName"), presetName);
    }
};
}

// Each content in each settings file beside the player's own settings, all
// started at once (about twenty applications: some seconds on a busy
// machine): the application comes up and answers, says in one line
// which value (or file) it did not read, keeps the rest and writes nothing it
// refused back. JUCE's reader, parser and writer meet none of it; before,
// they crashed or never returned.
TEST (StartUp, TheApplicationStartsWhateverASettingsFileHoldsAndKeepsTheRest)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (applicationPath.isNotEmpty()) << "the tests are built without the standalone application";

    const PlayersSettings players[] { PlayersSettings::of (true), PlayersSettings::of (false) };
    struct Case : Watched
    {
        const SettingsPlace* place = nullptr;
        const PlayersSettings* players = nullptr;
        Content content;
        std::string written;
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (std::size_t p = 0; p < std::size (settingsPlaces); ++p)
        for (auto& content : contentsWithin (settingsPlaces[p].cap, p == 0))
        {
            auto c = std::make_unique<Case>();
            c->place = &settingsPlaces[p];
            c->players = &players[p];
            c->content = std::move (content);
            c->memoryBound = c->content.memoryBound;
            c->written = c->players->beside (c->content.text, c->content.refused);
            ASSERT_LE (c->written.size(), c->place->cap) << c->content.what;
            c->run.home = Started::freshHome();
            const auto file = c->run.home.getChildFile (c->place->path);
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithData (c->written.data(), c->written.size()));
            cases.push_back (std::move (c));
        }

    startTogether (cases);

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c->content.what) + " in the " + c->place->name);
        auto& program = *c->run.program;
        EXPECT_TRUE (c->up) << "no window appeared: " << program.howItEnded() << "\n" << brimworthLines (program.err());
        if (! c->up)
            continue;
        std::cout << "[   INFO   ] window up after " << c->seconds << " s: " << c->content.what << " in the " << c->place->name << "\n";
        EXPECT_TRUE (c->closed && c->run.exitsWell()) << "closing: " << program.howItEnded();
        if (c->content.cpuSeconds > 0.0)
            EXPECT_LT (program.cpuSeconds(), c->content.cpuSeconds) << "processor seconds from start to close";

        const auto file = c->run.home.getChildFile (c->place->path);
        const auto start = "Brimworth: the " + juce::String (c->place->name) + " \"" + file.getFullPathName() + "\" ";
        const juce::String lines (brimworthLines (program.err()));
        if (c->content.reason.isEmpty())
        {
            EXPECT_EQ (lines, "");
            if (! c->content.keeps.empty())
            {
                juce::MemoryBlock bytes;
                ASSERT_TRUE (file.loadFileAsData (bytes));
                EXPECT_TRUE (bytes.toString().contains (c->content.keeps)) << testing_helpers::whatIsAt (file);
            }
            c->players->expectKeptIn (file, c->place == &settingsPlaces[0], c->content.refused);
            for (const auto* kept : { ".as-found", ".unreadable" })
                EXPECT_FALSE (file.getSiblingFile (file.getFileName() + kept).exists()) << kept;
        }
        else if (c->content.refused != nullptr)
        {
            EXPECT_TRUE (lines.startsWith (start + "was read without some of its values, which are left out of it from now on: \""
                                           + c->content.refused + "\" (" + c->content.reason))
                << lines;
            EXPECT_FALSE (lines.containsChar ('\n')) << lines;
            c->players->expectKeptIn (file, c->place == &settingsPlaces[0], c->content.refused);

            // Nothing of the player's is lost: the file as it was is kept
            // beside it before it is written without the value.
            const auto kept = file.getSiblingFile (file.getFileName() + ".as-found");
            EXPECT_TRUE (lines.endsWith ("; the file as it was is kept as \"" + kept.getFileName() + "\"")) << lines;
            juce::MemoryBlock bytes;
            EXPECT_TRUE (kept.loadFileAsData (bytes) && bytes == juce::MemoryBlock (c->written.data(), c->written.size()))
                << testing_helpers::whatIsAt (kept);
        }
        else
        {
            const auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");
            EXPECT_EQ (lines, start + "was not read: " + c->content.reason + "; it is kept as \"" + kept.getFileName() + "\" and "
                                  + c->place->withDefaults);
            juce::MemoryBlock bytes;
            EXPECT_TRUE (kept.loadFileAsData (bytes) && bytes == juce::MemoryBlock (c->written.data(), c->written.size()));
        }
    }
}

namespace
{
// The renderer run in a home of its own: a short render at a low rate (80
// frames) unless the options say otherwise, and what it said. `through`,
// when given, is a shell command line the renderer's arguments follow ("$@"
// in it).
struct Rendered
{
    juce::File home = Started::freshHome();
    std::unique_ptr<ChildProgram> program;

    void start (const std::vector<std::string>& options, const std::string& through = {}, void (*inChild)() = nullptr)
    {
        std::vector<std::string> arguments;
        if (! through.empty())
            arguments = { "/bin/bash", "-o", "pipefail", "-c", through, "bash" };
        for (const auto& argument : { rendererPath.toStdString(), std::string ("--rate"), std::string ("8000"), std::string ("--length"),
                                      std::string ("0.01"), std::string ("--notes"), std::string ("1") })
            arguments.push_back (argument);
        arguments.insert (arguments.end(), options.begin(), options.end());
        const auto path = [this] (const char* relative) { return home.getChildFile (relative).getFullPathName().toStdString(); };
        program = std::make_unique<ChildProgram> (arguments,
                                                  std::vector<std::string> { "HOME=" + path (""), "XDG_CONFIG_HOME=" + path (".config"),
                                                                             "XDG_DATA_HOME=" + path (".local/share"), "TMPDIR=" + path ("tmp") },
                                                  path ("out.txt"), path ("err.txt"), ChildProgram::defaultMemoryBound, inChild);
    }

    bool run (const std::vector<std::string>& options, const std::string& through = {})
    {
        start (options, through);
        return program->waitForExit (bound);
    }

    ~Rendered()
    {
        program.reset();
        home.deleteRecursively();
    }
};

constexpr auto renderedBytes = 104 + 80 * 6;

// The end of a pair of sockets a child takes as its standard output.
int standardOutputSocket = -1;
void standardOutputOnTheSocket()
{
    ::dup2 (standardOutputSocket, STDOUT_FILENO);
}

// What a WAV file's bytes say of themselves: "RIFF 576, data 480".
juce::String sizesOf (const juce::MemoryBlock& wav)
{
    if (wav.getSize() < 104)
        return "not a WAV file of ours (" + juce::String (static_cast<int> (wav.getSize())) + " bytes)";
    const auto* bytes = static_cast<const char*> (wav.getData());
    return juce::String (bytes, 4) + " " + juce::String (juce::ByteOrder::littleEndianInt (bytes + 4)) + ", "
           + juce::String (bytes + 96, 4) + " " + juce::String (juce::ByteOrder::littleEndianInt (bytes + 100));
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
}

// Whatever stands at the renderer's output path is never removed: a file is
// replaced by the render once it is whole (keeping its permissions), a link
// is written through and stays, a named pipe and a device are written as a
// stream, the header first with the sizes the render has, and stay what
// they were; a folder is left as it is, with a line and a failed exit.
// Before, each was deleted and a file put in its place, /dev/null too when
// run as root. The device is a null device of the test's own where the test
// may make one (as root), else /dev/null itself. A named pipe with no reader
// yet is said before it is waited for; /dev/stdout into a pipe, as a shell
// runs the renderer, is a stream too, where before nothing was written and
// the program failed (its link's "pipe:[N]" was taken for a file's name),
// and what the renderer says then goes to standard error, not into the WAV.
// Standard output that is a file is written through, from where it stands:
// before, the file its link names was replaced, and what a group of
// commands wrote around the render, or what the file held before an
// append, was lost. Standard output closed as the renderer started is said
// to be; before, a socket the framework opened took its number. Standard
// output that is a socket is a stream too, where it was refused as one. A
// number with a leading zero is a name no descriptor has: the render went
// to standard output for a path the system has not.
TEST (Renderer, NeverRemovesWhatStandsAtItsOutput)
{
    if (rendererPath.isEmpty())
        GTEST_SKIP() << "the benchmarks, and with them the renderer, are not built";

    enum class Reader
    {
        none,
        first,             // opens the named pipe before the renderer starts
        afterItsLine,      // once the renderer has said it waits for one
        standardOutput,    // a shell sets the renderer's standard output up, and the file it leads to is read
        socket             // standard output is one end of a pair of sockets, whose other end is read
    };
    const auto wav = "RIFF " + juce::String (renderedBytes - 8) + ", data " + juce::String (renderedBytes - 104);
    const auto pipe = [] (const juce::File& out, const juce::File&) { return ::mkfifo (out.getFullPathName().toRawUTF8(), 0600) == 0; };
    const auto nothing = [] (const juce::File&, const juce::File&) { return true; };
    const struct
    {
        const char* what;
        std::function<bool (const juce::File& out, const juce::File& kept)> make;
        bool rendered;        // else refused, with a line and exit 1
        bool throughALink;    // the render is in `kept`
        Reader reader;
        const char* refusal = "it is a folder, which a render is never written into nor put in place of";
        // A standard output's: the shell's line ("$@" runs the renderer,
        // "$F" is the file read), the path given, and what the file holds
        // before and after the render.
        const char* shell = "";
        const char* out = "/dev/stdout";
        const char* before = "";
        const char* after = "";
    } places[] {
        { "nothing", [] (const juce::File&, const juce::File&) { return true; }, true, false, Reader::none },
        { "a file of 0600", [] (const juce::File& out, const juce::File&)
          { return out.replaceWithText ("old") && ::chmod (out.getFullPathName().toRawUTF8(), 0600) == 0; }, true, false, Reader::none },
        { "a link to a file", [] (const juce::File& out, const juce::File& kept)
          { return kept.replaceWithText ("old") && ::symlink (kept.getFullPathName().toRawUTF8(), out.getFullPathName().toRawUTF8()) == 0; },
          true, true, Reader::none },
        { "a link that leads nowhere yet", [] (const juce::File& out, const juce::File& kept)
          { return ::symlink (kept.getFullPathName().toRawUTF8(), out.getFullPathName().toRawUTF8()) == 0; }, true, true, Reader::none },
        { "a named pipe", pipe, true, false, Reader::first },
        { "a named pipe with no reader yet", pipe, true, false, Reader::afterItsLine },
        { "/dev/stdout into a pipe", nothing, true, false, Reader::standardOutput, nullptr, "\"$@\" | cat > \"$F\"" },
        { "/dev/stdout into a file, inside a group of writes", nothing, true, false, Reader::standardOutput, nullptr,
          "{ printf AAAA; \"$@\"; printf BBBB; } > \"$F\"", "/dev/stdout", "AAAA", "BBBB" },
        { "/proc/self/fd/1 appended to a file", nothing, true, false, Reader::standardOutput, nullptr,
          "printf OLD > \"$F\"; \"$@\" >> \"$F\"", "/proc/self/fd/1", "OLD" },
        { "/dev/stdout closed", nothing, false, false, Reader::standardOutput, "standard output was closed when the renderer started",
          "\"$@\" >&-" },
        { "/dev/stdout into a socket", nothing, true, false, Reader::socket },
        { "/dev/fd/01, which the system does not read as descriptor 1", nothing, false, false, Reader::standardOutput,
          "it cannot be written (No such file or directory)", "\"$@\" > \"$F\"", "/dev/fd/01" },
        { "an empty folder", [] (const juce::File& out, const juce::File&) { return out.createDirectory().wasOk(); }, false, false, Reader::none },
        { "a null device", [] (const juce::File& out, const juce::File&)
          { return ::mknod (out.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0 || errno == EPERM; }, true, false,
          Reader::none },
    };

    for (const auto& place : places)
    {
        SCOPED_TRACE (place.what);
        Rendered rendered;
        const auto kept = rendered.home.getChildFile ("dotfiles/kept.wav");
        ASSERT_TRUE (kept.getParentDirectory().createDirectory().wasOk());
        const auto renders = rendered.home.getChildFile ("renders");
        ASSERT_TRUE (renders.createDirectory().wasOk());
        auto out = renders.getChildFile ("render.wav");
        ASSERT_TRUE (place.make (out, kept));
        const bool device = juce::String (place.what) == "a null device";
        if (device && ! out.exists())
            out = juce::File ("/dev/null");
        if (place.reader == Reader::standardOutput || place.reader == Reader::socket)
            out = juce::File (place.out);
        const auto before = testing_helpers::whatIsAt (out);
        const auto entries = renders.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        // A pipe's reader: it reads until the renderer has closed the pipe
        // after writing, or has ended without writing (when the pipe was
        // taken away).
        std::string streamed;
        std::thread reader;
        std::atomic<bool> ended { false };
        const auto readFrom = [&] (int fd)
        {
            reader = std::thread ([&, fd]
            {
                char buffer[4096];
                for (;;)
                {
                    pollfd ready { fd, POLLIN, 0 };
                    ::poll (&ready, 1, 20);
                    const auto n = ::read (fd, buffer, sizeof buffer);
                    if (n > 0)
                        streamed.append (buffer, static_cast<std::size_t> (n));
                    else if ((n == 0 && ! streamed.empty()) || ended)
                        break;
                }
                ::close (fd);
            });
        };
        const auto read = [&]
        {
            const int fd = ::open (out.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE (fd, 0);
            readFrom (fd);
        };
        if (place.reader == Reader::first)
            read();
        int sockets[2] { -1, -1 };
        if (place.reader == Reader::socket)
        {
            ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
            ::fcntl (sockets[0], F_SETFL, O_NONBLOCK);
            standardOutputSocket = sockets[1];
        }

        const auto piped = rendered.home.getChildFile ("piped.wav");
        rendered.start ({ "--out", out.getFullPathName().toStdString() },
                        juce::String (place.shell).replace ("$F", piped.getFullPathName()).toStdString(),
                        place.reader == Reader::socket ? standardOutputOnTheSocket : nullptr);
        if (place.reader == Reader::socket)
        {
            ::close (sockets[1]);
            readFrom (sockets[0]);
        }
        const auto waitingLine = "Brimworth: renderer: waiting for a reader on " + out.getFullPathName().toStdString();
        if (place.reader == Reader::afterItsLine)
        {
            EXPECT_TRUE (rendered.program->waitUntil ([&] { return brimworthLines (rendered.program->err()) == waitingLine; }, bound))
                << rendered.program->howItEnded() << "\n" << rendered.program->err();
            read();
        }
        const bool ran = rendered.program->waitForExit (bound);
        ended = true;
        if (reader.joinable())
            reader.join();
        ASSERT_TRUE (ran) << rendered.program->howItEnded();
        auto& program = *rendered.program;
        if (place.reader == Reader::standardOutput)
        {
            const auto bytes = bytesOf (piped);
            streamed.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        }

        EXPECT_TRUE (program.exitedWith (place.rendered ? 0 : 1)) << program.howItEnded() << "\n" << program.err();
        EXPECT_EQ (brimworthLines (program.err()),
                   ! place.rendered ? "Brimworth: renderer: nothing is written to " + out.getFullPathName().toStdString() + ": " + place.refusal
                   : place.reader == Reader::afterItsLine ? waitingLine
                                                          : std::string());
        // Nothing else is left beside it.
        EXPECT_EQ (renders.getNumberOfChildFiles (juce::File::findFilesAndDirectories), entries + (place.rendered && before == "nothing" ? 1 : 0));

        if (device)
        {
            struct stat about {};
            EXPECT_TRUE (::lstat (out.getFullPathName().toRawUTF8(), &about) == 0 && S_ISCHR (about.st_mode));
        }
        else if (! place.rendered || place.reader != Reader::none || place.throughALink)
        {
            EXPECT_EQ (testing_helpers::whatIsAt (out), before);
        }
        if (place.reader != Reader::none && place.rendered)
        {
            const std::string ahead (place.before), behind (place.after);
            const auto around = std::min (streamed.size(), ahead.size() + behind.size());
            EXPECT_EQ (streamed.substr (0, ahead.size()) + "..." + streamed.substr (streamed.size() - std::min (streamed.size(), behind.size())),
                       ahead + "..." + behind);
            const juce::MemoryBlock render (streamed.data() + std::min (streamed.size(), ahead.size()), streamed.size() - around);
            EXPECT_EQ (sizesOf (render) + " in " + juce::String (render.getSize()) + " bytes", wav + " in " + juce::String (renderedBytes) + " bytes");
        }
        if ((place.reader == Reader::standardOutput || place.reader == Reader::socket) && place.rendered)
        {
            EXPECT_TRUE (juce::String (program.err()).contains ("CPU ")) << program.err();
        }
        if (place.rendered && (before == "nothing" || before.startsWith ("a file") || place.throughALink))
        {
            const auto written = place.throughALink ? kept : out;
            EXPECT_EQ (testing_helpers::whatIsAt (written), "a file of " + juce::String (renderedBytes) + " bytes");
            EXPECT_EQ (sizesOf (bytesOf (written)), wav);
            if (before.startsWith ("a file"))
            {
                struct stat about {};
                EXPECT_TRUE (::stat (written.getFullPathName().toRawUTF8(), &about) == 0 && (about.st_mode & 0777) == 0600);
            }
        }
    }
}

// --save-state writes as the instrument writes its own files: through a link
// (which stays), into the file it names, whose permissions stay; and the
// renderer reads the state back from it. Before, the link was replaced by a
// file of 0644 and the file it named kept its old bytes.
TEST (Renderer, SavesItsStateThroughALink)
{
    if (rendererPath.isEmpty())
        GTEST_SKIP() << "the benchmarks, and with them the renderer, are not built";

    Rendered rendered;
    const auto kept = rendered.home.getChildFile ("dotfiles/kept.state");
    const auto link = rendered.home.getChildFile ("start.state");
    const auto out = rendered.home.getChildFile ("out.wav").getFullPathName().toStdString();
    ASSERT_TRUE (kept.getParentDirectory().createDirectory().wasOk() && kept.replaceWithText ("old"));
    ASSERT_EQ (::chmod (kept.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink (kept.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (rendered.run ({ "--preset", "Init", "--save-state", link.getFullPathName().toStdString(), "--out", out }));
    EXPECT_TRUE (rendered.program->exitedWith (0)) << rendered.program->howItEnded() << "\n" << rendered.program->err();
    EXPECT_EQ (testing_helpers::whatIsAt (link), "a link to " + kept.getFullPathName());
    const auto state = bytesOf (kept);
    juce::String why;
    EXPECT_TRUE (orvane::readState (state.getData(), static_cast<int> (state.getSize()), &why).isValid()) << why;
    struct stat about {};
    EXPECT_TRUE (::stat (kept.getFullPathName().toRawUTF8(), &about) == 0 && (about.st_mode & 0777) == 0600);

    ASSERT_TRUE (rendered.run ({ "--state", link.getFullPathName().toStdString(), "--out", out }));
    EXPECT_TRUE (rendered.program->exitedWith (0)) << rendered.program->howItEnded() << "\n" << rendered.program->err();
    EXPECT_EQ (brimworthLines (rendered.program->err()), "");

    // Standard output that is a file is written through, after what a group
    // of commands wrote first; before, the file was replaced by its name.
    const auto grouped = rendered.home.getChildFile ("grouped.state");
    ASSERT_TRUE (rendered.run ({ "--save-state", "/dev/stdout", "--out", out },
                               "{ printf AAAA; \"$@\"; } > \"" + grouped.getFullPathName().toStdString() + "\""));
    EXPECT_TRUE (rendered.program->exitedWith (0)) << rendered.program->howItEnded() << "\n" << rendered.program->err();
    const auto both = bytesOf (grouped);
    ASSERT_GT (both.getSize(), 4u);
    EXPECT_EQ (std::string (static_cast<const char*> (both.getData()), 4), "AAAA");
    EXPECT_TRUE (orvane::readState (static_cast<const char*> (both.getData()) + 4, static_cast<int> (both.getSize()) - 4, &why).isValid()) << why;
}

// What the renderer is given and cannot use is said in one line, with why,
// and nothing is rendered. Before, a MIDI file that held no notes (a header
// counting 65535 tracks, which the framework's reader counts in 15 bits, or
// a track that begins with a malformed delta time) rendered silence with
// exit 0 and no word; one the reader refused was "cannot read" without a
// reason; and a state for /dev/stdout into a pipe was refused as "what no
// path names (pipe:[N])".
TEST (Renderer, SaysWhyItCannotUseWhatItIsGiven)
{
    if (rendererPath.isEmpty())
        GTEST_SKIP() << "the benchmarks, and with them the renderer, are not built";

    using namespace std::string_literals;
    const struct
    {
        const char* what;
        std::string midi;             // the MIDI file's bytes, when one is given
        std::vector<std::string> options;
        const char* shell;
        std::string line;             // after "Brimworth: renderer: "; "$F" is the MIDI file
    } cases[] {
        { "a MIDI file counting 65535 tracks and holding none", "MThd\0\0\0\6\0\1\xff\xff\0\x60"s, {}, "",
          "the MIDI file $F holds no notes: its header counts 65535 tracks, more than the reader takes (32767), so it reads none" },
        { "a MIDI file whose one track begins with a malformed delta time", "MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\xff\xff\xff\xff"s, {}, "",
          "the MIDI file $F holds no notes: its 1 track holds no event that can be read (a track ends at its first malformed delta time or event)" },
        { "a MIDI file of tempo alone", "MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x0b\0\xff\x51\3\7\xa1\x20\0\xff\x2f\0"s, {}, "",
          "the MIDI file $F holds no notes: its 1 track holds 2 events, none of them a note" },
        { "a MIDI file of format 3", "MThd\0\0\0\6\0\3\0\1\0\x60"s, {}, "",
          "cannot read the MIDI file $F: its header names format 3; a MIDI file is of format 0, 1 or 2" },
        { "a state for /dev/stdout into a pipe", {}, { "--save-state", "/dev/stdout" }, "\"$@\" | cat > /dev/null",
          "cannot write the state file /dev/stdout: it is a pipe, and a state is written only to a file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rendered rendered;
        const auto midi = rendered.home.getChildFile ("song.mid");
        auto options = c.options;
        if (! c.midi.empty())
        {
            ASSERT_TRUE (midi.replaceWithData (c.midi.data(), c.midi.size()));
            options.insert (options.end(), { "--midi", midi.getFullPathName().toStdString() });
        }
        const auto out = rendered.home.getChildFile ("out.wav");
        options.insert (options.end(), { "--out", out.getFullPathName().toStdString() });
        ASSERT_TRUE (rendered.run (options, c.shell));
        EXPECT_TRUE (rendered.program->exitedWith (1)) << rendered.program->howItEnded() << "\n" << rendered.program->err();
        EXPECT_EQ (brimworthLines (rendered.program->err()),
                   "Brimworth: renderer: " + juce::String (c.line).replace ("$F", midi.getFullPathName()).toStdString());
        EXPECT_FALSE (out.exists());
    }
}

// A MIDI file of many events is played in time linear in their count: 300
// thousand notes' starts and ends, a few ticks apart, take 0.6 to 0.8 s of
// the processor to read and render here (the bound is ten times that).
// Before, each event was put in one buffer of the framework's, which finds
// an event's place by a walk from its first: the file took 122 s.
TEST (Renderer, PlaysAMidiFileOfManyEventsInTimeLinearInThem)
{
    if (rendererPath.isEmpty())
        GTEST_SKIP() << "the benchmarks, and with them the renderer, are not built";

    using namespace std::string_literals;
    constexpr int pairs = 150000;
    // Format 0, 32767 ticks a quarter note; each note starts and ends 4
    // ticks (61 us) after the event before it, under running status.
    std::string track = "\0\x90\x3c\x64"s;
    for (int pair = 1; pair < pairs; ++pair)
        track += "\x04\x3c\0\x04\x3c\x64"s;
    track += "\x04\x3c\0"s;
    const auto size = static_cast<std::uint32_t> (track.size());
    const std::string file = "MThd\0\0\0\6\0\0\0\1\x7f\xff"s + "MTrk" + static_cast<char> (size >> 24) + static_cast<char> ((size >> 16) & 0xff)
                             + static_cast<char> ((size >> 8) & 0xff) + static_cast<char> (size & 0xff) + track;

    Rendered rendered;
    const auto midi = rendered.home.getChildFile ("many.mid");
    ASSERT_TRUE (midi.replaceWithData (file.data(), file.size()));
    ASSERT_TRUE (rendered.run ({ "--midi", midi.getFullPathName().toStdString(), "--length", "15", "--out", "/dev/null" }));
    EXPECT_TRUE (rendered.program->exitedWith (0)) << rendered.program->howItEnded() << "\n" << rendered.program->err();
    EXPECT_LT (rendered.program->cpuSeconds(), testing_helpers::cpuBound (8.0)) << rendered.program->cpuSeconds() << " s";
}

namespace
{
// The bytes a program has written so far, as the system counts them; -1
// when it cannot be read.
long long bytesWrittenBy (pid_t program)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/" + juce::String (program) + "/io").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("wchar:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

void asAtATerminalWithoutUnnamedFiles()
{
    asAtATerminal();
    testing_helpers::refuseUnnamedFiles();
}

// The names in a folder, sorted.
std::string namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names.joinIntoString (", ").toStdString();
}
}

// A render of an hour cut short midway by Ctrl-C or a kill leaves nothing
// beside its output, whose old file stays as it was, and the signal ends the
// program as it would have. Where the file system can make a file with no
// name, nothing is ever named before the render is whole; where it cannot
// (here: the system refuses the renderer such files), the named file goes
// on SIGINT and SIGTERM, and a SIGKILL, which no program can answer, leaves
// it alone, removed by the next render to the same path. Before, each left
// ".take.wav.writing-<hex>" of its length, and they piled up.
TEST (Renderer, ARenderCutShortLeavesNothingBesideItsOutput)
{
    if (rendererPath.isEmpty())
        GTEST_SKIP() << "the benchmarks, and with them the renderer, are not built";

    const struct
    {
        int signal;
        bool named;   // the file system is taken to make no file without a name
    } cuts[] {
        { SIGINT, false }, { SIGTERM, false }, { SIGKILL, false }, { SIGINT, true }, { SIGTERM, true }, { SIGKILL, true },
    };
    // Far into the render, which writes 48 kB of audio a second of it.
    constexpr long long midway = 1 << 20;

    for (const auto& cut : cuts)
    {
        SCOPED_TRACE (std::string (::strsignal (cut.signal)) + (cut.named ? ", named from the start" : ", with no name"));
        Rendered rendered;
        const auto renders = rendered.home.getChildFile ("renders");
        const auto take = renders.getChildFile ("take.wav");
        ASSERT_TRUE (renders.createDirectory().wasOk() && take.replaceWithText ("old"));
        const std::vector<std::string> options { "--out", take.getFullPathName().toStdString() };
        auto longer = options;
        longer.insert (longer.end(), { "--length", "3600" });

        rendered.start (longer, {}, cut.named ? asAtATerminalWithoutUnnamedFiles : asAtATerminal);
        ASSERT_TRUE (rendered.program->waitUntil ([&] { return bytesWrittenBy (rendered.program->id()) > midway; }, bound))
            << rendered.program->howItEnded() << "\n" << rendered.program->err();
        const auto whileWritten = namesIn (renders);
        EXPECT_EQ (whileWritten.find (".take.wav.writing-") != std::string::npos, cut.named) << whileWritten;
        rendered.program->signal (cut.signal);
        ASSERT_TRUE (rendered.program->waitForExit (bound));

        EXPECT_EQ (rendered.program->howItEnded().rfind ("killed by signal " + std::to_string (cut.signal) + " ", 0), 0u)
            << rendered.program->howItEnded() << "\n" << rendered.program->err();
        EXPECT_EQ (bytesOf (take).toString(), "old");
        EXPECT_EQ (namesIn (renders), cut.signal == SIGKILL && cut.named ? whileWritten : "take.wav");

        rendered.start (options, {}, cut.named ? asAtATerminalWithoutUnnamedFiles : asAtATerminal);
        ASSERT_TRUE (rendered.program->waitForExit (bound));
        EXPECT_TRUE (rendered.program->exitedWith (0)) << rendered.program->howItEnded() << "\n" << rendered.program->err();
        EXPECT_EQ (namesIn (renders), "take.wav");
        EXPECT_EQ (testing_helpers::whatIsAt (take), "a file of " + juce::String (renderedBytes) + " bytes");
    }
}

// What a write in place that was cut short kept of a file is said as the
// instrument starts, once for each copy: by the refusal of the file it is of
// where that is read and refused at the start (a file a write cut short left
// torn), else in a line of its own naming that file, where the text beside
// the copy says which (and the file's name where none does). A copy retired
// since (its file written whole again) and what is no copy are not said,
// and everything stays where it is.
TEST (Renderer, SaysAtItsStartWhatAWriteCutShortKept)
{
    if (rendererPath.isEmpty())
        GTEST_SKIP() << "the benchmarks, and with them the renderer, are not built";

    Rendered rendered;
    const auto copies = rendered.home.getChildFile (".local/share/Brimworth/Before writing");
    const auto mappings = rendered.home.getChildFile (".config/Brimworth/Orvane QN-5/MIDI Mappings.xml");
    const auto settings = rendered.home.getChildFile (".config/Orvane QN-5.settings").getFullPathName();
    ASSERT_TRUE (copies.createDirectory().wasOk() && mappings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (mappings.replaceWithText ("<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"7"));
    const std::pair<const char*, juce::String> planted[] {
        { "MIDI Mappings.xml.before-writing", "<MIDI_MAPPINGS/>" },
        { "MIDI Mappings.xml.before-writing.path", mappings.getFullPathName() + "\n" },
        { "Orvane QN-5.settings.before-writing", "held" },
        { "Orvane QN-5.settings.before-writing.path", settings + "\n" },
        { "f.settings.before-writing-2", "held" },
        { "g.settings.before-writing", "held" },
        { "g.settings.before-writing.path", "/elsewhere/g.settings\nwritten whole since 2026-12-15 07:40\n" },
        { "notes.txt", "held" },
    };
    for (const auto& [name, text] : planted)
        ASSERT_TRUE (copies.getChildFile (name).replaceWithText (text, false, false, "\n"));

    ASSERT_TRUE (rendered.run ({ "--out", rendered.home.getChildFile ("out.wav").getFullPathName().toStdString() }));
    EXPECT_TRUE (rendered.program->exitedWith (0)) << rendered.program->howItEnded() << "\n" << rendered.program->err();
    const auto copy = [&] (const char* name) { return "\"" + copies.getChildFile (name).getFullPathName() + "\""; };
    const juce::String toHaveItBack (" (to have that back, copy it over the file while the instrument is closed)");
    juce::StringArray lines;
    lines.addLines (brimworthLines (rendered.program->err()));
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("Brimworth: the MIDI mappings file \"" + mappings.getFullPathName() + "\" was not read: ")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith ("; it gives no bindings; a write of it was cut short, and what it held before is kept as "
                                    + copy ("MIDI Mappings.xml.before-writing") + toHaveItBack))
        << lines[0];
    EXPECT_EQ (lines[1], "Brimworth: a write that was cut short kept what a file named \"f.settings\" held before it as "
                             + copy ("f.settings.before-writing-2") + "; which file that was is not known");
    EXPECT_EQ (lines[2], "Brimworth: a write of \"" + settings + "\" was cut short; what the file held before it is kept as "
                             + copy ("Orvane QN-5.settings.before-writing") + toHaveItBack);
    EXPECT_EQ (namesIn (copies), "MIDI Mappings.xml.before-writing, MIDI Mappings.xml.before-writing.path, Orvane QN-5.settings.before-writing, "
                                 "Orvane QN-5.settings.before-writing.path, f.settings.before-writing-2, g.settings.before-writing, "
                                 "g.settings.before-writing.path, notes.txt");
}
