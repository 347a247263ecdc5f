#include "brim/files/FilePathForm.h"

#include <gtest/gtest.h>

using brim::files::filePathFault;
using brim::files::longestPath;

// A path as long as any system takes is kept, whatever it holds; a longer
// one is refused.
TEST (FilePathForm, TakesAPathOnlyAsLongAsASystemTakes)
{
    const auto tooLong = "it is longer than 32767 characters, longer than any path a system takes";
    const struct
    {
        juce::String path;
        const char* fault;
    } cases[] {
        { "", "" },
        { "/home/someone/My \"States\"/a & b.state", "" },
        { juce::CharPointer_UTF8 ("C:\\Users\\J\xc3\xbcrgen\\Zust\xc3\xa4nde\\a.state"), "" },
        { "/" + juce::String::repeatedString ("a", longestPath - 1), "" },
        { "/" + juce::String::repeatedString ("a", longestPath), tooLong },
        { juce::String::repeatedString ("/a", 500000), tooLong },
    };
    for (const auto& c : cases)
        EXPECT_EQ (filePathFault (c.path), c.fault) << c.path.substring (0, 60);
}
