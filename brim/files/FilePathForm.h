#pragma once

#include <juce_core/juce_core.h>

namespace brim::presets
{
class XmlBudget;
}

namespace brim::files
{
// A file's path as a file dialog gives it, which the standalone window keeps
// in its settings ("lastStateFile") and opens its next state dialog at. The
// dialog shows the path on one line, laid out a glyph at a time: a path of a
// million characters held the window for seconds, sixty million for minutes.
// No system takes paths that long: Linux takes 4096 bytes, macOS 1024, and
// Windows' extended paths, the longest, 32767 characters.
inline constexpr int longestPath = 32767;

// Why the text is not such a path, in words; empty when it is (or when it
// is empty: no dialog has been used). It reads no XML (the budget is the
// settings file's, see ValueForm).
juce::String filePathFault (const juce::String& text, presets::XmlBudget* budget = nullptr);
}
