/*
 * Fills the OrvaneParameters value pointers from the parameter tree. Each of the three oscillators
 * binds its thirteen controls through a section binder built from the "osc" prefix and its index.
 * The fifteen single controls are bound by id, then the four envelopes attach themselves. Voices
 * only read these pointers, so attach must finish before any voice runs.
 */
#include "orvane/OrvaneParameters.h"

#include "brim/params/Attach.h"

void OrvaneParameters::Oscillator::attach (juce::AudioProcessorValueTreeState& tree, int index)
{
    // One binder serves every control of this oscillator. It pairs each short name with the prefix
    // and index, so the names below stay per section.
    const brim::params::SectionBinder bind { tree, "osc", index };
    table = bind ("table");
    position = bind ("position");
    coarse = bind ("coarse");
    fine = bind ("fine");
    level = bind ("level");
    warp = bind ("warp");
    warpAmt = bind ("warpAmt");
    fmFrom = bind ("fmFrom");
    unison = bind ("unison");
    detune = bind ("detune");
    lo = bind ("lo");
    loRate = bind ("loRate");
    era = bind ("era");
}

void OrvaneParameters::attach (juce::AudioProcessorValueTreeState& tree)
{
    // Indices 0 to 2 fill the three oscillator slots in order.
    for (int i = 0; i < 3; ++i)
        oscillators[i].attach (tree, i);

    using brim::params::bindValue;
    noiseLevel = bindValue (tree, "noiseLevel");
    noiseColour = bindValue (tree, "noiseColour");
    eraOffset = bindValue (tree, "eraOffset");
    level = bindValue (tree, "level");
    pan = bindValue (tree, "pan");
    morph = bindValue (tree, "morph");
    unisonDetune = bindValue (tree, "unisonDetune");
    unisonWidth = bindValue (tree, "unisonWidth");
    bendRange = bindValue (tree, "bendRange");
    mpeBendRange = bindValue (tree, "mpeBendRange");
    vibOn = bindValue (tree, "vibOn");
    vibWheel = bindValue (tree, "vibWheel");
    vibRate = bindValue (tree, "vibRate");
    vibDepth = bindValue (tree, "vibDepth");
    vibFade = bindValue (tree, "vibFade");

    // Each of the four envelopes binds its own controls by index.
    for (int i = 0; i < 4; ++i)
        envelopes[i].attach (tree, i);
}
