#include "brim/presets/XmlReader.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/TableFile.h"

#include "helpers/ThreadClock.h"
#include "helpers/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace brim::wavetable;
using testing_helpers::TempFolder;
using testing_helpers::WavFixture;

namespace
{
constexpr int n = Wavetable::cycleLength;
constexpr double twoPi = 6.283185307179586;

// 16-bit frames of a rich wave whose level changes from frame to frame, with
// the extremes of the 16-bit range in frame 0.
WavetableFrames sixteenBitFrames (int count)
{
    WavetableFrames frames;
    frames.name = "frames";
    frames.frames = count;
    for (int f = 0; f < count; ++f)
        for (int i = 0; i < n; ++i)
        {
            const double x = static_cast<double> (i) / n;
            const double v = (0.3 + 0.6 * f / std::max (count, 2)) * (std::sin (twoPi * x) + 0.3 * std::sin (3.0 * twoPi * x));
            frames.samples.push_back (static_cast<std::int16_t> (std::lround (v * 32767.0)));
        }
    frames.samples[1] = -32768;
    frames.samples[2] = 32767;
    return frames;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

std::uint32_t le32 (const juce::MemoryBlock& b, std::size_t at)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + at);
}

juce::String textAt (const juce::MemoryBlock& b, std::size_t at, std::size_t size)
{
    return juce::String (static_cast<const char*> (b.getData()) + at, size);
}

// A "brtb" chunk holding the given text and its zero byte.
std::pair<juce::String, juce::MemoryBlock> metadataChunk (const juce::String& xml)
{
    return { "brtb", juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1) };
}
}

TEST (TableFile, FingerprintIsFnv1a64)
{
    EXPECT_EQ (fingerprintOf ("", 0), "fnv1a64-cbf29ce484222325");
    EXPECT_EQ (fingerprintOf ("a", 1), "fnv1a64-af63dc4c8601ec8c");
    const std::vector<char> zeros (8192, 0);
    EXPECT_EQ (fingerprintOf (zeros.data(), zeros.size()), "fnv1a64-b9d103fd6854a325");
}

TEST (TableFile, WritesTheLayoutByteForByte)
{
    TempFolder folder;
    const auto file = folder.file ("sub/three.wav");   // the folder is made as needed
    auto frames = sixteenBitFrames (3);
    frames.details.set ("colour", "blue");
    frames.details.set ("frames", "99");                // already an attribute: dropped
    TableInfo info;
    info.name = "Three & <more>";
    info.details.set ("colour", "red");                 // the frames' value came first
    info.details.set ("mood", "calm");
    info.details.set ("not a name", "x");               // no XML name: dropped
    ASSERT_TRUE (writeTableFile (file, frames, info).wasOk());

    const auto b = contentOf (file);
    ASSERT_GT (b.getSize(), 12u);
    EXPECT_EQ (textAt (b, 0, 4), "RIFF");
    EXPECT_EQ (le32 (b, 4), b.getSize() - 8);
    EXPECT_EQ (textAt (b, 8, 4), "WAVE");

    EXPECT_EQ (textAt (b, 12, 4), "fmt ");
    EXPECT_EQ (le32 (b, 16), 16u);
    const unsigned char format[16] { 3, 0, 1, 0, 0x80, 0xbb, 0, 0, 0x00, 0xee, 0x02, 0, 4, 0, 32, 0 };
    EXPECT_EQ (std::memcmp (static_cast<const char*> (b.getData()) + 20, format, 16), 0);

    EXPECT_EQ (textAt (b, 36, 4), "clm ");
    EXPECT_EQ (le32 (b, 40), 37u);
    const char clm[38] = "<!>2048 00000000 Brimworth wavetable";   // text, zero byte, pad byte
    EXPECT_EQ (std::memcmp (static_cast<const char*> (b.getData()) + 44, clm, 38), 0);

    EXPECT_EQ (textAt (b, 82, 4), "brtb");
    const auto xmlSize = le32 (b, 86);
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 90, static_cast<int> (xmlSize) - 1);
    EXPECT_EQ (static_cast<const char*> (b.getData())[90 + xmlSize - 1], 0);
    const auto dataAt = 90 + xmlSize + (xmlSize % 2);
    EXPECT_EQ (textAt (b, dataAt, 4), "data");
    EXPECT_EQ (le32 (b, dataAt + 4), 3u * 8192u);
    EXPECT_EQ (b.getSize(), dataAt + 8 + 3 * 8192);

    const auto* data = static_cast<const char*> (b.getData()) + dataAt + 8;
    const auto fingerprint = fingerprintOf (data, 3 * 8192);
    EXPECT_EQ (xml, "<BrimworthWavetable version=\"2\" name=\"Three &amp; &lt;more&gt;\" author=\"\" comment=\"\" era=\"-1.0\" "
                    "frames=\"3\" pitchOffset=\"0\" family=\"\" prepared=\"0\" fingerprint=\"" + fingerprint
                    + "\" colour=\"blue\" mood=\"calm\"/>");

    // Samples are written as sample / 32767 in single precision.
    for (std::size_t i : { 0u, 1u, 2u, 5000u, 3u * 2048u - 1u })
    {
        float written;
        std::memcpy (&written, data + 4 * i, 4);
        EXPECT_EQ (written, static_cast<float> (frames.samples[i]) / 32767.0f) << i;
    }
}

TEST (TableFile, WriteFailuresAreReported)
{
    TempFolder folder;
    WavetableFrames none;
    EXPECT_EQ (writeTableFile (folder.file ("a.wav"), none, {}).getErrorMessage(), "There's no table to save.");

    auto shortStore = sixteenBitFrames (2);
    shortStore.frames = 3;
    EXPECT_EQ (writeTableFile (folder.file ("b.wav"), shortStore, {}).getErrorMessage(), "There's no table to save.");
    EXPECT_FALSE (folder.file ("b.wav").exists());

    // A parent "folder" that is a file cannot hold the table.
    folder.file ("plain").replaceWithText ("x");
    const auto blocked = folder.file ("plain").getChildFile ("c.wav");
    EXPECT_EQ (writeTableFile (blocked, sixteenBitFrames (1), {}).getErrorMessage(),
               "Couldn't write " + blocked.getFullPathName() + ": its folder cannot be made (File exists).");
}

TEST (TableFile, RoundTrips)
{
    TempFolder folder;

    // 16-bit frames come back identical, with their metadata.
    auto frames = sixteenBitFrames (3);
    frames.pitchOffset = -5;
    frames.family = "Mine";
    frames.author = "Ann";
    frames.details.set ("take", "7");
    TableInfo info;
    info.comment = "warm";
    info.era = 0.25f;
    const auto file = folder.file ("round.wav");
    ASSERT_TRUE (writeTableFile (file, frames, info).wasOk());

    TableRead read;
    ASSERT_TRUE (readTable (file, read, 256).wasOk());
    EXPECT_EQ (read.kind, 1);
    EXPECT_TRUE (read.notice.isEmpty());
    EXPECT_EQ (read.frames.frames, 3);
    EXPECT_EQ (read.frames.samples, frames.samples);
    EXPECT_TRUE (read.frames.prepared.empty());
    EXPECT_EQ (read.frames.name, "frames");
    EXPECT_EQ (read.frames.pitchOffset, -5);
    EXPECT_EQ (read.frames.family, "Mine");
    EXPECT_EQ (read.frames.author, "Ann");
    EXPECT_EQ (read.frames.comment, "warm");
    EXPECT_EQ (read.frames.details["take"], "7");
    EXPECT_EQ (read.info.version, 2);
    EXPECT_EQ (read.info.era, 0.25f);
    EXPECT_EQ (read.info.details.size(), 1);

    // Prepared floats come back bit for bit, whatever they hold.
    WavetableFrames prepared;
    prepared.name = "floats";
    prepared.frames = 2;
    for (int i = 0; i < 2 * n; ++i)
        prepared.prepared.push_back (static_cast<float> (std::sin (0.37 * i) * 1.7));
    prepared.prepared[3] = -0.0f;
    prepared.prepared[4] = 1.0e-41f;
    const auto floats = folder.file ("floats.wav");
    ASSERT_TRUE (writeTableFile (floats, prepared, {}).wasOk());
    TableRead readFloats;
    ASSERT_TRUE (readTable (floats, readFloats, 256).wasOk());
    EXPECT_EQ (readFloats.kind, 2);
    ASSERT_EQ (readFloats.frames.prepared.size(), prepared.prepared.size());
    EXPECT_EQ (std::memcmp (readFloats.frames.prepared.data(), prepared.prepared.data(), prepared.prepared.size() * 4), 0);
    EXPECT_EQ (readFloats.info.era, -1.0f);
}

TEST (TableFile, BuiltInTablesAreSavedAsReferences)
{
    TempFolder folder;
    const auto& builtIns = getWavetables();

    struct Case { int index; juce::String builtIn; int kind; };
    const Case cases[] {
        { 5, "Organ", 3 },                 // a reference to the classic "Organ"
        { 5, "Organ (old)", 2 },           // a name the list no longer has: the saved frames
        { 32, "User", 2 },                 // "User" stands for a user table: never a reference
        { 7, "Organ", 2 },                 // index and name disagree
    };
    for (const auto& c : cases)
    {
        const auto& table = builtIns[static_cast<std::size_t> (c.index)];
        TableInfo info;
        info.builtIn = c.builtIn;
        info.builtInIndex = c.index;
        const auto file = folder.file ("builtin.wav");
        const auto frames = preparedFramesOf (table);
        ASSERT_TRUE (writeTableFile (file, frames, info).wasOk());

        TableRead read;
        ASSERT_TRUE (readTable (file, read, 256).wasOk()) << c.builtIn;
        EXPECT_EQ (read.kind, c.kind) << c.builtIn;
        EXPECT_EQ (read.frames.name, table.name) << c.builtIn;
        EXPECT_EQ (read.frames.family, table.family) << c.builtIn;
        if (c.kind == 3)
        {
            EXPECT_EQ (read.builtInIndex, c.index);
            EXPECT_TRUE (read.frames.prepared.empty());
            EXPECT_TRUE (read.frames.samples.empty());
        }
        else
        {
            EXPECT_EQ (read.builtInIndex, -1);
            EXPECT_EQ (read.frames.prepared, frames.prepared) << c.builtIn;
        }
    }
}

// Details come from states, presets and other programs' files: those that
// name a built-in table must never turn a user table into a reference to it.
TEST (TableFile, DetailsNeverMakeAUserTableABuiltIn)
{
    TempFolder folder;

    struct Case { const char* name; bool inFrames; juce::String builtIn, builtInIndex; };
    const Case cases[] {
        { "the frames' details", true, "builtIn", "builtInIndex" },
        { "the record's details", false, "builtIn", "builtInIndex" },
        { "in other letter case", true, "BUILTIN", "builtinindex" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = sixteenBitFrames (2);
        TableInfo info;
        auto& details = c.inFrames ? frames.details : info.details;
        details.set (c.builtIn, "Organ");   // built-in table 5, as a saved built-in would name it
        details.set (c.builtInIndex, "5");
        details.set ("take", "7");
        const auto file = folder.file ("user.wav");
        ASSERT_TRUE (writeTableFile (file, frames, info).wasOk());

        TableRead read;
        ASSERT_TRUE (readTable (file, read, 256).wasOk());
        EXPECT_EQ (read.kind, TableRead::sixteenBitFrames);
        EXPECT_EQ (read.builtInIndex, -1);
        EXPECT_EQ (read.frames.samples, frames.samples);
        EXPECT_TRUE (read.info.builtIn.isEmpty());
        EXPECT_EQ (read.frames.details.getAllKeys(), juce::StringArray { "take" });
    }

    // A file written by another program that names a built-in only in
    // another letter case: no reference, and no such details either.
    const auto file = folder.file ("other.wav");
    WavFixture wav;
    wav.channels.resize (1);
    for (int i = 0; i < n; ++i)
        wav.channels[0].push_back (0.5f * static_cast<float> (std::sin (twoPi * i / n)));
    wav.extraChunks.push_back (metadataChunk ("<BrimworthWavetable version=\"2\" BuiltIn=\"Organ\" BUILTININDEX=\"5\" take=\"7\"/>"));
    wav.writeTo (file);
    TableRead read;
    ASSERT_TRUE (readTable (file, read, 256).wasOk());
    EXPECT_EQ (read.kind, TableRead::decodedAudio);
    EXPECT_EQ (read.frames.details.getAllKeys(), juce::StringArray { "take" });
}

TEST (TableFile, PreparedFramesOfATable)
{
    const auto& sweep = getWavetables()[34];
    const auto frames = preparedFramesOf (sweep);
    EXPECT_EQ (frames.name, "Drawbar Sweep");
    EXPECT_EQ (frames.family, "Organ");
    EXPECT_EQ (frames.pitchOffset, -12);
    EXPECT_EQ (frames.frames, 8);
    ASSERT_EQ (frames.prepared.size(), 8u * n);
    EXPECT_TRUE (frames.author.isEmpty() && frames.comment.isEmpty() && frames.details.size() == 0);
    for (int f = 0; f < 8; ++f)
        EXPECT_EQ (std::memcmp (frames.prepared.data() + f * n, sweep.level (f, 0), n * sizeof (float)), 0) << f;

    Wavetable big ("big", 300);
    EXPECT_EQ (preparedFramesOf (big).frames, 256);
    EXPECT_EQ (preparedFramesOf (big).prepared.size(), 256u * n);
}

TEST (TableFile, AChangedFileImportsAsAudioAndKeepsItsMetadata)
{
    TempFolder folder;
    auto frames = sixteenBitFrames (2);
    frames.pitchOffset = 7;
    frames.family = "Mine";
    frames.details.set ("take", "3");
    TableInfo info;
    info.name = "Named";
    const auto file = folder.file ("changed.wav");
    ASSERT_TRUE (writeTableFile (file, frames, info).wasOk());

    auto bytes = contentOf (file);
    static_cast<char*> (bytes.getData())[bytes.getSize() - 5000] ^= 0x10;
    file.replaceWithData (bytes.getData(), bytes.getSize());

    TableRead read;
    testing::internal::CaptureStderr();
    const auto result = readTable (file, read, 256);
    const auto errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE (result.wasOk());

    const juce::String notice = "\"changed.wav\" has been changed since it was saved (its samples no longer match the "
                                "fingerprint it was written with), so its samples are loaded as audio.";
    EXPECT_EQ (read.notice, notice);
    EXPECT_EQ (errors, ("Brimworth: " + notice + "\n").toStdString());
    EXPECT_EQ (read.kind, 0);
    EXPECT_EQ (read.frames.frames, 2);      // the "clm " text gives 2048
    EXPECT_EQ (read.frames.samples.size(), 2u * n);
    EXPECT_EQ (read.frames.name, "Named");
    EXPECT_EQ (read.frames.pitchOffset, 7);
    EXPECT_EQ (read.frames.family, "Mine");
    EXPECT_EQ (read.frames.details["take"], "3");
}

TEST (TableFile, TooManyFramesAreThinnedOut)
{
    TempFolder folder;

    // One frame over the limit is thinned as surely as many; the limit
    // itself is kept as it is. The notice names the frames kept: a caller's
    // limit beyond the store's, or below one, is not what is used.
    struct Case { int frames; int limit; int kept; int kind; };
    const Case cases[] {
        { 300, 256, 256, 0 },
        { 300, 10, 10, 0 },
        { 11, 10, 10, 0 },
        { 257, 256, 256, 0 },
        { 10, 10, 10, 1 },
        { 256, 256, 256, 1 },
        { 300, 1000, 256, 0 },
        { 3, 0, 1, 0 },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file ("many.wav");
        ASSERT_TRUE (writeTableFile (file, sixteenBitFrames (c.frames), {}).wasOk());

        TableRead read;
        ASSERT_TRUE (readTable (file, read, c.limit).wasOk()) << c.frames << " " << c.limit;
        const auto expected = c.kind == 0 ? "\"many.wav\" has " + juce::String (c.frames) + " frames; this instrument keeps "
                                                + juce::String (c.kept) + ", so it is thinned out evenly."
                                          : juce::String();
        EXPECT_EQ (read.notice, expected) << c.frames << " " << c.limit;
        EXPECT_EQ (read.kind, c.kind) << c.frames << " " << c.limit;
        EXPECT_EQ (read.frames.frames, c.kept) << c.frames << " " << c.limit;
        EXPECT_EQ (read.frames.name, "frames") << c.frames << " " << c.limit;
    }
}

// A table file of more frames than any import reads (512) is intact, not
// changed: the line says it is too long, as the import does.
TEST (TableFile, ATableOfMoreThan512FramesIsTooLongNotChanged)
{
    TempFolder folder;
    const auto file = folder.file ("long.wav");
    ASSERT_TRUE (writeTableFile (file, sixteenBitFrames (513), {}).wasOk());

    TableRead read;
    read.notice = "untouched";
    testing::internal::CaptureStderr();
    const auto result = readTable (file, read, 256);
    const auto errors = testing::internal::GetCapturedStderr();

    const juce::String tooLong = "This file is too long for a wavetable: use single cycles, or up to 256 frames of 2048 samples.";
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), tooLong);
    EXPECT_EQ (errors, ("Brimworth: \"long.wav\" was not loaded: " + tooLong + "\n").toStdString());
    EXPECT_EQ (read.notice, "untouched");
}

// A table file marked prepared may come from anyone: its fingerprint is no
// seal, since it can be recomputed. A huge sample must not make the levels
// built from it overflow.
TEST (TableFile, AHugePreparedSampleBuildsFiniteLevels)
{
    TempFolder folder;
    WavetableFrames frames;
    frames.name = "huge";
    frames.frames = 2;
    for (int i = 0; i < 2 * n; ++i)
        frames.prepared.push_back (static_cast<float> (0.5 * std::sin (twoPi * i / n)));
    frames.prepared[100] = 3e38f;

    const auto file = folder.file ("huge.wav");
    ASSERT_TRUE (writeTableFile (file, frames, {}).wasOk());

    TableRead read;
    ASSERT_TRUE (readTable (file, read, 256).wasOk());
    ASSERT_EQ (read.kind, 2);
    EXPECT_EQ (read.frames.prepared[100], 3e38f);   // read back as stored

    const auto table = buildWavetable (read.frames);
    ASSERT_NE (table, nullptr);
    for (std::size_t i = 0; i < table->data.size(); ++i)
        ASSERT_TRUE (std::isfinite (table->data[i])) << i;
    EXPECT_EQ (table->level (0, 0)[100], 0.0f);
    EXPECT_GT (table->frameRms[1], 0.3f);
}

TEST (TableFile, ForeignAndOlderMetadata)
{
    TempFolder folder;
    WavFixture wav;
    wav.channels = { std::vector<float> (4096, 0.0f) };
    for (int i = 0; i < 4096; ++i)
        wav.channels[0][static_cast<std::size_t> (i)] = static_cast<float> (0.5 * std::sin (twoPi * i / 2048.0));

    struct Case { const char* xml; int version; const char* name; float era; int pitchOffset; int detailCount; };
    const Case cases[] {
        // Version 1: name, author, comment and era only, no verification.
        { "<BrimworthWavetable version=\"1\" name=\"Old\" era=\"0.5\" pitchOffset=\"3\" fingerprint=\"fnv1a64-0\" x=\"1\"/>", 1, "Old", 0.5f, 0, 1 },
        { "<BrimworthWavetable name=\"NoVersion\"/>", 1, "NoVersion", -1.0f, 0, 0 },
        { "<brimworthWAVETABLE version=\"2\" name=\"Case\" pitchOffset=\"4\"/>", 2, "Case", -1.0f, 4, 0 },
        { "<OtherTable version=\"2\" name=\"Other\"/>", 0, "", -1.0f, 0, 0 },
        { "<<BrimworthWavetable version=\"2\" name=\"broken\"/>", 0, "", -1.0f, 0, 0 },
        { "not xml at all", 0, "", -1.0f, 0, 0 },
    };
    for (const auto& c : cases)
    {
        auto fixture = wav;
        fixture.extraChunks = { metadataChunk (c.xml) };
        const auto file = fixture.writeTo (folder.file ("foreign.wav"));

        const auto info = readTableInfo (file);
        EXPECT_EQ (info.version, c.version) << c.xml;
        EXPECT_EQ (info.name, c.name) << c.xml;
        EXPECT_EQ (info.era, c.era) << c.xml;
        EXPECT_EQ (info.pitchOffset, c.pitchOffset) << c.xml;
        EXPECT_EQ (info.details.size(), c.detailCount) << c.xml;
        EXPECT_TRUE (info.fingerprint.isEmpty()) << c.xml;

        TableRead read;
        testing::internal::CaptureStderr();
        ASSERT_TRUE (readTable (file, read, 256).wasOk()) << c.xml;
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "") << c.xml;
        EXPECT_EQ (read.kind, 0) << c.xml;
        EXPECT_TRUE (read.notice.isEmpty()) << c.xml;
        EXPECT_EQ (read.frames.frames, 2) << c.xml;
        EXPECT_EQ (read.frames.name, juce::String (c.name).isEmpty() ? "foreign" : c.name) << c.xml;
    }

    // A plain WAV file has no metadata.
    const auto plain = wav.writeTo (folder.file ("plain.wav"));
    EXPECT_EQ (readTableInfo (plain).version, 0);
    TableRead read;
    ASSERT_TRUE (readTable (plain, read, 256).wasOk());
    EXPECT_EQ (read.kind, 0);
    EXPECT_TRUE (read.notice.isEmpty());
    EXPECT_EQ (read.frames.name, "plain");
}

// Metadata of as many attributes as an element may hold is read whole and in
// order; of more, as many as the largest chunk read holds, it is no metadata
// (see XmlReader.h), and is refused at a cost that grows with its bytes.
TEST (TableFile, MetadataOfManyAttributesIsReadAtOnce)
{
    TempFolder folder;
    for (const int count : { brim::presets::mostAttributesOfAnElement - 2, 65000 })
    {
        SCOPED_TRACE (count);
        WavFixture wav;
        wav.channels = { std::vector<float> (4096, 0.0f) };

        juce::MemoryOutputStream xml;
        xml << "<BrimworthWavetable version=\"2\" name=\"Many\"";
        for (int i = 0; i < count; ++i)
            xml << " k" << i << "=\"" << i << "\"";
        xml << "/>";
        ASSERT_LT (xml.getDataSize(), std::size_t { 1 } << 20);
        wav.extraChunks = { metadataChunk (xml.toString()) };
        const auto file = wav.writeTo (folder.file ("many.wav"));

        TableInfo info;
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { info = readTableInfo (file); });
        // On a quiet machine the 1022 attributes are read in 13 ms (the
        // details' own search through those before each, bounded by the
        // element's cap) and the 65,000 refused in some 60 ms. A reader that
        // found each attribute from the first and set it by a search through
        // those before it took 70 ms over 4,500, and would take some 15 s
        // over these; the bounds sit ten times and more above the costs,
        // for a machine busy with other work.
        EXPECT_LT (seconds, testing_helpers::cpuBound (count > mostDetailAttributes ? 1.0 : 0.25));
        if (count > mostDetailAttributes)
        {
            EXPECT_EQ (info.name, "");
            EXPECT_EQ (info.details.size(), 0);
            continue;
        }
        EXPECT_EQ (info.name, "Many");
        ASSERT_EQ (info.details.size(), mostDetailAttributes - 2);
        EXPECT_EQ (info.details.getAllKeys()[0], "k0");
        EXPECT_EQ (info.details.getAllValues()[mostDetailAttributes - 3], juce::String (mostDetailAttributes - 3));
    }
}

TEST (TableFile, OutOfRangeSamplesOfAValidFileAreClamped)
{
    // Another program's file with a valid fingerprint, marked as 16-bit
    // frames, whose floats leave -1..1: they are held at the 16-bit limits,
    // and what is not a number is silence.
    TempFolder folder;
    WavFixture wav;
    wav.floatSamples = true;
    wav.channels = { std::vector<float> (n, 0.5f) };
    auto& x = wav.channels[0];
    x[0] = 2.0f;
    x[1] = -3.0f;
    x[2] = std::numeric_limits<float>::quiet_NaN();
    x[3] = std::numeric_limits<float>::infinity();
    x[4] = -1.0f;
    const auto body = wav.dataBody();
    wav.extraChunks = { metadataChunk ("<BrimworthWavetable version=\"2\" prepared=\"0\" fingerprint=\""
                                       + fingerprintOf (body.getData(), body.getSize()) + "\"/>") };

    TableRead read;
    ASSERT_TRUE (readTable (wav.writeTo (folder.file ("loud.wav")), read, 256).wasOk());
    ASSERT_EQ (read.kind, 1);
    ASSERT_EQ (read.frames.samples.size(), static_cast<std::size_t> (n));
    EXPECT_EQ (read.frames.samples[0], 32767);
    EXPECT_EQ (read.frames.samples[1], -32768);
    EXPECT_EQ (read.frames.samples[2], 0);
    EXPECT_EQ (read.frames.samples[3], 32767);
    EXPECT_EQ (read.frames.samples[4], -32767);
    EXPECT_EQ (read.frames.samples[5], 16384);   // 16383.5 rounds to even
}

TEST (TableFile, DamagedFilesFailCleanly)
{
    TempFolder folder;
    const auto good = folder.file ("good.wav");
    ASSERT_TRUE (writeTableFile (good, sixteenBitFrames (2), {}).wasOk());
    const auto original = contentOf (good);
    const auto size = original.getSize();
    const auto bytes = static_cast<const char*> (original.getData());
    const auto brtbSize = juce::ByteOrder::littleEndianInt (bytes + 86);
    const auto dataAt = 90 + brtbSize + (brtbSize % 2);

    const auto edited = [&] (std::size_t at, std::uint32_t value)
    {
        juce::MemoryBlock b (original);
        std::memcpy (static_cast<char*> (b.getData()) + at, &value, 4);
        return b;
    };
    const auto prefix = [&] (std::size_t count) { return juce::MemoryBlock (bytes, count); };
    const auto nested = [&]
    {
        juce::String deep;
        for (int i = 0; i < 6000; ++i)
            deep << "<a>";
        WavFixture wav;
        wav.channels = { std::vector<float> (2048, 0.1f) };
        wav.extraChunks = { metadataChunk ("<BrimworthWavetable version=\"2\" fingerprint=\"x\">" + deep) };
        return wav.bytes();
    }();
    const auto hugeMetadata = [&]
    {
        WavFixture wav;
        wav.channels = { std::vector<float> (2048, 0.1f) };
        wav.extraChunks = { metadataChunk ("<BrimworthWavetable version=\"2\" name=\"" + juce::String::repeatedString ("n", 70000) + "\"/>") };
        return wav.bytes();
    }();

    // Either a clean import or a clear error that leaves the record alone;
    // which one depends on what the audio reader still makes of the file.
    struct Case { const char* what; juce::MemoryBlock bytes; bool imports; };
    const Case cases[] {
        { "empty", {}, false },
        { "only the RIFF header", prefix (12), false },
        { "cut inside the metadata", prefix (100), false },
        { "cut inside the samples", prefix (size - 3000), true },
        { "a data size of 4 GiB", edited (dataAt + 4, 0xffffffffu), false },
        { "a data size just past the end", edited (dataAt + 4, 2 * 8192 + 2), true },
        { "a metadata size past the end", edited (86, 0x7ffffff0u), false },
        { "a metadata size of 0", edited (86, 0), false },
        { "a RIFF length that lies", edited (4, 12), true },
        { "a fmt chunk size past the end", edited (16, 0xfffffff0u), false },
        { "metadata nested 6000 deep", nested, true },
        { "metadata of 70000 bytes", hugeMetadata, true },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file ("damaged.wav");
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());

        TableRead read;
        read.notice = "untouched";
        testing::internal::CaptureStderr();
        const auto result = readTable (file, read, 256);
        testing::internal::GetCapturedStderr();
        const auto info = readTableInfo (file);
        juce::ignoreUnused (info);

        if (c.imports)
        {
            EXPECT_TRUE (result.wasOk()) << c.what << ": " << result.getErrorMessage();
            EXPECT_GE (read.frames.frames, 1) << c.what;
            EXPECT_EQ (read.frames.samples.size() + read.frames.prepared.size(), static_cast<std::size_t> (read.frames.frames) * n) << c.what;
        }
        else
        {
            EXPECT_TRUE (result.failed()) << c.what;
            EXPECT_FALSE (result.getErrorMessage().isEmpty()) << c.what;
            EXPECT_EQ (read.notice, "untouched") << c.what;
        }
    }
}
