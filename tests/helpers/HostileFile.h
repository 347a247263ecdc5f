#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace testing_helpers
{
// Things that are not what they seem where a program reads a file.
enum class HostileKind
{
    pipe,            // opening one for reading waits for a writer
    endlessDevice,   // a link to /dev/zero, which never runs out of bytes
    folder,
    overCap,         // one byte more than the reader takes (sparse)
    failingRead,     // a regular file whose first read fails, whoever reads it
    noPermission     // a file without read permission
};

// Puts the hostile thing at `file`, in place of whatever was there; false
// when it cannot be made to mean anything here (root reads any file whatever
// its permissions).
bool makeHostile (HostileKind kind, const juce::File& file, std::size_t cap);

// What is at `file`, without following a link or opening anything: "nothing",
// "a named pipe", "a link to /dev/zero", "a folder of 0 entries", "a file of
// 12 bytes"... Two looks that agree saw the same thing left as it was.
juce::String whatIsAt (const juce::File& file);
}
