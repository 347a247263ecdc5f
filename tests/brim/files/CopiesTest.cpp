#include "brim/files/Copies.h"
#include "brim/files/CopiesFolder.h"
#include "brim/files/Writing.h"

#include "helpers/HostileFile.h"
#include "helpers/ScratchFolder.h"
#include "helpers/PermissionsApply.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A folder of the test's own, removed afterwards.
struct Folder : testing_helpers::ScratchFolder
{
    Folder() : ScratchFolder ("copies") {}
};

using testing_helpers::bytesOf;
using testing_helpers::linkTo;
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

// Every copy is taken again by one rule: a copy kept before (when the write
// that was to follow never came) is taken only when it is this user's
// regular file holding the same bytes. Under the copies' first two names
// stand a link to a file of the same bytes and another user's file of them:
// each keeper of a copy (the settings' ".as-found" of the bytes read, the
// mappings' ".unreadable" of the file as it is, the copy a write in place
// keeps, whose text beside it names the file) leaves them as they were. A
// copy kept beside a file is made under the third name, and taken again
// the next time; a write in place takes this user's copy there, which goes
// with its text once the new bytes are whole. The copies kept beside a file
// took the first name that held the bytes, through a link or of any owner.
TEST (Copies, ACopyKeptBeforeIsTakenAgainOnlyWhenItIsThisUsersRegularFileOfTheSameBytes)
{
    Folder folder;
    const auto file = folder.path.getChildFile ("f");
    const auto elsewhere = folder.path.getChildFile ("elsewhere");
    const std::string held = "what the file held\n";
    const juce::MemoryBlock heldBytes (held.data(), held.size());
    const auto copies = brim::files::copiesFolder();

    const struct
    {
        const char* keeper;
        juce::File place;                    // where its copies are
        juce::String first;                  // its copies' first name
        std::function<juce::File()> keep;    // the copy it kept; none for a write in place, whose copy goes
    } keepers[] {
        { "the settings' copy of what was read", folder.path, "f.as-found",
          [&] { return brim::files::keepCopyBeside (file, ".as-found", &heldBytes); } },
        { "the mappings' copy of the file as it is", folder.path, "f.unreadable",
          [&] { return brim::files::keepCopyBeside (file, ".unreadable"); } },
        { "a write in place", copies, "f.before-writing",
          [&]
          {
              // Its folder takes no new file: the file is written in place.
              EXPECT_EQ (::chmod (folder.path.getFullPathName().toRawUTF8(), 0555), 0);
              {
                  const testing_helpers::PermissionsApply asAnyUser;
                  EXPECT_EQ (brim::files::replaceContents (file, "new", 3).getErrorMessage(), "");
              }
              EXPECT_EQ (::chmod (folder.path.getFullPathName().toRawUTF8(), 0755), 0);
              return juce::File();
          } },
    };
    for (const auto& k : keepers)
    {
        SCOPED_TRACE (k.keeper);
        ASSERT_TRUE (folder.path.deleteRecursively() && folder.path.createDirectory().wasOk());
        ASSERT_TRUE (copies.deleteRecursively() && copies.getParentDirectory().createDirectory().wasOk());
        ASSERT_EQ (::mkdir (copies.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_TRUE (file.replaceWithData (held.data(), held.size()) && elsewhere.replaceWithData (held.data(), held.size()));

        const bool inPlace = k.place == copies;
        const auto name = [&] (int n) { return k.place.getChildFile (brim::files::copyName (k.first, n)); };
        ASSERT_TRUE (linkTo (elsewhere.getFullPathName(), name (1)));
        ASSERT_TRUE (name (2).replaceWithData (held.data(), held.size()));
        if (::chown (name (2).getFullPathName().toRawUTF8(), 65534, 65534) != 0)
        {
            std::cout << "[  SKIPPED ] " << k.keeper << ": another user's file cannot be made here (" << std::strerror (errno) << ")" << std::endl;
            continue;
        }
        if (inPlace)
        {
            ASSERT_TRUE (name (3).replaceWithData (held.data(), held.size()));
            // A copy a write in place keeps is of the file its text names.
            for (int n = 1; n <= 3; ++n)
                ASSERT_TRUE (name (n).getSiblingFile (name (n).getFileName() + ".path").replaceWithText (file.getFullPathName() + "\n"));
        }
        const auto link = testing_helpers::whatIsAt (name (1)), theirs = testing_helpers::whatIsAt (name (2));

        if (inPlace)
        {
            k.keep();
            EXPECT_FALSE (name (3).exists()) << "this user's copy was not taken";
            EXPECT_EQ (bytesOf (file), "new");
        }
        else
        {
            EXPECT_EQ (k.keep(), name (3));
            EXPECT_EQ (bytesOf (name (3)), held);
            EXPECT_EQ (k.keep(), name (3));
        }
        EXPECT_EQ (testing_helpers::whatIsAt (name (1)), link);
        EXPECT_EQ (testing_helpers::whatIsAt (name (2)), theirs);
        EXPECT_EQ (bytesOf (name (2)), held);
        EXPECT_FALSE (name (4).exists()) << "a copy was made again";
    }
    (void) copies.deleteRecursively();
}
