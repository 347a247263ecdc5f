/*
 * Builds the matrix's shared vocabulary from constant tables: the 20 family sources and the 71
 * family destinations, each handed out as a vector built once on first use. Destinations come from
 * two kinds of table, rows written out in full and rows stamped out once per filter, envelope or
 * follower instance, and both pass through shownOn to attach their knobs. Position in the built
 * lists is the family index, so the order of the tables and of the loops in buildDestinations must
 * agree with the index constants in the header. Static asserts tie the tables to sourceCount,
 * envelopeStageCount, effectDestinationCount and globalSourceMask.
 */
#include "brim/matrix/Vocabulary.h"

#include <array>

namespace brim::matrix
{
// Appends to a copy and leaves the original untouched, so calls can be chained, as in fromRow,
// where each knob reassigns d with one more entry.
Destination Destination::shownOn (const juce::String& knobParamId, KnobDisplay display, float amount) const
{
    auto copy = *this;
    copy.knobs.push_back ({ knobParamId, display, amount });
    return copy;
}

namespace family
{
namespace
{
using SK = SourceKind;
using DK = DestinationKind;
using KD = KnobDisplay;

// A row's position in sourceRows is its family index: "env1" must stay at 2 and "vel" at 11 to
// match envelopeSource and velocitySource.
struct SourceRow
{
    const char* id;
    const char* name;
    SourceKind kind;
    bool bipolar;
    bool global;
};

constexpr SourceRow sourceRows[] {
    { "noise",  "Noise",         SK::Signal,   true,  false },
    { "ext",    "Ext In",        SK::Signal,   true,  true  },
    { "env1",   "Env 1",         SK::Envelope, false, false },
    { "env2",   "Env 2",         SK::Envelope, false, false },
    { "env3",   "Env 3",         SK::Envelope, false, false },
    { "env4",   "Env 4",         SK::Envelope, false, false },
    { "fol1",   "Follower 1",    SK::Follower, false, true  },
    { "fol2",   "Follower 2",    SK::Follower, false, true  },
    { "fol3",   "Follower 3",    SK::Follower, false, true  },
    { "joyx",   "Joystick X",    SK::Control,  true,  true  },
    { "joyy",   "Joystick Y",    SK::Control,  true,  true  },
    { "vel",    "Velocity",      SK::Control,  false, false },
    { "wheel",  "Mod Wheel",     SK::Control,  false, true  },
    { "at",     "Aftertouch",    SK::Control,  false, false },
    { "key",    "Keytrack",      SK::Control,  true,  false },
    { "macro1", "Macro 1",       SK::Control,  false, true  },
    { "macro2", "Macro 2",       SK::Control,  false, true  },
    { "macro3", "Macro 3",       SK::Control,  false, true  },
    { "macro4", "Macro 4",       SK::Control,  false, true  },
    { "slide",  "Slide (CC 74)", SK::Control,  false, false },
};

// A row added or removed without changing sourceCount stops the build here.
static_assert (std::size (sourceRows) == sourceCount);

// Sets bit i for each row marked global; "ext", at index 1, gives 1u << 1. The shift only holds
// for fewer than 32 rows.
constexpr std::uint32_t maskOfGlobalRows()
{
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < std::size (sourceRows); ++i)
        if (sourceRows[i].global)
            mask |= 1u << i;
    return mask;
}

// Keeps the hand-written mask and the global column in step: changing one without the other fails
// to compile.
static_assert (maskOfGlobalRows() == globalSourceMask);

// Rows that name fewer than three knobs leave the remaining entries at these defaults, so their id
// is null and fromRow skips them.
struct KnobRow
{
    const char* id = nullptr;   // null ends the list
    KnobDisplay display = KD::Add;
    float amount = 1.0f;
};

using KnobRows = std::array<KnobRow, 3>;

// A destination written out in full.
struct DestinationRow
{
    const char* id;
    const char* name;
    const char* shortName;
    const char* section;
    int group;
    DestinationKind kind;
    KnobRows knobs;
};

// A destination repeated per instance n: "f" n key, "Filter " n " " name, and so on.
// Its one knob is the parameter of the same identifier.
struct InstanceRow
{
    const char* key;
    const char* name;
    const char* shortName;
    DestinationKind kind;
    KnobDisplay display;
    float amount;
};

// Stamped once per filter: "cutoff" for filter 1 becomes "f1cutoff", with its knob showing that
// parameter in octaves, 2^(5x).
const InstanceRow filterRows[] {
    { "cutoff", "Cutoff",    "Cutoff", DK::Linear, KD::Octaves, 5.0f },
    { "res",    "Resonance", "Res",    DK::Linear, KD::Add,     1.0f },
    { "drive",  "Drive",     "Drive",  DK::Linear, KD::Add,     1.0f },
    { "morph",  "Morph",     "Morph",  DK::Linear, KD::Add,     1.0f },
};

// Level is the one Multiplicative destination in this table; it lands at index 11, the
// levelDestination the engine reads.
const DestinationRow filterSharedRows[] {
    { "fbalance",  "Filter Balance",    "Balance", "FILTERS", 1, DK::Linear,         { { { "filterBalance", KD::Add, 1.0f } } } },
    { "fera",      "Filter Era",        "Era",     "FILTERS", 1, DK::Linear,         { { { "filterEra",     KD::Add, 1.0f } } } },
    { "extfilter", "Ext In to Filters", "Ext In",  "FILTERS", 1, DK::Linear,         { { { "filterExtIn",   KD::Add, 1.0f } } } },
    { "level",     "Level",             "Level",   "AMP",     1, DK::Multiplicative, { { { "level",         KD::Decibels, 1.0f } } } },
    { "pan",       "Pan",               "Pan",     "AMP",     1, DK::Linear,         { { { "pan",           KD::Add, 1.0f } } } },
};

// The eight stages of each envelope.
const InstanceRow envelopeStageRows[] {
    { "delay",   "Delay",   "Delay",   DK::Time,           KD::Octaves,  4.0f },
    { "attack",  "Attack",  "Attack",  DK::Time,           KD::Octaves,  4.0f },
    { "hold",    "Hold/On", "Hold/On", DK::Time,           KD::Octaves,  4.0f },
    { "decay",   "Decay",   "Decay",   DK::Time,           KD::Octaves,  4.0f },
    { "sustain", "Sustain", "Sustain", DK::Linear,         KD::Add,      1.0f },
    { "release", "Release", "Release", DK::Time,           KD::Octaves,  4.0f },
    { "off",     "Off",     "Off",     DK::Time,           KD::Octaves,  4.0f },
    { "level",   "Level",   "Level",   DK::Multiplicative, KD::Multiply, 1.0f },
};

// The engine counts 8 stages per envelope from envelopeStageDestination, so this table must keep
// that many rows.
static_assert (std::size (envelopeStageRows) == envelopeStageCount);

const InstanceRow followerRows[] {
    { "attack",  "Attack",  "Attack",  DK::Time, KD::Octaves, 4.0f },
    { "release", "Release", "Release", DK::Time, KD::Octaves, 4.0f },
};

// Glide, the morph and the 18 effect values, the latter in the order the
// effects read their modulation.
const DestinationRow performRows[] {
    { "glide",       "Glide",                  "Glide",     "PERFORM",   3, DK::Time,   { { { "glide", KD::Octaves, 4.0f } } } },
    { "morph",       "Matrix Morph",           "Morph",     "MATRIX",    3, DK::Linear, { { { "morph", KD::Add, 1.0f } } } },
    { "htdepth",     "Harmonic Tremolo Depth", "Depth",     "HARM TREM", 3, DK::Linear, { { { "htDepth", KD::Add, 1.0f } } } },
    { "htrate",      "Harmonic Tremolo Rate",  "Rate",      "HARM TREM", 3, DK::Linear, { { { "htRate", KD::Octaves, 4.0f } } } },
    { "trdepth",     "Tremolo Depth",          "Depth",     "TREMOLO",   3, DK::Linear, { { { "trDepth", KD::Add, 1.0f } } } },
    { "trrate",      "Tremolo Rate",           "Rate",      "TREMOLO",   3, DK::Linear, { { { "trRate", KD::Octaves, 4.0f } } } },
    { "chamount",    "Chorus Amount",          "Amount",    "CHORUS",    3, DK::Linear, { { { "chCents", KD::Relative, 1.0f }, { "chHz", KD::Relative, 1.0f } } } },
    { "chmix",       "Chorus Mix",             "Mix",       "CHORUS",    3, DK::Linear, { { { "chMix", KD::Add, 1.0f } } } },
    { "fldepth",     "Flanger Depth",          "Depth",     "FLANGER",   3, DK::Linear, { { { "flDepth", KD::Add, 1.0f } } } },
    { "flrate",      "Flanger Rate",           "Rate",      "FLANGER",   3, DK::Linear, { { { "flRate", KD::Octaves, 4.0f } } } },
    { "flfeedback",  "Flanger Feedback",       "Feedback",  "FLANGER",   3, DK::Linear, { { { "flFeedback", KD::Add, 1.0f } } } },
    { "flmix",       "Flanger Mix",            "Mix",       "FLANGER",   3, DK::Linear, { { { "flMix", KD::Add, 1.0f } } } },
    { "dlfeedback",  "Delay Feedback",         "Feedback",  "DELAY",     3, DK::Linear, { { { "dlFeedback", KD::Add, 1.0f } } } },
    { "dlmix",       "Delay Mix",              "Mix",       "DELAY",     3, DK::Linear, { { { "dlMix", KD::Add, 1.0f } } } },
    { "dltransform", "Delay Transform Amount", "Transform", "DELAY",     3, DK::Linear, { { { "dlPitch", KD::Relative, 1.0f }, { "dlShift", KD::Relative, 1.0f }, { "dlTilt", KD::Relative, 1.0f } } } },
    { "dlprism",     "Delay Prism",            "Prism",     "DELAY",     3, DK::Linear, { { { "dlPrism", KD::Add, 1.0f } } } },
    { "rvsize",      "Reverb Size",            "Size",      "REVERB",    3, DK::Linear, { { { "rvSize", KD::Octaves, 4.0f } } } },
    { "rvdecay",     "Reverb Decay",           "Decay",     "REVERB",    3, DK::Linear, { { { "rvDecayLow", KD::Octaves, 4.0f }, { "rvDecayMid", KD::Octaves, 4.0f }, { "rvDecayHigh", KD::Octaves, 4.0f } } } },
    { "rvmix",       "Reverb Mix",             "Mix",       "REVERB",    3, DK::Linear, { { { "rvMix", KD::Add, 1.0f } } } },
    { "rvshimmer",   "Reverb Shimmer",         "Shimmer",   "REVERB",    3, DK::Linear, { { { "rvShimmer", KD::Add, 1.0f } } } },
};

// Glide and morph come first, so morph lands at 52 and the effects start at 53.
static_assert (std::size (performRows) == 2 + effectDestinationCount);

// The destination starts with no knobs; each non-null knob id in the row is then appended in row
// order.
Destination fromRow (const DestinationRow& row)
{
    Destination d { row.id, row.name, row.shortName, row.section, row.group, kindOf (row.kind), {} };
    for (const auto& knob : row.knobs)
        if (knob.id != nullptr)
            d = d.shownOn (knob.id, knob.display, knob.amount);
    return d;
}

// One instance's destination: prefix n key, namePrefix n " " name, section n.
Destination fromInstanceRow (const InstanceRow& row, const juce::String& prefix, const juce::String& namePrefix,
                             const juce::String& section, int group)
{
    // For envelope 2 and "attack" this gives id "env2attack", name "Env 2 Attack", section "ENV
    // 2", and a knob that shows parameter "env2attack" itself.
    const Destination d { prefix + row.key, namePrefix + " " + row.name, row.shortName, section, group, kindOf (row.kind), {} };
    return d.shownOn (d.id, row.display, row.amount);
}

// The loop order fixes every family index: 8 filter entries (0 to 7), 5 shared (8 to 12), 32
// envelope stages (13 to 44), 6 follower times (45 to 50), then 20 perform rows (51 to 70), 71 in
// all.
std::vector<Destination> buildDestinations()
{
    std::vector<Destination> list;
    list.reserve (destinationCount);

    for (int f = 1; f <= 2; ++f)
    {
        const auto n = juce::String (f);
        for (const auto& row : filterRows)
            list.push_back (fromInstanceRow (row, "f" + n, "Filter " + n, "FILTER " + n, 1));
    }

    for (const auto& row : filterSharedRows)
        list.push_back (fromRow (row));

    for (int e = 1; e <= 4; ++e)
    {
        const auto n = juce::String (e);
        for (const auto& row : envelopeStageRows)
            list.push_back (fromInstanceRow (row, "env" + n, "Env " + n, "ENV " + n, 2));
    }

    for (int f = 1; f <= 3; ++f)
    {
        const auto n = juce::String (f);
        for (const auto& row : followerRows)
            list.push_back (fromInstanceRow (row, "fol" + n, "Follower " + n, "FOLLOWER " + n, 2));
    }

    for (const auto& row : performRows)
        list.push_back (fromRow (row));

    // Checked only in builds where jassert is active; a mismatch in a release build goes
    // unreported here.
    jassert (list.size() == static_cast<std::size_t> (destinationCount));
    return list;
}
}

const std::vector<Source>& sources()
{
    // A function-local static is initialised once, on the first call, and the language makes that
    // first initialisation safe across threads; later calls return the same vector.
    static const std::vector<Source> list = []
    {
        std::vector<Source> built;
        built.reserve (std::size (sourceRows));
        for (const auto& row : sourceRows)
            built.push_back ({ row.id, row.name, kindOf (row.kind), row.bipolar });
        return built;
    }();
    return list;
}

const std::vector<Destination>& destinations()
{
    // Built once on first call like sources(), so the strings are allocated then and not on every
    // lookup.
    static const std::vector<Destination> list = buildDestinations();
    return list;
}

const juce::StringArray& familyPageNames()
{
    // Index 0 names group 1, so a caller looks up group g at g - 1.
    static const juce::StringArray names { "FILTERS & AMP", "MODULATORS", "FX & PERFORM" };
    return names;
}

bool isGlobalSource (int familyIndex) noexcept
{
    // The range test runs before the shift, so an index of -1 or 20 returns false without shifting
    // out of range; index 1 reads bit 1 of the mask, set because "ext" is global.
    return familyIndex >= 0 && familyIndex < sourceCount && ((globalSourceMask >> familyIndex) & 1u) != 0;
}
}
}
