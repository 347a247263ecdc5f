#pragma once

#include <juce_core/juce_core.h>

// Following links as the system follows them, without trusting their text:
// the framework's own (File::getLinkedTarget) makes text of a target that
// may be none, and takes ".." after a linked folder by its letters.
namespace brim::files
{
// The file a name leads to through its links, or, when it is no link, the
// name itself; a link's relative target is taken from the link's folder.
// The end may be missing (a link that leads nowhere yet). No file, and
// `why`, when the links run in a loop, go on too long or cannot be read, or
// when the system reaches through them what their text names no path to (a
// link of /proc/self/fd to a pipe, "pipe:[N]", or to a removed file).
struct LinkEnd
{
    juce::File file;
    juce::String why;   // "its links run in a loop", ...; empty when found
};
LinkEnd followLinks (const juce::File& file);
}
