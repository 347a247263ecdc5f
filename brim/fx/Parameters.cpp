/*
 * Maps each parameter index 0 to 81 to its identifier and points a record's slots at a parameter
 * tree's values. The index space is three runs: 22 listed identifiers, 16 step identifiers built
 * from a number, then 44 listed identifiers. attach pairs identifiers with slots by counting in
 * forEach's order, so both tables must follow the slot order of the header.
 */
#include "brim/fx/Parameters.h"

namespace brim::fx
{
namespace
{
// The identifiers in index order; the steps (22 to 37) are made from "trStep".
const char* const headIds[] = {
    "htOn", "htMode", "htRate", "htSync", "htDivision", "htDepth", "htSplit", "htKeyTrack", "htHarmonic", "htStereo",
    "trOn", "trRate", "trSync", "trDivision", "trShape", "trAttack", "trHold", "trDecay", "trRest", "trDepth",
    "trSmooth", "trStereo",
};

const char* const tailIds[] = {
    "chOn", "chVoices", "chMode", "chCents", "chHz", "chDivision", "chSpread", "chMix",
    "flOn", "flMode", "flRate", "flSync", "flDivision", "flDepth", "flFeedback", "flKeyTrack", "flMix",
    "dlOn", "dlSync", "dlDivL", "dlDivR", "dlTimeL", "dlTimeR", "dlFeedback", "dlTransform", "dlPitch",
    "dlShift", "dlTilt", "dlPrism", "dlFreeze", "dlMix",
    "rvOn", "rvSize", "rvPredelay", "rvDecayLow", "rvDecayMid", "rvDecayHigh", "rvDiffusion", "rvBloom",
    "rvTune", "rvShimmer", "rvShimmerPitch", "rvFreeze", "rvMix",
};

constexpr int headCount = static_cast<int> (std::size (headIds));
constexpr int stepCount = 16;
static_assert (headCount == 22 && std::size (tailIds) == 44);
}

juce::String Parameters::identifier (int index)
{
    if (index < 0 || index >= parameterCount)
        return {};
    if (index < headCount)
        return headIds[index];
    // Index 25 gives "trStep4" (25 - 22 + 1).
    if (index < headCount + stepCount)
        return "trStep" + juce::String (index - headCount + 1);
    // Index 81 reads tailIds[43], "rvMix".
    return tailIds[index - headCount - stepCount];
}

void Parameters::attach (juce::AudioProcessorValueTreeState& tree)
{
    int index = 0;
    forEach ([&] (Value& slot) { slot = tree.getRawParameterValue (identifier (index++)); });
}
}
