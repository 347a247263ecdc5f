/*
 * Tests the parameter list that addParameters builds. It covers host order and grouping by effect,
 * each choice's labels and default, the switches' initial state, and each float range's bounds,
 * skew, default and default text. It also checks that typed values with units are parsed. The
 * fixture builds a fresh list for each test and looks parameters up by ID, casting each to the
 * type the test expects. A last standalone test runs the value-to-text functions over a table of
 * values, including NaN and rounding boundaries.
 */
#include "brim/fx/EffectParameters.h"
#include "brim/params/ExactFloat.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace brim::fx;

namespace
{
struct EffectParametersTest : ::testing::Test
{
    // Google Test builds a new fixture for every test, so each test reads a freshly built list at
    // its defaults, and the value set in one test cannot reach another.
    EffectParametersTest()
    {
        addParameters (builder);
    }

    // Linear search over the built list in host order; returns -1 when no parameter has the ID.
    int indexOf (const juce::String& id) const
    {
        for (std::size_t i = 0; i < builder.params.size(); ++i)
            if (builder.params[i]->getParameterID() == id)
                return static_cast<int> (i);
        return -1;
    }

    juce::RangedAudioParameter* find (const juce::String& id) const
    {
        const auto i = indexOf (id);
        return i < 0 ? nullptr : builder.params[static_cast<std::size_t> (i)].get();
    }

    brim::params::ExactFloat& exact (const juce::String& id) const
    {
        // The cast yields null both for an unknown ID and for a parameter of another type; the
        // expectation then records a failure naming the ID.
        auto* p = dynamic_cast<brim::params::ExactFloat*> (find (id));
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    juce::AudioParameterChoice& choice (const juce::String& id) const
    {
        // Same lookup as exact, for choice parameters.
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (find (id));
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    brim::params::Builder builder;
};

// Appended to "90" and "180" to build the expected stereo phase labels.
const juce::String degree = juce::String::fromUTF8 ("\xc2\xb0");
}

TEST_F (EffectParametersTest, HostOrder)
{
    // The list's size must equal parameterCount before the walk below indexes into it.
    ASSERT_EQ (builder.params.size(), static_cast<std::size_t> (parameterCount));
    EXPECT_EQ (builder.params.front()->getParameterID(), "htOn");
    EXPECT_EQ (builder.params.back()->getParameterID(), "rvMix");
    // Together these three checks require the sixteen tremolo steps to stand in one unbroken run
    // from trStep1 to trStep16, right after trRest and right before trDepth.
    EXPECT_EQ (indexOf ("trStep1"), indexOf ("trRest") + 1);
    EXPECT_EQ (indexOf ("trDepth"), indexOf ("trStep16") + 1);
    EXPECT_EQ (indexOf ("trStep16"), indexOf ("trStep1") + 15);

    // Each effect's parameters stand together, in chain order of the codes.
    const char* codes[] = { "ht", "tr", "ch", "fl", "dl", "rv" };
    // The counts sum to 82, so the walk below covers the first 82 parameters. Each of them must
    // carry its effect's prefix, version hint 1 and an ID not seen before.
    const int counts[] = { 10, 28, 8, 9, 14, 13 };
    std::set<juce::String> ids;
    int i = 0;
    for (int effect = 0; effect < 6; ++effect)
        for (int n = 0; n < counts[effect]; ++n, ++i)
        {
            auto& p = *builder.params[static_cast<std::size_t> (i)];
            EXPECT_TRUE (p.getParameterID().startsWith (codes[effect])) << p.getParameterID();
            EXPECT_EQ (p.getVersionHint(), 1);
            // set::insert returns false in .second when the ID is already present.
            EXPECT_TRUE (ids.insert (p.getParameterID()).second) << "duplicate " << p.getParameterID();
        }
}

TEST_F (EffectParametersTest, TremoloSteps)
{
    for (int n = 1; n <= 16; ++n)
    {
        auto& step = exact ("trStep" + juce::String (n));
        EXPECT_EQ (step.getName (100), "Tremolo Step " + juce::String (n));
        // Odd steps default to full level and even ones to 0.35, so step 3 reads "100%" and step 4
        // reads "35%".
        EXPECT_EQ (step.defaultValue, n % 2 == 1 ? 1.0f : 0.35f) << n;
        EXPECT_EQ (step.getCurrentValueAsText(), n % 2 == 1 ? "100%" : "35%");
    }
}

TEST_F (EffectParametersTest, ChoicesAndTheirDefaults)
{
    struct Case
    {
        const char* id;
        int labels;
        const char* defaultLabel;
    };

    const Case cases[] = {
        { "htSync", 2, "Free" }, { "trSync", 2, "Sync" }, { "flSync", 2, "Free" }, { "dlSync", 2, "Sync" },
        { "htDivision", 17, "1/8" }, { "trDivision", 17, "1/8" }, { "chDivision", 17, "1 bar" },
        { "flDivision", 17, "2 bars" }, { "dlDivL", 17, "1/8 D" }, { "dlDivR", 17, "1/4" },
        { "chVoices", 4, "4" }, { "htStereo", 3, "In phase" }, { "trStereo", 6, "In phase" },
        { "htMode", 3, "Odd / Even" }, { "htHarmonic", 8, "4" }, { "trShape", 2, "Trapezoid" },
        { "chMode", 3, "Cents" }, { "flMode", 4, "Classic" }, { "dlTransform", 5, "None" }, { "rvTune", 2, "Off" },
    };

    for (auto& c : cases)
    {
        auto& p = choice (c.id);
        EXPECT_EQ (p.choices.size(), c.labels) << c.id;
        EXPECT_EQ (p.getCurrentChoiceName(), c.defaultLabel) << c.id;
        auto& asParameter = static_cast<juce::AudioProcessorParameter&> (p);
        // Through the base-class reference both values are normalised; their equality means a
        // fresh choice sits exactly on its default label.
        EXPECT_EQ (asParameter.getDefaultValue(), asParameter.getValue()) << c.id;
    }

    EXPECT_EQ (choice ("htSync").choices, juce::StringArray ({ "Free", "Sync" }));
    EXPECT_EQ (choice ("chVoices").choices, juce::StringArray ({ "2", "4", "6", "8" }));
    EXPECT_EQ (choice ("dlDivL").choices[0], "1/32");
    EXPECT_EQ (choice ("dlDivL").choices[16], "8 bars");
    const juce::StringArray phases { juce::String ("In phase"), "90" + degree, "180" + degree };
    auto tremoloPhases = phases;
    // The tremolo offers the three shared phase labels plus three ratios, six in all, matching
    // trStereo's count in the table.
    tremoloPhases.addArray (juce::StringArray { "3:2", "4:3", "2:1" });
    // stereoPhaseNames must give the same list that htStereo uses unchanged.
    EXPECT_EQ (stereoPhaseNames(), phases);
    EXPECT_EQ (choice ("htStereo").choices, phases);
    EXPECT_EQ (choice ("trStereo").choices, tremoloPhases);
    EXPECT_EQ (choice ("flMode").choices[1], "Through-zero");

    // Index to beats, as the effects read it.
    EXPECT_EQ (effectDivisions[1].beats, 1.0 / 6.0);
    // Index 9 maps to 1.5 beats, and index 16, the last, to 32 beats, the same as divisionTable's
    // "8 bars" entry.
    EXPECT_EQ (effectDivisions[9].beats, 1.5);
    EXPECT_EQ (effectDivisions[16].beats, 32.0);
}

TEST_F (EffectParametersTest, SwitchesStartOff)
{
    // Every on/off, key-track and freeze switch must start false.
    for (auto* id : { "htOn", "htKeyTrack", "trOn", "chOn", "flOn", "dlOn", "dlFreeze", "rvOn", "rvFreeze" })
    {
        auto* p = dynamic_cast<juce::AudioParameterBool*> (find (id));
        ASSERT_NE (p, nullptr) << id;
        EXPECT_FALSE (p->get()) << id;
    }
}

TEST_F (EffectParametersTest, FloatRangesDefaultsAndTexts)
{
    // Skews given by a centre are computed in single precision.
    struct Case
    {
        const char* id;
        float start, end, skew, defaultValue;
        const char* defaultText;
    };

    const Case cases[] = {
        { "htRate", 0.05f, 20.0f, 0.36263394f, 4.0f, "4.00 Hz" },
        { "htSplit", 100.0f, 6000.0f, 0.32517278f, 800.0f, "800 Hz" },
        { "trRate", 0.05f, 30.0f, 0.34215739f, 5.0f, "5.00 Hz" },
        { "chHz", 0.0f, 20.0f, 0.30102998f, 1.5f, "1.50 Hz" },
        { "flRate", 0.01f, 5.0f, 0.24361041f, 0.2f, "0.20 Hz" },
        { "dlTimeL", 30.0f, 2000.0f, 0.41449085f, 375.0f, "375 ms" },
        { "dlTimeR", 30.0f, 2000.0f, 0.41449085f, 500.0f, "500 ms" },
        { "rvDecayLow", 0.1f, 30.0f, 0.29708672f, 3.0f, "3.00 s" },
        { "rvDecayMid", 0.1f, 30.0f, 0.29708672f, 2.5f, "2.50 s" },
        { "rvDecayHigh", 0.1f, 30.0f, 0.29708672f, 1.2f, "1.20 s" },
        { "htDepth", 0.0f, 1.0f, 1.0f, 0.7f, "70%" },
        { "trSmooth", 0.0f, 20.0f, 1.0f, 2.0f, "2.0 ms" },
        { "chCents", 0.0f, 50.0f, 1.0f, 8.0f, "8.0 ct" },
        { "flFeedback", -0.95f, 0.95f, 1.0f, 0.5f, "+50%" },
        { "dlPitch", -24.0f, 24.0f, 1.0f, 7.0f, "+7.00 st" },
        { "dlShift", -500.0f, 500.0f, 1.0f, 50.0f, "+50.0 Hz" },
        { "dlTilt", -6.0f, 6.0f, 1.0f, -2.0f, "-2.0 dB" },
        { "dlPrism", -1.0f, 1.0f, 1.0f, 0.0f, "0%" },
        { "rvPredelay", 0.0f, 250.0f, 1.0f, 20.0f, "20 ms" },
        { "rvShimmerPitch", -12.0f, 12.0f, 1.0f, 12.0f, "+12 st" },
        { "rvMix", 0.0f, 1.0f, 1.0f, 0.25f, "25%" },
    };

    for (auto& c : cases)
    {
        auto& p = exact (c.id);
        const auto& r = p.getNormalisableRange();
        EXPECT_EQ (r.start, c.start) << c.id;
        EXPECT_EQ (r.end, c.end) << c.id;
        // Exact float comparison: a skew of 1 leaves the mapping linear, and any other value must
        // match its single-precision result bit for bit.
        EXPECT_EQ (r.skew, c.skew) << c.id;
        // False means the skew bends the whole range from start to end rather than about its
        // middle.
        EXPECT_FALSE (r.symmetricSkew) << c.id;
        EXPECT_EQ (p.defaultValue, c.defaultValue) << c.id;
        // The text is formatted from the stored default, e.g. 375 on dlTimeL gives "375 ms" and 7
        // on dlPitch gives "+7.00 st".
        EXPECT_EQ (p.getCurrentValueAsText(), c.defaultText) << c.id;
    }

    // The skew is the single-precision result, not the double one rounded.
    EXPECT_NE (exact ("htRate").getNormalisableRange().skew, 0.36263391f);
    EXPECT_NE (exact ("chHz").getNormalisableRange().skew, 0.30103001f);

    // Only the delay pitch snaps to decimals (hundredths of a semitone).
    auto& pitch = exact ("dlPitch");
    // -0.0701 lies between hundredths. Storing it must snap the plain value to -0.07, and the text
    // then shows that snapped value with two decimals.
    pitch.setValue (pitch.convertTo0to1 (-0.0701f));
    EXPECT_EQ (pitch.plain.load(), -0.07f);
    EXPECT_EQ (pitch.getCurrentValueAsText(), "-0.07 st");
}

TEST_F (EffectParametersTest, TypedValuesComeBackInTheirUnits)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float plain;
    };

    // A number typed without a unit is read in the parameter's own unit ("250" as 250 ms, "500" as
    // 500 Hz). A typed unit is converted: "1 s" becomes 1000 ms, "2 kHz" 2000 Hz and "800 ms" 0.8
    // s.
    const Case cases[] = {
        { "dlTimeL", "1 s", 1000.0f },
        { "dlTimeL", "250", 250.0f },
        { "htSplit", "2 kHz", 2000.0f },
        { "htSplit", "500", 500.0f },
        { "htRate", "7.5 Hz", 7.5f },
        { "dlPitch", "-12 st", -12.0f },
        { "rvDecayMid", "800 ms", 0.8f },
        { "chMix", "75%", 0.75f },
    };

    for (auto& c : cases)
    {
        auto& p = exact (c.id);
        // EXPECT_FLOAT_EQ allows a few ulps, so conversions such as 800 ms to 0.8 s need not come
        // out exact.
        EXPECT_FLOAT_EQ (p.parse (c.typed), c.plain) << c.id << " typed " << c.typed;
    }
}

// Each text function takes a plain value and an int, passed as 0 in every case here, and returns
// the displayed string.
TEST (EffectValueTexts, FormatTheTableOfCases)
{
    using Text = juce::String (*) (float, int);
    struct Case
    {
        Text text;
        float value;
        const char* expected;
    };

    // NaN has no digits to round, yet each function must still print "nan" followed by its unit,
    // with splitText choosing the kHz form.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // rateText keeps two decimals below 10 Hz and one from 10 up. millisecondsText keeps one
    // decimal at 2 ms and whole numbers from 10 ms, where 20.5 becomes 20 and 21.5 becomes 22,
    // ties going to the even number.
    const Case cases[] = {
        { rateText, 4.0f, "4.00 Hz" },
        { rateText, 0.2f, "0.20 Hz" },
        { rateText, 12.5f, "12.5 Hz" },
        { rateText, 10.0f, "10.0 Hz" },
        { rateText, nan, "nan Hz" },
        { millisecondsText, 2.0f, "2.0 ms" },
        { millisecondsText, 375.0f, "375 ms" },
        { millisecondsText, 10.0f, "10 ms" },
        { millisecondsText, 20.5f, "20 ms" },
        { millisecondsText, 21.5f, "22 ms" },
        { splitText, 800.0f, "800 Hz" },
        { splitText, 6000.0f, "6.00 kHz" },
        { splitText, 999.6f, "1000 Hz" },
        { splitText, 1000.0f, "1.00 kHz" },
        { splitText, nan, "nan kHz" },
        { centsText, 8.0f, "8.0 ct" },
        { semitonesText, 7.0f, "+7.00 st" },
        { semitonesText, -12.0f, "-12.00 st" },
        { semitonesText, 0.0f, "0.00 st" },
        { shiftText, 50.0f, "+50.0 Hz" },
        { shiftText, -500.0f, "-500.0 Hz" },
        { shiftText, 0.0f, "0.0 Hz" },
        { wholeSemitonesText, 12.0f, "+12 st" },
        { wholeSemitonesText, 0.0f, "0 st" },
        { wholeSemitonesText, -7.0f, "-7 st" },
    };

    // 999.6 stays in Hz and rounds up to "1000 Hz", while 1000 exactly switches to "1.00 kHz". The
    // semitone and shift texts mark positive values with "+" and leave zero unsigned.
    for (auto& c : cases)
        EXPECT_EQ (c.text (c.value, 0), juce::String (c.expected)) << c.value;
}
