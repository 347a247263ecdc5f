/*
 * Checks the general value formatters against a table of inputs and expected strings, then shows
 * that the maximum-length argument is ignored. It also pins the rounding of the integer and
 * fixed-decimal helpers. Percent, pan and decibel texts round exact binary halves to even and show
 * no minus sign when a value rounds to zero. The seconds text reads in milliseconds below one
 * second and in seconds from one second on.
 */
#include "brim/params/ValueTexts.h"

#include <gtest/gtest.h>


#include <limits>

using namespace brim::params;

namespace
{
using Formatter = juce::String (*) (float, int);

// One table row: a label for failure messages, the formatter under test, its input and the exact
// text it must return.
struct FormatterCase
{
    const char* what;
    Formatter format;
    float value;
    const char* expected;
};

// Halves are exact binary values (0.125 x 100 = 12.5), so they show whether
// the rounding goes to even.
const FormatterCase formatterCases[] = {
    { "percent", percentText, 0.5f, "50%" },
    { "percent", percentText, -0.25f, "-25%" },
    { "percent", percentText, 0.0f, "0%" },
    { "percent half down to even", percentText, 0.125f, "12%" },
    { "percent half up to even", percentText, 0.375f, "38%" },
    { "percent negative half", percentText, -0.125f, "-12%" },
    { "percent rounds to no minus zero", percentText, -0.004f, "0%" },
    { "bipolar", bipolarPercentText, 0.5f, "+50%" },
    { "bipolar", bipolarPercentText, -0.25f, "-25%" },
    { "bipolar", bipolarPercentText, 0.0f, "0%" },
    { "bipolar half", bipolarPercentText, 0.125f, "+12%" },
    { "bipolar rounds to zero", bipolarPercentText, 0.004f, "0%" },
    { "decibels", decibelsText, -16.5f, "-16.5 dB" },
    { "decibels", decibelsText, 0.0f, "0.0 dB" },
    { "decibels half", decibelsText, 0.25f, "0.2 dB" },
    { "decibels half", decibelsText, 0.75f, "0.8 dB" },
    { "pan", panText, -0.5f, "L50" },
    { "pan", panText, 0.0f, "C" },
    { "pan", panText, 1.0f, "R100" },
    { "pan near centre", panText, 0.004f, "C" },
    { "pan half", panText, -0.125f, "L12" },
    { "pan half", panText, 0.375f, "R38" },
    { "seconds below one", secondsText, 0.25f, "250 ms" },
    { "seconds half millisecond", secondsText, 0.0625f, "62 ms" },
    { "seconds", secondsText, 1.5f, "1.50 s" },
    { "seconds at one", secondsText, 1.0f, "1.00 s" },
    { "seconds NaN", secondsText, std::numeric_limits<float>::quiet_NaN(), "nan s" },
    { "two decimals", twoDecimals, 1.0f, "1.00" },
    { "two decimals half", twoDecimals, 0.125f, "0.12" },
    { "two decimals negative", twoDecimals, -0.5f, "-0.50" },
};
}

// Each failure prints the label and the input value, so rows that share a label, such as the three
// plain pan rows, can still be told apart.
TEST (ValueTexts, FormatsTheTableOfCases)
{
    for (auto& c : formatterCases)
        EXPECT_EQ (c.format (c.value, 0), juce::String (c.expected)) << c.what << " of " << c.value;
}

// Maximum lengths of 2 and 1 are shorter than the results, yet the full text comes back: these
// formatters do not truncate.
TEST (ValueTexts, IgnoreTheMaximumLength)
{
    EXPECT_EQ (secondsText (1.5f, 2), "1.50 s");
    EXPECT_EQ (percentText (0.5f, 1), "50%");
}

TEST (ValueTexts, IntegerTextRoundsHalvesToEvenAndFixedTextKeepsItsDecimals)
{
    // Rounding is half to even on both sides of zero, so -2.5 gives -2 and -0.5 gives 0 with no
    // minus sign. A nine-digit value prints whole.
    EXPECT_EQ (integerText (2.5), "2");
    EXPECT_EQ (integerText (3.5), "4");
    EXPECT_EQ (integerText (-2.5), "-2");
    EXPECT_EQ (integerText (-0.5), "0");
    EXPECT_EQ (integerText (123456789.0), "123456789");
    EXPECT_EQ (fixedText (-12.0, 2), "-12.00");
    EXPECT_EQ (fixedText (0.2, 2), "0.20");
    EXPECT_EQ (fixedText (0.125, 2), "0.12");    // the exact binary half rounds to even, as printf does
    EXPECT_EQ (fixedText (2.675, 2), "2.67");    // 2.675 is stored just below the half
    // 1e300 with no decimals prints all 301 digits of its integer part, so fixedText does not
    // switch to exponent notation for large values.
    EXPECT_EQ (fixedText (1e300, 0).length(), 301);
}
