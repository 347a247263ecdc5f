#include "orvane/TableReader.h"
#include "CopyByCopyRead.h"
#include "OscillatorReference.h"

#include "brim/fx/FractionalRead.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

using orvane::EraShape;
using orvane::TableReader;

namespace
{
TableReader readerAt (double rate)
{
    TableReader reader;
    reader.prepare (rate);
    return reader;
}
}

TEST (TableReaderLevels, LevelForFrequency)
{
    struct Row
    {
        double frequency, rate;
        float mipBias;
        int level;
        float blend;
    };

    const Row rows[] = {
        { 440.0, 48000.0, 0.0f, 4, 0.86123f },
        { 440.0, 96000.0, 0.0f, 3, 0.86123f },
        { 100.0, 48000.0, 0.0f, 2, 0.58622f },
        { 1000.0, 48000.0, 0.0f, 6, 0.0f },
        { 20000.0, 48000.0, 0.0f, 10, 0.0f },
        { -440.0, 48000.0, 0.0f, 4, 0.86123f },      // the size of the frequency counts
        { 0.0, 48000.0, 0.0f, 0, 0.0f },             // counts as 0.001 Hz
        { 1.0e12, 48000.0, 0.0f, 10, 1.0f },         // no level beyond the top
        { 440.0, 48000.0, 0.5f, 2, 0.93062f },        // half bias halves G
    };

    for (const auto& row : rows)
    {
        const auto choice = readerAt (row.rate).levelFor (row.frequency, row.mipBias);
        SCOPED_TRACE (row.frequency);
        EXPECT_EQ (choice.level, row.level);
        EXPECT_NEAR (choice.blend, row.blend, 1.0e-5f);
    }
}

// From era 0.6 every frequency reads level 1: level 0 blended fully away.
TEST (TableReaderLevels, FullBiasReadsLevelOne)
{
    const auto reader = readerAt (48000.0);
    for (double frequency : { 0.0, 20.0, 440.0, 5000.0, 20000.0 })
    {
        const auto choice = reader.levelFor (frequency, EraShape::fromEra (0.6f).mipBias);
        EXPECT_EQ (choice.level, 0);
        EXPECT_EQ (choice.blend, 1.0f);
    }
}

TEST (TableReaderLevels, GarbageFrequenciesStayInRange)
{
    const auto reader = readerAt (48000.0);
    for (double frequency : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() })
    {
        const auto choice = reader.levelFor (frequency, std::numeric_limits<float>::quiet_NaN());
        EXPECT_GE (choice.level, 0);
        EXPECT_LE (choice.level, 10);
        EXPECT_GE (choice.blend, 0.0f);
        EXPECT_LE (choice.blend, 1.0f);
    }
}

// The shared-weight read against the literal one: every level (cubic below
// level 5, linear from it), level and frame blends, the era's frame steps,
// interpolation mixes and phase steps, phases anywhere on the real line.
TEST (TableReaderRead, MatchesTheLiteralRead)
{
    const auto table = testing_helpers::noiseTable (3);
    const auto reader = readerAt (48000.0);

    int compared = 0;
    for (float era : { 0.0f, 0.1f, 0.175f, 0.3f, 0.35f, 0.5f, 0.7f, 1.0f })
        for (int level = 0; level <= 10; ++level)
            for (float blend : { 0.0f, 0.4f, 1.0f })
                for (float position : { 0.0f, 0.2f, 0.5f, 0.74f, 1.0f })
                    for (double phase : { 0.0, 0.3141, 0.99991, -0.25, 7.5002, 1.0 / 2048.0 })
                    {
                        const auto shape = EraShape::fromEra (era);
                        const float got = reader.read (table, phase, { level, blend }, position, shape);
                        const float want = testing_helpers::referenceRead (table, phase, level, blend, position, shape);
                        ASSERT_NEAR (got, want, 2.0e-5f) << "era " << era << " level " << level << " blend " << blend
                                                         << " position " << position << " phase " << phase;
                        ++compared;
                    }
    EXPECT_GT (compared, 0);
}

TEST (TableReaderRead, PositionEnds)
{
    const auto table = testing_helpers::noiseTable (4);
    const auto reader = readerAt (48000.0);
    const EraShape clean;

    // Position 1 reads the last frame alone; 0 and anything below the first.
    const double phase = 100.0 / 2048.0;
    EXPECT_EQ (reader.read (table, phase, { 0, 0.0f }, 1.0f, clean), table.level (3, 0)[100]);
    EXPECT_EQ (reader.read (table, phase, { 0, 0.0f }, 2.0f, clean), table.level (3, 0)[100]);
    EXPECT_EQ (reader.read (table, phase, { 0, 0.0f }, 0.0f, clean), table.level (0, 0)[100]);
    EXPECT_EQ (reader.read (table, phase, { 0, 0.0f }, -1.0f, clean), table.level (0, 0)[100]);
    EXPECT_EQ (reader.read (table, phase, { 0, 0.0f }, std::numeric_limits<float>::quiet_NaN(), clean),
               table.level (0, 0)[100]);

    // One frame: every position reads it.
    const auto single = testing_helpers::noiseTable (1);
    for (float position : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (reader.read (single, phase, { 2, 0.0f }, position, clean), single.level (0, 2)[100]);
}

// Reads at the ends of the cycle wrap their neighbours around index 2047/0.
TEST (TableReaderRead, WrapsAroundTheCycle)
{
    brim::wavetable::Wavetable table ("ramp", 1);
    float* row = table.level (0, 0);
    for (int i = 0; i < 2048; ++i)
        row[i] = static_cast<float> (i);
    row[2048] = 0.0f;

    const auto reader = readerAt (48000.0);
    const EraShape clean;
    const double halfway = 2047.5 / 2048.0;
    EXPECT_NEAR (reader.read (table, halfway, { 0, 0.0f }, 0.0f, clean),
                 brim::fx::catmullRom (2046.0f, 2047.0f, 0.0f, 1.0f, 0.5f), 1.0e-3f);
    EXPECT_NEAR (reader.read (table, 0.5 / 2048.0, { 0, 0.0f }, 0.0f, clean),
                 brim::fx::catmullRom (2047.0f, 0.0f, 1.0f, 2.0f, 0.5f), 1.0e-3f);
}

TEST (TableReaderRead, EmptyTableReadsSilence)
{
    brim::wavetable::Wavetable empty ("empty", 0);
    const auto reader = readerAt (48000.0);
    EXPECT_EQ (reader.read (empty, 0.3, { 3, 0.5f }, 0.5f, EraShape {}), 0.0f);
}

// The copies' reads, four to a vector, against the same reads made copy by
// copy in scalars: bit for bit, for every count of copies (whole groups of
// four and the rest), every kind of row (each level's interpolation, level
// and frame blends, every part of the era) and phases that take the taps
// around the cycle's ends.
TEST (TableReaderRead, CopiesMatchTheCopyByCopyReadBitForBit)
{
    const auto table = testing_helpers::noiseTable (3, 5);
    std::mt19937 rng (17);
    std::uniform_real_distribution<double> anywhere (0.0, 1.0);
    // Phases whose taps wrap: the first two and the last three indices.
    const double edges[] = { 0.0, 0.4 / 2048.0, 1.7 / 2048.0, 2045.5 / 2048.0, 2046.2 / 2048.0, 2047.9 / 2048.0,
                             std::nextafter (1.0, 0.0) };

    auto bits = [] (float x) { return std::bit_cast<std::uint32_t> (x); };
    for (float era : { 0.0f, 0.12f, 0.2f, 0.3f, 0.5f, 0.7f, 1.0f })
        for (int level = 0; level <= 10; ++level)
            for (float blend : { 0.0f, 0.37f, 1.0f })
                for (float position : { 0.0f, 0.31f, 0.5f, 1.0f })
                {
                    const auto rows = TableReader::rowsFor (table, { level, blend }, position, EraShape::fromEra (era));
                    for (int count = 1; count <= 8; ++count)
                        for (double offset : { 0.0, 0.73 })
                        {
                            double phases[8];
                            for (int i = 0; i < 8; ++i)
                                phases[i] = (i + count) % 3 == 0 ? edges[static_cast<std::size_t> (i + level + count) % std::size (edges)] : anywhere (rng);

                            float got[8], want[8];
                            TableReader::readCopies (rows, phases, offset, count, got);
                            testing_helpers::copyByCopyRead (rows, phases, offset, count, false, want);
                            for (int i = 0; i < count; ++i)
                                ASSERT_EQ (bits (got[i]), bits (want[i]))
                                    << "era " << era << " level " << level << " blend " << blend << " position "
                                    << position << " copy " << i << " of " << count << " phase " << phases[i];

                            float sum = 0.0f;
                            testing_helpers::copyByCopyRead (rows, phases, offset, count, true, &sum);
                            ASSERT_EQ (bits (TableReader::sumCopies (rows, phases, offset, count)), bits (sum))
                                << "era " << era << " level " << level << " blend " << blend << " position "
                                << position << " count " << count;
                        }
                }
}
