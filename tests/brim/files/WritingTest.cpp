#include "brim/files/Copies.h"
#include "brim/files/CopiesFolder.h"
#include "brim/files/Environment.h"
#include "brim/files/Report.h"
#include "brim/files/Utf8.h"
#include "brim/files/Writing.h"

#include "helpers/ChildProgram.h"
#include "helpers/FileSizeLimit.h"
#include "helpers/HostileFile.h"
#include "helpers/ScratchFolder.h"
#include "helpers/PermissionsApply.h"
#include "helpers/UnnamedFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A folder of the test's own, removed afterwards.
struct Folder : testing_helpers::ScratchFolder
{
    Folder() : ScratchFolder ("writing") {}
};

using testing_helpers::bytesOf;
using testing_helpers::linkTo;

int everythingIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size();
}

int creationMask()
{
    const auto mask = ::umask (0);
    ::umask (mask);
    return static_cast<int> (mask);
}

int permissionsOf (const juce::File& file)
{
    struct stat about {};
    return ::stat (file.getFullPathName().toRawUTF8(), &about) == 0 ? static_cast<int> (about.st_mode & 0777) : -1;
}
}

// New contents go where the name leads, as the system follows links: the
// link stays, the file it names is replaced and keeps its permissions, a
// link that leads nowhere yet makes the file it names. Links that run in a
// loop or on and on are refused, and nothing is written.
TEST (Writing, ReplacesContentsThroughLinks)
{
    Folder folder;
    const auto config = folder.path.getChildFile ("config");
    const auto dotfiles = folder.path.getChildFile ("dotfiles");
    const auto name = config.getChildFile ("f.settings");
    const auto kept = dotfiles.getChildFile ("f");

    struct Case
    {
        const char* what;
        std::function<void()> make;
        juce::File written;   // none: refused
        juce::String why;
    };
    // Open files that /proc's links lead to: a pipe's ends, a file, a file
    // removed since it was opened.
    int ends[2] = { -1, -1 };
    ASSERT_EQ (::pipe (ends), 0);
    struct stat pipeEnd {};
    ASSERT_EQ (::fstat (ends[1], &pipeEnd), 0);
    int openFile = -1, removed = -1;
    const auto procLink = [&] (int fd) { return linkTo ("/proc/self/fd/" + juce::String (fd), name); };
    const Case cases[] {
        { "no link", [&] { ASSERT_TRUE (config.createDirectory().wasOk() && name.replaceWithText ("old")); ::chmod (name.getFullPathName().toRawUTF8(), 0640); }, name, {} },
        { "a relative link",
          [&] { ASSERT_TRUE (kept.replaceWithText ("old") && linkTo ("../dotfiles/f", name)); ::chmod (kept.getFullPathName().toRawUTF8(), 0600); },
          kept, {} },
        { "a link to a link", [&] { ASSERT_TRUE (kept.replaceWithText ("old") && linkTo ("f", dotfiles.getChildFile ("g")));
                                    ASSERT_TRUE (linkTo (dotfiles.getChildFile ("g").getFullPathName(), name)); },
          kept, {} },
        { "a link that leads nowhere yet", [&] { ASSERT_TRUE (linkTo ("../dotfiles/f", name)); }, kept, {} },
        // "..", after a folder that is a link, is that folder's parent.
        { "a link in a linked folder", [&] { ASSERT_TRUE (dotfiles.getChildFile ("sub").createDirectory().wasOk());
                                             ASSERT_TRUE (linkTo ("dotfiles/sub", config));
                                             ASSERT_TRUE (linkTo ("../f", config.getChildFile ("f.settings"))); },
          kept, {} },
        { "a loop", [&] { ASSERT_TRUE (linkTo ("f.other", name) && linkTo ("f.settings", config.getChildFile ("f.other"))); }, {},
          "its links run in a loop" },
        { "a chain of 41 links", [&]
          {
              for (int i = 0; i < 40; ++i)
                  ASSERT_TRUE (linkTo ("f" + juce::String (i + 1), dotfiles.getChildFile ("f" + juce::String (i))));
              ASSERT_TRUE (linkTo ("../dotfiles/f0", name));
          },
          {}, "it leads through more than 40 links" },
        { "a link to a folder", [&] { ASSERT_TRUE (kept.createDirectory().wasOk() && linkTo ("../dotfiles/f", name)); }, {},
          "it is a folder, not a file" },
        // As /dev/stdout leads: the system follows /proc's links where their
        // text names no path.
        { "a link to /proc's link to an open file", [&]
          {
              ASSERT_TRUE (kept.replaceWithText ("old"));
              ASSERT_GE (openFile = ::open (kept.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC), 0);
              ASSERT_TRUE (procLink (openFile));
          },
          kept, {} },
        { "a link to /proc's link to a pipe", [&] { ASSERT_TRUE (procLink (ends[1])); }, {},
          "its link leads to what no path names (pipe:[" + juce::String (static_cast<juce::int64> (pipeEnd.st_ino)) + "])" },
        { "a link to /proc's link to a removed file", [&]
          {
              ASSERT_TRUE (dotfiles.getChildFile ("gone").replaceWithText ("old"));
              ASSERT_GE (removed = ::open (dotfiles.getChildFile ("gone").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC), 0);
              ASSERT_TRUE (dotfiles.getChildFile ("gone").deleteFile());
              ASSERT_TRUE (procLink (removed));
          },
          {}, "its link leads to what no path names (" + dotfiles.getChildFile ("gone").getFullPathName() + " (deleted))" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.path.deleteRecursively();
        ASSERT_TRUE (dotfiles.createDirectory().wasOk());
        c.make();
        const auto link = testing_helpers::whatIsAt (name);
        const auto permissions = permissionsOf (c.written);
        const auto entries = everythingIn (folder.path);

        const auto result = brim::files::replaceContents (name, "new", 3);
        EXPECT_EQ (result.getErrorMessage(), c.why);
        EXPECT_EQ (testing_helpers::whatIsAt (name), link);
        if (c.why.isEmpty())
        {
            EXPECT_EQ (bytesOf (c.written), "new");
            EXPECT_EQ (permissionsOf (c.written), permissions < 0 ? 0644 & ~creationMask() : permissions);
        }
        // Nothing else is left in either folder.
        EXPECT_EQ (everythingIn (folder.path), entries + (permissions < 0 && c.why.isEmpty() ? 1 : 0));
    }
    for (const int fd : { ends[0], ends[1], openFile, removed })
        if (fd >= 0)
            ::close (fd);
}

namespace
{
// What happens in a folder while a writer runs, watched from a thread of its
// own as the system tells it: the permissions each new entry has when it is
// made or moved in (a file made with no name is first seen then), and, for a
// file whose name holds `held`, the file itself, whose name the watcher
// links to "<name>.seen" as it is made, so that it can be read after its
// writer has removed it.
class FolderWatch
{
public:
    explicit FolderWatch (const juce::File& watchedFolder, const std::string& heldPart = "\n")
        : folder (watchedFolder), held (heldPart)
    {
        fd = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
        if (fd >= 0 && ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO) >= 0)
            watcher = std::thread ([this] { run(); });
    }

    ~FolderWatch() { stop(); }

    bool watching() const { return watcher.joinable(); }

    void stop()
    {
        done = true;
        if (watcher.joinable())
            watcher.join();
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // Every entry made, with its permissions when first seen.
    std::map<std::string, int> modes;

    // What a file whose name holds `held` held last; the link to it goes.
    std::string heldBy (const std::string& name) const
    {
        const auto seen = folder.getChildFile (name + ".seen");
        const auto bytes = bytesOf (seen);
        seen.deleteFile();
        return bytes;
    }

private:
    void run()
    {
        alignas (inotify_event) char buffer[16384];
        for (bool last = false; ! last;)
        {
            // Once stopped, what is still queued is read.
            last = done;
            pollfd ready { fd, POLLIN, 0 };
            if (::poll (&ready, 1, last ? 0 : 5) <= 0)
                continue;
            const auto got = ::read (fd, buffer, sizeof buffer);
            for (auto at = 0L; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                at += static_cast<long> (sizeof (inotify_event) + event->len);
                if (event->len == 0)
                    continue;
                const std::string name (event->name);
                const auto path = folder.getChildFile (name).getFullPathName();
                struct stat about {};
                if (::lstat (path.toRawUTF8(), &about) == 0 && ! modes.contains (name))
                    modes[name] = static_cast<int> (about.st_mode & 0777);
                if (name.find (held) != std::string::npos && ! name.ends_with (".seen"))
                    ::link (path.toRawUTF8(), (path + ".seen").toRawUTF8());
            }
        }
    }

    juce::File folder;
    std::string held;
    int fd = -1;
    std::atomic<bool> done { false };
    std::thread watcher;
};

// The entries of a folder, by name, without following links.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
}

// A file written beside another to take its place, and a copy kept beside
// one, are never readable by more than the file itself, not even while they
// are written: each is watched from the moment it is made. After, each has
// the file's permissions whole; a file that was not there is made as any
// new file is.
TEST (Writing, ANewFileIsNeverReadableByMoreThanTheFileItStandsFor)
{
    Folder folder;
    const auto file = folder.path.getChildFile ("f.settings");
    // Large enough that the write lasts while the watcher looks.
    juce::MemoryBlock bytes (32 << 20);
    bytes.fillWith ('x');

    const struct
    {
        const char* what;
        int mode;   // the file's; -1: none there
        std::function<juce::File()> write;
    } cases[] {
        { "a file of 0600 replaced", 0600, [&] { return brim::files::replaceContents (file, bytes.getData(), bytes.getSize()).wasOk() ? file : juce::File(); } },
        { "a file of 0640 replaced", 0640, [&] { return brim::files::replaceContents (file, bytes.getData(), bytes.getSize()).wasOk() ? file : juce::File(); } },
        { "a file of 0400 replaced", 0400, [&] { return brim::files::replaceContents (file, bytes.getData(), bytes.getSize()).wasOk() ? file : juce::File(); } },
        { "no file yet", -1, [&] { return brim::files::replaceContents (file, bytes.getData(), bytes.getSize()).wasOk() ? file : juce::File(); } },
        { "a copy of what a file of 0600 held", 0600, [&] { return brim::files::keepCopyBeside (file, ".as-found", &bytes); } },
        { "a copy of a file of 0640 as it is", 0640, [&] { return brim::files::keepCopyBeside (file, ".unreadable"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.path.deleteRecursively();
        ASSERT_TRUE (folder.path.createDirectory().wasOk());
        if (c.mode >= 0)
        {
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), static_cast<mode_t> (c.mode)), 0);
        }
        const auto allowed = c.mode >= 0 ? c.mode : 0644 & ~creationMask();

        FolderWatch watch (folder.path);
        ASSERT_TRUE (watch.watching());
        const auto written = c.write();
        watch.stop();

        ASSERT_NE (written, juce::File());
        EXPECT_FALSE (watch.modes.empty());
        for (const auto& [name, mode] : watch.modes)
            EXPECT_EQ (mode & ~allowed, 0) << name << " was made with " << std::oct << mode << " beside a file of " << allowed;
        EXPECT_EQ (permissionsOf (written), allowed);
    }
}

// A write in place of the file $ORVANE_CUT_SHORT, with the data folder
// $ORVANE_CUT_SHORT_DATA, that the system ends as it writes past the size the
// process may write (SIGXFSZ, as a kill would end it): after its copy is
// kept, before the new bytes are whole. Run in a child of its own.
TEST (Writing, DISABLED_AWriteCutShort)
{
    const auto* file = std::getenv ("ORVANE_CUT_SHORT");
    const auto* data = std::getenv ("ORVANE_CUT_SHORT_DATA");
    ASSERT_TRUE (file != nullptr && data != nullptr);
    ::setenv ("XDG_DATA_HOME", data, 1);
    const std::string large (32 << 20, 'n');
    const testing_helpers::PermissionsApply asAnyUser;
    const rlimit limit { 4096, RLIM_INFINITY };
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);
    std::signal (SIGXFSZ, SIG_DFL);
    const auto result = brim::files::replaceContents (juce::File (file), large.data(), large.size());
    ADD_FAILURE() << "the write was not cut short: " << result.getErrorMessage();
}

namespace
{
// That write, in a child; what became of it.
juce::Result cutShortInAChild (const juce::File& file)
{
    // The child's own home, which it has no time to remove, goes with this.
    const Folder temporary;
    const auto run = testing_helpers::runTestsInChild ("Writing.DISABLED_AWriteCutShort",
                                                       { "ORVANE_CUT_SHORT=" + file.getFullPathName().toStdString(),
                                                         "ORVANE_CUT_SHORT_DATA=" + brim::files::userDataFolder().getFullPathName().toStdString(),
                                                         "TMPDIR=" + temporary.path.getFullPathName().toStdString() },
                                                       std::chrono::minutes (2));
    return run.ending.starts_with ("killed by signal " + std::to_string (SIGXFSZ) + " ") ? juce::Result::fail ("cut short")
                                                                                          : juce::Result::fail (run.ending + "\n" + run.out);
}
}

// Where the folder of the file a name leads to takes no new file but the file
// itself can be written (a link into a folder the player may not add to),
// the file is written in place, after a copy of what it held is kept in the
// copies' folder, the player's alone (0700, made so when it was wider): the
// copy is whole and 0600 while the file is written, with a text beside it
// naming the file it is of, and both are gone once it is. A file there that
// is not this user's regular file is never taken as the copy, nor written
// through; where no copy can be kept, nothing is written, and the first
// folder that could not be made is said with its own error. A write that
// fails midway puts the old bytes back; a file that cannot be written is
// left as it was. As root too: its power to pass permissions by is set
// aside for the write.
//
// A write cut short (here: it, and putting the old bytes back, fail past
// the size a process may write) leaves the copy, which is said at the next
// start once, naming its file and what to do, the only copy said (another
// user's file of a copy's name is not ours), and named by the refusal of
// its file; once the file is written whole again, it is said no more. A
// file whose name holds line ends (here a line the retired copy's text
// holds, and a carriage return) is named whole; its copy's text was read
// as of another path and retired, and it was never said.
TEST (Writing, AFileWhoseFolderTakesNoNewFileIsWrittenInPlace)
{
    Folder folder;
    const auto config = folder.path.getChildFile ("config");
    const auto dotfiles = folder.path.getChildFile ("dotfiles");
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto copies = brim::files::copiesFolder();
    const auto data = copies.getParentDirectory().getParentDirectory();
    const auto firstCopy = copies.getChildFile ("f.before-writing");
    const std::string old (1000, 'o');
    // Long enough to write that the watcher sees the copy while it is there.
    const std::string large (32 << 20, 'n');
    const auto refusedAndNoCopy = "it cannot be written: its folder takes no new file (Permission denied) and no copy of what it holds could be kept first: \""
                                  + copies.getFullPathName() + "\" ";
    // A path as the copy's text holds it: a line end or a backslash after a
    // backslash.
    const auto lineOf = [] (const juce::File& file)
    { return (file.getFullPathName().replace ("\\", "\\\\").replace ("\n", "\\n").replace ("\r", "\\r") + "\n").toStdString(); };
    const auto plantTheirs = [&]
    { return firstCopy.replaceWithData (old.data(), old.size()) && ::chown (firstCopy.getFullPathName().toRawUTF8(), 65534, 65534) == 0; };

    enum Fails
    {
        never,
        midway,     // the new bytes are more than the process may write
        cutShort    // the process ends there
    };
    const struct
    {
        const char* what;
        bool throughALink;
        int fileMode;
        Fails fails;
        std::function<bool()> plant;           // in the copies' folder, before; false where it cannot be
        const char* copy;                      // the copy's name, when one is made
        juce::String why;                      // empty: written
        const char* fileName = "f";
    } cases[] {
        { "a link into a folder that takes no new file", true, 0644, never, [] { return true; }, "f.before-writing", {} },
        { "a file in a folder that takes no new file", false, 0644, never, [] { return true; }, "f.before-writing", {} },
        { "a file and its folder both read-only", true, 0444, never, [] { return true; }, nullptr, "it cannot be written (Permission denied)" },
        { "a write that fails midway", true, 0644, midway, [] { return true; }, "f.before-writing", "it cannot be written (File too large)" },
        { "a write cut short", true, 0644, cutShort, [] { return true; }, "f.before-writing", "cut short" },
        { "a write cut short beside another user's file of the copy's name", false, 0644, cutShort, plantTheirs, "f.before-writing-2",
          "cut short" },
        { "a write cut short of a file whose name holds line ends", false, 0644, cutShort, [] { return true; },
          "f\nwritten whole since 2026-01-01 00:00\r.before-writing", "cut short", "f\nwritten whole since 2026-01-01 00:00\r" },
        { "another user's copy of the same bytes", false, 0644, never, plantTheirs, "f.before-writing-2", {} },
        { "a link where the copy would go", false, 0644, never,
          [&] { return linkTo (dotfiles.getChildFile ("elsewhere").getFullPathName(), firstCopy); }, "f.before-writing-2", {} },
        { "a named pipe where the copy would go", false, 0644, never,
          [&] { return ::mkfifo (firstCopy.getFullPathName().toRawUTF8(), 0600) == 0; }, "f.before-writing-2", {} },
        { "a copies' folder of another user", false, 0644, never,
          [&] { return ::chown (copies.getFullPathName().toRawUTF8(), 65534, 65534) == 0; }, nullptr, refusedAndNoCopy + "is another user's" },
        { "a file where the copies' folder would be", false, 0644, never,
          [&] { return copies.deleteRecursively() && copies.replaceWithText ("not a folder"); }, nullptr, refusedAndNoCopy + "is not a folder" },
        { "a link where the copies' folder would be", false, 0644, never,
          [&] { return copies.deleteRecursively() && linkTo (temporary.getFullPathName(), copies); }, nullptr, refusedAndNoCopy + "is a link, not a folder" },
        // The folder above the copies' that cannot be made is said, not the
        // copies' folder that then could not be made in it.
        { "a data folder that takes no new folder", false, 0644, never,
          [&] { return copies.getParentDirectory().deleteRecursively() && ::chmod (data.getFullPathName().toRawUTF8(), 0555) == 0; }, nullptr,
          "it cannot be written: its folder takes no new file (Permission denied) and no copy of what it holds could be kept first: \""
              + copies.getParentDirectory().getFullPathName() + "\" cannot be made (Permission denied)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::chmod (dotfiles.getFullPathName().toRawUTF8(), 0755);
        ::chmod (data.getFullPathName().toRawUTF8(), 0755);
        folder.path.deleteRecursively();
        ASSERT_TRUE (config.createDirectory().wasOk() && dotfiles.createDirectory().wasOk());
        const auto target = (c.throughALink ? dotfiles : config).getChildFile (c.fileName);
        const auto name = c.throughALink ? config.getChildFile ("f.settings") : target;
        ASSERT_TRUE (target.replaceWithData (old.data(), old.size()));
        ASSERT_TRUE (dotfiles.getChildFile ("elsewhere").replaceWithData (old.data(), old.size()));
        if (c.throughALink)
        {
            ASSERT_TRUE (linkTo (target.getFullPathName(), name));
        }
        // Open to others before: the writer makes it the player's alone.
        ASSERT_TRUE (copies.deleteRecursively() && copies.getParentDirectory().createDirectory().wasOk());
        ASSERT_EQ (::mkdir (copies.getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_EQ (::chmod (copies.getFullPathName().toRawUTF8(), 0755), 0);
        if (! c.plant())
        {
            std::cout << "[  SKIPPED ] " << c.what << ": it cannot be made here (" << std::strerror (errno) << ")" << std::endl;
            continue;
        }
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), static_cast<mode_t> (c.fileMode)), 0);
        ASSERT_EQ (::chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0555), 0);
        const auto link = testing_helpers::whatIsAt (name);
        const auto nameFolder = namesIn (name.getParentDirectory()), temporaryFolder = namesIn (temporary);
        const auto copiesBefore = testing_helpers::whatIsAt (copies) + ": " + namesIn (copies).joinIntoString (", ");
        const auto planted = testing_helpers::whatIsAt (firstCopy);
        const auto& written = large;

        // The copies' folder is watched once it is there.
        std::unique_ptr<FolderWatch> watch;
        if (copies.isDirectory())
            watch = std::make_unique<FolderWatch> (copies, ".before-writing");
        juce::Result result = juce::Result::ok();
        if (c.fails == cutShort)
        {
            result = cutShortInAChild (name);
        }
        else
        {
            const testing_helpers::PermissionsApply asAnyUser;
            std::unique_ptr<testing_helpers::FileSizeLimit> limit;
            if (c.fails == midway)
                limit = std::make_unique<testing_helpers::FileSizeLimit> (4096);
            result = brim::files::replaceContents (name, written.data(), written.size());
        }
        if (watch != nullptr)
            watch->stop();

        EXPECT_EQ (result.getErrorMessage(), c.why);
        const auto now = bytesOf (target);
        // Cut short, the file holds what was written of the new bytes.
        EXPECT_TRUE (now == (c.why.isEmpty() ? written : c.fails == cutShort ? written.substr (0, 4096) : old)) << "the file holds " << now.size() << " bytes";
        EXPECT_EQ (permissionsOf (target), c.fileMode);
        if (c.throughALink)
        {
            EXPECT_EQ (testing_helpers::whatIsAt (name), link);
        }
        EXPECT_EQ (namesIn (name.getParentDirectory()), nameFolder);
        EXPECT_EQ (namesIn (temporary), temporaryFolder);
        EXPECT_EQ (bytesOf (dotfiles.getChildFile ("elsewhere")), old);
        if (c.copy == nullptr)
            continue;

        // What the file held was whole in a copy of 0600, in a folder of
        // 0700, before it was written over, with the file's path in a text
        // of 0600 beside it, and both are gone after; what was planted is as
        // it was. (The copy is named only once whole; a write that fails at
        // once puts the old bytes back too soon after for the watcher to be
        // sure to see it.)
        const auto text = juce::String (c.copy) + ".path";
        const auto held = watch->heldBy (c.copy), heldText = watch->heldBy (text.toStdString());
        if (c.fails == never)
        {
            EXPECT_EQ (held, old);
            EXPECT_EQ (watch->modes[c.copy], 0600);
            EXPECT_EQ (heldText, lineOf (target));
            EXPECT_EQ (watch->modes[text.toStdString()], 0600);
        }
        EXPECT_EQ (permissionsOf (copies), 0700);
        if (firstCopy != copies.getChildFile (c.copy) || c.fails != cutShort)
        {
            EXPECT_EQ (testing_helpers::whatIsAt (firstCopy), planted);
        }
        if (c.fails != cutShort)
        {
            EXPECT_EQ (testing_helpers::whatIsAt (copies) + ": " + namesIn (copies).joinIntoString (", "), copiesBefore);
            continue;
        }

        // Cut short: the copy and its text stay; at the next start the copy
        // is said, once, of its file, and no other; the refusal of the file
        // names it; a whole write of the file retires it, which stays.
        const auto copy = copies.getChildFile (c.copy);
        EXPECT_EQ (bytesOf (copy), old);
        EXPECT_EQ (bytesOf (copies.getChildFile (text)), lineOf (target));
        const auto toHaveItBack = juce::String (" (to have that back, copy it over the file while the instrument is closed)");
        EXPECT_EQ (brim::files::linesForCopiesLeft(),
                   juce::StringArray ("Brimworth: a write of \"" + target.getFullPathName() + "\" was cut short; what the file held before it is kept as \""
                                      + copy.getFullPathName() + "\"" + toHaveItBack));
        // As it was said, whatever line ends the file's name holds.
        testing::internal::CaptureStderr();
        brim::files::reportRefusal ("settings file", name, "it is not XML");
        EXPECT_EQ (testing::internal::GetCapturedStderr(),
                   ("Brimworth: the settings file \"" + name.getFullPathName() + "\" was not read: it is not XML; a write of it was cut "
                    "short, and what it held before is kept as \"" + copy.getFullPathName() + "\"" + toHaveItBack + "\n").toStdString());

        ASSERT_EQ (::chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0755), 0);
        EXPECT_EQ (brim::files::replaceContents (name, "whole", 5).getErrorMessage(), "");
        EXPECT_EQ (brim::files::linesForCopiesLeft(), juce::StringArray());
        EXPECT_EQ (bytesOf (copy), old);
        EXPECT_TRUE (bytesOf (copies.getChildFile (text)).starts_with (lineOf (target) + "written whole since "))
            << bytesOf (copies.getChildFile (text));
    }
    ::chmod (dotfiles.getFullPathName().toRawUTF8(), 0755);
    ::chmod (data.getFullPathName().toRawUTF8(), 0755);
    (void) brim::files::copiesFolder().deleteRecursively();
}

// A write cut short by a kill can leave its new file under its own name
// (".<name>.writing-<hex>") beside the file; the next write of that file
// removes it. Nothing else under such a name goes: not the file of a write
// going on (which holds it locked), nor another user's, a link, a named
// pipe (never opened), a name of another form or another file's.
TEST (Writing, TheNextWriteRemovesWhatAWriteCutShortLeftAndNothingElse)
{
    Folder folder;
    const auto file = folder.path.getChildFile ("f.settings");
    const auto elsewhere = folder.path.getChildFile ("elsewhere");
    int going = -1;   // a write going on, as the writer holds its new file
    const auto plain = [] (const juce::File& f) { return f.replaceWithText ("left"); };

    const struct
    {
        const char* name;
        std::function<bool (const juce::File&)> make;   // false where it cannot be made here
        bool removed;
    } beside[] {
        { ".f.settings.writing-0badf00d", plain, true },
        { ".f.settings.writing-7", plain, true },
        { ".f.settings.writing-1234abcd",
          [&] (const juce::File& f)
          { return plain (f) && (going = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC)) >= 0 && ::flock (going, LOCK_EX) == 0; },
          false },
        { ".f.settings.writing-feedface", [&] (const juce::File& f) { return plain (f) && ::chown (f.getFullPathName().toRawUTF8(), 65534, 65534) == 0; },
          false },
        { ".f.settings.writing-c0ffee00", [&] (const juce::File& f) { return linkTo (elsewhere.getFullPathName(), f); }, false },
        { ".f.settings.writing-deadbeef", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, false },
        { ".f.settings.writing-notahex", plain, false },
        { ".f.settings.writing-123456789", plain, false },
        { ".g.settings.writing-0badf00d", plain, false },
    };
    const struct
    {
        const char* what;
        std::function<juce::Result()> write;
    } writers[] {
        { "replaceContents", [&] { return brim::files::replaceContents (file, "new", 3); } },
        { "a Replacement", [&]
          {
              brim::files::Replacement replacement (file);
              if (replacement.status().failed())
                  return replacement.status();
              replacement.stream().write ("new", 3);
              return replacement.commit();
          } },
    };

    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.what);
        folder.path.deleteRecursively();
        ASSERT_TRUE (folder.path.createDirectory().wasOk() && file.replaceWithText ("old") && elsewhere.replaceWithText ("elsewhere"));
        std::map<std::string, juce::String> kept;
        for (const auto& entry : beside)
        {
            const auto f = folder.path.getChildFile (entry.name);
            if (! entry.make (f))
            {
                std::cout << "[  SKIPPED ] " << entry.name << ": it cannot be made here (" << std::strerror (errno) << ")" << std::endl;
                (void) f.deleteFile();
                continue;
            }
            if (! entry.removed)
                kept[entry.name] = testing_helpers::whatIsAt (f);
        }

        const auto result = writer.write();
        if (going >= 0)
            ::close (going);
        going = -1;

        EXPECT_EQ (result.getErrorMessage(), "");
        EXPECT_EQ (bytesOf (file), "new");
        EXPECT_EQ (bytesOf (elsewhere), "elsewhere");
        juce::StringArray expected { "elsewhere", "f.settings" };
        for (const auto& [name, what] : kept)
        {
            expected.add (name);
            EXPECT_EQ (testing_helpers::whatIsAt (folder.path.getChildFile (name)), what) << name;
        }
        expected.sort (false);
        EXPECT_EQ (namesIn (folder.path), expected);
    }
}

// Writers of one file at once, each new file named from its creation (a file
// system without unnamed files): each looks for what writes cut short left
// before it makes its own, and none takes another's new file for one, nor
// fails for another having taken its own. In a child, which cannot have
// unnamed files back.
TEST (Writing, DISABLED_WritersOfOneFileAtOnce)
{
    ASSERT_TRUE (testing_helpers::refuseUnnamedFiles());
    Folder folder;
    const auto file = folder.path.getChildFile ("f.settings");
    ASSERT_TRUE (file.replaceWithText ("old"));
    std::atomic<int> failed { 0 };
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back ([&]
        {
            for (int i = 0; i < 1500; ++i)
                if (const auto result = brim::files::replaceContents (file, "new", 3); result.failed() && failed++ == 0)
                    std::cout << "failed: " << result.getErrorMessage() << std::endl;
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ (failed.load(), 0);
    EXPECT_EQ (bytesOf (file), "new");
    EXPECT_EQ (folder.path.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.path.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (Writing, WritersOfOneFileAtOnceNeverFailForEachOther)
{
    const auto run = testing_helpers::runTestsInChild ("Writing.DISABLED_WritersOfOneFileAtOnce", {}, std::chrono::minutes (2));
    EXPECT_EQ (run.ending, "exit status 0") << run.out;
}
