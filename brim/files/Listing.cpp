/*
 * Lists a folder's entries through one open descriptor, taking names as the bytes the system
 * gives, and sorts them into names that are UTF-8 text, listed as files, and names that are not,
 * which are counted and kept as the framework spells them. whyNotTextName starts from a path that
 * names nothing and walks up to its first missing part under a folder that exists. It then asks
 * whether that part, holding U+FFFD, matches an entry of the folder whose name is not UTF-8, read
 * through wellFormed. Both functions reach a folder's names only through namesIn.
 */
#include "brim/files/Listing.h"

#include "brim/files/Utf8.h"

#include <algorithm>
#include <string_view>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brim::files
{
Listing listFiles (const juce::File& folder, const juce::String& ending)
{
    Listing listing;
   #if ! JUCE_WINDOWS
    const int opened = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return listing;
    // The ending's UTF-8 bytes; only ASCII letters are folded, so ".txt" matches "A.TXT" while
    // other bytes must match exactly.
    const std::string_view end (ending.toRawUTF8(), ending.getNumBytesAsUTF8());
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
    const auto endsIn = [&] (std::string_view name)
    {
        // The length test comes first, so the end iterator is never moved before the name's start;
        // an empty ending matches every name.
        return name.size() >= end.size()
               && std::equal (end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t> (end.size()),
                              [&] (char a, char b) { return lower (a) == lower (b); });
    };
    // Trimming before adding one slash keeps the root from becoming "//": "/" trims to "" and
    // gives "/", so an entry "a" becomes "/a".
    const auto prefix = folder.getFullPathName().trimCharactersAtEnd ("/") + "/";
    for (const auto& name : namesIn (opened))
    {
        if (! endsIn (name))
            continue;
        struct stat about {};
        // Flags of 0 follow links, so a link to a folder is skipped, while a link whose end is
        // missing fails the stat and is kept.
        if (::fstatat (opened, name.c_str(), &about, 0) == 0 && S_ISDIR (about.st_mode))
            continue;
        if (auto text = strictText (name))
            listing.files.add (juce::File (prefix + *text));
        else
        {
            // The count goes up for every such name, but only the first one is quoted.
            if (listing.notText++ == 0)
                listing.firstNotText = quotedForWords (name);
            listing.notTextFiles.add (juce::File (prefix + textOfUtf8 (name)));
        }
    }
    ::close (opened);
   #else
    // Only POSIX systems are built; the framework's listing is no way here.
    juce::ignoreUnused (folder, ending);
   #endif
    return listing;
}

juce::String whyNotTextName (const juce::File& file)
{
   #if ! JUCE_WINDOWS
    // U+FFFD in UTF-8; a path without it, or one that exists, cannot be a name the framework made
    // of bytes that are not text.
    const std::string replacement = "\xef\xbf\xbd";
    const auto path = file.getFullPathName().toStdString();
    const auto taken = [] (const std::string& p)
    {
        struct stat about {};
        return ::lstat (p.c_str(), &about) == 0;
    };
    if (path.find (replacement) == std::string::npos || taken (path))
        return {};

    // The first part of the path that nothing has, in a folder that is there.
    auto first = path;
    std::string folder;
    for (;;)
    {
        const auto slash = first.find_last_of ('/');
        // A name with no slash, or "/" itself, leaves no folder above it to look in.
        if (slash == std::string::npos || first.size() == 1)
            return {};
        folder = slash == 0 ? std::string ("/") : first.substr (0, slash);
        if (taken (folder))
            break;
        first = folder;
    }
    const auto name = first.substr (first.find_last_of ('/') + 1);
    if (name.find (replacement) == std::string::npos)
        return {};

    const int opened = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return {};
    const auto names = namesIn (opened);
    ::close (opened);
    if (std::none_of (names.begin(), names.end(), [&] (const std::string& entry) { return ! isUtf8 (entry) && wellFormed (entry) == name; }))
        return {};
    if (first == path)
        return "its name is not UTF-8 text";
    return "the folder \"" + textOfUtf8 (first) + "\" on its path has a name that is not UTF-8 text";
   #else
    juce::ignoreUnused (file);
    return {};
   #endif
}

#if ! JUCE_WINDOWS
std::vector<std::string> namesIn (int folder)
{
    std::vector<std::string> names;
    // The listing owns a duplicate, so closedir closes only that one and the caller's descriptor
    // stays open.
    const int own = ::fcntl (folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = own >= 0 ? ::fdopendir (own) : nullptr;
    if (listing == nullptr)
    {
        if (own >= 0)
            ::close (own);
        return names;
    }
    // A duplicate shares its original's place in the folder, which an
    // earlier listing through it left at the end.
    ::rewinddir (listing);
    while (const auto* entry = ::readdir (listing))
        if (const std::string_view name (entry->d_name); name != "." && name != "..")
            names.emplace_back (name);
    ::closedir (listing);
    return names;
}
#else
std::vector<std::string> namesIn (int)
{
    return {};
}
#endif
}
