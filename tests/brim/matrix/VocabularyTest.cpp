/*
 * Checks the family vocabulary. It covers the ordered source list with each source's kind,
 * polarity and global flag. It spot-checks destinations for their names, section, group, kind and
 * knob rings, then checks rules that must hold across every destination. Kinds are compared
 * through kindOf on both the enum and the stored entry. The lists returned by family::sources,
 * destinations and familyPageNames must be the same object on every call. Destination::shownOn
 * must extend a copy and leave the original alone.
 */
#include "brim/matrix/Vocabulary.h"

#include <gtest/gtest.h>

#include <set>

using namespace brim::matrix;

namespace
{
using KD = KnobDisplay;

// An expected knob ring: the parameter id it appears on, how it displays modulation, and its
// spread.
struct Knob
{
    const char* id;
    KnobDisplay display;
    float amount;
};

// Knobs must match in order, not as a set.
void expectKnobs (const Destination& d, std::initializer_list<Knob> expected)
{
    // ASSERT_EQ inside this void helper returns only from the helper; the calling test keeps
    // running. It also keeps the loop from indexing past d.knobs.
    ASSERT_EQ (d.knobs.size(), expected.size()) << d.id;
    std::size_t i = 0;
    for (const auto& knob : expected)
    {
        const auto& actual = d.knobs[i++];
        EXPECT_EQ (actual.knobParamId, knob.id) << d.id;
        EXPECT_EQ (actual.display, knob.display) << d.id << " " << knob.id;
        EXPECT_EQ (actual.amount, knob.amount) << d.id << " " << knob.id;
    }
}
}

TEST (MatrixFamily, SourcesInOrder)
{
    struct Row
    {
        const char* id;
        const char* name;
        SourceKind kind;
        bool bipolar;
        bool global;
    };

    // Listed in family order, so position i is also the source index given to isGlobalSource.
    const Row expected[] {
        { "noise", "Noise", SourceKind::Signal, true, false },
        { "ext", "Ext In", SourceKind::Signal, true, true },
        { "env1", "Env 1", SourceKind::Envelope, false, false },
        { "env2", "Env 2", SourceKind::Envelope, false, false },
        { "env3", "Env 3", SourceKind::Envelope, false, false },
        { "env4", "Env 4", SourceKind::Envelope, false, false },
        { "fol1", "Follower 1", SourceKind::Follower, false, true },
        { "fol2", "Follower 2", SourceKind::Follower, false, true },
        { "fol3", "Follower 3", SourceKind::Follower, false, true },
        { "joyx", "Joystick X", SourceKind::Control, true, true },
        { "joyy", "Joystick Y", SourceKind::Control, true, true },
        { "vel", "Velocity", SourceKind::Control, false, false },
        { "wheel", "Mod Wheel", SourceKind::Control, false, true },
        { "at", "Aftertouch", SourceKind::Control, false, false },
        { "key", "Keytrack", SourceKind::Control, true, false },
        { "macro1", "Macro 1", SourceKind::Control, false, true },
        { "macro2", "Macro 2", SourceKind::Control, false, true },
        { "macro3", "Macro 3", SourceKind::Control, false, true },
        { "macro4", "Macro 4", SourceKind::Control, false, true },
        { "slide", "Slide (CC 74)", SourceKind::Control, false, false },
    };

    const auto& sources = family::sources();
    // ASSERT stops the test before the loop if the counts differ, so expected[i] is never read out
    // of range.
    ASSERT_EQ (sources.size(), std::size (expected));
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        const auto& row = expected[i];
        EXPECT_EQ (sources[i].id, row.id) << i;
        EXPECT_EQ (sources[i].name, row.name) << i;
        EXPECT_EQ (sources[i].kind, kindOf (row.kind)) << row.id;
        EXPECT_EQ (sources[i].bipolar, row.bipolar) << row.id;
        // The global flag is checked per index through isGlobalSource, alongside the whole mask
        // checked below.
        EXPECT_EQ (family::isGlobalSource (static_cast<int> (i)), row.global) << row.id;
    }

    EXPECT_EQ (family::globalSourceMask, 0x797C2u);
    // Indices outside the 20 sources, here -1, 20 and 31, must report false rather than read stray
    // bits.
    EXPECT_FALSE (family::isGlobalSource (-1));
    EXPECT_FALSE (family::isGlobalSource (20));
    EXPECT_FALSE (family::isGlobalSource (31));
}

TEST (MatrixFamily, DestinationsSpotChecked)
{
    // group is 1, 2 or 3, the same bands DestinationRules checks by index. knobs are the expected
    // rings in order.
    struct Row
    {
        int index;   // family index
        const char* id;
        const char* name;
        const char* shortName;
        const char* section;
        int group;
        DestinationKind kind;
        std::initializer_list<Knob> knobs;
    };

    const DestinationKind linear = DestinationKind::Linear, time = DestinationKind::Time,
                          multiplicative = DestinationKind::Multiplicative;

    // Spot checks taken across all three groups. chamount, dltransform and rvdecay each appear on
    // several knobs, each with its own ring and amount.
    const Row expected[] {
        { 0, "f1cutoff", "Filter 1 Cutoff", "Cutoff", "FILTER 1", 1, linear, { { "f1cutoff", KD::Octaves, 5.0f } } },
        { 1, "f1res", "Filter 1 Resonance", "Res", "FILTER 1", 1, linear, { { "f1res", KD::Add, 1.0f } } },
        { 5, "f2res", "Filter 2 Resonance", "Res", "FILTER 2", 1, linear, { { "f2res", KD::Add, 1.0f } } },
        { 7, "f2morph", "Filter 2 Morph", "Morph", "FILTER 2", 1, linear, { { "f2morph", KD::Add, 1.0f } } },
        { 8, "fbalance", "Filter Balance", "Balance", "FILTERS", 1, linear, { { "filterBalance", KD::Add, 1.0f } } },
        { 9, "fera", "Filter Era", "Era", "FILTERS", 1, linear, { { "filterEra", KD::Add, 1.0f } } },
        { 10, "extfilter", "Ext In to Filters", "Ext In", "FILTERS", 1, linear, { { "filterExtIn", KD::Add, 1.0f } } },
        { 11, "level", "Level", "Level", "AMP", 1, multiplicative, { { "level", KD::Decibels, 1.0f } } },
        { 12, "pan", "Pan", "Pan", "AMP", 1, linear, { { "pan", KD::Add, 1.0f } } },
        { 13, "env1delay", "Env 1 Delay", "Delay", "ENV 1", 2, time, { { "env1delay", KD::Octaves, 4.0f } } },
        { 14, "env1attack", "Env 1 Attack", "Attack", "ENV 1", 2, time, { { "env1attack", KD::Octaves, 4.0f } } },
        { 15, "env1hold", "Env 1 Hold/On", "Hold/On", "ENV 1", 2, time, { { "env1hold", KD::Octaves, 4.0f } } },
        { 17, "env1sustain", "Env 1 Sustain", "Sustain", "ENV 1", 2, linear, { { "env1sustain", KD::Add, 1.0f } } },
        { 19, "env1off", "Env 1 Off", "Off", "ENV 1", 2, time, { { "env1off", KD::Octaves, 4.0f } } },
        { 20, "env1level", "Env 1 Level", "Level", "ENV 1", 2, multiplicative, { { "env1level", KD::Multiply, 1.0f } } },
        { 21, "env2delay", "Env 2 Delay", "Delay", "ENV 2", 2, time, { { "env2delay", KD::Octaves, 4.0f } } },
        { 42, "env4release", "Env 4 Release", "Release", "ENV 4", 2, time, { { "env4release", KD::Octaves, 4.0f } } },
        { 44, "env4level", "Env 4 Level", "Level", "ENV 4", 2, multiplicative, { { "env4level", KD::Multiply, 1.0f } } },
        { 45, "fol1attack", "Follower 1 Attack", "Attack", "FOLLOWER 1", 2, time, { { "fol1attack", KD::Octaves, 4.0f } } },
        { 50, "fol3release", "Follower 3 Release", "Release", "FOLLOWER 3", 2, time, { { "fol3release", KD::Octaves, 4.0f } } },
        { 51, "glide", "Glide", "Glide", "PERFORM", 3, time, { { "glide", KD::Octaves, 4.0f } } },
        { 52, "morph", "Matrix Morph", "Morph", "MATRIX", 3, linear, { { "morph", KD::Add, 1.0f } } },
        { 53, "htdepth", "Harmonic Tremolo Depth", "Depth", "HARM TREM", 3, linear, { { "htDepth", KD::Add, 1.0f } } },
        { 54, "htrate", "Harmonic Tremolo Rate", "Rate", "HARM TREM", 3, linear, { { "htRate", KD::Octaves, 4.0f } } },
        { 56, "trrate", "Tremolo Rate", "Rate", "TREMOLO", 3, linear, { { "trRate", KD::Octaves, 4.0f } } },
        { 57, "chamount", "Chorus Amount", "Amount", "CHORUS", 3, linear, { { "chCents", KD::Relative, 1.0f }, { "chHz", KD::Relative, 1.0f } } },
        { 61, "flfeedback", "Flanger Feedback", "Feedback", "FLANGER", 3, linear, { { "flFeedback", KD::Add, 1.0f } } },
        { 65, "dltransform", "Delay Transform Amount", "Transform", "DELAY", 3, linear,
          { { "dlPitch", KD::Relative, 1.0f }, { "dlShift", KD::Relative, 1.0f }, { "dlTilt", KD::Relative, 1.0f } } },
        { 66, "dlprism", "Delay Prism", "Prism", "DELAY", 3, linear, { { "dlPrism", KD::Add, 1.0f } } },
        { 67, "rvsize", "Reverb Size", "Size", "REVERB", 3, linear, { { "rvSize", KD::Octaves, 4.0f } } },
        { 68, "rvdecay", "Reverb Decay", "Decay", "REVERB", 3, linear,
          { { "rvDecayLow", KD::Octaves, 4.0f }, { "rvDecayMid", KD::Octaves, 4.0f }, { "rvDecayHigh", KD::Octaves, 4.0f } } },
        { 70, "rvshimmer", "Reverb Shimmer", "Shimmer", "REVERB", 3, linear, { { "rvShimmer", KD::Add, 1.0f } } },
    };

    const auto& destinations = family::destinations();
    // This ASSERT keeps every row.index below 71 before it is used to index.
    ASSERT_EQ (destinations.size(), 71u);
    for (const auto& row : expected)
    {
        const auto& d = destinations[static_cast<std::size_t> (row.index)];
        EXPECT_EQ (d.id, row.id) << row.index;
        EXPECT_EQ (d.name, row.name) << row.id;
        EXPECT_EQ (d.shortName, row.shortName) << row.id;
        EXPECT_EQ (d.section, row.section) << row.id;
        EXPECT_EQ (d.group, row.group) << row.id;
        EXPECT_EQ (d.kind, kindOf (row.kind)) << row.id;
        expectKnobs (d, row.knobs);
    }

    // Each named index constant must point at the destination with that id. DestinationRules uses
    // the envelope-stage and follower-time constants as a range.
    EXPECT_EQ (destinations[family::levelDestination].id, "level");
    EXPECT_EQ (destinations[family::envelopeStageDestination].id, "env1delay");
    EXPECT_EQ (destinations[family::followerTimeDestination].id, "fol1attack");
    EXPECT_EQ (destinations[family::glideDestination].id, "glide");
    EXPECT_EQ (destinations[family::morphDestination].id, "morph");
    EXPECT_EQ (destinations[family::effectDestination].id, "htdepth");
}

// Properties every family destination shares, checked over the whole list.
TEST (MatrixFamily, DestinationRules)
{
    const auto& destinations = family::destinations();
    // closedSections records each section once it has been left. Meeting a recorded section again
    // means its columns are split.
    std::set<juce::String> ids, closedSections;
    juce::String section;

    for (std::size_t i = 0; i < destinations.size(); ++i)
    {
        const auto& d = destinations[i];
        EXPECT_TRUE (ids.insert (d.id).second) << "duplicate " << d.id;
        EXPECT_EQ (d.section, d.section.toUpperCase()) << d.id;
        // Groups are set by index: 0 to 12 are group 1, 13 to 50 are group 2, and 51 onward are
        // group 3. Inserting a destination shifts these bounds.
        EXPECT_EQ (d.group, i < 13 ? 1 : (i < 51 ? 2 : 3)) << d.id;
        EXPECT_FALSE (d.knobs.empty()) << d.id;

        // A section's columns stand together.
        if (d.section != section)
        {
            EXPECT_EQ (closedSections.count (d.section), 0u) << d.section << " comes back at " << d.id;
            // The first change records the empty starting section as well.
            closedSections.insert (section);
            section = d.section;
        }

        // An octave ring spreads four octaves, except a filter cutoff's five.
        for (const auto& knob : d.knobs)
        {
            // Only Octaves rings have a spread other than 1: 5 for ids ending in cutoff and 4 for
            // the rest.
            const float amount = knob.display != KD::Octaves ? 1.0f : (d.id.endsWith ("cutoff") ? 5.0f : 4.0f);
            EXPECT_EQ (knob.amount, amount) << d.id;
        }

        // Level-like destinations multiply; among the envelope stages only
        // sustain adds.
        if (d.id.endsWith ("level"))
        {
            // Both level and each envN level match this suffix.
            EXPECT_EQ (d.kind, kindOf (DestinationKind::Multiplicative)) << d.id;
        }
        // Covers family indices 13 through 44, the four envelopes' stages and levels. The levels
        // are multiplicative, so only sustain may be linear.
        if (i >= family::envelopeStageDestination && i < family::followerTimeDestination)
        {
            EXPECT_EQ (d.kind == kindOf (DestinationKind::Linear), d.id.endsWith ("sustain")) << d.id;
        }
    }
}

TEST (MatrixFamily, ListsAreBuiltOnce)
{
    // Equal addresses show that each list is one stored object, not built afresh on each call.
    EXPECT_EQ (&family::sources(), &family::sources());
    EXPECT_EQ (&family::destinations(), &family::destinations());
    EXPECT_EQ (&family::familyPageNames(), &family::familyPageNames());
    // Three page names are expected, and their order is fixed.
    EXPECT_EQ (family::familyPageNames(), juce::StringArray ({ "FILTERS & AMP", "MODULATORS", "FX & PERFORM" }));
}

TEST (MatrixDestination, ShownOnAppendsToACopy)
{
    // An aggregate with no knobs, in field order id, name, short name, section, group, kind and
    // knobs.
    const Destination bare { "x", "X Thing", "Thing", "X", 3, kindOf (DestinationKind::Linear), {} };
    // shownOn returns a copy with one more knob and leaves bare empty. Chaining on that copy
    // appends after the knob it already holds.
    const auto one = bare.shownOn ("first", KD::Relative, 0.5f);
    const auto two = one.shownOn ("second", KD::Decibels, 1.0f);

    EXPECT_TRUE (bare.knobs.empty());
    expectKnobs (one, { { "first", KD::Relative, 0.5f } });
    expectKnobs (two, { { "first", KD::Relative, 0.5f }, { "second", KD::Decibels, 1.0f } });
    EXPECT_EQ (two.id, "x");
    EXPECT_EQ (two.name, "X Thing");
    EXPECT_EQ (two.group, 3);
}
