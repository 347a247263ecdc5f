/*
 * Checks the text formatters for section parameters against a table of input values and the exact
 * strings a musician reads. Each formatter takes a value and a maximum length, and the table
 * always passes 0 for the length. The rows cover sign handling, rounding halves to even, the level
 * floor shown as Off, the switch between units for cutoff and follower times, and NaN.
 */
#include "brim/fx/EffectParameters.h"
#include "brim/params/SectionTexts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim::params;

TEST (SectionTexts, FormatTheValuesAMusicianReads)
{
    using Text = juce::String (*) (float, int);
    // One row per case. The what label is streamed into the failure message, so a failing row
    // names itself.
    struct Case { const char* what; Text text; float value; const char* expected; };
    // Rows near a threshold pin where a rule switches. Fine 0.05 rounds to 0.1 but stays unsigned,
    // while 0.06 gains its plus sign. A cutoff of 999.6 Hz rounds to 1000 before the unit is
    // chosen, so it stays in hertz, and 1000.0 shows as 1.00 kHz. Levels at or below -60 both read
    // Off.
    const Case cases[] {
        { "coarse up", coarseText, 12.0f, "+12 st" },
        { "coarse zero", coarseText, 0.0f, "0 st" },
        { "coarse down", coarseText, -7.0f, "-7 st" },
        { "coarse rounds halves to even", coarseText, 2.5f, "+2 st" },
        { "coarse small negative", coarseText, -0.4f, "0 st" },
        { "fine up", fineText, 25.0f, "+25.0 ct" },
        { "fine zero", fineText, 0.0f, "0.0 ct" },
        { "fine below the sign threshold", fineText, 0.05f, "0.1 ct" },
        { "fine just above it", fineText, 0.06f, "+0.1 ct" },
        { "fine tiny", fineText, 0.04f, "0.0 ct" },
        { "fine down", fineText, -25.0f, "-25.0 ct" },
        { "level off", levelText, -60.0f, "Off" },
        { "level below off", levelText, -70.0f, "Off" },
        { "level", levelText, -6.0f, "-6.0 dB" },
        { "level full", levelText, 0.0f, "0.0 dB" },
        { "low rate slow", lowRateText, 0.5f, "0.50 Hz" },
        { "low rate one", lowRateText, 1.0f, "1.0 Hz" },
        { "low rate fast", lowRateText, 50.0f, "50.0 Hz" },
        { "era modern", eraText, 0.0f, "Modern" },
        { "era quarter", eraText, 0.25f, "25%" },
        { "era full", eraText, 1.0f, "100%" },
        { "vibrato rate", vibratoRateText, 5.5f, "5.50 Hz" },
        { "whole cents", wholeCentsText, 25.0f, "25 ct" },
        { "whole cents half down to even", wholeCentsText, 24.5f, "24 ct" },
        { "whole cents half up to even", wholeCentsText, 25.5f, "26 ct" },
        { "cutoff hertz", cutoffText, 632.0f, "632 Hz" },
        { "cutoff tie to even", cutoffText, 632.5f, "632 Hz" },
        { "cutoff lowest", cutoffText, 20.0f, "20 Hz" },
        { "cutoff threshold before rounding", cutoffText, 999.6f, "1000 Hz" },
        { "cutoff kilohertz", cutoffText, 1000.0f, "1.00 kHz" },
        { "cutoff top", cutoffText, 20000.0f, "20.00 kHz" },
        { "cutoff NaN", cutoffText, std::nanf (""), "nan kHz" },
        { "follower tenth of ms", followerTimeText, 0.0001f, "0.1 ms" },
        { "follower short", followerTimeText, 0.005f, "5.0 ms" },
        { "follower ms", followerTimeText, 0.15f, "150 ms" },
        { "follower seconds", followerTimeText, 1.5f, "1.50 s" },
        { "cents", brim::fx::centsText, 15.0f, "15.0 ct" },
    };
    // The maximum length is passed as 0 for every row, so these results never depend on it.
    for (const auto& c : cases)
        EXPECT_EQ (c.text (c.value, 0), juce::String (c.expected)) << c.what;
}
