/*
 * Builds a WAV file in memory byte by byte. dataBody interleaves the channels frame by frame.
 * bytes then places a 16-byte fmt chunk, the optional clm chunk, the extra chunks in their order
 * and finally the data chunk inside a RIFF WAVE header. writeTo stores those bytes in a file, and
 * TempFolder makes a fresh temporary folder that it deletes, contents included, when it is
 * destroyed.
 */
#include "helpers/WavFixture.h"

#include <algorithm>
#include <cmath>

namespace testing_helpers
{
namespace
{
void appendChunk (juce::MemoryOutputStream& out, const juce::String& id, const void* body, std::size_t size)
{
    out.write (id.toRawUTF8(), 4);
    out.writeInt (static_cast<int> (size));
    // An odd-sized body gets one zero pad byte that the size field does not count, so a 5-byte
    // body takes 4 + 4 + 5 + 1 = 14 bytes.
    out.write (body, size);
    if (size % 2 != 0)
        out.writeByte (0);
}
}

juce::MemoryBlock WavFixture::dataBody() const
{
    // The frame count comes from the first channel, so every other channel must be at least that
    // long.
    const auto length = channels.empty() ? 0 : channels.front().size();
    juce::MemoryOutputStream data;
    for (std::size_t i = 0; i < length; ++i)
        for (const auto& channel : channels)
        {
            // In 16-bit mode each sample is clamped, scaled by 32767 and rounded: 0.5 becomes
            // 16384, and 1.5 becomes 32767.
            if (floatSamples)
                data.writeFloat (channel[i]);
            else
                data.writeShort (static_cast<short> (std::lround (std::clamp (channel[i], -1.0f, 1.0f) * 32767.0f)));
        }
    return data.getMemoryBlock();
}

juce::MemoryBlock WavFixture::bytes() const
{
    const auto channelCount = static_cast<int> (channels.size());
    const int bytesPerSample = floatSamples ? 4 : 2;
    const auto data = dataBody();

    juce::MemoryOutputStream chunks;
    chunks.write ("WAVE", 4);
    chunks.write ("fmt ", 4);
    chunks.writeInt (16);
    chunks.writeShort (floatSamples ? 3 : 1);
    chunks.writeShort (static_cast<short> (channelCount));
    chunks.writeInt (48000);
    chunks.writeInt (48000 * channelCount * bytesPerSample);
    chunks.writeShort (static_cast<short> (channelCount * bytesPerSample));
    chunks.writeShort (static_cast<short> (bytesPerSample * 8));
    // The chunk's size includes the text's terminating zero byte.
    if (clmText.isNotEmpty())
        appendChunk (chunks, "clm ", clmText.toRawUTF8(), clmText.getNumBytesAsUTF8() + 1);
    for (const auto& [id, body] : extraChunks)
        appendChunk (chunks, id, body.getData(), body.getSize());
    appendChunk (chunks, "data", data.getData(), data.getSize());

    juce::MemoryOutputStream whole;
    whole.write ("RIFF", 4);
    whole.writeInt (static_cast<int> (chunks.getDataSize()));
    whole.write (chunks.getData(), chunks.getDataSize());
    return whole.getMemoryBlock();
}

juce::File WavFixture::writeTo (const juce::File& file) const
{
    const auto block = bytes();
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvane-test", ""))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}
}
