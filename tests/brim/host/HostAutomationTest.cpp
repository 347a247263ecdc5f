/*
 * Tests HostAutomation, which attaches to a processor's parameters and turns timed host points
 * into sample segments and per-call entries for one block. It also raises changed and touched
 * flags from listener callbacks and converts parameters to plain engine numbers. The fixture
 * attaches in its constructor. endBlock clears segments and entries as the scheduler does between
 * blocks, so each test can trace how a ramp carries its start value from one block into the next.
 */
#include "brim/host/HostAutomation.h"
#include "brim/params/Builder.h"
#include "brim/params/ValueTexts.h"

#include "helpers/AllocationCounter.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using brim::HostAutomation;
using brim::hostautomation::TimedPoint;

namespace
{
// Six parameters in push order: level, cutoff, mode and on from the Builder, then an int and a
// plain float added directly, so every parameter type engineNumber handles is present.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameterSet()
{
    brim::params::Builder builder;
    builder.add ("level", "Level", { 0.0f, 1.0f }, 0.2f, brim::params::percentText);
    builder.add ("cutoff", "Cutoff", { 0.0f, 100.0f }, 50.0f, brim::params::twoDecimals);
    builder.addChoice ("mode", "Mode", { "A", "B", "C", "D" }, 0);
    builder.addBool ("on", "On", false);
    auto parameters = std::move (builder.params);
    parameters.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "count", 1 }, "Count", 0, 4, 0));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 10.0f), 2.0f));
    return parameters;
}

struct HostAutomationTest : ::testing::Test
{
    HostAutomationTest()
    {
        // Attaching in the constructor means every test starts with the per-parameter arrays sized
        // and seeded from this processor.
        automation.attach (processor, processor.tree);
    }

    juce::AudioProcessorParameter& parameter (const char* id)
    {
        return *processor.tree.getParameter (id);
    }

    std::size_t indexOf (const char* id)
    {
        // This index selects the slot of a parameter in the per-parameter arrays such as
        // lastApplied, started, changed and touched.
        return static_cast<std::size_t> (parameter (id).getParameterIndex());
    }

    // What the scheduler does after each block.
    void endBlock()
    {
        automation.segments.clear();
        automation.entries.clear();
    }

    void expectSegments (std::initializer_list<HostAutomation::Segment> expected, std::size_t from = 0)
    {
        // from lets a test check only the segments appended by later add calls; the ASSERT stops
        // the loop before it walks past the end.
        ASSERT_EQ (automation.segments.size() - from, expected.size());
        auto s = automation.segments.begin() + static_cast<std::ptrdiff_t> (from);
        for (auto& e : expected)
        {
            EXPECT_EQ (s->fromSample, e.fromSample);
            EXPECT_EQ (s->toSample, e.toSample);
            // Values are cast to float and compared within EXPECT_FLOAT_EQ's tolerance, so
            // rounding between float points and the stored values does not fail the check.
            EXPECT_FLOAT_EQ (static_cast<float> (s->fromValue), static_cast<float> (e.fromValue));
            EXPECT_FLOAT_EQ (static_cast<float> (s->toValue), static_cast<float> (e.toValue));
            ++s;
        }
    }

    testing_helpers::TestProcessor processor { parameterSet() };
    HostAutomation automation;
};
}

TEST_F (HostAutomationTest, AttachesToEveryParameter)
{
    // Six is the number of parameters parameterSet creates.
    ASSERT_EQ (automation.parameterCount(), 6);
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (automation.parameters[i], processor.getParameters()[static_cast<int> (i)]);
        EXPECT_NE (automation.rawValues[i], nullptr);
        // engineValues starts from each raw tree value, which is plain rather than normalised, so
        // cutoff reads 50 and not 0.5.
        EXPECT_EQ (automation.engineValues[i], automation.rawValues[i]->load());
    }
    EXPECT_EQ (automation.engineValues[indexOf ("cutoff")], 50.0f);
    // Room for maxSegments is reserved at attach, so adds within the cap do not grow the vector.
    EXPECT_GE (automation.segments.capacity(), HostAutomation::maxSegments);
    EXPECT_FALSE (automation.anyChanged.load());
}

TEST_F (HostAutomationTest, BuildsRampsThatContinueAcrossBlocks)
{
    auto& level = parameter ("level");
    const auto p = indexOf ("level");

    const TimedPoint first[] = { { 100, 0.5f }, { 200, 1.0f } };
    automation.add (level, first, 2);
    // The first point ramps from the current value, starting at sample -1 (before the block): 0.2
    // to 0.5 ending at 100. The second chains on from the first: 0.5 at 100 to 1.0 at 200.
    expectSegments ({ { -1, 100, 0.2, 0.5 }, { 100, 200, 0.5, 1.0 } });
    ASSERT_EQ (automation.entries.size(), 1u);
    EXPECT_EQ (automation.entries[0].parameter, &level);
    EXPECT_EQ (automation.entries[0].index, static_cast<std::int64_t> (p));
    EXPECT_EQ (automation.entries[0].firstSegment, 0u);
    EXPECT_EQ (automation.entries[0].segmentCount, 2u);
    // lastApplied is seeded from the parameter's value 0.2 on the first add.
    EXPECT_FLOAT_EQ (automation.lastApplied[p], 0.2f);

    // The scheduler's own steps don't count as a touch.
    brim::settingOwnParameter = true;
    level.setValueNotifyingHost (1.0f);
    brim::settingOwnParameter = false;
    endBlock();

    const TimedPoint second[] = { { 50, 0.0f } };
    automation.add (level, second, 1);
    // The new block starts from 1.0, the value the scheduler set, since that change was not a
    // touch.
    expectSegments ({ { -1, 50, 1.0, 0.0 } });
    endBlock();

    // The user moves it: the next ramp starts from where they left it.
    level.setValueNotifyingHost (0.7f);
    const TimedPoint third[] = { { 10, 0.3f } };
    automation.add (level, third, 1);
    expectSegments ({ { -1, 10, 0.7, 0.3 } });
    EXPECT_FLOAT_EQ (automation.lastApplied[p], 0.7f);
}

// The parameter itself still reads its old value (nothing applied the ramp
// yet), so only the last queued point can be where the next ramp starts.
TEST_F (HostAutomationTest, ARampContinuesFromTheLastQueuedPointNotTheParameter)
{
    auto& level = parameter ("level");

    const TimedPoint first[] = { { 100, 0.5f }, { 200, 1.0f } };
    automation.add (level, first, 2);
    const TimedPoint second[] = { { 300, 0.6f } };
    automation.add (level, second, 1);
    // from = 2 checks only the third segment. It starts at 1.0, the last point queued earlier in
    // the same block.
    expectSegments ({ { -1, 300, 1.0, 0.6 } }, 2);
    endBlock();

    ASSERT_FLOAT_EQ (level.getValue(), 0.2f);
    const TimedPoint third[] = { { 50, 0.0f } };
    automation.add (level, third, 1);
    expectSegments ({ { -1, 50, 0.6, 0.0 } });
    // lastApplied keeps the 0.2 of the first add because no touch happened since then.
    EXPECT_FLOAT_EQ (automation.lastApplied[indexOf ("level")], 0.2f) << "seeded once only";
}

TEST_F (HostAutomationTest, PushesCoincidentAndBackwardTimesForward)
{
    const TimedPoint points[] = { { 10, 0.1f }, { 10, 0.2f }, { 5, 0.3f } };
    automation.add (parameter ("cutoff"), points, 3);
    // Each point is pushed to at least one sample past the one before: the repeated 10 becomes 11,
    // and the backward 5 becomes 12.
    expectSegments ({ { -1, 10, 0.5, 0.1 }, { 10, 11, 0.1, 0.2 }, { 11, 12, 0.2, 0.3 } });
}

TEST_F (HostAutomationTest, DropsACallThatWouldExceedTheBlockCap)
{
    std::vector<TimedPoint> points (16000);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = { static_cast<int> (i), 0.5f };

    automation.add (parameter ("level"), points.data(), 16000);
    // One segment per point, so 16000 segments fill most of the cap.
    ASSERT_EQ (automation.segments.size(), 16000u);

    auto& cutoff = parameter ("cutoff");
    // 16000 + 400 would pass the cap, so the whole call is refused rather than cut short.
    automation.add (cutoff, points.data(), 400);
    EXPECT_EQ (automation.segments.size(), 16000u) << "dropped whole";
    EXPECT_EQ (automation.entries.size(), 1u);
    EXPECT_EQ (automation.started[indexOf ("cutoff")], 0) << "nothing of it is kept";

    // 384 more fills the cap exactly, as the next check shows: 16000 + 384 equals maxSegments.
    automation.add (cutoff, points.data(), 384);
    EXPECT_EQ (automation.segments.size(), HostAutomation::maxSegments);
    EXPECT_EQ (automation.entries.size(), 2u);

    // At the cap even a single point is refused.
    automation.add (cutoff, points.data(), 1);
    EXPECT_EQ (automation.segments.size(), HostAutomation::maxSegments);
}

TEST_F (HostAutomationTest, IgnoresCallsItCannotTake)
{
    const TimedPoint points[] = { { 0, 1.0f } };

    // Not added to any processor: index -1.
    juce::AudioParameterFloat loose (juce::ParameterID { "loose", 1 }, "Loose", 0.0f, 1.0f, 0.5f);
    automation.add (loose, points, 1);

    // Another processor's parameter with an index that exists here.
    testing_helpers::TestProcessor other (parameterSet());
    // Ignored even though its index names a valid slot here, because the parameter belongs to
    // another processor.
    automation.add (*other.tree.getParameter ("level"), points, 1);

    // Zero and negative point counts are ignored.
    automation.add (parameter ("level"), points, 0);
    automation.add (parameter ("level"), points, -3);

    EXPECT_TRUE (automation.segments.empty());
    EXPECT_TRUE (automation.entries.empty());

    // Out-of-range listener indices are ignored too.
    automation.parameterValueChanged (-1, 0.5f);
    // 6 is one past the last valid index.
    automation.parameterValueChanged (6, 0.5f);
    EXPECT_FALSE (automation.anyChanged.load());
}

TEST_F (HostAutomationTest, OwnChangesRaiseChangedButNotTouched)
{
    const auto p = indexOf ("mode");

    brim::settingOwnParameter = true;
    parameter ("mode").setValueNotifyingHost (1.0f);
    brim::settingOwnParameter = false;
    // The own change still raises changed and anyChanged, so the engine picks up the new value.
    EXPECT_TRUE (automation.changed[p].load());
    EXPECT_TRUE (automation.anyChanged.load());
    EXPECT_FALSE (automation.touched[p].load());

    // The flag belongs to the thread that set it: a change from another
    // thread at the same moment is a touch.
    brim::settingOwnParameter = true;
    // The new thread sees settingOwnParameter as false because the flag is per thread, so its
    // change counts as a touch.
    std::thread ([&] { parameter ("mode").setValueNotifyingHost (0.0f); }).join();
    brim::settingOwnParameter = false;
    EXPECT_TRUE (automation.touched[p].load());
}

TEST_F (HostAutomationTest, EngineNumberPerParameterType)
{
    auto set = [&] (const char* id, float normalised) -> juce::AudioProcessorParameter&
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (normalised);
        return p;
    };

    // The plain value is derived from the normalised one: 0.25 of 0..100 gives 25, and 0.5 of
    // 0..10 gives 5.
    EXPECT_EQ (HostAutomation::engineNumber (set ("cutoff", 0.25f)), 25.0f);
    EXPECT_EQ (HostAutomation::engineNumber (set ("gain", 0.5f)), 5.0f);
    // The choice has four entries, so normalised 2.5/3 maps to index 2.5, which rounds to 2.
    EXPECT_EQ (HostAutomation::engineNumber (set ("mode", 2.5f / 3.0f)), 2.0f) << "2.5: half to even";
    EXPECT_EQ (HostAutomation::engineNumber (set ("count", 2.5f / 4.0f)), 2.0f) << "2.5: half to even";
    EXPECT_EQ (HostAutomation::engineNumber (set ("count", 3.5f / 4.0f)), 4.0f) << "3.5: half to even";
    // The bool reads 1 from 0.5 upward; 0.49 reads 0.
    EXPECT_EQ (HostAutomation::engineNumber (set ("on", 0.5f)), 1.0f);
    EXPECT_EQ (HostAutomation::engineNumber (set ("on", 0.49f)), 0.0f);

    // An exact float gives its plain value, not the tree's copy of it.
    auto& level = set ("level", 0.3f);
    processor.tree.getRawParameterValue ("level")->store (0.9f);
    // Level's range is 0..1, so its plain value equals the normalised 0.3 it was set to,
    // regardless of the 0.9 stored in the tree.
    EXPECT_EQ (HostAutomation::engineNumber (level), 0.3f);
}

TEST_F (HostAutomationTest, QueuesAndListensWithoutAllocating)
{
    // Skipped where allocations cannot be counted.
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    // More calls than parameters, as a host sending several runs per block
    // would make: the entry list must already have room.
    const TimedPoint points[] = { { 0, 0.1f }, { 64, 0.9f } };
    // 4 × 6 + 100 = 124 calls, far more than one entry per parameter.
    const auto calls = 4 * automation.parameterCount() + 100;

    testing_helpers::AllocationCounter counter;
    for (int c = 0; c < calls; ++c)
        automation.add (*automation.parameters[static_cast<std::size_t> (c % automation.parameterCount())], points, 2);
    automation.parameterValueChanged (0, 0.5f);
    // Neither the adds nor the listener callback may allocate.
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (automation.entries.size(), static_cast<std::size_t> (calls));
}
