/*
 * Tests attach OrvaneParameters, the filter parameters and three followers' parameters to a tree
 * built from the instrument's layout. They check that every field holds the raw atomic value of
 * its own identifier. pointersOf reads a record's pointer fields as a flat array, so each field
 * can be compared in order against a list of identifiers. Further tests check that restored state
 * and host changes reach the same atomics, and that a missing identifier nulls only its own field.
 */
#include "orvane/OrvaneParameters.h"
#include "orvane/OrvaneProcessor.h"

#include "brim/filters/FilterParameters.h"
#include "brim/follower/FollowerParameters.h"
#include "brim/params/Builder.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The processor is declared first, so its tree exists before the constructor attaches the records.
// Follower i binds the "fol<i+1>" identifiers.
struct Attached
{
    testing_helpers::TestProcessor processor { OrvaneProcessor::createParameterLayout() };
    OrvaneParameters instrument;
    brim::filters::Parameters filters;
    brim::follower::Parameters followers[3];

    Attached()
    {
        instrument.attach (processor.tree);
        filters.attach (processor.tree);
        for (int i = 0; i < 3; ++i)
            followers[i].attach (processor.tree, i);
    }

    // Returns the tree's raw atomic for id, or null when the tree has no such parameter.
    std::atomic<float>* value (const char* id) { return processor.tree.getRawParameterValue (id); }
};

// Every pointer of a record, in declaration order: the records are plain
// aggregates of pointers (after the envelope's leading flag).
template <typename Record>
std::vector<std::atomic<float>*> pointersOf (const Record& record, std::size_t offset = 0)
{
    // This counts the pointer-sized slots after the offset. For example, an oscillator record of
    // 13 pointers on a 64-bit build is 104 bytes, which gives 13.
    const auto count = (sizeof (Record) - offset) / sizeof (std::atomic<float>*);
    std::vector<std::atomic<float>*> out (count);
    std::memcpy (out.data(), reinterpret_cast<const char*> (&record) + offset, count * sizeof (std::atomic<float>*));
    return out;
}
}

TEST (ParameterAttachment, EveryPointerIsBoundToItsIdentifier)
{
    Attached a;

    for (auto* p : pointersOf (a.filters))
        EXPECT_NE (p, nullptr);
    for (auto& f : a.followers)
        for (auto* p : pointersOf (f))
            EXPECT_NE (p, nullptr);
    for (auto& osc : a.instrument.oscillators)
        for (auto* p : pointersOf (osc))
            EXPECT_NE (p, nullptr);
    for (auto& env : a.instrument.envelopes)
    {
        EXPECT_TRUE (env.precise);
        // The offset of mode skips the envelope's leading flag and any padding before its first
        // pointer.
        for (auto* p : pointersOf (env, offsetof (brim::envelope::Parameters, mode)))
            EXPECT_NE (p, nullptr);
    }

    struct Case { std::atomic<float>* pointer; const char* id; };
    const Case cases[] {
        { a.instrument.oscillators[0].table, "osc1table" },
        { a.instrument.oscillators[2].era, "osc3era" },
        { a.instrument.oscillators[1].warpAmt, "osc2warpAmt" },
        { a.instrument.noiseLevel, "noiseLevel" },
        { a.instrument.level, "level" },
        { a.instrument.morph, "morph" },
        { a.instrument.mpeBendRange, "mpeBendRange" },
        { a.instrument.vibFade, "vibFade" },
        { a.instrument.envelopes[0].mode, "env1mode" },
        { a.instrument.envelopes[3].offDiv, "env4offDiv" },
        { a.instrument.envelopes[2].loop, "env3loop" },
        { a.instrument.envelopes[1].level, "env2level" },
        { a.filters.type[1], "f2type" },
        { a.filters.morph[1], "f2morph" },
        { a.filters.cutoff[0], "f1cutoff" },
        { a.filters.era, "filterEra" },
        { a.filters.routing, "filterRouting" },
        { a.followers[0].freq, "fol1freq" },
        { a.followers[2].release, "fol3release" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.pointer, a.value (c.id)) << c.id;
}

// Every field against the identifier it must bind, in record order: a swapped
// pair of lookups would leave every pointer set and the engine reading the
// wrong control.
TEST (ParameterAttachment, EveryFieldBindsItsOwnIdentifier)
{
    Attached a;

    // The identifier must exist before the comparison, so that a null field cannot pass by
    // matching a null lookup.
    const auto expectBound = [&] (const std::vector<std::atomic<float>*>& fields, const juce::StringArray& ids, const juce::String& record)
    {
        ASSERT_EQ (fields.size(), static_cast<std::size_t> (ids.size())) << record;
        for (int i = 0; i < ids.size(); ++i)
        {
            EXPECT_NE (a.value (ids[i].toRawUTF8()), nullptr) << ids[i];
            EXPECT_EQ (fields[static_cast<std::size_t> (i)], a.value (ids[i].toRawUTF8())) << record << " field " << i << " should bind " << ids[i];
        }
    };
    // Builds prefixed ids, for example "osc2" with "table" gives "osc2table".
    const auto keyed = [] (const juce::String& prefix, std::initializer_list<const char*> keys)
    {
        juce::StringArray ids;
        for (auto* key : keys)
            ids.add (prefix + key);
        return ids;
    };

    for (int n = 0; n < 3; ++n)
        expectBound (pointersOf (a.instrument.oscillators[n]),
                     keyed ("osc" + juce::String (n + 1), { "table", "position", "coarse", "fine", "level", "warp", "warpAmt",
                                                            "fmFrom", "unison", "detune", "lo", "loRate", "era" }),
                     "oscillator " + juce::String (n + 1));

    const auto& i = a.instrument;
    // The instrument's loose fields are listed by hand and checked in the given order against
    // their ids.
    expectBound ({ i.noiseLevel, i.noiseColour, i.eraOffset, i.level, i.pan, i.morph, i.unisonDetune, i.unisonWidth,
                   i.bendRange, i.mpeBendRange, i.vibOn, i.vibWheel, i.vibRate, i.vibDepth, i.vibFade },
                 { "noiseLevel", "noiseColour", "eraOffset", "level", "pan", "morph", "unisonDetune", "unisonWidth",
                   "bendRange", "mpeBendRange", "vibOn", "vibWheel", "vibRate", "vibDepth", "vibFade" },
                 "instrument");

    for (int n = 0; n < 4; ++n)
        expectBound (pointersOf (a.instrument.envelopes[n], offsetof (brim::envelope::Parameters, mode)),
                     keyed ("env" + juce::String (n + 1), { "mode", "delay", "attack", "hold", "decay", "sustain", "release",
                                                            "off", "curve", "attackCurve", "sync", "level", "loop", "trigger",
                                                            "delayDiv", "attackDiv", "holdDiv", "decayDiv", "releaseDiv", "offDiv" }),
                     "envelope " + juce::String (n + 1));

    // Each pair of filter fields is listed f1 then f2, matching the two-element arrays such as
    // type and cutoff.
    expectBound (pointersOf (a.filters),
                 { "f1type", "f2type", "f1cutoff", "f2cutoff", "f1res", "f2res", "f1drive", "f2drive", "f1morph", "f2morph",
                   "filterRouting", "filterBalance", "filterExtIn", "charDrive", "charDrift", "charAge", "filterEra" },
                 "filters");

    for (int n = 0; n < 3; ++n)
        expectBound (pointersOf (a.followers[n]),
                     keyed ("fol" + juce::String (n + 1), { "bus", "channels", "filter", "freq", "gain", "attack", "release" }),
                     "follower " + juce::String (n + 1));
}

// Saves fol2gain at 12, changes it to −6, and then restores the saved state. The bound pointers
// must not move, and the same atomic must read 12 again, within the tolerance of the 0..1 round
// trip.
TEST (ParameterAttachment, RestoringStateKeepsThePointersAndChangesWhatTheyRead)
{
    Attached a;
    auto* gain = a.processor.tree.getParameter ("fol2gain");
    gain->setValueNotifyingHost (gain->convertTo0to1 (12.0f));
    const auto saved = a.processor.tree.copyState();

    auto* const boundGain = a.followers[1].gain;
    auto* const boundMode = a.instrument.envelopes[3].mode;
    gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));
    ASSERT_EQ (boundGain->load(), -6.0f);

    a.processor.tree.replaceState (saved);
    EXPECT_EQ (a.followers[1].gain, boundGain);
    EXPECT_EQ (a.instrument.envelopes[3].mode, boundMode);
    EXPECT_EQ (a.followers[1].gain, a.value ("fol2gain"));
    EXPECT_NEAR (boundGain->load(), 12.0f, 1.0e-4f);
}

// A host-side change must be readable through the bound pointer right after the call, without any
// refresh step.
TEST (ParameterAttachment, ChangesShowThroughAtOnce)
{
    Attached a;
    auto* cutoff = a.processor.tree.getParameter ("f2cutoff");
    cutoff->setValueNotifyingHost (cutoff->convertTo0to1 (440.0f));
    EXPECT_NEAR (a.filters.cutoff[1]->load(), 440.0f, 1e-3f);

    auto* table = a.processor.tree.getParameter ("osc3table");
    table->setValueNotifyingHost (table->convertTo0to1 (32.0f));
    EXPECT_EQ (a.instrument.oscillators[2].table->load(), 32.0f);
}

// Builds only the follower parameters for three followers and drops fol2gain. Attaching follower
// index 1 must then leave only its gain null, with freq and release still bound.
TEST (ParameterAttachment, AMissingIdentifierLeavesOnlyItsPointerNull)
{
    brim::params::Builder builder;
    brim::follower::addParameters (builder, 3);
    std::erase_if (builder.params, [] (auto& p) { return p->paramID == "fol2gain"; });
    testing_helpers::TestProcessor processor (std::move (builder.params));

    brim::follower::Parameters second;
    second.attach (processor.tree, 1);
    EXPECT_EQ (second.gain, nullptr);
    EXPECT_EQ (second.freq, processor.tree.getRawParameterValue ("fol2freq"));
    EXPECT_EQ (second.release, processor.tree.getRawParameterValue ("fol2release"));
}
