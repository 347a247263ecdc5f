// The standalone application and the offline renderer, started as programs
// in a home of their own. Before the instrument exists they read two files:
// the application's settings file, which holds the saved state, and the
// desktop's list of user folders. With something hostile in either place
// each program still starts, says in one line which file it did not read and
// why, and leaves what it found as it was, also after the application has
// written its settings on the way out.
#include "brim/presets/StateBlob.h"
#include "orvane/OrvaneProcessor.h"

#include "helpers/ChildProgram.h"
#include "helpers/DesktopWindows.h"
#include "helpers/HostileFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <memory>
#include <vector>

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

// A start takes about a second on an idle machine; these runs start many
// programs at once beside the rest of the suite. A program held by a file
// never starts, and one reading without bound meets its memory limit within
// moments.
constexpr auto bound = 30s;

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

// A fresh home under the test run's temporary folder, and the program
// started in it.
struct Started
{
    juce::File home;
    std::unique_ptr<ChildProgram> program;
    std::chrono::steady_clock::time_point at;

    static juce::File freshHome()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("home", "");
        for (const auto* folder : { ".config", ".local/share", "tmp" })
            EXPECT_TRUE (home.getChildFile (folder).createDirectory().wasOk());
        return home;
    }

    void start (Program which)
    {
        std::vector<std::string> arguments;
        if (which == Program::application)
            arguments = { applicationPath.toStdString() };
        else
            arguments = { rendererPath.toStdString(), "--list", "--length", "0", "--out",
                          home.getChildFile ("out.wav").getFullPathName().toStdString() };
        const auto path = [this] (const char* relative) { return home.getChildFile (relative).getFullPathName().toStdString(); };
        at = std::chrono::steady_clock::now();
        program = std::make_unique<ChildProgram> (arguments,
                                                  std::vector<std::string> { "HOME=" + path (""), "XDG_CONFIG_HOME=" + path (".config"),
                                                                             "XDG_DATA_HOME=" + path (".local/share"), "TMPDIR=" + path ("tmp") },
                                                  path ("out.txt"), path ("err.txt"));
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

    ~Started()
    {
        program.reset();
        home.deleteRecursively();
    }
};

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

    struct Case
    {
        Program program = Program::application;
        const Place* place = nullptr;
        const Hostile* hostile = nullptr;
        Started run;
        juce::String before;
        bool settled = false, up = false, closed = false;
        double seconds = 0.0;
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

    // Started together, and watched together until each is up or has ended
    // without coming up; a window is closed as soon as it shows.
    for (auto& c : cases)
        c->run.start (c->program);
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
