// The offline renderer's WAV file: the framework's writer's rounding of
// every sample and its sizes at any length the renderer takes, the longest
// checked by their headers, without writing gigabytes.
#include "bench/render/WavOut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct Folder
{
    juce::File path = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("wav-out", "");
    Folder() { EXPECT_TRUE (path.createDirectory().wasOk()); }
    ~Folder() { path.deleteRecursively(); }
};

std::uint32_t u32At (const juce::MemoryBlock& bytes, std::size_t at)
{
    return static_cast<std::uint32_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + at));
}

std::uint64_t u64At (const juce::MemoryBlock& bytes, std::size_t at)
{
    return juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (bytes.getData()) + at);
}

std::string fourAt (const juce::MemoryBlock& bytes, std::size_t at)
{
    return std::string (static_cast<const char*> (bytes.getData()) + at, 4);
}

// The chunk of a header by its name: where its size field is, or 0.
std::size_t chunkAt (const juce::MemoryBlock& header, const char* name)
{
    for (std::size_t at = 12; at + 8 <= header.getSize(); at += 8 + u32At (header, at + 4))
        if (fourAt (header, at) == name)
            return at + 4;
    return 0;
}
}

// Each sample is written as the framework's writer writes it, whatever it
// holds: the renderer's file and the framework's own, of the same buffer,
// are the same bytes, and the table says what each value becomes (the
// sample times 2^31 - 1, rounded, its low byte dropped).
TEST (WavOut, WritesEachSampleAsTheFrameworksWriterDoes)
{
    constexpr float step = 1.0f / 8388608.0f;
    const struct
    {
        const char* what;
        float value;
        int written;
    } samples[] {
        { "-1", -1.0f, -8388608 },
        { "+1", 1.0f, 8388607 },
        { "beyond -1", -1.5f, -8388608 },
        { "beyond +1", 1.5f, 8388607 },
        { "far beyond", 1.0e30f, 8388607 },
        { "half", 0.5f, 4194304 },
        { "one step", step, 1 },
        { "one step below 0", -step, -1 },
        { "half a step", step / 2, 0 },
        { "half a step below 0", -step / 2, -1 },
        { "a little below 0", -1.0e-7f, -1 },
        { "tiny", 1.0e-30f, 0 },
        { "tiny below 0", -1.0e-30f, 0 },
        { "zero", 0.0f, 0 },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    constexpr auto count = static_cast<int> (std::size (samples));
    juce::AudioBuffer<float> buffer (2, count);
    for (int i = 0; i < count; ++i)
    {
        buffer.setSample (0, i, samples[i].value);
        buffer.setSample (1, i, -samples[i].value);
    }

    Folder folder;
    const auto ours = folder.path.getChildFile ("ours.wav"), frameworks = folder.path.getChildFile ("frameworks.wav");
    {
        bench::render::WavOut out;
        ASSERT_EQ (out.open (ours, count, 48000.0), "");
        ASSERT_TRUE (out.write (buffer.getReadPointer (0), buffer.getReadPointer (1), count));
        ASSERT_EQ (out.finish(), "");
    }
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (frameworks), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, count));
    }

    juce::MemoryBlock bytes, expected;
    ASSERT_TRUE (ours.loadFileAsData (bytes) && frameworks.loadFileAsData (expected));
    EXPECT_EQ (bytes, expected);

    const auto data = chunkAt (bytes, "data");
    ASSERT_NE (data, 0u);
    ASSERT_EQ (u32At (bytes, data), static_cast<std::uint32_t> (count * bench::render::bytesPerFrame));
    const auto* frames = static_cast<const unsigned char*> (bytes.getData()) + data + 4;
    const auto sampleAt = [&] (int frame, int channel)
    {
        const auto* b = frames + frame * bench::render::bytesPerFrame + channel * 3;
        return static_cast<int> (static_cast<std::int32_t> ((static_cast<std::uint32_t> (b[0]) << 8) | (static_cast<std::uint32_t> (b[1]) << 16)
                                                             | (static_cast<std::uint32_t> (b[2]) << 24))
                                 >> 8);
    };
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (sampleAt (i, 0), samples[i].written) << samples[i].what;
}

// The sizes at the lengths where they change form, checked in the header the
// framework's writer ends the file with, at the frame counts themselves (the
// writer is fed that much silence; nothing is written but the header).
// Below 4 GiB of audio the file is RIFF, its sizes in 32 bits; past it RF64,
// its sizes in the "ds64" chunk, as at 715,827,883 frames (4 h 8 min at
// 48 kHz), where the renderer's own writer wrapped its size and crashed. In
// between, the framework's RIFF size, which counts the header too, wraps
// round: those 16 counts are refused.
TEST (WavOut, SizesEveryLengthItTakesAsTheFormatHoldsThem)
{
    constexpr std::uint64_t headerAfterItsSize = 96;
    const struct
    {
        std::int64_t frames;
        const char* form;   // null: refused
    } lengths[] {
        { 0, "RIFF" },
        { 1, "RIFF" },
        { 715827866, "RIFF" },
        { 715827867, nullptr },
        { 715827882, nullptr },
        { 715827883, "RF64" },
    };
    for (const auto& length : lengths)
    {
        SCOPED_TRACE (length.frames);
        const auto refusal = bench::render::whyNotWritable (length.frames);
        EXPECT_EQ (refusal.isEmpty(), length.form != nullptr) << refusal;
        if (length.form == nullptr)
            continue;

        const auto header = bench::render::finalHeader (length.frames, 384000.0);
        ASSERT_EQ (header.getSize(), 104u);
        const auto audio = static_cast<std::uint64_t> (length.frames) * bench::render::bytesPerFrame;
        EXPECT_EQ (fourAt (header, 0), length.form);
        EXPECT_EQ (fourAt (header, 8), "WAVE");
        EXPECT_EQ (fourAt (header, header.getSize() - 8), "data");
        const auto fmt = chunkAt (header, "fmt ");
        ASSERT_NE (fmt, 0u);
        EXPECT_EQ (u32At (header, fmt + 8), 384000u);
        if (std::string (length.form) == "RIFF")
        {
            EXPECT_EQ (u32At (header, 4), audio + headerAfterItsSize);
            EXPECT_EQ (u32At (header, header.getSize() - 4), audio);
        }
        else
        {
            EXPECT_EQ (u32At (header, 4), 0xffffffffu);
            EXPECT_EQ (u32At (header, header.getSize() - 4), 0xffffffffu);
            const auto ds64 = chunkAt (header, "ds64");
            ASSERT_NE (ds64, 0u);
            EXPECT_EQ (u64At (header, ds64 + 4), audio + headerAfterItsSize);
            EXPECT_EQ (u64At (header, ds64 + 12), audio);
        }
    }

    // What the framework would write in between: a RIFF size wrapped round.
    const auto wrapped = bench::render::finalHeader (715827867, 384000.0);
    EXPECT_EQ (fourAt (wrapped, 0), "RIFF");
    EXPECT_EQ (u32At (wrapped, 4), static_cast<std::uint32_t> (715827867ull * 6 + headerAfterItsSize));
    EXPECT_LT (u32At (wrapped, 4), 96u);
}
