/*
 * Tests fillWavetableView, which fills a WavetableSnapshot for the viewed oscillator, clamped to
 * 0..2. The snapshot gets a key from table, oscillator and store generation, and a title from the
 * oscillator and the table's name. A full fill also writes rows of frames spread evenly over the
 * table and read at the level of its pitch, as the display reads them. The cycle is drawn from the
 * knobs when publishedCycle is empty and copied from it otherwise. The fixture can load user
 * tables into a slot through loadedTables. frameRead and distance compare a snapshot row with an
 * independent read of one frame.
 */
#include "orvane/OrvaneProcessor.h"

#include "brim/wavetable/BuiltinTables.h"
#include "orvane/WavetableOscillator.h"
#include "orvane/WavetableViewRows.h"

#include "helpers/PresetRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Snapshot = orvane::WavetableSnapshot;

struct OrvaneProcessorView : ::testing::Test
{
    OrvaneProcessor processor;

    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Oscillator o (0..2) shows a user table of the given number of frames.
    const brim::wavetable::Wavetable& showUserTable (int o, int frames)
    {
        // Loads the user frames into slot o; table value 32 then selects the slot's user entry
        // instead of the built-in one.
        processor.loadedTables.set (o, testing_helpers::userFrames (frames, 3, "Lattice"), false);
        setPlain ("osc" + juce::String (o + 1) + "table", 32.0f);
        processor.viewedOscillator = o;
        return *processor.loadedTables.publishedTable (o);
    }

    Snapshot fill (bool full)
    {
        Snapshot snapshot;
        processor.fillWavetableView (snapshot, full);
        return snapshot;
    }
};

// The row of a frame read as the display reads it, for comparison.
std::vector<float> frameRead (const brim::wavetable::Wavetable& table, int frame)
{
    // The same level and blend the display uses for the table's pitch offset.
    const auto level = orvane::viewrows::levelFor (table.pitchOffset).forReader();
    // Frame index normalised to 0..1, e.g. frame 7 of 8 is 1.0. A one-frame table uses 0 to avoid
    // dividing by zero.
    const float position = table.frames < 2 ? 0.0f : static_cast<float> (static_cast<double> (frame) / (table.frames - 1));
    orvane::TableReader reader;
    std::vector<float> row;
    for (int j = 0; j < orvane::viewrows::pointsPerRow; ++j)
        row.push_back (reader.read (table, j / 160.0, level, position, orvane::EraShape {}));
    return row;
}

// Sum of absolute differences; row must hold at least other.size() values.
double distance (const float* row, const std::vector<float>& other)
{
    double sum = 0.0;
    for (std::size_t j = 0; j < other.size(); ++j)
        sum += std::abs (static_cast<double> (row[j]) - other[j]);
    return sum;
}
}

TEST_F (OrvaneProcessorView, KeyAndTitleNameTheTableTheOscillatorAndTheStoresGeneration)
{
    processor.viewedOscillator = 1;
    setPlain ("osc2table", 5.0f);
    processor.loadedTables.generation = 7;

    const auto snapshot = fill (true);
    EXPECT_EQ (snapshot.key, 1099595513863);
    // Table 5 in bits 24 and up, oscillator 1 in bits 40 and up, generation 7 at the bottom:
    // 83886080 + 1099511627776 + 7.
    EXPECT_EQ (snapshot.key, 5LL * (1LL << 24) + (1LL << 40) + 7);
    EXPECT_EQ (brim::wavetable::getWavetables()[5].name.toUpperCase(), "ORGAN");
    EXPECT_EQ (snapshot.title, "OSC 2  ORGAN");

    // A viewed oscillator out of range is the nearest one.
    for (auto [viewed, shown] : { std::pair { -4, 0 }, std::pair { 9, 2 } })
    {
        processor.viewedOscillator = viewed;
        const auto clamped = fill (true);
        EXPECT_TRUE (clamped.title.startsWith ("OSC " + juce::String (shown + 1) + "  ")) << clamped.title;
        EXPECT_EQ (clamped.key >> 40, shown);
    }
}

TEST_F (OrvaneProcessorView, AUserTableShowsItsOwnNameAndANewTableChangesTheKey)
{
    showUserTable (0, 8);
    const auto before = fill (true);
    EXPECT_EQ (before.title, "OSC 1  LATTICE");
    // Oscillator 0 adds nothing above bit 40, so key >> 24 is the table value 32.
    EXPECT_EQ (before.key >> 24, 32);

    processor.loadedTables.set (0, testing_helpers::userFrames (8, 5, "Other"), false);
    const auto after = fill (true);
    EXPECT_EQ (after.title, "OSC 1  OTHER");
    // Loading a different table into the same slot yields a new key, so a cached view is redrawn.
    EXPECT_NE (after.key, before.key);

    // Back to the slot's empty user entry: built-in table 32 itself.
    processor.loadedTables.resetSlot (0);
    EXPECT_EQ (fill (true).title, "OSC 1  " + brim::wavetable::getWavetables()[32].name.toUpperCase());
}

TEST_F (OrvaneProcessorView, RowsSpreadEvenlyOverWholeFrames)
{
    // rowCount caps a 256-frame table at 40 rows. Row r shows frame round(255·r/39), e.g. row 1 is
    // 6.54 rounded to 7.
    EXPECT_EQ (orvane::viewrows::rowCount (256), 40);
    std::vector<int> rows;
    for (int r = 0; r < 40; ++r)
        rows.push_back (orvane::viewrows::frameOfRow (256, 40, r));
    EXPECT_EQ (std::vector<int> (rows.begin(), rows.begin() + 6), (std::vector<int> { 0, 7, 13, 20, 26, 33 }));
    EXPECT_EQ (rows.back(), 255);
    for (int r = 0; r < 40; ++r)
        EXPECT_EQ (rows[static_cast<std::size_t> (r)], std::lround (255.0 * r / 39.0)) << r;

    struct Case
    {
        int frames;
        int rows;
    };
    // Tables with no more frames than the cap show one row per frame; 41 frames still give 40
    // rows.
    for (auto c : { Case { 256, 40 }, Case { 41, 40 }, Case { 8, 8 }, Case { 1, 1 } })
    {
        SCOPED_TRACE (c.frames);
        const auto& table = showUserTable (0, c.frames);
        ASSERT_EQ (table.frames, c.frames);
        const auto snapshot = fill (true);
        ASSERT_EQ (snapshot.frameCount, c.rows);
        ASSERT_EQ (snapshot.pointCount, 160);
        ASSERT_EQ (snapshot.frames.size(), static_cast<std::size_t> (c.rows * 160));

        // Each row is its frame as the display reads it, and no neighbour.
        for (int r = 0; r < c.rows; ++r)
        {
            const int v = orvane::viewrows::frameOfRow (c.frames, c.rows, r);
            const float* row = snapshot.frames.data() + r * 160;
            EXPECT_LT (distance (row, frameRead (table, v)), 1.0e-4) << "row " << r;
            for (int other : { v - 1, v + 1 })
            {
                if (other >= 0 && other < c.frames)
                {
                    // A neighbouring frame must differ clearly, which shows the row was not taken
                    // from the frame beside it.
                    EXPECT_GT (distance (row, frameRead (table, other)), 1.0) << "row " << r << " frame " << other;
                }
            }
        }
    }
}

TEST_F (OrvaneProcessorView, RowsAreReadAtTheLevelOfTheTablesPitch)
{
    const auto zero = orvane::viewrows::levelFor (0);
    EXPECT_NEAR (zero.x, 1.7931094, 1.0e-7);
    EXPECT_EQ (zero.E, 2);
    EXPECT_NEAR (zero.w, 0.5862188f, 1.0e-6f);
    EXPECT_EQ (zero.N, 2);
    EXPECT_EQ (zero.forReader().level, 2);
    EXPECT_FLOAT_EQ (zero.forReader().blend, zero.w);

    struct Case
    {
        int pitchOffset;
        int level;
        bool blends;
    };
    // Pitch offset 12 reads level 3 with a blend, -36 reads level 0, and 96 and 200 stop at level
    // 10 without a blend.
    for (auto c : { Case { 12, 3, true }, Case { -36, 0, false }, Case { 96, 10, false }, Case { 200, 10, false } })
    {
        SCOPED_TRACE (c.pitchOffset);
        const auto level = orvane::viewrows::levelFor (c.pitchOffset).forReader();
        EXPECT_EQ (level.level, c.level);
        EXPECT_EQ (level.blend > 0.0f, c.blends);
    }

    // The rows blend levels 2 and 3: a read at level 2 alone differs.
    const auto& table = showUserTable (0, 8);
    const auto snapshot = fill (true);
    orvane::TableReader reader;
    double fromLevel2 = 0.0;
    for (int j = 0; j < 160; ++j)
        fromLevel2 += std::abs (snapshot.frames[static_cast<std::size_t> (j)]
                                - reader.read (table, j / 160.0, { 2, 0.0f }, 0.0f, orvane::EraShape {}));
    EXPECT_GT (fromLevel2, 0.0);
}

TEST_F (OrvaneProcessorView, WithoutANoteTheCycleIsDrawnAtTheKnobs)
{
    processor.viewedOscillator = 2;
    setPlain ("osc3table", 7.0f);
    setPlain ("osc3position", 0.25f);
    setPlain ("osc3warp", 2.0f);
    setPlain ("osc3warpAmt", 0.5f);
    setPlain ("osc3era", 0.3f);
    // The view adds eraOffset to the oscillator's era, so the expected settings use 0.3 + 0.2 =
    // 0.5.
    setPlain ("eraOffset", 0.2f);

    const auto snapshot = fill (false);
    ASSERT_EQ (snapshot.cycle.size(), 512u);
    EXPECT_FLOAT_EQ (snapshot.position, 0.25f);

    const auto& table = brim::wavetable::getWavetables()[7];
    orvane::OscillatorSettings settings;
    settings.table = &table;
    settings.position = 0.25f;
    settings.warp = 2;
    settings.warpAmount = 0.5f;
    settings.era = 0.5f;
    orvane::WavetableOscillator osc;
    osc.prepare (48000.0);
    float expected[512];
    // The reference cycle is drawn at 100 Hz scaled by the table's pitch offset, over 512 points
    // at 48 kHz.
    osc.drawCycle (settings, 100.0 * std::exp2 (table.pitchOffset / 12.0), expected, 512);
    for (int i = 0; i < 512; i += 17)
        EXPECT_FLOAT_EQ (snapshot.cycle[static_cast<std::size_t> (i)], expected[i]) << i;

    // A light snapshot of the table it holds leaves frames and key alone;
    // one that held another title (here none) gets the frames with the new.
    EXPECT_FALSE (snapshot.frames.empty());
    Snapshot light;
    light.title = snapshot.title;
    processor.fillWavetableView (light, false);
    EXPECT_EQ (light.frameCount, 0);
    EXPECT_TRUE (light.frames.empty());
}

TEST_F (OrvaneProcessorView, WithANoteTheCycleAndPositionArePublished)
{
    setPlain ("osc1position", 0.25f);
    auto& published = processor.publishedCycle;
    for (int i = 0; i < 512; ++i)
        published.points[static_cast<std::size_t> (i)] = 0.001f * static_cast<float> (i);

    struct Case
    {
        int count;
        float position;
        std::size_t points;
        float shown;
    };
    // A count above 512 is cut to 512, and the position is clamped to 0..1. A count of 0 means no
    // note, so 512 points are drawn from the knobs and the knob position of 0.25 is shown.
    for (auto c : { Case { 300, 0.7f, 300, 0.7f }, Case { 512, 0.0f, 512, 0.0f }, Case { 900, 1.5f, 512, 1.0f },
                    Case { 1, -2.0f, 1, 0.0f }, Case { 0, 0.9f, 512, 0.25f } })
    {
        SCOPED_TRACE (c.count);
        published.position = c.position;
        published.count = c.count;
        const auto snapshot = fill (false);
        ASSERT_EQ (snapshot.cycle.size(), c.points);
        EXPECT_FLOAT_EQ (snapshot.position, c.shown);
        if (c.count > 0)
        {
            // The last point comes from the published buffer, so published data was copied rather
            // than drawn.
            EXPECT_FLOAT_EQ (snapshot.cycle.back(), 0.001f * static_cast<float> (c.points - 1));
        }
    }
}

TEST_F (OrvaneProcessorView, AReusedSnapshotKeepsItsStorage)
{
    // 64 frames exceed the 40-row cap, so frameCount is 40.
    showUserTable (1, 64);
    Snapshot snapshot;
    processor.fillWavetableView (snapshot, true);
    const float* frames = snapshot.frames.data();
    const float* cycle = snapshot.cycle.data();

    // A published cycle shorter than 512 points, then none again: the
    // cycle's storage stays where it was.
    processor.publishedCycle.count = 100;
    // A light fill with a 100-point published cycle shrinks the cycle to 100 points; the checks
    // below show its storage is reused.
    processor.fillWavetableView (snapshot, false);
    processor.publishedCycle.count = 0;
    processor.fillWavetableView (snapshot, true);
    processor.fillWavetableView (snapshot, false);

    EXPECT_EQ (snapshot.frames.data(), frames);
    EXPECT_EQ (snapshot.cycle.data(), cycle);
    EXPECT_EQ (snapshot.frameCount, 40);
    EXPECT_EQ (snapshot.cycle.size(), 512u);
}
