// What the processor answers a host about itself: its name, MIDI and editor
// capabilities, its programs (the preset manager's presets) and the bus
// layouts it accepts. None of it runs on the audio path. The editor itself is
// made on the floor above, in ui/panel/OrvaneEditor.cpp.
#include "orvane/OrvaneProcessor.h"

#include <algorithm>

namespace
{
bool monoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
}

const juce::String OrvaneProcessor::getName() const { return "Orvane QN-5"; }
bool OrvaneProcessor::acceptsMidi() const { return true; }
bool OrvaneProcessor::producesMidi() const { return false; }
bool OrvaneProcessor::isMidiEffect() const { return false; }

bool OrvaneProcessor::hasEditor() const { return true; }

// Everything prepared stays allocated until the next preparation.
void OrvaneProcessor::releaseResources() {}

// Under the VST3 wrapper the host gets one program: the presets are reached
// through the instrument's own browser there.
int OrvaneProcessor::getNumPrograms()
{
    if (wrapperType == wrapperType_VST3)
        return 1;
    return std::max (presetManager.getNumPresets(), 1);
}

int OrvaneProcessor::getCurrentProgram()
{
    return std::max (presetManager.currentIndex, 0);
}

void OrvaneProcessor::setCurrentProgram (int index)
{
    presetManager.loadPreset (index);
}

const juce::String OrvaneProcessor::getProgramName (int index)
{
    return presetManager.getPresetName (index);
}

// Preset names are the player's to change, not the host's.
void OrvaneProcessor::changeProgramName (int, const juce::String&) {}

// A mono or stereo main output, and every enabled input mono or stereo.
bool OrvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! monoOrStereo (layouts.getMainOutputChannelSet()))
        return false;

    for (auto& input : layouts.inputBuses)
        if (! input.isDisabled() && ! monoOrStereo (input))
            return false;

    return true;
}
