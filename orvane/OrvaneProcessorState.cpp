// The processor's state concern: the plug-in state blob the host (or the
// standalone application's settings) keeps, saved and restored over the
// processor's own parts.
#include "orvane/OrvaneProcessor.h"

#include "orvane/PluginState.h"

namespace
{
orvane::StateTargets targetsOf (OrvaneProcessor& p)
{
    return { p.parameters, p.pinState, p.joystickRecorder, p.fxChain, p.loadedTables, p.midiLearn, p.presetManager,
             p.projectSeed, p.projectSeedGeneration, &p.voiceShared.seed,
             p.uiScale, p.matrixView.page, p.matrixView.editB, p.uiLowerTab, p.uiOscPage, p.uiPerform };
}
}

void OrvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    orvane::saveState (targetsOf (*this), destData);
}

void OrvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    orvane::restoreState (targetsOf (*this), data, sizeInBytes);
}
