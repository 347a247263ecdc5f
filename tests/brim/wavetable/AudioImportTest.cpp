/*
 * Tests readWavetableFile, which turns an audio file into a record of 16-bit frames of
 * Wavetable::cycleLength samples each. The helpers build periodic signals, write them through
 * WavFixture into a temporary folder, import them, and read the frames back as floats or as
 * harmonic spectra. The cases check how the cycle length and frame count are chosen, how frames
 * are picked evenly under a limit, and that failures report a message while leaving the caller's
 * record untouched. They also cover non-finite samples, FLAC and AIFF input, and metadata chunks
 * placed before or after the samples.
 */
#include "brim/wavetable/AudioImport.h"
#include "brim/wavetable/Spectrum.h"
#include "helpers/WavFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace brim::wavetable;
using testing_helpers::TempFolder;
using testing_helpers::WavFixture;

namespace
{
// The shapes below receive phase in cycles, from 0 up to just under 1, and multiply by this to get
// radians.
constexpr double twoPi = 6.283185307179586;
// Every imported frame holds this many samples, so frames.samples has frames * n values and frame
// f starts at f * n.
constexpr int n = Wavetable::cycleLength;

// `cycles` periods of length `period`, each made by shape (phase, cycle index).
std::vector<float> periodic (int period, int cycles, auto&& shape)
{
    std::vector<float> x;
    for (int c = 0; c < cycles; ++c)
        for (int i = 0; i < period; ++i)
            x.push_back (static_cast<float> (shape (static_cast<double> (i) / period, c)));
    return x;
}

// Harmonics 1, 2 and 5 at 0.6, 0.3 and 0.2, with the cycle index ignored; later checks compare
// harmonic ratios such as 0.2 / 0.6 against these amplitudes.
double rich (double x, int) { return 0.6 * std::sin (twoPi * x) + 0.3 * std::sin (2.0 * twoPi * x) + 0.2 * std::sin (5.0 * twoPi * x); }

// The second argument goes into the fixture's clmText, which the cases fill with "<!>"
// frame-length texts.
WavFixture mono (std::vector<float> samples, juce::String clm = {})
{
    WavFixture wav;
    wav.channels = { std::move (samples) };
    wav.clmText = std::move (clm);
    return wav;
}

// Divides by 32767 so that a full-scale 16-bit sample reads as 1.0.
std::vector<float> frameOf (const WavetableFrames& frames, int f)
{
    std::vector<float> x (n);
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = frames.samples[static_cast<std::size_t> (f) * n + static_cast<std::size_t> (i)] / 32767.0f;
    return x;
}

detail::Spectrum spectrumOfFrame (const WavetableFrames& frames, int f)
{
    const auto x = frameOf (frames, f);
    // The tests read index k of the result as harmonic k of the frame, e.g. s[1] as the
    // fundamental and s[5] as the fifth harmonic.
    return detail::spectrumOfCycle (x.data(), n, false);
}

struct Imported
{
    juce::Result result = juce::Result::ok();
    WavetableFrames frames;
};

// Writes the fixture under `name` and reads it back with the given frame limit; the default name
// is why successful imports report the name "cycle".
Imported import (const TempFolder& folder, const WavFixture& wav, const juce::String& name = "cycle.wav", int maxFrames = 256)
{
    Imported out;
    out.result = readWavetableFile (wav.writeTo (folder.file (name)), out.frames, maxFrames);
    return out;
}
}

TEST (AudioImport, CycleLengthAndFrameCount)
{
    TempFolder folder;
    struct Case { const char* what; WavFixture wav; int frames; };
    // Worked counts: 5000 samples hold two whole 2048-sample cycles and the last 904 are dropped;
    // "<!>256" splits 65536 samples into 65536 / 256 = 256 frames; "<!>  +300" splits 1200 samples
    // into 4. The last case gets four frames from 4096 samples, as many as its 1024-sample
    // periods, where the 2048-sample case gets two.
    const Case cases[] {
        { "one 2048-sample cycle", mono (periodic (2048, 1, rich)), 1 },
        { "a 600-sample cycle", mono (periodic (600, 1, rich)), 1 },
        { "two periods in 4096 samples", mono (periodic (2048, 2, rich)), 2 },
        { "four sine periods in 8192 samples", mono (periodic (2048, 4, [] (double x, int) { return std::sin (twoPi * x); })), 4 },
        { "5000 samples: two cycles of 2048, the rest dropped", mono (periodic (5000, 1, [] (double x, int) { return std::sin (twoPi * x * 5000.0 / 2048.0); })), 2 },
        { "\"<!>256\" in 65536 samples", mono (periodic (256, 256, rich), "<!>256"), 256 },
        { "a frame-length text with blanks and a sign", mono (periodic (300, 4, rich), "<!>  +300 and more"), 4 },
        { "an absurd frame-length text falls back to the length", mono (periodic (2048, 2, rich), "<!>99999999999999999999999"), 2 },
        { "a negative frame-length text falls back too", mono (periodic (2048, 2, rich), "<!>-2048"), 2 },
        { "a text without \"<!>\" is not a frame length", mono (periodic (1024, 4, rich), "1024"), 4 },
    };
    for (const auto& c : cases)
    {
        const auto imported = import (folder, c.wav);
        ASSERT_TRUE (imported.result.wasOk()) << c.what << ": " << imported.result.getErrorMessage();
        EXPECT_EQ (imported.frames.frames, c.frames) << c.what;
        EXPECT_EQ (imported.frames.samples.size(), static_cast<std::size_t> (c.frames) * n) << c.what;
        EXPECT_EQ (imported.frames.name, "cycle") << c.what;
        // Import fills only the raw frames; `prepared` must stay empty.
        EXPECT_TRUE (imported.frames.prepared.empty()) << c.what;
    }
}

TEST (AudioImport, FramesAreResampledPeakNormalisedCycles)
{
    TempFolder folder;

    // A 600-sample cycle comes back as the same wave over 2048 samples, at
    // full scale, with harmonics up to 299.
    auto cycle600 = periodic (600, 1, [] (double x, int) { return 0.5 * rich (x, 0) + 0.01 * std::sin (299.0 * twoPi * x); });
    const auto imported = import (folder, mono (cycle600));
    ASSERT_TRUE (imported.result.wasOk());
    const auto x = frameOf (imported.frames, 0);
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, 1.0f, 1e-4f);
    const auto s = spectrumOfFrame (imported.frames, 0);
    // Scaling by 0.5 and peak normalisation leave harmonic ratios unchanged: 0.2 / 0.6 here, and
    // 0.01 / (0.5 * 0.6) = 0.01 / 0.3 for harmonic 299.
    EXPECT_NEAR (std::abs (s[5]) / std::abs (s[1]), 0.2 / 0.6, 1e-3);
    EXPECT_NEAR (std::abs (s[299]) / std::abs (s[1]), 0.01 / 0.3, 1e-3);
    EXPECT_LT (std::abs (s[300]), 1e-3f * std::abs (s[1]));

    // Stereo channels that cancel mix to one silent frame.
    WavFixture cancelling;
    const auto wave = periodic (2048, 1, rich);
    auto inverted = wave;
    for (auto& v : inverted)
        v = -v;
    // A silent mix has a zero peak, and every sample is expected to stay exactly 0 rather than
    // being scaled.
    cancelling.channels = { wave, inverted };
    const auto silent = import (folder, cancelling, "stereo.wav");
    ASSERT_TRUE (silent.result.wasOk());
    ASSERT_EQ (silent.frames.frames, 1);
    for (auto v : silent.frames.samples)
        ASSERT_EQ (v, 0);

    // Two periods in 4096 samples are two identical frames.
    const auto twice = import (folder, mono (periodic (2048, 2, rich)), "twice.wav");
    ASSERT_EQ (twice.frames.frames, 2);
    // A tolerance of 2 in 16-bit units absorbs rounding between the two copies.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (twice.frames.samples[static_cast<std::size_t> (i)], twice.frames.samples[static_cast<std::size_t> (n + i)], 2) << i;
}

TEST (AudioImport, PicksFramesEvenlyFromFirstToLast)
{
    // 400 cycles of 2048: cycle c carries its own number as the level of its
    // second harmonic; frame j must be cycle round(399 j / 255).
    TempFolder folder;
    // The second harmonic relative to the fundamental is 0.4 c / 399 / 0.5 = 0.8 c / 399, so
    // dividing the measured ratio by 0.8 and multiplying by 399 recovers c; frame 128 should be
    // cycle round (200.28) = 200.
    const auto wav = mono (periodic (2048, 400, [] (double x, int c) { return 0.5 * std::sin (twoPi * x) + 0.4 * c / 399.0 * std::sin (2.0 * twoPi * x); }), "<!>2048");
    const auto imported = import (folder, wav);
    ASSERT_TRUE (imported.result.wasOk());
    ASSERT_EQ (imported.frames.frames, 256);
    for (int j = 0; j < 256; ++j)
    {
        const auto s = spectrumOfFrame (imported.frames, j);
        const double level = std::abs (s[2]) / std::abs (s[1]) / 0.8 * 399.0;
        ASSERT_NEAR (level, std::nearbyint (399.0 * j / 255.0), 0.2) << "frame " << j;
    }

    // The caller's limit: three frames are the first, middle and last cycle.
    const auto three = import (folder, wav, "three.wav", 3);
    ASSERT_EQ (three.frames.frames, 3);
    const int expected[] { 0, 200, 399 };   // 199.5 rounds to even
    for (int j = 0; j < 3; ++j)
    {
        const auto s = spectrumOfFrame (three.frames, j);
        EXPECT_NEAR (std::abs (s[2]) / std::abs (s[1]) / 0.8 * 399.0, expected[j], 0.2) << j;
    }
}

TEST (AudioImport, FailuresLeaveTheRecordAlone)
{
    TempFolder folder;
    // Shared by the four cases that no reader accepts, whatever the cause.
    const auto audioText = "This file isn't an audio file this plug-in can read (use WAV, AIFF or FLAC).";

    struct Case { const char* what; juce::File file; const char* message; };
    const auto garbage = folder.file ("garbage.wav");
    garbage.replaceWithText ("this is not a RIFF file at all, not even close");
    const auto empty = folder.file ("empty.wav");
    empty.create();
    // 46 bytes: a header of 9218 channels of 16 bits, on which the
    // framework's reader read nothing, for ever.
    const auto manyChannels = folder.file ("channels.wav");
    const char header[] = "RIFF\xff\xff\xff\xff" "WAVEfmt \x10\0\0\0\x01\0\x02\x24\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0"
                          "data\xff\xff\xff\x7f\0\0";
    // Subtracting 1 drops the string literal's terminating zero, so the file holds exactly the
    // header bytes.
    manyChannels.replaceWithData (header, sizeof (header) - 1);
    WavFixture sixtyFive;
    // One channel past the 64 that are taken; the 64-channel import below is the accepted edge.
    sixtyFive.channels.assign (65, periodic (2048, 1, rich));
    const Case cases[] {
        { "a header of 9218 channels", manyChannels, "This file has 9218 channels; a wavetable is read from at most 64." },
        { "65 channels", sixtyFive.writeTo (folder.file ("65.wav")), "This file has 65 channels; a wavetable is read from at most 64." },
        { "too long", mono (std::vector<float> ((1 << 20) + 1, 0.25f)).writeTo (folder.file ("long.wav")),
          "This file is too long for a wavetable: use single cycles, or up to 256 frames of 2048 samples." },
        { "too short", mono (std::vector<float> (15, 0.25f)).writeTo (folder.file ("short.wav")), "This file is too short to hold a cycle." },
        { "WAV content behind an extension no format claims", mono (periodic (2048, 1, rich)).writeTo (folder.file ("cycle.xyz")), audioText },
        { "garbage", garbage, audioText },
        { "an empty file", empty, audioText },
        { "a missing file", folder.file ("missing.wav"), audioText },
    };
    // The record is preset with recognisable values, so any partial write by a failed import shows
    // up as a change.
    for (const auto& c : cases)
    {
        WavetableFrames frames;
        frames.name = "kept";
        frames.frames = 1;
        frames.samples.assign (n, 7);
        const auto result = readWavetableFile (c.file, frames, 256);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.what;
        EXPECT_EQ (frames.name, "kept") << c.what;
        EXPECT_EQ (frames.frames, 1) << c.what;
        EXPECT_EQ (frames.samples, std::vector<std::int16_t> (n, 7)) << c.what;
    }

    // As many channels as are taken, mixed to one.
    WavFixture sixtyFour;
    sixtyFour.channels.assign (64, periodic (2048, 1, rich));
    const auto mixed = import (folder, sixtyFour, "64.wav");
    ASSERT_TRUE (mixed.result.wasOk()) << mixed.result.getErrorMessage();
    EXPECT_EQ (mixed.frames.frames, 1);

    // The longest file that is taken: 2^20 samples, 256 of its 512 cycles.
    const auto longest = import (folder, mono (periodic (2048, 512, rich)), "longest.wav");
    ASSERT_TRUE (longest.result.wasOk());
    EXPECT_EQ (longest.frames.frames, 256);
}

TEST (AudioImport, SamplesThatAreNotNumbersBecomeSilence)
{
    TempFolder folder;
    auto wave = periodic (2048, 3, rich);
    // The NaN lands in frame 0, the infinity and the largest finite value in frame 1, and the
    // negative largest value in frame 2.
    wave[10] = std::numeric_limits<float>::quiet_NaN();
    wave[3000] = std::numeric_limits<float>::infinity();
    wave[3001] = std::numeric_limits<float>::max();
    wave[5000] = -std::numeric_limits<float>::max();
    WavFixture wav = mono (wave, "<!>2048");
    // Float samples are needed so that NaN and infinity reach the file, since integer PCM cannot
    // hold them.
    wav.floatSamples = true;
    const auto imported = import (folder, wav);
    ASSERT_TRUE (imported.result.wasOk());
    ASSERT_EQ (imported.frames.frames, 3);
    // Frame 0 is the rich wave with one sample missing, close to the clean one.
    const auto clean = import (folder, mono (periodic (2048, 1, rich)), "clean.wav");
    // Only frame 0 is compared, every 17th sample, with a tolerance of 200 in 16-bit units.
    for (int i = 0; i < n; i += 17)
        EXPECT_NEAR (imported.frames.samples[static_cast<std::size_t> (i)], clean.frames.samples[static_cast<std::size_t> (i)], 200) << i;
}

TEST (AudioImport, ReadsTheOtherBasicFormats)
{
    // Two periods of a rich wave as FLAC and as AIFF: both are recognised by
    // their extension and cut to two 2048-sample frames like the WAV.
    TempFolder folder;
    const auto wave = periodic (2048, 2, rich);
    juce::AudioBuffer<float> buffer (1, static_cast<int> (wave.size()));
    std::copy (wave.begin(), wave.end(), buffer.getWritePointer (0));

    const auto reference = import (folder, mono (wave), "reference.wav");
    ASSERT_TRUE (reference.result.wasOk());

    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    for (juce::AudioFormat* format : std::initializer_list<juce::AudioFormat*> { &flac, &aiff })
    {
        // The file name takes the format's first extension, because import recognises the format
        // by its extension.
        const auto file = folder.file ("cycle" + format->getFileExtensions()[0]);
        {
            auto stream = file.createOutputStream();
            ASSERT_NE (stream, nullptr);
            // On success the writer owns the stream, so ownership is released only after the
            // writer exists; otherwise the unique_ptr keeps it.
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr) << format->getFormatName();
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
        }
        WavetableFrames frames;
        const auto result = readWavetableFile (file, frames, 256);
        ASSERT_TRUE (result.wasOk()) << format->getFormatName() << ": " << result.getErrorMessage();
        EXPECT_EQ (frames.frames, 2) << format->getFormatName();
        EXPECT_EQ (frames.name, "cycle");
        // Every 101st sample must match the WAV import within 2 units of 16-bit rounding.
        for (std::size_t i = 0; i < frames.samples.size(); i += 101)
            ASSERT_NEAR (frames.samples[i], reference.frames.samples[i], 2) << format->getFormatName() << " " << i;
    }
}

// The framework's reader parses a WAV file's XML metadata with its own
// parser: deeply nested elements there overflowed the stack of whoever
// imported the file. The instrument reads the samples alone, wherever such
// chunks stand, and reads them exactly as from a file without them.
TEST (AudioImport, MetadataIsNeverParsed)
{
    TempFolder folder;
    const auto plainWav = mono (periodic (2048, 4, rich));
    const auto plain = import (folder, plainWav, "plain.wav");
    ASSERT_TRUE (plain.result.wasOk());

    // Wraps the text's bytes with no terminating zero.
    const auto block = [] (const std::string& text) { return juce::MemoryBlock (text.data(), text.size()); };
    std::string nested;
    // 50000 opening tags, never closed, give the deepest nesting a parser could meet.
    for (int i = 0; i < 50000; ++i)
        nested += "<a>";
    const auto deep = block (nested);

    struct Case { const char* what; std::vector<std::pair<juce::String, juce::MemoryBlock>> before; bool deepAfterSamples; };
    const Case cases[] {
        { "nested iXML", { { "iXML", deep } }, false },
        { "nested axml", { { "axml", deep } }, false },
        { "an empty list, then nested iXML", { { "LIST", {} }, { "iXML", deep } }, false },
        { "iXML of an odd length, then nested axml", { { "iXML", block ("<x/>\n") }, { "axml", deep } }, false },
        { "nested iXML after the samples", {}, true },
    };
    for (const auto& c : cases)
    {
        auto wav = plainWav;
        wav.extraChunks = c.before;
        auto bytes = wav.bytes();
        if (c.deepAfterSamples)
        {
            // With appending on, the stream writes after the existing bytes, i.e. behind the
            // sample data.
            juce::MemoryOutputStream out (bytes, true);
            out.write ("iXML", 4);
            // The chunk size field is written little-endian, as RIFF requires.
            out.writeInt (static_cast<int> (deep.getSize()));
            out << deep;
            out.flush();
            // The RIFF size at offset 4 counts everything after the tag and that field, so it must
            // grow with the appended chunk.
            const auto riffLength = static_cast<juce::uint32> (bytes.getSize() - 8);
            std::memcpy (static_cast<char*> (bytes.getData()) + 4, &riffLength, 4);
        }
        const auto file = folder.file ("metadata.wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << c.what;

        WavetableFrames frames;
        const auto result = readWavetableFile (file, frames, 256);
        ASSERT_TRUE (result.wasOk()) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ (frames.frames, plain.frames.frames) << c.what;
        // The samples must match the import without metadata exactly, not just closely.
        EXPECT_EQ (frames.samples, plain.frames.samples) << c.what;
    }
}
