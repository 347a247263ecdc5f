#include "brim/filters/HalfBand.h"

#include <juce_dsp/juce_dsp.h>

namespace brim::filters
{
namespace
{
// Transition width (normalised to the higher rate) and stop-band attenuation
// of each design. The steps up guard what the filters will see, so they are
// steeper than the steps down, which only keep the filters' own products out
// of the audible band; the outer stage, nearer the audio band, is steeper
// than the inner one.
struct Recipe
{
    float width;
    float stopBand;
};

constexpr Recipe recipes[2][2] {
    { { 0.06f, -70.0f }, { 0.075f, -60.0f } },   // stage 0: up, down
    { { 0.12f, -62.0f }, { 0.15f, -52.0f } },    // stage 1: up, down
};

HalfBand::List design (Recipe recipe)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (recipe.width, recipe.stopBand);

    HalfBand::List list;
    auto add = [&list] (const juce::dsp::IIR::Coefficients<float>& section)
    {
        jassert (list.count < HalfBand::maxCoefficients);
        if (list.count < HalfBand::maxCoefficients)
            list.coefficients[list.count++] = section.coefficients[0];
    };

    for (const auto* section : structure.directPath)
        add (*section);

    // The delayed path's first entry is its one-sample delay, which the
    // polyphase arrangement provides by itself.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        add (*structure.delayedPath.getObjectPointer (i));

    return list;
}

HalfBand::Designs build()
{
    HalfBand::Designs designs;
    for (int stage = 0; stage < 2; ++stage)
    {
        designs.stages[stage].up = design (recipes[stage][0]);
        designs.stages[stage].down = design (recipes[stage][1]);
    }
    return designs;
}
}

const HalfBand::Designs& HalfBand::designs()
{
    static const Designs instance = build();
    return instance;
}
}
