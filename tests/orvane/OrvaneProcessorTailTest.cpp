/*
 * Tests how getTailLengthSeconds estimates the processor's ring-out. The estimate is the longest
 * envelope decay or release, floored at 20 ms, plus the fixed margin, plus a term for each effect
 * that is switched on, with 3600 s returned when a freeze or full delay feedback would never die
 * away. Each case starts from a TailRig with all six switches off at 120 BPM and sets plain
 * parameter values through the host-notifying path. Matrix pins widen times and feedback by the
 * larger of their A and B sets. Look-ahead counts only in some chain states, and NaN or infinite
 * inputs must still give a finite, positive, capped tail.
 */
#include "orvane/OrvaneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
// The amount the estimate adds on top of the envelope part: with every effect off, the tail minus
// this equals env1decay.
constexpr double margin = 0.3298210194957425;
// The on/off parameters the rig sets to 0, so each case switches on only the effects it tests.
constexpr const char* switches[] { "htOn", "trOn", "chOn", "flOn", "dlOn", "rvOn" };

// A processor with every effect off, at 120 BPM.
struct TailRig
{
    OrvaneProcessor processor;

    TailRig()
    {
        // A fixed tempo is needed because synced delay times depend on it: at 120 BPM a 1/2
        // division lasts 1 s.
        processor.editorTempo = 120.0f;
        for (auto* id : switches)
            setPlain (id, 0.0f);
    }

    // Converts the plain value to the parameter's 0..1 range and notifies the host, as an
    // automation change would.
    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // Throws on an unknown id so a misspelled name fails the test instead of dereferencing
        // null.
        if (parameter == nullptr)
            throw std::invalid_argument (id.toStdString());
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the atomic raw value, which is in plain units, e.g. seconds for a decay.
    float plain (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Writes the same source and destination cell in both pin sets; the estimate takes the larger
    // of A and B.
    void pin (const juce::String& destination, int source, float a, float b)
    {
        const int d = processor.matrixLayout->findDestination (destination);
        // findDestination returns a negative index for an unknown name.
        if (d < 0)
            throw std::invalid_argument (destination.toStdString());
        processor.pinState.setCell (brim::matrix::PinState::Set::A, source, d, a);
        processor.pinState.setCell (brim::matrix::PinState::Set::B, source, d, b);
    }

    // A source that may reach every destination the estimate reads.
    int globalSource()
    {
        // Returns the first source whose cells to both rvdecay and env1release are not blank, or
        // -1, which the test asserts against.
        for (int s = 0; s < processor.matrixLayout->sourceCount(); ++s)
            if (! processor.matrixLayout->isBlank (s, processor.matrixLayout->findDestination ("rvdecay"))
                && ! processor.matrixLayout->isBlank (s, processor.matrixLayout->findDestination ("env1release")))
                return s;
        return -1;
    }

    // Goes through the public host call, so the test sees the same figure a host would.
    double tail() { return processor.getTailLengthSeconds(); }
};

// Inherits the rig so tests call setPlain, pin and tail directly on a fresh processor.
struct OrvaneProcessorTail : ::testing::Test, TailRig
{
};
}

TEST_F (OrvaneProcessorTail, EachEffectAddsItsRingOutToTheLongestEnvelope)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        double seconds;
    };
    // Each figure is the all-off tail plus that effect's ring-out. A freeze on a switched-on
    // effect, or delay feedback of 1, hits the 3600 s cap, while a freeze on an effect that is off
    // adds nothing. For the flanger, 20·log10(0.95) ≈ -0.4455, so -90 / -0.4455 + 1 ≈ 203 periods
    // of 0.08 s, about 16.2 s.
    const Case cases[] {
        { "all effects off", {}, 1.1298210194957425 },
        { "reverb only", { { "rvOn", 1.0f } }, 5.649821019495742 },
        { "delay only", { { "dlOn", 1.0f } }, 7.283939607642878 },
        { "flanger only", { { "flOn", 1.0f } }, 2.4057151336551934 },
        { "chorus only", { { "chOn", 1.0f } }, 1.1298210194957425 + 0.045 },
        { "tremolo only", { { "trOn", 1.0f } }, 1.1298210194957425 },
        { "delay frozen", { { "dlOn", 1.0f }, { "dlFreeze", 1.0f } }, 3600.0 },
        { "reverb frozen", { { "rvOn", 1.0f }, { "rvFreeze", 1.0f } }, 3600.0 },
        { "delay frozen hides the reverb", { { "dlOn", 1.0f }, { "dlFreeze", 1.0f }, { "rvOn", 1.0f } }, 3600.0 },
        { "freeze of an effect that is off", { { "dlFreeze", 1.0f }, { "rvFreeze", 1.0f } }, 1.1298210194957425 },
        { "delay without feedback", { { "dlOn", 1.0f }, { "dlFeedback", 0.0f } }, 1.1298210194957425 + 0.5 },
        { "delay reversed", { { "dlOn", 1.0f }, { "dlFeedback", 0.0f }, { "dlTransform", 3.0f } }, 1.1298210194957425 + 1.5 },
        { "delay pitched", { { "dlOn", 1.0f }, { "dlFeedback", 0.0f }, { "dlTransform", 1.0f } }, 1.1298210194957425 + 0.525 },
        { "delay prism", { { "dlOn", 1.0f }, { "dlFeedback", 0.0f }, { "dlPrism", -0.5f } }, 1.1298210194957425 + 0.65 },
        { "delay synced to 1/2 at 120", { { "dlOn", 1.0f }, { "dlFeedback", 0.0f }, { "dlSync", 1.0f }, { "dlDivL", 11.0f }, { "dlDivR", 2.0f } }, 1.1298210194957425 + 1.0 },
        { "delay at full feedback", { { "dlOn", 1.0f }, { "dlFeedback", 1.0f } }, 3600.0 },
        { "flanger feedback held below 0.95", { { "flOn", 1.0f }, { "flFeedback", -0.95f } }, 1.1298210194957425 + 0.08 * (-90.0 / (20.0 * std::log10 (0.95)) + 1.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh rig per case keeps one case's settings from leaking into the next.
        TailRig fresh;
        for (auto [id, value] : c.settings)
            fresh.setPlain (id, value);
        // The parameters hold floats (0.8f for 0.8): the figures agree to
        // float precision.
        EXPECT_NEAR (fresh.tail(), c.seconds, 1.0e-6 * c.seconds);
    }
}

TEST_F (OrvaneProcessorTail, TheEnvelopePartIsTheLongestDecayOrReleaseAtLeast20Milliseconds)
{
    // With default settings, env1decay is the longest envelope time, so it alone makes up the
    // envelope part.
    EXPECT_NEAR (tail() - margin, plain ("env1decay"), 1.0e-7);

    // All four envelopes are set to 1 ms so that only the 20 ms floor remains.
    for (int n = 1; n <= 4; ++n)
    {
        setPlain ("env" + juce::String (n) + "decay", 0.001f);
        setPlain ("env" + juce::String (n) + "release", 0.001f);
    }
    EXPECT_DOUBLE_EQ (tail(), 0.02 + margin);

    // A single release above the floor becomes the envelope part on its own.
    setPlain ("env3release", 2.5f);
    EXPECT_NEAR (tail(), 2.5 + margin, 1.0e-6);
}

TEST_F (OrvaneProcessorTail, PinsWidenTimesAndFeedbackByTheLargerOfTheirTwoSets)
{
    const int s = globalSource();
    // Without a source that can reach these destinations, the pin steps below would test nothing,
    // so the test stops here.
    ASSERT_GE (s, 0);

    // The destinations sit where the estimate looks for them.
    const auto& layout = *processor.matrixLayout;
    // Envelope destinations follow the product's own block, 8 per envelope, with decay at +16 and
    // release at +18; e.g. env3release is shared + 34.
    const int shared = layout.productDestinations;
    for (int n = 1; n <= 4; ++n)
    {
        EXPECT_EQ (layout.findDestination ("env" + juce::String (n) + "decay"), shared + 16 + 8 * (n - 1));
        EXPECT_EQ (layout.findDestination ("env" + juce::String (n) + "release"), shared + 18 + 8 * (n - 1));
    }
    EXPECT_EQ (layout.findDestination ("flfeedback"), shared + 61);
    EXPECT_EQ (layout.findDestination ("dlfeedback"), shared + 63);
    EXPECT_EQ (layout.findDestination ("dlprism"), shared + 66);
    EXPECT_EQ (layout.findDestination ("rvdecay"), shared + 68);

    // Release of envelope 2 pinned 0.25 in A and -0.5 in B: 2^(4 × 0.5).
    pin ("env2release", s, 0.25f, -0.5f);
    // B's -0.5 outweighs A's 0.25, so the larger magnitude is taken, not the larger signed value.
    EXPECT_NEAR (tail(), std::max (static_cast<double> (plain ("env1decay")), plain ("env2release") * 4.0) + margin, 1.0e-6);

    // The reverb's decay pinned a quarter up: twice as long.
    setPlain ("rvOn", 1.0f);
    // Measured with the reverb already on, so the difference below comes from the pin alone.
    const double before = tail();
    pin ("rvdecay", s, 0.25f, 0.0f);
    EXPECT_NEAR (tail() - before, 1.5 * 3.0, 1.0e-5);

    // Delay feedback pinned up to 1 never dies away.
    setPlain ("dlOn", 1.0f);
    // Before the pin, the delay's default feedback gives a finite ring-out.
    EXPECT_LT (tail(), 3600.0);
    pin ("dlfeedback", s, 0.6f, 0.0f);
    // Compared exactly because the cap is returned as the value itself.
    EXPECT_EQ (tail(), 3600.0);
}

TEST_F (OrvaneProcessorTail, LookAheadCountsOnlyWithTheHarmonicTremoloAndNotInLiveMode)
{
    // Preparing fixes the splitter size and flanger look-ahead in samples at 48 kHz. base is taken
    // before htOn is switched on.
    processor.fxChain.prepare (48000.0, 512);
    const double base = tail();

    setPlain ("flOn", 0.0f);
    setPlain ("htOn", 1.0f);
    // Samples are turned into seconds at the prepared rate, e.g. 480 samples would be 0.01 s.
    const double lookAhead = (processor.fxChain.getSplitterSize() + processor.fxChain.getFlangerLookAhead()) / 48000.0;
    EXPECT_GT (lookAhead, 0.0);
    EXPECT_NEAR (tail() - base, lookAhead, 1.0e-9);

    // In live mode the look-ahead is left out again, so the tail falls back to base.
    processor.fxChain.setLive (true);
    EXPECT_NEAR (tail(), base, 1.0e-9);
}

TEST_F (OrvaneProcessorTail, UndefinedValuesNeverGiveAnUndefinedTail)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* id;
        float value;
    };
    for (auto c : { Case { "env1release", nan }, Case { "env2decay", inf }, Case { "dlTimeL", nan }, Case { "dlFeedback", nan },
                    Case { "flFeedback", nan }, Case { "dlTransform", nan }, Case { "dlDivL", nan }, Case { "rvDecayMid", inf },
                    Case { "rvPredelay", nan }, Case { "dlPrism", -inf } })
    {
        SCOPED_TRACE (c.id);
        TailRig fresh;
        for (auto* id : { "flOn", "dlOn", "rvOn", "dlSync" })
            fresh.setPlain (id, 1.0f);
        // Stores straight into the atomic, bypassing range conversion, so NaN and infinity reach
        // the estimate unclamped.
        fresh.processor.parameters.getRawParameterValue (c.id)->store (c.value);
        // NaN, zero and negative infinite tempos reach the synced delay time, since dlSync is on.
        for (float tempo : { 120.0f, nan, 0.0f, -inf })
        {
            fresh.processor.editorTempo = tempo;
            const double seconds = fresh.tail();
            EXPECT_TRUE (std::isfinite (seconds)) << tempo;
            EXPECT_GT (seconds, 0.0);
            EXPECT_LE (seconds, 3600.0);
        }
    }
}
