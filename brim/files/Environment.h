#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// What the system hands a program as text (its environment, its working
// folder, its arguments), read as text only when it is UTF-8 (see
// brim/files/Utf8.h). The framework reads each of them as the text it can
// be: SystemStats::getEnvironmentVariable, File ("~"),
// File::getSpecialLocation (userHomeDirectory, tempDirectory),
// File::getCurrentWorkingDirectory and the application's command line all
// read each ill-formed sequence as U+FFFD, so that a folder's name that is
// no text names another, which is not there. Ask here instead.
namespace brim::files
{
// A variable of the environment as text; nothing when it is not set, or when
// it is not UTF-8 text (said once with one line on standard error, the first
// time it is asked for).
std::optional<juce::String> environmentText (const char* name);

// The home folder: $HOME, or the user database's when HOME is not set, each
// only when it is UTF-8 text naming an absolute path; "/" when neither is,
// which is where the framework's own lookup ends up with no home.
juce::File homeFolder();

// The folder for temporary files: $TMPDIR when it is UTF-8 text naming an
// absolute path, or /tmp.
juce::File temporaryFolder();

// The folder of the user's own data on Linux: $XDG_DATA_HOME when it is
// UTF-8 text naming an absolute path, or ~/.local/share.
juce::File userDataFolder();

// The folder the program works in, when its name is UTF-8 text.
std::optional<juce::File> workingFolder();

// A path given as text ("~/..." from the home folder, a relative one from
// the working folder): nothing when it is relative and the working folder's
// name is no text.
std::optional<juce::File> fileOfPath (const juce::String& path);

// A program's arguments as text, the program's own name left out; an
// argument that is not UTF-8 text is nothing, at its place.
std::vector<std::optional<juce::String>> argumentsOf (int argc, const char* const* argv);

// For a program's start, before the framework reads any of it: each variable
// of the environment that the framework reads as text and is not UTF-8 text
// is taken out of the environment with one line on standard error (HOME is
// set to homeFolder() instead). With `leaveUnnamedFolder`, a working folder
// whose name is no text is left for the home folder, with one line.
void keepEnvironmentText (bool leaveUnnamedFolder);
}
