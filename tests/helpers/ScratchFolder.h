#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace testing_helpers
{
// A folder of a test's own in the temporary folder, made at once and removed
// afterwards with all it holds.
struct ScratchFolder
{
    explicit ScratchFolder (const char* name)
        : path (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ""))
    {
        EXPECT_TRUE (path.createDirectory().wasOk());
    }

    ~ScratchFolder() { path.deleteRecursively(); }

    juce::File path;
};

// A symbolic link at `link` to `target`, its folder made first.
inline bool linkTo (const juce::String& target, const juce::File& link)
{
    return link.getParentDirectory().createDirectory().wasOk() && ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

// What a file holds, read through links; "(none)" when it cannot be read.
inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? bytes.toString().toStdString() : std::string ("(none)");
}
}
