#pragma once

#include "brim/wavetable/Wavetable.h"

#include <cstddef>

namespace brim::wavetable
{
// The most sample frames an audio file may hold to be imported (512 cycles of
// 2048), and the most frames a table keeps.
inline constexpr int maxImportSamples = 1 << 20;
inline constexpr int maxTableFrames = 256;

// The most channels a file may have to be imported (they are mixed to one):
// more than any recording's surround layout, far fewer than the framework's
// readers stall on.
inline constexpr int mostImportChannels = 64;

// Imports any audio file the audio-format layer reads as up to maxFrames
// single cycles of 2048 16-bit samples, each cleared of DC and normalised to
// its own peak. The cycle length comes from a "clm " text in the file, else
// from the file's length and the harmonics of its first cycle. Fills the
// name, frames and samples of the record; on failure the record is left as it
// was and the message is the text to show the user. Runs off the audio thread.
juce::Result readWavetableFile (const juce::File& file, WavetableFrames& frames, int maxFrames);

// The same import from the bytes of a file already read (the file gives the
// name and, by its extension, the formats tried).
juce::Result readWavetableData (const juce::MemoryBlock& bytes, const juce::File& file, WavetableFrames& frames, int maxFrames);

// The largest file a wavetable reader reads: an import takes at most
// maxImportSamples sample frames, which in a 32-bit file of 8 channels
// come to 32 MiB.
inline constexpr std::size_t largestTableFile = std::size_t { 64 } << 20;
}
