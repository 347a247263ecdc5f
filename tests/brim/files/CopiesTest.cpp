#include "brim/files/Copies.h"

#include "helpers/HostileFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <unistd.h>

namespace
{
// A folder of the test's own, removed afterwards.
struct Folder
{
    juce::File path = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("copies", "");

    Folder() { EXPECT_TRUE (path.createDirectory().wasOk()); }
    ~Folder() { path.deleteRecursively(); }
};

bool linkTo (const juce::String& target, const juce::File& link)
{
    return link.getParentDirectory().createDirectory().wasOk() && ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? bytes.toString().toStdString() : std::string ("(none)");
}
}

// Two instances that found "<name>.unreadable" free: the first moves its
// file there, and the second's move to that name, which comes after, leaves
// it where it is and goes on to the next name. A link there that leads
// nowhere has the name too.
TEST (Copies, AMoveAsideNeverTakesAnotherFilesPlace)
{
    Folder folder;
    const auto file = folder.path.getChildFile ("f.settings");
    const auto first = file.getSiblingFile ("f.settings.unreadable");
    const auto second = file.getSiblingFile ("f.settings.unreadable-2");

    const std::function<bool()> takers[] {
        [&] { return file.replaceWithText ("first original") && brim::files::moveAside (file, ".unreadable") == first; },
        [&] { return linkTo ("nowhere", first); },
    };
    for (const auto& take : takers)
    {
        ASSERT_TRUE (take());
        ASSERT_TRUE (file.replaceWithText ("second original"));
        const auto taken = testing_helpers::whatIsAt (first);
        SCOPED_TRACE (taken);

        EXPECT_EQ (brim::files::moveWithoutReplacing (file, first), brim::files::Moved::nameTaken);
        EXPECT_EQ (bytesOf (file), "second original");
        EXPECT_EQ (testing_helpers::whatIsAt (first), taken);

        EXPECT_EQ (brim::files::moveAside (file, ".unreadable"), second);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (bytesOf (second), "second original");
        EXPECT_EQ (testing_helpers::whatIsAt (first), taken);
        (void) first.deleteFile();
        (void) second.deleteFile();
    }
}
