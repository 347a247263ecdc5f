#pragma once

#include <juce_core/juce_core.h>

// The lines the instrument says on standard error, each one whole line that
// begins "Brimworth: ", flushed at once so that it survives a crash that
// follows.
namespace brim::files
{
// One diagnostic line on standard error, flushed at once so that it survives
// a crash that follows: the text and a line end.
void reportLine (const juce::String& text);

// The line for a file not read:
// "Brimworth: the " what " \"" full path "\" was not read: " why, and, for
// each copy a write of it that was cut short left (not retired), where that
// copy is: a file a write left torn is refused at the next start, and the
// line says where what it held before is.
void reportRefusal (const juce::String& what, const juce::File& file, const juce::String& why);

// The line for a file not written:
// "Brimworth: the " what " \"" full path "\" was not written: " why.
void reportNotWritten (const juce::String& what, const juce::File& file, const juce::String& why);

// Says the lines for the copies writes cut short left (linesForCopiesLeft,
// brim/files/CopiesFolder.h), but for copies a refusal has named already:
// each copy is said once. Once a process, at its first call (the
// instrument's start, after the readers that refuse a file at the start);
// later calls say nothing.
void reportCopiesLeft();
}
