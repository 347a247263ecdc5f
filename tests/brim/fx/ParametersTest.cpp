/*
 * Checks that brim::fx::Parameters, a record of pointers into a JUCE parameter tree, attaches each
 * slot to the right atomic value, and checks the rules for reading those values. Each test builds
 * the host's parameter list, hands it to a TestProcessor, and calls attach on that processor's
 * tree before reading slots. The tests cover the slot order forEach visits, the named members,
 * null slots for parameters the tree lacks, the isOn and choiceOf rules, and identifier outside
 * its range.
 */
#include "brim/fx/Parameters.h"

#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <set>

using brim::fx::Parameters;

namespace
{
// Fills a builder with the effect parameters and moves out its list, so each test can edit that
// list before the processor takes ownership of it.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> effectParameters()
{
    brim::params::Builder builder;
    brim::fx::addParameters (builder);
    return std::move (builder.params);
}
}

TEST (FxParameters, AttachFollowsTheRecordOrder)
{
    auto parameters = effectParameters();
    juce::StringArray hostOrder;
    for (auto& p : parameters)
        hostOrder.add (p->getParameterID());

    // The record keeps the host order except that the 16 tremolo steps,
    // which the host lists after "trRest", follow "trStereo".
    juce::StringArray recordOrder;
    for (auto& id : hostOrder)
    {
        if (! id.startsWith ("trStep"))
            recordOrder.add (id);
        if (id == "trStereo")
            for (int n = 1; n <= 16; ++n)
                recordOrder.add ("trStep" + juce::String (n));
    }
    // Equal sizes prove the host list held exactly the 16 trStep IDs that were re-inserted after
    // trStereo.
    ASSERT_EQ (recordOrder.size(), hostOrder.size());

    testing_helpers::TestProcessor processor (std::move (parameters));
    Parameters record;
    record.attach (processor.tree);

    // The record's fixed length must match what the host actually declares.
    ASSERT_EQ (hostOrder.size(), brim::fx::parameterCount);
    int index = 0;
    // Collecting the slot addresses shows that no two slots point at the same atomic.
    std::set<const void*> distinct;
    record.forEach ([&] (const Parameters::Value& slot)
    {
        EXPECT_EQ (Parameters::identifier (index), recordOrder[index]);
        // Compares pointers, not values: each slot must be the tree's own atomic for that ID.
        EXPECT_EQ (slot, processor.tree.getRawParameterValue (recordOrder[index])) << recordOrder[index];
        distinct.insert (slot);
        ++index;
    });
    EXPECT_EQ (index, brim::fx::parameterCount);
    EXPECT_EQ (distinct.size(), static_cast<std::size_t> (brim::fx::parameterCount));

    // The named slots are the ones forEach visits at their index.
    struct Named { Parameters::Value Parameters::* member; const char* id; };
    // A pointer-to-member table lets one loop check each named slot against its ID.
    const Named named[] = {
        { &Parameters::htOn, "htOn" }, { &Parameters::htStereo, "htStereo" }, { &Parameters::trOn, "trOn" },
        { &Parameters::trStereo, "trStereo" }, { &Parameters::chOn, "chOn" }, { &Parameters::flMix, "flMix" },
        { &Parameters::dlOn, "dlOn" }, { &Parameters::dlFreeze, "dlFreeze" }, { &Parameters::rvTune, "rvTune" },
        { &Parameters::rvMix, "rvMix" },
    };
    for (auto& n : named)
        EXPECT_EQ (record.*(n.member), processor.tree.getRawParameterValue (n.id)) << n.id;
    EXPECT_EQ (record.trStep[0], processor.tree.getRawParameterValue ("trStep1"));
    EXPECT_EQ (record.trStep[15], processor.tree.getRawParameterValue ("trStep16"));
}

TEST (FxParameters, MissingParametersAttachAsNull)
{
    auto parameters = effectParameters();
    // Drops every parameter whose ID starts with "ch", so attach meets IDs the tree does not have.
    parameters.erase (std::remove_if (parameters.begin(), parameters.end(), [] (auto& p)
    {
        return p->getParameterID().startsWith ("ch");
    }), parameters.end());

    testing_helpers::TestProcessor processor (std::move (parameters));
    Parameters record;
    record.attach (processor.tree);

    EXPECT_EQ (record.chOn, nullptr);
    EXPECT_EQ (record.chMix, nullptr);
    EXPECT_NE (record.trStereo, nullptr);
    EXPECT_NE (record.flOn, nullptr);
    // A null slot reads as 0 and as off.
    EXPECT_EQ (brim::fx::valueOf (record.chMix), 0.0f);
    EXPECT_FALSE (brim::fx::isOn (record.chOn));
}

TEST (FxParameters, ReadingRules)
{
    std::atomic<float> v { 0.5f };
    // isOn needs a value strictly above 0.5, so exactly 0.5 is off.
    EXPECT_FALSE (brim::fx::isOn (&v));
    v = 0.50001f;
    EXPECT_TRUE (brim::fx::isOn (&v));

    struct Case { float value; int choice; };
    // choiceOf truncates toward zero (2.9 gives 2, -0.9 gives 0, -1.5 gives -1), maps NaN to 0 and
    // saturates 1e12 at the int maximum.
    const Case cases[] = {
        { 2.9f, 2 }, { -0.9f, 0 }, { -1.5f, -1 }, { 0.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { 1.0e12f, std::numeric_limits<int>::max() },
    };
    for (auto& c : cases)
    {
        v = c.value;
        EXPECT_EQ (brim::fx::choiceOf (&v), c.choice) << c.value;
    }
}

TEST (FxParameters, IdentifierOutOfRangeIsEmpty)
{
    // Negative indexes and 82 give an empty ID; 22 and 38 are the first tremolo step and the
    // chorus switch.
    EXPECT_EQ (Parameters::identifier (-1), "");
    EXPECT_EQ (Parameters::identifier (82), "");
    EXPECT_EQ (Parameters::identifier (22), "trStep1");
    EXPECT_EQ (Parameters::identifier (38), "chOn");
}
