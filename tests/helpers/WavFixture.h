#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace testing_helpers
{
// A small WAV file written byte by byte, so that tests control every chunk:
// 16-bit or 32-bit float samples, any channel count, an optional "clm "
// chunk with the given text and any further chunks, all before the samples.
struct WavFixture
{
    std::vector<std::vector<float>> channels;   // one vector per channel
    bool floatSamples = false;
    juce::String clmText;                       // no "clm " chunk when empty
    std::vector<std::pair<juce::String, juce::MemoryBlock>> extraChunks;

    // The body of the "data" chunk.
    juce::MemoryBlock dataBody() const;
    juce::MemoryBlock bytes() const;
    juce::File writeTo (const juce::File& file) const;
};

// A fresh file in a temporary folder that is removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};
}
