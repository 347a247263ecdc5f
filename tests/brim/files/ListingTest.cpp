#include "brim/files/Listing.h"
#include "brim/files/Reading.h"
#include "brim/files/Utf8.h"
#include "brim/files/Writing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A name that is no text, picked in one of the framework's listings (a file
// dialog's), reaches the readers and writers as the framework names it, each
// ill-formed sequence as U+FFFD: a name nothing on the disk has. Each reader
// and writer says that its name is not text, where before a reader took the
// file for missing (an empty file to the wavetable reader: "not an audio
// file") and a writer made a new file under the name beside the one picked.
// A name that is text and holds U+FFFD (one typed) is a name like any other.
TEST (Listing, ANameThatIsNoTextIsSaidByEachReaderAndWriter)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("names", "");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto path = folder.getFullPathName().toStdString();
    const auto make = [&] (const std::string& name, const std::string& bytes)
    {
        const int fd = ::open ((path + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        return fd >= 0 && ::write (fd, bytes.data(), bytes.size()) == static_cast<ssize_t> (bytes.size()) && ::close (fd) == 0;
    };
    const std::string overlong = "f\xe0\x80\xbc\xe0\x80\xbc.wav", inFolder = "dir\xc0\xaf";
    // 253 bytes, 259 as the framework names it: longer than a file's name can be.
    const auto grows = "Tables\xe0\x80\x80" + std::string (240, 'B') + ".wav";
    ASSERT_TRUE (make (overlong, "kept") && ::mkdir ((path + "/" + inFolder).c_str(), 0755) == 0
                 && make (inFolder + "/inside.wav", "kept") && make ("typed\xef\xbf\xbd.wav", "typed") && make (grows, "kept"));
    const auto asNamed = [&] (const std::string& name) { return folder.getChildFile (brim::files::textOfUtf8 (name)); };

    const struct
    {
        const char* what;
        juce::File file;
        juce::String why;   // empty: read when it is there, written when it is not
    } cases[] {
        { "a name of overlong forms", asNamed (overlong), "its name is not UTF-8 text" },
        { "a name that grows past the longest a name can be", asNamed (grows), "its name is not UTF-8 text" },
        { "a file in a folder named with an overlong '/'", asNamed (inFolder).getChildFile ("inside.wav"),
          "the folder \"" + asNamed (inFolder).getFullPathName() + "\" on its path has a name that is not UTF-8 text" },
        { "a name that holds U+FFFD as text", asNamed ("typed\xef\xbf\xbd.wav"), {} },
        { "a new name typed with U+FFFD", asNamed ("new\xef\xbf\xbd.wav"), {} },
        { "a name whose U+FFFD stand for no name there", asNamed ("f\xe0\x80\xbc.wav"), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool there = c.file.existsAsFile();
        for (const auto& reading : { brim::files::readWhole (c.file, 100), brim::files::readHead (c.file, 100) })
        {
            EXPECT_EQ (reading.why, c.why);
            EXPECT_EQ (reading.outcome, c.why.isNotEmpty() ? brim::files::Reading::Outcome::unreadable
                                         : there           ? brim::files::Reading::Outcome::read
                                                           : brim::files::Reading::Outcome::missing);
        }
        if (there)
            continue;
        const auto written = brim::files::replaceContents (c.file, "new", 3);
        EXPECT_EQ (written.getErrorMessage(), c.why);
        EXPECT_EQ (c.file.existsAsFile(), c.why.isEmpty());
        c.file.deleteFile();
        brim::files::Replacement replacement (c.file);
        EXPECT_EQ (replacement.status().getErrorMessage(), c.why);
    }

    // What the names stand for is as it was, and nothing was made beside it.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 4);
    EXPECT_EQ (asNamed (inFolder).getParentDirectory(), folder);
    for (const auto& name : { overlong, inFolder + "/inside.wav", grows })
    {
        struct stat about {};
        EXPECT_TRUE (::stat ((path + "/" + name).c_str(), &about) == 0 && about.st_size == 4) << name;
    }
    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
}
