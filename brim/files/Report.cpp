#include "brim/files/Report.h"

#include "brim/files/CopiesFolder.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace brim::files
{
namespace
{
// The copies a refusal has named already, which the start's report leaves
// out: each is said once.
std::mutex namingCopies;
std::set<juce::String> copiesNamed;
}

void reportLine (const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

void reportRefusal (const juce::String& what, const juce::File& file, const juce::String& why)
{
    juce::StringArray parts { "Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was not read: " + why };
    // What a write of it that was cut short left it without, and where.
    for (const auto& copy : copiesLeftOf (file))
    {
        parts.add ("a write of it was cut short, and what it held before is kept as \"" + copy.getFullPathName() + "\" (" + toHaveCopyBack + ")");
        const std::lock_guard<std::mutex> hold (namingCopies);
        copiesNamed.insert (copy.getFullPathName());
    }
    reportLine (parts.joinIntoString ("; "));
}

void reportNotWritten (const juce::String& what, const juce::File& file, const juce::String& why)
{
    reportLine ("Brimworth: the " + what + " \"" + file.getFullPathName() + "\" was not written: " + why);
}

void reportCopiesLeft()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        const std::lock_guard<std::mutex> hold (namingCopies);
        for (const auto& line : linesForCopiesLeft (copiesNamed))
            reportLine (line);
    });
}
}
