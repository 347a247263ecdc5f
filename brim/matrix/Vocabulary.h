#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The words of the modulation matrix: its rows (sources), its columns
// (destinations) and the knobs on which a column's modulation is drawn.
// Identifiers are what stored matrices refer to, so they never change.
namespace brim::matrix
{
// How a source is grouped and coloured on the pin board.
enum class SourceKind : std::int32_t
{
    Oscillator = 0,
    Signal = 1,
    Envelope = 2,
    Follower = 3,
    Control = 4
};

// How a destination's routes combine.
enum class DestinationKind : std::int32_t
{
    Linear = 0,          // routes add; the consumer decides what the sum means
    Time = 1,            // routes add; the consumer multiplies a time by 2^(4x)
    Multiplicative = 2   // each route multiplies a value that starts at 1
};

// How a destination output x moves a knob's shown value v, with amount a.
enum class KnobDisplay : std::int32_t
{
    Add = 1,        // v + a x
    Octaves = 2,    // v 2^(a x)
    Multiply = 3,   // v x
    Decibels = 4,   // v + 20 log10 x, the term floored at -200
    Relative = 5    // v (1 + a x)
};

// A panel knob that shows a destination's modulation as a ring.
struct KnobShown
{
    juce::String knobParamId;   // a host parameter identifier
    KnobDisplay display = KnobDisplay::Add;
    float amount = 1.0f;
};

// One row of the matrix.
struct Source
{
    juce::String id;            // stored identifier, unique among sources
    juce::String name;          // row label
    std::int32_t kind = 0;      // a SourceKind
    bool bipolar = false;       // swings both ways around zero, else runs 0 to 1
};

// One column of the matrix.
struct Destination
{
    juce::String id;            // stored identifier, unique among destinations
    juce::String name;          // full name, the column's title
    juce::String shortName;     // the column's label
    juce::String section;       // upper-case heading of the run of columns
    std::int32_t group = 0;     // matrix page 0 to 3
    std::int32_t kind = 0;      // a DestinationKind
    std::vector<KnobShown> knobs;

    // A copy with one more knob after the existing ones.
    Destination shownOn (const juce::String& knobParamId, KnobDisplay display, float amount) const;
};

constexpr std::int32_t kindOf (SourceKind kind) noexcept           { return static_cast<std::int32_t> (kind); }
constexpr std::int32_t kindOf (DestinationKind kind) noexcept      { return static_cast<std::int32_t> (kind); }

// The entries every instrument of the family has. Family indices count from
// 0 within these lists; a layout places the instrument's own entries in front.
namespace family
{
// The 20 family sources and the 71 family destinations, built once on first use.
const std::vector<Source>& sources();
const std::vector<Destination>& destinations();

// The names of the family's pages, for groups 1 to 3.
const juce::StringArray& familyPageNames();

// True for the sources shared by all notes (one value per sample for the whole
// instrument); the others are computed per voice. familyIndex out of range: false.
bool isGlobalSource (int familyIndex) noexcept;

// Family indices the engine and the layout name directly.
inline constexpr int sourceCount = 20;
inline constexpr int destinationCount = 71;

inline constexpr int envelopeSource = 2;        // "env1"; "env2" to "env4" follow
inline constexpr int velocitySource = 11;       // "vel"
inline constexpr std::uint32_t globalSourceMask = 0x797C2;   // bit per family source index

inline constexpr int levelDestination = 11;     // "level"
inline constexpr int envelopeStageDestination = 13;   // "env1delay"; 8 stages per envelope, 4 envelopes
inline constexpr int envelopeStageCount = 8;
inline constexpr int followerTimeDestination = 45;    // "fol1attack"; attack and release per follower, 3 followers
inline constexpr int followerTimeCount = 6;
inline constexpr int glideDestination = 51;
inline constexpr int morphDestination = 52;     // moves the A/B morph itself
inline constexpr int effectDestination = 53;    // "htdepth"; the 18 effect values run to the end
inline constexpr int effectDestinationCount = 18;
}
}
