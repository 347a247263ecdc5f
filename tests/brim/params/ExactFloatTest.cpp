/*
 * Tests the ExactFloat parameter, the decimal-step helpers it depends on, and restoreExactValue.
 * Parameters are added through Builder and fetched back by downcasting the newest entry. Most
 * checks compare bit patterns rather than float values, so neighbouring floats and the two signed
 * zeros count as different. The tests cover how the stored plain value snaps to the float nearest
 * a decimal step, while the normalised value a host sets comes back unchanged. The last test
 * checks when a saved plain value may be written straight into the tree's raw value.
 */
#include "brim/params/Builder.h"
#include "brim/params/DecimalSteps.h"
#include "brim/params/ExactFloat.h"
#include "brim/params/ValueTexts.h"

#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

using namespace brim::params;

namespace
{
using Range = juce::NormalisableRange<float>;

// EXPECT_EQ on floats treats -0.0 and 0.0 as equal, and the snapping tests need to tell apart
// floats one step apart, so whole bit patterns are compared instead.
std::uint32_t bitsOf (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

ExactFloat& lastExactFloat (Builder& builder)
{
    // Builder::add appends, so the newest parameter is the last entry; a failed cast is recorded
    // as a test failure.
    auto* parameter = dynamic_cast<ExactFloat*> (builder.params.back().get());
    EXPECT_NE (parameter, nullptr);
    return *parameter;
}

ExactFloat& added (Builder& builder, Range range, float defaultValue, ExactFloat::TextFunction text = twoDecimals)
{
    // The identifier is "p" plus the current count, so each parameter in one builder is distinct
    // (p0, p1, ...).
    builder.add ("p" + juce::String (builder.params.size()), "P", range, defaultValue, std::move (text));
    return lastExactFloat (builder);
}
}

// decimalStepOf writes an interval as steps over a power of ten, e.g. 0.125 as 125/1000 and 1.5 as
// 15/10; the second loop lists intervals it refuses: thirds, steps finer than thousandths, whole
// numbers, zero, negatives and NaN.
TEST (DecimalSteps, DetectsTenthsHundredthsAndThousandths)
{
    struct Case
    {
        float interval;
        int steps, denominator;
    };

    for (auto c : { Case { 0.01f, 1, 100 }, Case { 0.5f, 5, 10 }, Case { 0.25f, 25, 100 },
                    Case { 0.125f, 125, 1000 }, Case { 1.5f, 15, 10 }, Case { 0.001f, 1, 1000 } })
    {
        const auto step = decimalStepOf (c.interval);
        ASSERT_TRUE (step.has_value()) << c.interval;
        EXPECT_EQ (step->steps, c.steps) << c.interval;
        EXPECT_EQ (step->denominator, c.denominator) << c.interval;
    }

    for (auto interval : { 1.0f / 3.0f, 0.0001f, 2.0f, 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_FALSE (decimalStepOf (interval).has_value()) << interval;
}

// On the halves grid {5, 10}, 0.25 lies exactly halfway between 0 and 0.5 and rounds up to 0.5;
// 10.3 and -0.3 fall outside 0..10 and clamp to its ends.
TEST (DecimalSteps, SnapsHalfwayValuesUpAndClampsToTheRange)
{
    struct Case
    {
        float start, end, v, snapped;
    };

    // Half-step values, exact in binary, on a grid of halves (5 tenths).
    for (auto c : { Case { 0.0f, 10.0f, 0.25f, 0.5f }, Case { 0.0f, 10.0f, 1.25f, 1.5f }, Case { 0.0f, 10.0f, 0.75f, 1.0f },
                    Case { -1.0f, 1.0f, -0.75f, -0.5f }, Case { 0.0f, 10.0f, 10.3f, 10.0f }, Case { 0.0f, 10.0f, -0.3f, 0.0f } })
        EXPECT_EQ (decimalSnap (c.start, c.end, c.v, { 5, 10 }), c.snapped) << c.v << " on " << c.start << ".." << c.end;
}

TEST (ExactFloat, SnapsToTheFloatNearestTheDecimal)
{
    Builder builder;
    auto& p = added (builder, Range (0.0f, 1.0f, 0.01f), 0.5f);

    // 0.1003 on a hundredths grid snaps to the decimal 0.10, so plain holds the float nearest 0.1,
    // while getValue keeps the normalised value exactly as set.
    p.setValue (0.1003f);
    EXPECT_EQ (bitsOf (p.plain.load()), 0x3DCCCCCDu);   // the float nearest 0.1
    EXPECT_EQ (bitsOf (p.getValue()), bitsOf (0.1003f));
    // The framework's rule misses the decimal by one float.
    EXPECT_EQ (bitsOf (Range (0.0f, 1.0f, 0.01f).snapToLegalValue (0.1003f)), 0x3DCCCCCCu);

    // Whatever the host sets comes back bit for bit, even beyond 0..1.
    struct Case
    {
        float set, plain;
    };
    // 1.5 lies beyond the range and clamps plain to 1.0, and 0.33333334 snaps to 0.33, yet
    // getValue returns each value set unchanged.
    for (auto c : { Case { 1.5f, 1.0f }, Case { -0.25f, 0.0f }, Case { 0.33333334f, 0.33f } })
    {
        p.setValue (c.set);
        EXPECT_EQ (bitsOf (p.getValue()), bitsOf (c.set));
        EXPECT_EQ (p.plain.load(), c.plain) << c.set;
    }

    // A NaN would reach the engine as a NaN plain value; it is refused.
    p.setValue (0.25f);
    // The NaN is ignored, so both values stay at the 0.25 set just before.
    p.setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (p.getValue(), 0.25f);
    EXPECT_EQ (p.plain.load(), 0.25f);

    // A range from a negative start lands on exact hundredths too.
    auto& pitch = added (builder, Range (-24.0f, 24.0f, 0.01f), 7.0f);
    // On -24..24 the normalised position of 7.0049 snaps to the hundredth 7.00, and -0.07 shows
    // that the grid is counted from the start, not from zero.
    pitch.setValue (pitch.convertTo0to1 (7.0049f));
    EXPECT_EQ (pitch.plain.load(), 7.0f);
    pitch.setValue (pitch.getNormalisableRange().convertTo0to1 (-0.07f));
    EXPECT_EQ (pitch.plain.load(), -0.07f);
}

// Only snapping may differ from the source range: interval, skew and both conversions must match
// exactly, so host automation curves do not change.
TEST (ExactFloat, SteppedRangeKeepsTheSourceMapping)
{
    Builder builder;
    Range source (0.05f, 20.0f, 0.01f);
    source.setSkewForCentre (3.0f);
    auto& p = added (builder, source, 4.0f);
    const auto& r = p.getNormalisableRange();

    EXPECT_EQ (r.interval, source.interval);
    EXPECT_EQ (r.skew, source.skew);
    EXPECT_FALSE (r.symmetricSkew);
    for (auto proportion : { 0.0f, 0.1f, 0.5f, 0.77f, 1.0f })
        EXPECT_EQ (r.convertFrom0to1 (proportion), source.convertFrom0to1 (proportion)) << proportion;
    for (auto value : { 0.05f, 1.0f, 3.0f, 19.99f })
        EXPECT_EQ (r.convertTo0to1 (value), source.convertTo0to1 (value)) << value;
    // With hundredths, 2.999 rounds to 3.00.
    EXPECT_EQ (r.snapToLegalValue (2.999f), 3.0f);

    // Whole, zero and non-decimal intervals keep the framework's snapping.
    for (auto interval : { 2.0f, 0.0f, 1.0f / 3.0f })
    {
        // None of these intervals yields a decimal step, so snapping must match the framework's
        // own result.
        const Range plainRange (0.0f, 10.0f, interval);
        auto& q = added (builder, plainRange, 1.0f);
        EXPECT_EQ (q.getNormalisableRange().snapToLegalValue (4.4f), plainRange.snapToLegalValue (4.4f)) << interval;
    }
}

TEST (ExactFloat, DefaultsStepsAndTexts)
{
    Builder builder;
    auto& p = added (builder, Range (0.0f, 1.0f, 0.01f), 0.1234f, percentText);

    // The constructor stores the default as given, while the reported default and the normalised
    // value are snapped to 0.12; on 0..1 the normalised and plain values coincide.
    EXPECT_EQ (p.plain.load(), 0.1234f) << "unsnapped until the first setValue";
    EXPECT_EQ (p.getDefaultValue(), 0.12f);
    EXPECT_EQ (p.getValue(), 0.12f);
    // The maximum int as step count makes the host treat the parameter as continuous.
    EXPECT_EQ (p.getNumSteps(), std::numeric_limits<int>::max());
    EXPECT_EQ (p.getText (0.5f, 0), "50%");
    EXPECT_EQ (p.getValueForText ("25%"), 0.25f);
    EXPECT_EQ (p.getParameterID(), p.paramID);
    EXPECT_EQ (p.getVersionHint(), 1);
    EXPECT_TRUE (p.isAutomatable());
    EXPECT_FALSE (p.isMetaParameter());
    EXPECT_FALSE (p.isOrientationInverted());
    EXPECT_EQ (p.getLabel(), "");

    // Made directly without functions: seven decimals, and the leading number.
    ExactFloat bare ("bare", "Bare", Range (0.0f, 1.0f), 0.25f);
    // Without text functions, getText shows seven decimals and a length of 3 cuts it to "0.2";
    // text is parsed by its leading number.
    EXPECT_EQ (bare.getText (0.25f, 0), "0.2500000");
    EXPECT_EQ (bare.getText (0.25f, 3), "0.2");
    EXPECT_EQ (bare.getValueForText ("0.75 and more"), 0.75f);
}

TEST (ExactFloat, TypedTextAlwaysGoesThroughTheReadoutParser)
{
    Builder builder;
    // The parser passed here always returns 0.99, yet that value never appears: "L50" reads as
    // -0.5, which is 0.25 normalised.
    builder.add ("pan", "Pan", Range (-1.0f, 1.0f, 0.01f), 0.0f, panText, [] (const juce::String&) { return 0.99f; });
    auto& pan = lastExactFloat (builder);

    EXPECT_EQ (pan.getValueForText ("L50"), 0.25f);

    // A bare number is read on the side the parameter shows now.
    pan.setValue (pan.convertTo0to1 (-0.2f));
    EXPECT_EQ (pan.getValueForText ("50"), 0.25f);
    pan.setValue (pan.convertTo0to1 (0.2f));
    EXPECT_EQ (pan.getValueForText ("50"), 0.75f);
    EXPECT_EQ (pan.getValueForText ("nonsense"), pan.convertTo0to1 (0.2f));
}

// The parameters come back in the order they were added, since the host sees them in that order.
TEST (Builder, AddsEveryKindInHostOrder)
{
    Builder builder;
    builder.addBool ("on", "On", true);
    builder.addChoice ("mode", "Mode", { "A", "B", "C" }, 2);
    builder.addSeconds ("time", "Time", Range (0.0f, 2.0f), 0.5f);
    builder.add ("amount", "Amount", Range (0.0f, 1.0f), 0.3f, percentText);

    ASSERT_EQ (builder.params.size(), 4u);
    const char* ids[] = { "on", "mode", "time", "amount" };
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (builder.params[i]->getParameterID(), ids[i]);
        EXPECT_EQ (builder.params[i]->getVersionHint(), 1);
    }

    auto* on = dynamic_cast<juce::AudioParameterBool*> (builder.params[0].get());
    ASSERT_NE (on, nullptr);
    EXPECT_TRUE (on->get());

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (builder.params[1].get());
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getIndex(), 2);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "A", "B", "C" }));

    auto* time = dynamic_cast<ExactFloat*> (builder.params[2].get());
    ASSERT_NE (time, nullptr);
    // 0.5 s shows as "500 ms", and typed seconds convert back through the same range.
    EXPECT_EQ (time->getCurrentValueAsText(), "500 ms");
    EXPECT_EQ (time->getValueForText ("1.5 s"), time->convertTo0to1 (1.5f));
}

// restoreExactValue writes a value into the raw atomic only if the range holds that float exactly,
// and never touches the parameter's own normalised value.
TEST (RestoreExactValue, StoresOnlyValuesTheRangeHoldsExactly)
{
    Builder builder;
    builder.add ("level", "Level", Range (0.0f, 1.0f, 0.01f), 0.5f, percentText);
    builder.add ("bipolar", "Bipolar", Range (-1.0f, 1.0f), 0.0f, bipolarPercentText);
    testing_helpers::TestProcessor processor (std::move (builder.params));
    auto& tree = processor.tree;

    auto* level = dynamic_cast<ExactFloat*> (tree.getParameter ("level"));
    ASSERT_NE (level, nullptr);
    level->setValueNotifyingHost (0.3f);
    auto* atomic = tree.getRawParameterValue ("level");
    const auto derived = level->convertFrom0to1 (0.3f);

    struct Case
    {
        const char* what;
        float value;
        bool stored;
    };

    const Case cases[] = {
        { "exact decimal", 0.1f, true },
        { "one float below the decimal", 0.099999994f, false },
        { "above the end", 1.5f, false },
        { "below the start", -0.01f, false },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), false },
        { "zero", 0.0f, true },
        { "minus zero, which the range turns into zero", -0.0f, false },
        { "the end", 1.0f, true },
    };

    for (auto& c : cases)
    {
        // Resetting to 0.77 each round shows that a refused value still rewrites the atomic, with
        // the plain value derived from the parameter's 0.3.
        atomic->store (0.77f);
        EXPECT_EQ (restoreExactValue (tree, "level", c.value), c.stored) << c.what;
        EXPECT_EQ (bitsOf (atomic->load()), bitsOf (c.stored ? c.value : derived)) << c.what;
        EXPECT_EQ (level->getValue(), 0.3f) << c.what << ": the parameter itself is left alone";
    }

    // Where the range does hold -0.0, it is told apart from 0.0.
    auto* bipolar = tree.getRawParameterValue ("bipolar");
    // The bipolar range holds -0.0, so it is stored, and its sign bit survives.
    EXPECT_TRUE (restoreExactValue (tree, "bipolar", -0.0f));
    EXPECT_EQ (bitsOf (bipolar->load()), bitsOf (-0.0f));
    EXPECT_TRUE (restoreExactValue (tree, "bipolar", 0.0f));
    EXPECT_EQ (bitsOf (bipolar->load()), bitsOf (0.0f));

    EXPECT_FALSE (restoreExactValue (tree, "missing", 0.5f));
    // The atomic still holds the 1.0 from the last case, "the end".
    EXPECT_EQ (bitsOf (atomic->load()), bitsOf (1.0f)) << "an unknown identifier writes nothing";
}
