#include "brim/files/CopiesFolder.h"

#include "brim/files/Copies.h"
#include "brim/files/Descriptors.h"
#include "brim/files/Environment.h"
#include "brim/files/Links.h"
#include "brim/files/Listing.h"
#include "brim/files/UserFolders.h"
#include "brim/files/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#if ! JUCE_WINDOWS
 #include <climits>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
juce::File copiesFolder()
{
   #if JUCE_MAC
    const auto data = homeFolder().getChildFile ("Library/Application Support");
   #elif JUCE_WINDOWS
    const auto data = userFolder (juce::File::userApplicationDataDirectory);
   #else
    const auto data = userDataFolder();
   #endif
    return data.getChildFile ("Brimworth").getChildFile ("Before writing");
}

#if ! JUCE_WINDOWS
namespace
{
// Makes each folder above `folder` that is missing, from the top down, as
// juce::File::createDirectory makes one: 0, or the error of the first that
// could not be made (a folder the player may not add to, a read-only file
// system), which is then in `failed`.
int makeFoldersAbove (const juce::File& folder, juce::File& failed)
{
    std::vector<juce::File> missing;
    for (auto above = folder.getParentDirectory(); above != above.getParentDirectory(); above = above.getParentDirectory())
    {
        struct stat about {};
        if (::stat (above.getFullPathName().toRawUTF8(), &about) == 0 || errno != ENOENT)
            break;
        missing.push_back (above);
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made)
    {
        if (::mkdir (made->getFullPathName().toRawUTF8(), 0777) != 0 && errno != EEXIST)
        {
            failed = *made;
            return errno;
        }
    }
    return 0;
}

// The copies' folder, the player's alone, open; -1 and why not.
int openCopiesFolder (juce::String& why)
{
    const auto folder = copiesFolder();
    const auto path = folder.getFullPathName();
    juce::File failed;
    if (const int error = makeFoldersAbove (folder, failed); error != 0)
    {
        why = quoted (failed) + " cannot be made (" + systemError (error) + ")";
        return -1;
    }
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
    {
        why = quoted (folder) + " cannot be made (" + systemError (errno) + ")";
        return -1;
    }
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        struct stat about {};
        why = quoted (folder) + (::lstat (path.toRawUTF8(), &about) == 0 && S_ISLNK (about.st_mode) ? juce::String (" is a link, not a folder")
                                 : error == ENOTDIR ? juce::String (" is not a folder")
                                                    : " cannot be opened (" + systemError (error) + ")");
        return -1;
    }
    struct stat about {};
    if (::fstat (fd, &about) != 0 || about.st_uid != ::geteuid())
        why = quoted (folder) + " is another user's";
    else if ((about.st_mode & 07777) != 0700 && ::fchmod (fd, 0700) != 0)
        why = quoted (folder) + " cannot be made the player's alone (" + systemError (errno) + ")";
    if (why.isEmpty())
        return fd;
    ::close (fd);
    return -1;
}

// The copies' folder open to be read, when it is there and this user's; -1
// otherwise. Nothing is made.
int openCopiesFolderAsItIs()
{
    const int fd = ::open (copiesFolder().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat about {};
    if (fd >= 0 && (::fstat (fd, &about) != 0 || about.st_uid != ::geteuid()))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Beside each copy, a small text of its own, "<copy>.path", says which file
// it is of: that file's full path (links followed) on its first line, each
// line end and backslash in it written as a backslash and "n", "r" or a
// second backslash, so that a path holding line ends (a name may hold any)
// reads back whole. Once the file has been written whole since, the copy is
// retired, and a second line says so: the copy stays for the player, but is
// no longer said nor taken again. A copy's text is made before the copy has
// its name and goes after it, so that no copy of ours is ever without one.
constexpr auto pathText = ".path";

juce::String pathTextOf (const juce::String& copy)
{
    return copy + pathText;
}

constexpr auto retiredLine = "written whole since ";

// A path as the first line of its copy's text holds it, line end and all.
std::string lineOfPath (const juce::String& path)
{
    return path.replace ("\\", "\\\\").replace ("\n", "\\n").replace ("\r", "\\r").toStdString() + "\n";
}

// The path that first line holds, without its line end; a backslash before
// anything else stands for itself.
std::string pathOfLine (std::string_view line)
{
    std::string path;
    path.reserve (line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        const char next = i + 1 < line.size() ? line[i + 1] : 0;
        if (line[i] == '\\' && (next == '\\' || next == 'n' || next == 'r'))
        {
            path += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            ++i;
        }
        else
        {
            path += line[i];
        }
    }
    return path;
}

// A copy a write in place left in the copies' folder: a regular file of
// this user under a copy's name, with what its text says.
struct LeftCopy
{
    juce::String name;
    juce::String of;        // the file's full path; empty when its text is missing, not ours or no text
    bool retired = false;
};

// Whether a name is a copy's: "<file name>.before-writing", "-2", "-3", ...
bool isCopyEntry (const juce::String& name)
{
    return name.contains (".before-writing") && isCopyName (name, name.upToLastOccurrenceOf (".before-writing", true, false));
}

// What the text beside a copy says, read within the length a path can have.
LeftCopy copyNamed (int folder, const juce::String& name)
{
    LeftCopy copy { name, {}, false };
    struct stat about {};
    if (const int fd = openOwnFile (folder, pathTextOf (name).toRawUTF8(), about); fd >= 0)
    {
        juce::MemoryBlock held;
        const auto size = static_cast<std::size_t> (about.st_size);
        // Written so, a path of PATH_MAX bytes takes twice as many at most.
        if (size <= 2 * PATH_MAX + 256 && readAll (fd, size, held))
            if (const std::string_view bytes (static_cast<const char*> (held.getData()), held.getSize()); const auto text = strictText (bytes))
            {
                auto line = bytes.substr (0, bytes.find ('\n'));
                // A text an editor saved with its own line ends reads the same.
                if (line.ends_with ('\r'))
                    line.remove_suffix (1);
                const auto path = strictText (pathOfLine (line)).value_or (juce::String());
                copy.of = juce::File::isAbsolutePath (path) ? path : juce::String();
                copy.retired = text->fromFirstOccurrenceOf ("\n", false, false).trim().isNotEmpty();
            }
        ::close (fd);
    }
    return copy;
}

// The copies in the folder, by their names in natural order, each entry
// looked at once; with a file, only that file's, by their names ("<its
// name>.before-writing", "-2", ...), no other entry looked at further: a
// refusal of each of many files (a preset folder's) reads the folder.
std::vector<LeftCopy> copiesIn (int folder, const juce::File& of = {})
{
    const auto first = of == juce::File() ? juce::String() : of.getFileName() + ".before-writing";
    const auto firstBytes = first.toStdString();
    std::vector<LeftCopy> copies;
    for (const auto& entry : namesIn (folder))
    {
        if (! entry.starts_with (firstBytes))
            continue;
        // A name that is no text is no copy of ours.
        const auto name = strictText (entry);
        struct stat about {};
        if (! name || ! (first.isEmpty() ? isCopyEntry (*name) : isCopyName (*name, first)) || ::fstatat (folder, entry.c_str(), &about, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (about.st_mode)
            || about.st_uid != ::geteuid())
            continue;
        copies.push_back (copyNamed (folder, *name));
    }
    std::sort (copies.begin(), copies.end(), [] (const LeftCopy& a, const LeftCopy& b) { return a.name.compareNatural (b.name) < 0; });
    return copies;
}

// The copy and its text gone, the copy first.
void dropCopy (int folder, const juce::String& copy)
{
    ::unlinkat (folder, copy.toRawUTF8(), 0);
    ::unlinkat (folder, pathTextOf (copy).toRawUTF8(), 0);
}
}

void retireCopiesOf (const juce::File& file)
{
    const int folder = openCopiesFolderAsItIs();
    if (folder < 0)
        return;
    const auto path = file.getFullPathName();
    std::string line;
    for (const auto& copy : copiesIn (folder, file))
    {
        if (copy.retired || copy.of != path)
            continue;
        if (line.empty())
            line = (retiredLine + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M") + "\n").toStdString();
        const int fd = ::openat (folder, pathTextOf (copy.name).toRawUTF8(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (writeAll (fd, line.data(), line.size()) == 0)
            ::fsync (fd);
        ::close (fd);
    }
    ::close (folder);
}

Kept keepPrivateCopy (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::String why;
    const int folder = openCopiesFolder (why);
    if (folder < 0)
        return { {}, why };
    const auto path = file.getFullPathName();
    // Ours is also a copy of the same file that is not retired.
    const auto kept = keepCopy (
        folder, file.getFileName() + ".before-writing", { &bytes, {} }, 0600,
        [&] (const juce::String& name)
        {
            const auto copy = copyNamed (folder, name);
            return ! copy.retired && copy.of == path;
        },
        { pathText, lineOfPath (path) });
    ::close (folder);
    if (kept.name.isNotEmpty())
        return { copiesFolder().getChildFile (kept.name), {} };
    if (kept.tried.isEmpty())
        return { {}, "every name for it in " + quoted (copiesFolder()) + " is taken" };
    return { {}, quoted (copiesFolder().getChildFile (kept.tried)) + " cannot be written (" + systemError (kept.error) + ")" };
}

void dropPrivateCopy (const juce::File& copy)
{
    if (const int folder = openCopiesFolderAsItIs(); folder >= 0)
    {
        dropCopy (folder, copy.getFileName());
        ::close (folder);
    }
}

juce::Array<juce::File> copiesLeftOf (const juce::File& file)
{
    juce::Array<juce::File> found;
    const auto end = followLinks (file);
    const int folder = end.why.isEmpty() ? openCopiesFolderAsItIs() : -1;
    if (folder < 0)
        return found;
    for (const auto& copy : copiesIn (folder, end.file))
        if (! copy.retired && copy.of == end.file.getFullPathName())
            found.add (copiesFolder().getChildFile (copy.name));
    ::close (folder);
    return found;
}

juce::StringArray linesForCopiesLeft (const std::set<juce::String>& leftOut)
{
    juce::StringArray lines;
    const int folder = openCopiesFolderAsItIs();
    if (folder < 0)
        return lines;
    for (const auto& copy : copiesIn (folder))
    {
        const auto kept = copiesFolder().getChildFile (copy.name);
        if (copy.retired || leftOut.contains (kept.getFullPathName()))
            continue;
        if (copy.of.isNotEmpty())
            lines.add ("Brimworth: a write of " + quoted (juce::File (copy.of)) + " was cut short; what the file held before it is kept as "
                       + quoted (kept) + " (" + toHaveCopyBack + ")");
        else
            lines.add ("Brimworth: a write that was cut short kept what a file named \"" + copy.name.upToLastOccurrenceOf (".before-writing", false, false)
                       + "\" held before it as " + quoted (kept) + "; which file that was is not known");
    }
    ::close (folder);
    return lines;
}
#else
juce::StringArray linesForCopiesLeft (const std::set<juce::String>&)
{
    return {};
}

juce::Array<juce::File> copiesLeftOf (const juce::File&)
{
    return {};
}
#endif
}
