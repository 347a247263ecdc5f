/*
 * Checks fixed entries of divisionTable and that divisionBeats clamps its float index into the
 * table. 5.9 reads index 5 (0.5 beats), while -3 and NaN give the first entry and 40 and infinity
 * give the last.
 */
#include "brim/fx/Divisions.h"

#include <gtest/gtest.h>

#include <limits>

TEST (FxDivisions, TableAndClampedLookup)
{
    EXPECT_EQ (brim::fx::divisionTable[0], 0.125);
    EXPECT_EQ (brim::fx::divisionTable[5], 0.5);      // "1/8"
    EXPECT_EQ (brim::fx::divisionTable[16], 32.0);    // "8 bars"
    EXPECT_EQ (brim::fx::divisionTable[18], 0.25);    // 90 degrees in cycles
    EXPECT_EQ (brim::fx::divisionTable[21], 4.0 / 3.0);

    struct Case { float value; double beats; };
    const Case cases[] = {
        { 5.9f, 0.5 }, { -3.0f, 0.125 }, { 16.0f, 32.0 }, { 40.0f, 32.0 },
        { std::numeric_limits<float>::quiet_NaN(), 0.125 },
        { std::numeric_limits<float>::infinity(), 32.0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (brim::fx::divisionBeats (c.value), c.beats) << c.value;
}
