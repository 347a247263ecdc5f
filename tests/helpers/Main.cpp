// Test entry point: gives every run a fresh, empty home and temporary folder,
// so no test reads or writes the user's real settings, presets, tables or MIDI
// mappings, then starts JUCE's message manager for the duration of the run.
// Under scripts/tsan the sanitizer's reports go to a file per test.
#include "helpers/DesktopWindows.h"
#include "helpers/SanitizerReports.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
std::string makeFreshHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-tests-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    return pattern;
}
}

int main (int argc, char** argv)
{
    // Before any thread starts: it changes the environment.
    testing_helpers::sendSanitizerReportsToAFilePerTest();

    const auto home = makeFreshHome();
    const auto config = home + "/.config";
    const auto data = home + "/.local/share";
    const auto temp = home + "/tmp";
    std::filesystem::create_directories (config);
    std::filesystem::create_directories (data);
    std::filesystem::create_directories (temp);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv ("XDG_DATA_HOME", data.c_str(), 1);
    // ctest runs many of these processes at once: each gets its own temporary
    // folder, so two tests never pick the same "nonexistent" name.
    setenv ("TMPDIR", temp.c_str(), 1);

    // Each test process talks to the X server and to JUCE's message queue over
    // sockets; when the other end has gone (the shared Xvfb under ctest's
    // parallel load, or the queue closing at shutdown) a write must fail with
    // an error, not kill a test that has passed (seen once in a full run).
    std::signal (SIGPIPE, SIG_IGN);

    ::testing::InitGoogleTest (&argc, argv);
    testing_helpers::prepareDesktopWindows();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
