#include "brim/params/SavedValue.h"

#include "brim/params/Builder.h"
#include "brim/params/ValueTexts.h"

#include "helpers/StandardError.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

using brim::params::SavedValue;
using testing_helpers::TestProcessor;

namespace
{
using Range = juce::NormalisableRange<float>;

std::uint32_t bitsOf (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> layout()
{
    brim::params::Builder builder;
    builder.add ("level", "Level", Range (-60.0f, 12.0f, 0.1f), -6.0f, brim::params::twoDecimals);
    Range cutoff (20.0f, 20000.0f);
    cutoff.setSkewForCentre (1000.0f);
    builder.add ("cutoff", "Cutoff", cutoff, 1000.0f, brim::params::twoDecimals);
    builder.addChoice ("mode", "Mode", { "A", "B", "C", "D" }, 1);
    return std::move (builder.params);
}
}

TEST (SavedValues, CollectedFromEveryChildWithAnIdAndAValue)
{
    const auto state = juce::ValueTree::fromXml (
        "<S><PARAM id=\"a\" value=\"0.1\" host=\"0.25\"/><OTHER id=\"b\" value=\"-3\"/><PARAM id=\"c\"/>"
        "<PARAM value=\"2\"/><MATRIX/><PARAM id=\"d\" value=\"1e400\" host=\"nan\"/><PARAM id=\"e\" value=\"0.5x\" host=\"1e-33411712646\"/></S>");

    const auto values = brim::params::collectSavedValues (state);
    ASSERT_EQ (values.size(), 4u);

    EXPECT_EQ (values[0].id, "a");
    EXPECT_EQ (bitsOf (values[0].value), bitsOf (0.1f));
    EXPECT_TRUE (values[0].hasHost);
    EXPECT_EQ (values[0].host, 0.25f);

    EXPECT_EQ (values[1].id, "b");
    EXPECT_EQ (values[1].value, -3.0f);
    EXPECT_FALSE (values[1].hasHost);
    EXPECT_EQ (values[1].host, 0.0f);

    EXPECT_EQ (values[2].id, "d");
    EXPECT_FALSE (std::isfinite (values[2].value));
    EXPECT_TRUE (values[2].hasHost);

    // Text that is no number reads as NaN, never as 0; a long exponent reads exactly.
    EXPECT_EQ (values[3].id, "e");
    EXPECT_TRUE (std::isnan (values[3].value));
    EXPECT_EQ (values[3].host, 0.0f);
}

namespace
{
// Restores a state of one saved value the way a plug-in state is restored:
// the tree's state is replaced (the framework sets the parameter from the
// "value" text), then the saved values are put back.
juce::StringArray restore (juce::AudioProcessorValueTreeState& tree, const SavedValue& saved)
{
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", saved.id, nullptr);
    param.setProperty ("value", static_cast<double> (saved.value), nullptr);
    if (saved.hasHost)
        param.setProperty ("host", static_cast<double> (saved.host), nullptr);
    juce::ValueTree state ("TEST");
    state.appendChild (param, nullptr);

    return testing_helpers::stderrLinesOf ([&]
    {
        const auto values = brim::params::collectSavedValues (state);
        tree.replaceState (state);
        brim::params::restoreSavedValues (tree, values);
    });
}
}

// Each saved value ends at the very float saved (and its normalised value
// too when it was saved and agrees), or at its nearest legal value with one
// line saying so; a normalised value that is no number is ignored. The lines
// are verbatim.
TEST (SavedValues, RestoredExactlyOrReported)
{
    TestProcessor processor { layout() };
    auto& tree = processor.tree;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    const auto* cutoff = tree.getParameter ("cutoff");
    const auto cutoffHost = 0.6180339f;
    const auto cutoffPlain = cutoff->convertFrom0to1 (cutoffHost);
    const auto nearestLevel = tree.getParameter ("level")->getNormalisableRange().snapToLegalValue (-12.34f);
    const auto betweenSteps = "Brimworth: a saved value of level (-12.340000153) is one the parameter cannot hold; it reads "
                              + juce::String (static_cast<double> (nearestLevel), 9);

    const struct
    {
        const char* what;
        SavedValue saved;
        float reads;             // raw value afterwards
        float normalised;        // NaN: not checked
        juce::String line;       // empty: nothing printed
    } cases[] = {
        { "a matching pair", { "cutoff", cutoffPlain, cutoffHost, true }, cutoffPlain, cutoffHost, {} },
        { "a plain value alone", { "level", -12.3f, 0.0f, false }, -12.3f, nan, {} },
        { "a host value that disagrees", { "level", -12.3f, 0.9f, true }, -12.3f, nan,
          "Brimworth: a saved 0..1 value of level (0.899999976) disagrees with its real value (-12.300000191); the real value is used" },
        { "a host value above 1", { "mode", 2.0f, 1.5f, true }, 2.0f, nan,
          "Brimworth: a saved 0..1 value of mode (1.500000000) disagrees with its real value (2.000000000); the real value is used" },
        { "a host value that is no number", { "level", -12.3f, nan, true }, -12.3f, nan, {} },
        { "an infinite host value", { "level", -12.3f, inf, true }, -12.3f, nan, {} },
        { "a value between steps", { "level", -12.34f, 0.0f, false }, nearestLevel, nan, betweenSteps },
        { "an unknown id", { "nope", 0.5f, 0.5f, true }, 0.0f, nan,
          "Brimworth: a saved value of nope (0.500000000) is one the parameter cannot hold; it reads 0.000000000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto lines = restore (tree, c.saved);
        if (c.line.isEmpty())
            EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        else
            EXPECT_EQ (lines, juce::StringArray (c.line));

        if (auto* raw = tree.getRawParameterValue (c.saved.id))
        {
            EXPECT_EQ (bitsOf (raw->load()), bitsOf (c.reads)) << raw->load();
        }
        if (! std::isnan (c.normalised))
        {
            EXPECT_EQ (bitsOf (tree.getParameter (c.saved.id)->getValue()), bitsOf (c.normalised));
        }
    }
}

// A plain value that is no number, whatever the host says, is reported and
// never reaches the parameter.
TEST (SavedValues, NonFiniteValuesAreOnesNoParameterHolds)
{
    TestProcessor processor { layout() };
    auto& tree = processor.tree;

    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        tree.getParameter ("level")->setValueNotifyingHost (0.25f);
        const auto before = tree.getRawParameterValue ("level")->load();

        // Given directly: the framework's own reading of the text is not what is tested here.
        const auto lines = testing_helpers::stderrLinesOf ([&] { brim::params::restoreSavedValues (tree, { { "level", value, 1.0f, true } }); });
        ASSERT_EQ (lines.size(), 1) << value;
        EXPECT_TRUE (lines[0].startsWith ("Brimworth: a saved value of level (")) << lines[0];
        EXPECT_TRUE (lines[0].endsWith ("is one the parameter cannot hold; it reads " + juce::String (static_cast<double> (before), 9))) << lines[0];
        EXPECT_EQ (tree.getRawParameterValue ("level")->load(), before);
        EXPECT_EQ (tree.getParameter ("level")->getValue(), 0.25f);
    }
}
