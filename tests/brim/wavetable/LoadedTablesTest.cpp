#include "brim/params/Builder.h"
#include "brim/presets/Manager.h"
#include "brim/presets/XmlReader.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/LoadedTables.h"
#include "helpers/AllocationCounter.h"
#include "helpers/StandardError.h"
#include "helpers/TestProcessor.h"
#include "helpers/ThreadClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

using namespace brim::wavetable;
using testing_helpers::AllocationCounter;
using testing_helpers::TestProcessor;

namespace
{
constexpr int n = WavetableFrames::frameLength;
constexpr double twoPi = 6.283185307179586;

const Wavetable* builtInUser()
{
    return &getWavetables()[static_cast<std::size_t> (userTableIndex)];
}

// The three oscillators' table choices, as the instrument has them.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> tableParameters()
{
    brim::params::Builder builder;
    for (int i = 1; i <= 3; ++i)
        builder.addChoice ("osc" + juce::String (i) + "table", "Osc " + juce::String (i) + " Table", getWavetableNames(), 0);
    return std::move (builder.params);
}

LoadedTables::Config instrumentConfig()
{
    LoadedTables::Config config;
    config.slots = 3;
    config.maxFrames = 256;
    config.stateType = "LOADED_WAVETABLES";
    config.childType = "TABLE";
    config.presetTag = "WAVETABLE";
    config.slotKey = "osc";
    return config;
}

// count frames of 16-bit samples; frame f holds harmonic f + 1, frame 0
// touches both ends of the 16-bit range.
WavetableFrames sixteenBitFrames (int count, const juce::String& name = "user")
{
    WavetableFrames frames;
    frames.name = name;
    frames.frames = count;
    for (int f = 0; f < count; ++f)
        for (int i = 0; i < n; ++i)
            frames.samples.push_back (static_cast<std::int16_t> (std::lround (0.8 * 32767.0 * std::sin (twoPi * (f + 1) * i / n))));
    if (count > 0)
    {
        frames.samples[1] = -32768;
        frames.samples[2] = 32767;
    }
    return frames;
}

// Prepared frames with values whose bits must survive exactly.
WavetableFrames preparedFrames (int count, const juce::String& name = "prepared")
{
    WavetableFrames frames;
    frames.name = name;
    frames.frames = count;
    for (int f = 0; f < count; ++f)
        for (int i = 0; i < n; ++i)
            frames.prepared.push_back (static_cast<float> (0.7 * std::sin (twoPi * (f + 1) * i / n)));
    frames.prepared[1] = -0.0f;
    frames.prepared[2] = std::numeric_limits<float>::denorm_min();
    frames.prepared[3] = 1.0f / 3.0f;
    return frames;
}

juce::StringArray propertyNamesOf (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    return names;
}

void expectSameFrames (const WavetableFrames& actual, const WavetableFrames& expected)
{
    EXPECT_EQ (actual.name, expected.name);
    EXPECT_EQ (actual.frames, expected.frames);
    EXPECT_EQ (actual.samples, expected.samples);
    EXPECT_EQ (actual.prepared.size(), expected.prepared.size());
    if (! expected.prepared.empty() && actual.prepared.size() == expected.prepared.size())
    {
        EXPECT_EQ (0, std::memcmp (actual.prepared.data(), expected.prepared.data(), expected.prepared.size() * sizeof (float)));
    }
    EXPECT_EQ (actual.pitchOffset, expected.pitchOffset);
    EXPECT_EQ (actual.family, expected.family);
    EXPECT_EQ (actual.author, expected.author);
    EXPECT_EQ (actual.comment, expected.comment);
    EXPECT_EQ (actual.details.getAllKeys(), expected.details.getAllKeys());
    EXPECT_EQ (actual.details.getAllValues(), expected.details.getAllValues());
}

// A store of the instrument's configuration on a parameter tree of its own,
// with a millisecond clock the test moves by hand.
class LoadedTablesTest : public ::testing::Test
{
protected:
    juce::ValueTree node() const { return processor.tree.state.getChildWithName ("LOADED_WAVETABLES"); }

    juce::ValueTree childOf (int slot) const
    {
        for (const auto& child : node())
            if (child.hasProperty ("osc") && static_cast<int> (child["osc"]) == slot)
                return child;
        return {};
    }

    TestProcessor processor { tableParameters() };
    juce::uint32 clock = 1000;
    LoadedTables store { processor.tree, instrumentConfig(), [this] { return clock; } };
};
}

//==============================================================================
TEST_F (LoadedTablesTest, EverySlotStartsOnTheBuiltInUserEntry)
{
    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_EQ (store.publishedTable (slot), builtInUser());
        EXPECT_EQ (&store.tableFor (slot, 32.0f), builtInUser());
        EXPECT_FALSE (store.hasUserTable (slot));
        EXPECT_EQ (store.framesOf (slot).frames, 0);
    }
    EXPECT_EQ (builtInUser()->name, "User");
    EXPECT_EQ (store.generation.load(), 0);
    EXPECT_FALSE (node().isValid());
    EXPECT_EQ (store.retiredCount(), 0);
    EXPECT_FALSE (store.isTimerRunning());
}

TEST_F (LoadedTablesTest, SetPublishesTheNewTableAndCountsTheGeneration)
{
    auto frames = sixteenBitFrames (3, "first");
    frames.pitchOffset = -12;
    frames.details.set ("source", "lab");
    store.set (1, frames, true);

    const auto* first = store.publishedTable (1);
    ASSERT_NE (first, builtInUser());
    EXPECT_EQ (first->name, "first");
    EXPECT_EQ (first->frames, 3);
    EXPECT_EQ (first->pitchOffset, -12);
    EXPECT_EQ (&store.tableFor (1, 32.0f), first);
    EXPECT_EQ (store.publishedTable (0), builtInUser());
    EXPECT_EQ (store.publishedTable (2), builtInUser());
    EXPECT_TRUE (store.hasUserTable (1));
    EXPECT_EQ (store.generation.load(), 1);
    expectSameFrames (store.framesOf (1), frames);
    EXPECT_EQ (store.retiredCount(), 0);   // nothing was replaced

    store.set (1, preparedFrames (2, "second"), false);
    EXPECT_NE (store.publishedTable (1), first);
    EXPECT_EQ (store.publishedTable (1)->name, "second");
    EXPECT_EQ (store.generation.load(), 2);
    EXPECT_EQ (store.retiredCount(), 1);   // the first table waits, it is not freed
    EXPECT_TRUE (store.isTimerRunning());
    expectSameFrames (store.framesOf (1), preparedFrames (2, "second"));
}

// Mended: a slot out of range used to be written out of bounds.
TEST_F (LoadedTablesTest, SlotsOutOfRangeAreRefused)
{
    for (const int slot : { -1, 3, 4, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (slot);
        store.set (slot, sixteenBitFrames (1), true);
        store.resetSlot (slot);
        EXPECT_EQ (store.publishedTable (slot), builtInUser());
        EXPECT_EQ (&store.tableFor (slot, 32.0f), builtInUser());
        EXPECT_FALSE (store.hasUserTable (slot));
        EXPECT_EQ (store.framesOf (slot).frames, 0);
    }

    EXPECT_EQ (store.generation.load(), 0);
    EXPECT_FALSE (node().isValid());
    EXPECT_EQ (store.retiredCount(), 0);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (store.publishedTable (slot), builtInUser());
}

TEST_F (LoadedTablesTest, FramesThatBuildNoTableChangeNothing)
{
    store.set (0, sixteenBitFrames (2, "kept"), true);
    const auto* kept = store.publishedTable (0);
    const auto state = processor.tree.state.createCopy();

    auto shortSamples = sixteenBitFrames (2);
    shortSamples.samples.resize (2 * n - 1);
    auto shortPrepared = preparedFrames (2);
    shortPrepared.prepared.resize (2 * n - 1);
    auto negative = sixteenBitFrames (1);
    negative.frames = -1;

    const std::pair<const char*, WavetableFrames> cases[] {
        { "no frame", WavetableFrames {} },
        { "negative count", negative },
        { "16-bit store one sample short", shortSamples },
        { "prepared store one sample short", shortPrepared },
    };

    for (const auto& [what, frames] : cases)
    {
        SCOPED_TRACE (what);
        store.set (0, frames, true);
        EXPECT_EQ (store.publishedTable (0), kept);
        EXPECT_EQ (store.generation.load(), 1);
        EXPECT_EQ (store.retiredCount(), 0);
        EXPECT_EQ (store.framesOf (0).name, "kept");
        EXPECT_TRUE (processor.tree.state.isEquivalentTo (state));
    }
}

//==============================================================================
TEST_F (LoadedTablesTest, TheTableParameterPicksBuiltInOrPublishedTable)
{
    store.set (2, sixteenBitFrames (1, "mine"), false);
    const auto* mine = store.publishedTable (2);
    const auto& builtIns = getWavetables();

    const std::pair<float, int> cases[] {
        { 0.0f, 0 }, { 1.0f, 1 }, { 9.0f, 9 }, { 31.0f, 31 }, { 33.0f, 33 }, { 38.0f, 38 },
        { 0.4f, 0 }, { 31.6f, 32 }, { 32.4f, 32 }, { 37.5f, 38 },
        { -1.0f, 0 }, { -1.0e9f, 0 }, { 39.0f, 38 }, { 1.0e9f, 38 },
        { std::numeric_limits<float>::infinity(), 38 }, { -std::numeric_limits<float>::infinity(), 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& [value, index] : cases)
    {
        SCOPED_TRACE (value);
        EXPECT_EQ (LoadedTables::tableIndexOf (value), index);
        const auto* userOrBuiltIn = index == userTableIndex ? builtInUser() : &builtIns[static_cast<std::size_t> (index)];
        EXPECT_EQ (&store.tableFor (0, value), userOrBuiltIn);
        EXPECT_EQ (&store.tableFor (2, value), index == userTableIndex ? mine : userOrBuiltIn);
    }
}

TEST_F (LoadedTablesTest, ReadingATableAllocatesNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    store.set (0, sixteenBitFrames (2), false);
    const float values[] { 0.0f, 9.0f, 32.0f, 38.0f, 100.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() };

    double sum = 0.0;
    AllocationCounter counter;
    for (int slot = -1; slot <= 3; ++slot)
        for (const auto value : values)
        {
            const auto& table = store.tableFor (slot, value);
            const auto* level = table.level (table.frames - 1, 3);
            for (int i = 0; i <= n; ++i)
                sum += level[i];
            sum += store.publishedTable (slot)->frameRms[0];
        }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

// The writer installs tables of 1 to 3 frames whose pitch offset equals their
// frame count; the reader checks every table it sees is whole and consistent.
TEST_F (LoadedTablesTest, AReaderSeesOnlyCompleteTablesWhileTablesAreReplaced)
{
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, userReads { 0 }, faults { 0 };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            for (int slot = 0; slot < 3; ++slot)
            {
                const auto& table = store.tableFor (slot, 32.0f);
                const bool isUser = &table != builtInUser();
                const auto frames = table.frames;
                bool whole = frames >= 1
                          && table.data.size() == static_cast<std::size_t> (frames) * Wavetable::frameStride
                          && table.frameRms.size() == static_cast<std::size_t> (frames)
                          && (! isUser || table.pitchOffset == frames);
                for (int f = 0; whole && f < frames; ++f)
                    for (int l = 0; l < Wavetable::levels; ++l)
                        whole = whole && table.level (f, l)[n] == table.level (f, l)[0] && std::isfinite (table.level (f, l)[n / 4]);

                faults += whole ? 0 : 1;
                userReads += isUser ? 1 : 0;
                ++reads;
            }
        }
    });

    for (int i = 0; i < 60; ++i)
    {
        auto frames = sixteenBitFrames (1 + i % 3, "table " + juce::String (i));
        frames.pitchOffset = frames.frames;
        store.set (i % 3, frames, true);
    }
    while (userReads.load() < 100)
        std::this_thread::yield();

    stop = true;
    reader.join();

    EXPECT_EQ (faults.load(), 0);
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (store.generation.load(), 60);
    EXPECT_EQ (store.retiredCount(), 57);
}

//==============================================================================
TEST_F (LoadedTablesTest, StateChildPropertiesInOrder)
{
    auto plain = sixteenBitFrames (3, "Plain");

    auto full = preparedFrames (2, "Full");
    full.pitchOffset = -7;
    full.family = "Lab";
    full.author = "Ada";
    full.comment = "two frames";
    full.details.set ("source", "bench \"A\" & B");
    full.details.set ("take", "2");

    struct Case
    {
        const WavetableFrames& frames;
        juce::StringArray properties;
        juce::String dataPrefix;
    };
    const Case cases[] {
        { plain, { "osc", "name", "frames", "data" }, "12288." },
        { full, { "osc", "name", "frames", "data", "format", "pitchOffset", "family", "author", "comment", "details" }, "16384." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames.name);
        store.set (1, c.frames, true);
        const auto child = childOf (1);
        ASSERT_TRUE (child.isValid());
        EXPECT_TRUE (child.hasType ("TABLE"));
        EXPECT_EQ (propertyNamesOf (child).joinIntoString (" "), c.properties.joinIntoString (" "));
        EXPECT_EQ (static_cast<int> (child["osc"]), 1);
        EXPECT_EQ (child["name"].toString(), c.frames.name);
        EXPECT_EQ (static_cast<int> (child["frames"]), c.frames.frames);
        EXPECT_TRUE (child["data"].toString().startsWith (c.dataPrefix));
    }

    const auto child = childOf (1);
    EXPECT_EQ (child["format"].toString(), "prepared");
    EXPECT_EQ (static_cast<int> (child["pitchOffset"]), -7);
    EXPECT_EQ (child["details"].toString(), "<details source=\"bench &quot;A&quot; &amp; B\" take=\"2\"/>");

    // The store's node is appended to the state, after what was there.
    EXPECT_EQ (processor.tree.state.indexOf (node()), processor.tree.state.getNumChildren() - 1);
}

TEST_F (LoadedTablesTest, SixteenBitDataIsLittleEndianInTheFrameworkEncoding)
{
    auto frames = sixteenBitFrames (1);
    frames.samples[0] = 0x1234;
    frames.samples[1] = -2;     // 0xfffe
    store.set (0, frames, true);

    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (childOf (0)["data"].toString()));
    ASSERT_EQ (block.getSize(), static_cast<std::size_t> (n * 2));
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (bytes[0], 0x34);
    EXPECT_EQ (bytes[1], 0x12);
    EXPECT_EQ (bytes[2], 0xfe);
    EXPECT_EQ (bytes[3], 0xff);
}

TEST_F (LoadedTablesTest, OneChildPerSlotKeptLast)
{
    auto stateNode = juce::ValueTree ("LOADED_WAVETABLES");
    stateNode.appendChild (juce::ValueTree ("OTHER", { { "osc", 0 } }), nullptr);     // claims slot 0: goes
    stateNode.appendChild (juce::ValueTree ("NOTE", { { "text", "kept" } }), nullptr); // claims no slot: stays
    processor.tree.state.appendChild (stateNode, nullptr);

    store.set (0, sixteenBitFrames (1, "a"), true);
    store.set (1, sixteenBitFrames (1, "b"), true);
    const auto slotOne = childOf (1);
    store.set (0, sixteenBitFrames (2, "c"), true);
    store.set (2, sixteenBitFrames (1, "d"), false);   // installed, not written

    ASSERT_EQ (node().getNumChildren(), 3);
    EXPECT_TRUE (node().getChild (0).hasType ("NOTE"));
    EXPECT_EQ (node().getChild (1), slotOne);          // the other slot's child is untouched
    EXPECT_EQ (node().getChild (2)["name"].toString(), "c");
    EXPECT_EQ (static_cast<int> (node().getChild (2)["osc"]), 0);
    EXPECT_EQ (processor.tree.state.getChildWithName ("LOADED_WAVETABLES"), stateNode);
}

TEST_F (LoadedTablesTest, StateChildReadsBackAsTheFramesItWasWrittenFrom)
{
    auto plain = sixteenBitFrames (2, "Plain");
    auto full = preparedFrames (3, "Full");
    full.pitchOffset = 5;
    full.family = "Lab";
    full.author = "Ada";
    full.comment = "line one\nline two";
    full.details.set ("zeta", "last first");
    full.details.set ("alpha", "<&>");

    for (const auto* frames : { &plain, &full })
    {
        SCOPED_TRACE (frames->name);
        store.set (2, *frames, true);
        WavetableFrames out;
        ASSERT_TRUE (store.fromTree (childOf (2), out));
        expectSameFrames (out, *frames);
    }
}

// Only a saved built-in table names one: details that do (from a crafted
// state or preset) are neither read nor written, whatever their letter case.
TEST_F (LoadedTablesTest, DetailsNamingABuiltInTableAreDropped)
{
    auto frames = sixteenBitFrames (1, "Mine");
    frames.details.set ("builtIn", "Organ");
    frames.details.set ("builtInIndex", "5");
    frames.details.set ("take", "7");
    store.set (0, frames, true);
    EXPECT_EQ (childOf (0)["details"].toString(), "<details take=\"7\"/>");

    auto child = childOf (0).createCopy();
    for (const auto* details : { "<details builtIn=\"Organ\" builtInIndex=\"5\" take=\"7\"/>",
                                 "<details BUILTIN=\"Organ\" builtinindex=\"5\" take=\"7\"/>" })
    {
        SCOPED_TRACE (details);
        child.setProperty ("details", details, nullptr);
        WavetableFrames out;
        ASSERT_TRUE (store.fromTree (child, out));
        EXPECT_EQ (out.details.getAllKeys(), juce::StringArray { "take" });
    }
}

//==============================================================================
namespace
{
// A state child made by hand: count frames declared, bytes of data.
juce::ValueTree handMadeChild (int frames, std::size_t bytes)
{
    juce::MemoryBlock block (bytes, true);
    for (std::size_t i = 0; i < bytes; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = static_cast<juce::uint8> (i * 7);
    return juce::ValueTree ("TABLE", { { "osc", 0 }, { "name", "hand" }, { "frames", frames }, { "data", block.toBase64Encoding() } });
}
}

// The store's text is decoded as the framework's own decoder reads it,
// characters outside its alphabet included: skipped (space, '!', a line
// break, non-ASCII) or read as zero ('-', ':', within '+' to 'z').
TEST_F (LoadedTablesTest, StoreTextReadsAsTheFrameworkDecoderReadsIt)
{
    const auto clean = handMadeChild (1, 4096)["data"].toString();
    const auto body = clean.fromFirstOccurrenceOf (".", false, false);
    const juce::String texts[] {
        clean,
        "4096." + body.substring (0, 100) + " !\n" + body.substring (100, 2000) + juce::String::fromUTF8 ("\xc3\xa9") + body.substring (2000),
        "4096." + body.substring (0, 10) + "-:" + body.substring (10),
        "4097." + body.substring (0, 10) + "-:" + body.substring (10),
    };
    for (const auto& text : texts)
    {
        juce::MemoryBlock expected;
        ASSERT_TRUE (expected.fromBase64Encoding (text));
        auto child = handMadeChild (1, 4096);
        child.setProperty ("data", text, nullptr);

        WavetableFrames out;
        ASSERT_TRUE (store.fromTree (child, out)) << text.substring (0, 40);
        ASSERT_EQ (out.samples.size(), 2048u);
        const auto* bytes = static_cast<const juce::uint8*> (expected.getData());
        for (std::size_t i = 0; i < out.samples.size(); ++i)
        {
            const auto low = 2 * i < expected.getSize() ? bytes[2 * i] : 0;
            const auto high = 2 * i + 1 < expected.getSize() ? bytes[2 * i + 1] : 0;
            ASSERT_EQ (out.samples[i], static_cast<std::int16_t> (low | (high << 8))) << "sample " << i;
        }
    }
}

TEST_F (LoadedTablesTest, FromTreeRefusesChildrenWithoutAUsableTable)
{
    constexpr std::size_t frame16 = n * 2, framePrepared = n * 4;

    struct Case
    {
        const char* what;
        juce::ValueTree child;
        bool usable;
        int samples, prepared;
    };

    auto prepared16 = handMadeChild (2, 2 * frame16);
    prepared16.setProperty ("format", "prepared", nullptr);
    auto preparedFull = handMadeChild (2, 2 * framePrepared);
    preparedFull.setProperty ("format", "prepared", nullptr);
    auto noFrames = handMadeChild (1, frame16);
    noFrames.removeProperty ("frames", nullptr);
    auto textFrames = handMadeChild (1, 2 * frame16);
    textFrames.setProperty ("frames", "2", nullptr);
    auto noData = handMadeChild (1, frame16);
    noData.removeProperty ("data", nullptr);
    auto noDot = handMadeChild (1, frame16);
    noDot.setProperty ("data", noDot["data"].toString().fromFirstOccurrenceOf (".", false, false), nullptr);
    auto shortText = handMadeChild (1, frame16);
    shortText.setProperty ("data", shortText["data"].toString().dropLastCharacters (100), nullptr);
    auto hugeCount = handMadeChild (1, frame16);
    hugeCount.setProperty ("data", "4294967295." + hugeCount["data"].toString().fromFirstOccurrenceOf (".", false, false), nullptr);
    auto negativeCount = handMadeChild (1, frame16);
    negativeCount.setProperty ("data", "-1." + negativeCount["data"].toString().fromFirstOccurrenceOf (".", false, false), nullptr);

    const Case cases[] {
        { "one 16-bit frame", handMadeChild (1, frame16), true, n, 0 },
        { "frames given as text", textFrames, true, 2 * n, 0 },
        { "more data than needed", handMadeChild (1, 3 * frame16), true, n, 0 },
        { "prepared frames", preparedFull, true, 0, 2 * n },
        { "prepared child with 16-bit length", prepared16, false, 0, 0 },
        { "the same without format", handMadeChild (2, 2 * frame16), true, 2 * n, 0 },
        { "zero frames", handMadeChild (0, frame16), false, 0, 0 },
        { "negative frames", handMadeChild (-3, frame16), false, 0, 0 },
        { "frames absent", noFrames, false, 0, 0 },
        { "16-bit data one byte short", handMadeChild (2, 2 * frame16 - 1), false, 0, 0 },
        { "data absent", noData, false, 0, 0 },
        { "data without its count", noDot, false, 0, 0 },
        { "text shorter than its count", shortText, false, 0, 0 },
        { "count beyond any block", hugeCount, false, 0, 0 },
        { "negative count", negativeCount, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WavetableFrames out;
        EXPECT_EQ (store.fromTree (c.child, out), c.usable);
        if (c.usable)
        {
            EXPECT_EQ (out.name, "hand");
            EXPECT_EQ (out.samples.size(), static_cast<std::size_t> (c.samples));
            EXPECT_EQ (out.prepared.size(), static_cast<std::size_t> (c.prepared));
        }
    }
}

TEST_F (LoadedTablesTest, FromTreeCutsFramesBeyondTheMaximum)
{
    constexpr int declared = 300;
    std::vector<std::int16_t> samples (static_cast<std::size_t> (declared) * n);
    for (int f = 0; f < declared; ++f)
        samples[static_cast<std::size_t> (f) * n] = static_cast<std::int16_t> (f);
    juce::MemoryBlock block (samples.data(), samples.size() * 2);   // little-endian machine, as the data is

    const juce::ValueTree child ("TABLE", { { "osc", 1 }, { "name", "long" }, { "frames", declared }, { "data", block.toBase64Encoding() } });
    WavetableFrames out;
    ASSERT_TRUE (store.fromTree (child, out));
    EXPECT_EQ (out.frames, 256);
    ASSERT_EQ (out.samples.size(), static_cast<std::size_t> (256 * n));
    EXPECT_EQ (out.samples[255 * n], 255);
    EXPECT_EQ (out.samples[255 * n + 1], 0);
}

TEST_F (LoadedTablesTest, FromTreeKeepsDetailsOfAnyElementAndDropsDetailsThatAreNotXml)
{
    const std::tuple<const char*, juce::String, juce::StringArray> cases[] {
        { "details element", "<details b=\"2\" a=\"1\"/>", { "b", "2", "a", "1" } },
        { "any element name", "<meta key=\"value\"/>", { "key", "value" } },
        { "not XML", "b=2, a=1", {} },
        { "empty", "", {} },
        // Only the element's own attributes count: what it encloses is never
        // read, however deep a hostile state nests it.
        { "elements nested 300000 deep", "<details k=\"v\">" + juce::String::repeatedString ("<a>", 300000), { "k", "v" } },
    };

    for (const auto& [what, text, pairs] : cases)
    {
        SCOPED_TRACE (what);
        auto child = handMadeChild (1, n * 2);
        child.setProperty ("details", text, nullptr);
        child.setProperty ("pitchOffset", 3, nullptr);
        WavetableFrames out;
        ASSERT_TRUE (store.fromTree (child, out));
        EXPECT_EQ (out.pitchOffset, 3);
        juce::StringArray read;
        for (int i = 0; i < out.details.size(); ++i)
            read.addArray (juce::StringArray { out.details.getAllKeys()[i], out.details.getAllValues()[i] });
        EXPECT_EQ (read.joinIntoString ("|"), pairs.joinIntoString ("|"));
    }
}

// Details of as many attributes as an element may hold cost little more to
// read than a few, in order; a text of more (a crafted state or preset),
// or of one name met again, is no XML the instrument reads (see
// XmlReader.h), and gives no details, as quickly. The cheap cases come
// first, so that a reader whose cost grows with the square of the count
// fails in seconds, not minutes.
TEST_F (LoadedTablesTest, DetailsOfManyAttributesAreReadAtOnce)
{
    const auto details = [] (int count, bool sameName)
    {
        juce::MemoryOutputStream text;
        text << "<details";
        for (int i = 0; i < count; ++i)
            text << " k" << (sameName ? juce::String() : juce::String (i)) << "=\"" << i << "\"";
        text << "/>";
        return text.toString();
    };

    const struct
    {
        const char* what;
        juce::String text;
        int kept;
        const char* lastValue;
    } cases[] {
        { "1024 names", details (brim::presets::mostAttributesOfAnElement, false), mostDetailAttributes, "1023" },
        { "10000 names", details (10000, false), 0, "" },
        { "two attributes of one name", details (2, true), 0, "" },
        { "100000 attributes of one name", details (100000, true), 0, "" },
        { "20000 names", details (20000, false), 0, "" },
    };
    for (const auto& c : cases)
    {
        auto child = handMadeChild (1, n * 2);
        child.setProperty ("details", c.text, nullptr);

        WavetableFrames out;
        bool read = false;
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { read = store.fromTree (child, out); });
        // Some 15 ms here for the 1024 names read, and up to 40 ms for a
        // text refused (expat reads a start tag whole before its attributes
        // are counted: the 100000 of one name); the reader before, which
        // found each attribute from the first and set it by a search through
        // those before it, took 1.7 s over 20000 names and 35 s over 100000
        // of one name.
        ASSERT_LT (seconds, testing_helpers::cpuBound (0.5)) << c.what;
        ASSERT_TRUE (read) << c.what;
        ASSERT_EQ (out.details.size(), c.kept) << c.what;
        EXPECT_EQ (out.details.getAllValues()[c.kept - 1], juce::String (c.lastValue)) << c.what;
    }
}

// A details text whose entity names itself sends the XML parser into
// itself until the stack runs out. However the child arrives (read
// directly, in a state the host hands back, or escaped inside a preset file's
// attribute, where a check of the file's own text cannot see it), the text
// is refused and the table loads without details.
TEST_F (LoadedTablesTest, ADetailsTextThatWouldCrashTheParserReadsAsNoDetails)
{
    const juce::String hostile { "<!DOCTYPE d [<!ENTITY a \"&.a;\">]><d x=\"&a;\"/>" };
    auto child = handMadeChild (1, n * 2);
    child.setProperty ("details", hostile, nullptr);

    WavetableFrames out;
    ASSERT_TRUE (store.fromTree (child, out));
    EXPECT_EQ (out.frames, 1);
    EXPECT_EQ (out.details.size(), 0);

    const auto expectTableWithoutDetails = [] (const LoadedTables& tables, const char* path)
    {
        ASSERT_TRUE (tables.hasUserTable (0)) << path;
        EXPECT_EQ (tables.publishedTable (0)->name, "hand") << path;
        EXPECT_EQ (tables.framesOf (0).details.size(), 0) << path;
    };

    // A state, in the framework's binary form, as a host hands it back.
    {
        juce::ValueTree state ("STATE");
        juce::ValueTree node ("LOADED_WAVETABLES");
        node.appendChild (child.createCopy(), nullptr);
        state.appendChild (node, nullptr);
        juce::MemoryBlock saved;
        juce::AudioProcessor::copyXmlToBinary (*state.createXml(), saved);

        const auto xml = brim::presets::parseXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        processor.tree.replaceState (juce::ValueTree::fromXml (*xml));
        store.restoreFromState();
        expectTableWithoutDetails (store, "state");
    }

    // A user preset whose extras carry the table as a "WAVETABLE" entry.
    {
        TestProcessor instrument { tableParameters() };
        LoadedTables tables { instrument.tree, instrumentConfig() };

        brim::presets::Config config;
        config.productName = "Reader Test";
        config.fileExtension = ".orvane";
        config.rootTag = "OrvanePreset";
        config.loadExtras = [&tables] (const juce::ValueTree& extras, brim::presets::XmlBudget*)
        {
            for (const auto& entry : extras)
            {
                WavetableFrames frames;
                if (entry.getType().toString().equalsIgnoreCase ("WAVETABLE") && tables.fromTree (entry, frames))
                    tables.set (static_cast<int> (entry["osc"]), frames, true);
            }
        };

        auto entry = child.createXml();
        entry->setTagName ("WAVETABLE");
        juce::XmlElement preset ("OrvanePreset");
        preset.setAttribute ("version", 1);
        preset.createNewChildElement ("EXTRAS")->addChildElement (entry.release());

        const auto folder = brim::presets::userPresetFolder (config.productName);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (preset.writeTo (folder.getChildFile ("Hostile.orvane")));

        brim::presets::Manager manager (instrument.tree, config, { brim::presets::Preset { "Init", {}, {}, {} } });
        ASSERT_EQ (manager.getNumPresets(), 2);
        manager.loadPreset (1);
        expectTableWithoutDetails (tables, "preset");
        folder.deleteRecursively();
    }
}

// A prepared table in a state: anyone may put a huge sample there. It plays
// as silence, so every level stays finite, while the stored bytes stay as
// they were.
TEST_F (LoadedTablesTest, AHugePreparedSampleInATreeBuildsFiniteLevels)
{
    auto frames = preparedFrames (2, "huge");
    frames.prepared[7] = 3e38f;
    frames.prepared[n + 9] = -3e38f;
    store.set (0, frames, true);

    TestProcessor other { tableParameters() };
    LoadedTables restored { other.tree, instrumentConfig() };
    other.tree.replaceState (processor.tree.state.createCopy());
    restored.restoreFromState();

    ASSERT_TRUE (restored.hasUserTable (0));
    const auto& table = *restored.publishedTable (0);
    for (std::size_t i = 0; i < table.data.size(); ++i)
        ASSERT_TRUE (std::isfinite (table.data[i])) << i;
    EXPECT_EQ (table.level (0, 0)[7], 0.0f);
    EXPECT_EQ (table.level (0, 0)[8], frames.prepared[8]);
    expectSameFrames (restored.framesOf (0), frames);
}

//==============================================================================
// Retirements at +100, +500 and +900 ms; each table must survive a tick at
// exactly 3000 ms of age and go at the next one. Also across the wrap of the
// 32-bit millisecond counter.
TEST_F (LoadedTablesTest, EachRetiredTableIsFreedAtTheFirstTickPast3000Ms)
{
    for (const juce::uint32 base : { 1000u, 0xfffff000u })
    {
        SCOPED_TRACE (base);
        LoadedTables tables { processor.tree, instrumentConfig(), [this] { return clock; } };

        clock = base;
        tables.set (0, sixteenBitFrames (1, "first"), false);
        EXPECT_FALSE (tables.isTimerRunning());
        for (const juce::uint32 at : { 100u, 500u, 900u })
        {
            clock = base + at;
            tables.set (0, sixteenBitFrames (1), false);
        }
        EXPECT_EQ (tables.retiredCount(), 3);
        EXPECT_TRUE (tables.isTimerRunning());
        EXPECT_EQ (tables.getTimerInterval(), 1000);

        const std::pair<juce::uint32, int> ticks[] {
            { 1900, 3 }, { 2900, 3 }, { 3100, 3 }, { 3101, 2 }, { 3500, 2 }, { 3501, 1 }, { 3900, 1 }, { 3901, 0 },
        };
        for (const auto& [at, left] : ticks)
        {
            SCOPED_TRACE (at);
            clock = base + at;
            tables.timerCallback();
            EXPECT_EQ (tables.retiredCount(), left);
            EXPECT_EQ (tables.isTimerRunning(), left > 0);
        }
    }
}

TEST_F (LoadedTablesTest, TicksEverySecondFreeTheTablesOfThreeQuickReplacements)
{
    store.set (0, sixteenBitFrames (1, "installed before"), false);
    for (const juce::uint32 at : { 1100u, 1500u, 1900u })
    {
        clock = at;
        store.set (0, sixteenBitFrames (1), false);
    }

    // Ticks come every 1000 ms counted from the last retirement.
    const std::pair<juce::uint32, int> ticks[] { { 2900, 3 }, { 3900, 3 }, { 4900, 1 }, { 5900, 0 } };
    for (const auto& [at, left] : ticks)
    {
        SCOPED_TRACE (at);
        clock = at;
        store.timerCallback();
        EXPECT_EQ (store.retiredCount(), left);
    }
    EXPECT_FALSE (store.isTimerRunning());
    EXPECT_EQ (store.publishedTable (0)->frames, 1);
}

//==============================================================================
TEST_F (LoadedTablesTest, RestoringAStateWithoutTheChildResetsEverySlot)
{
    store.set (0, sixteenBitFrames (1, "zero"), true);
    store.set (1, sixteenBitFrames (2, "one"), true);
    const int generation = store.generation.load();

    processor.tree.replaceState (juce::ValueTree ("TEST"));
    store.restoreFromState();

    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_EQ (store.publishedTable (slot), builtInUser());
        EXPECT_FALSE (store.hasUserTable (slot));
    }
    EXPECT_EQ (store.retiredCount(), 2);                  // retired, not freed at once
    EXPECT_EQ (store.generation.load(), generation + 2);  // slot 2 had nothing to reset
    EXPECT_EQ (store.framesOf (1).name, "one");           // a reset leaves the frames as they were
    EXPECT_FALSE (node().isValid());
}

TEST_F (LoadedTablesTest, RestoringAStateInstallsEachSlotFromItsChild)
{
    // A saved state: slots 0 and 2 hold tables; then a later child for slot 0,
    // a child for a slot that does not exist, one without a slot and an
    // unusable child for slot 1.
    store.set (0, sixteenBitFrames (1, "early"), true);
    store.set (2, preparedFrames (2, "two"), true);
    auto saved = processor.tree.state.createCopy();
    auto savedNode = saved.getChildWithName ("LOADED_WAVETABLES");

    store.set (0, sixteenBitFrames (2, "late"), true);
    savedNode.appendChild (childOf (0).createCopy(), nullptr);
    auto elsewhere = childOf (0).createCopy();
    elsewhere.setProperty ("osc", 3, nullptr);
    savedNode.appendChild (elsewhere, nullptr);
    auto nowhere = childOf (0).createCopy();
    nowhere.removeProperty ("osc", nullptr);
    savedNode.appendChild (nowhere, nullptr);
    savedNode.appendChild (handMadeChild (0, 0).setProperty ("osc", 1, nullptr), nullptr);

    // A second instance, whose slot 1 holds a table the state does not have.
    TestProcessor other { tableParameters() };
    LoadedTables restored { other.tree, instrumentConfig() };
    restored.set (1, sixteenBitFrames (1, "stale"), true);
    const int generation = restored.generation.load();

    other.tree.replaceState (saved.createCopy());
    restored.restoreFromState();

    ASSERT_TRUE (restored.hasUserTable (0));
    EXPECT_EQ (restored.publishedTable (0)->name, "late");
    EXPECT_EQ (restored.publishedTable (0)->frames, 2);
    EXPECT_FALSE (restored.hasUserTable (1));
    EXPECT_EQ (restored.publishedTable (1), builtInUser());
    ASSERT_TRUE (restored.hasUserTable (2));
    expectSameFrames (restored.framesOf (2), preparedFrames (2, "two"));
    // Two installations (slot 0's earlier child is not even built) and one reset.
    EXPECT_EQ (restored.generation.load(), generation + 3);

    // The state is read, not rewritten, but for slot 0's earlier child,
    // which nothing reads.
    savedNode.removeChild (0, nullptr);
    EXPECT_TRUE (other.tree.state.getChildWithName ("LOADED_WAVETABLES").isEquivalentTo (savedNode));
}

// A state may list any number of tables for one slot (a hand-made or damaged
// one): only the last that reads is built, each built table costs some
// 23 MB, and nothing else is built to be retired. An unreadable last child
// is said and passed over for the one before it.
TEST_F (LoadedTablesTest, OnlyTheLastReadableChildOfASlotIsBuilt)
{
    store.set (0, sixteenBitFrames (256, "full"), true);
    auto saved = processor.tree.state.createCopy();
    auto savedNode = saved.getChildWithName ("LOADED_WAVETABLES");
    const auto full = savedNode.getChild (0);
    for (int i = 0; i < 40; ++i)
        savedNode.appendChild (full.createCopy(), nullptr);
    store.set (0, sixteenBitFrames (2, "last readable"), true);
    savedNode.appendChild (childOf (0).createCopy(), nullptr);
    savedNode.appendChild (handMadeChild (0, 0), nullptr);   // no frames: does not read

    TestProcessor other { tableParameters() };
    LoadedTables restored { other.tree, instrumentConfig() };
    other.tree.replaceState (saved.createCopy());
    const int generation = restored.generation.load();
    const auto lines = testing_helpers::stderrLinesOf ([&] { restored.restoreFromState(); });

    EXPECT_EQ (restored.publishedTable (0)->name, "last readable");
    EXPECT_EQ (restored.generation.load(), generation + 1);   // slot 0 built once
    EXPECT_EQ (restored.retiredCount(), 0);
    EXPECT_EQ (lines, juce::StringArray ("Brimworth: the user table of slot 1 in the state was not restored: its frames do not read"));

    // The 41 tables before it are gone from the state, which would write each
    // again at every save; the one after it, which does not read, is kept.
    const auto node = other.tree.state.getChildWithName ("LOADED_WAVETABLES");
    ASSERT_EQ (node.getNumChildren(), 2);
    EXPECT_EQ (node.getChild (0)["name"].toString(), "last readable");
}
