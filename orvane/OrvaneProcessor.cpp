#include "orvane/OrvaneProcessor.h"

OrvaneProcessor::OrvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

OrvaneProcessor::~OrvaneProcessor() = default;

void OrvaneProcessor::prepareToPlay (double, int) {}

void OrvaneProcessor::releaseResources() {}

bool OrvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    if (! monoOrStereo (layouts.getMainOutputChannelSet()))
        return false;

    for (auto& input : layouts.inputBuses)
        if (! input.isDisabled() && ! monoOrStereo (input))
            return false;

    return true;
}

void OrvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

juce::AudioProcessorEditor* OrvaneProcessor::createEditor() { return nullptr; }
bool OrvaneProcessor::hasEditor() const { return false; }

const juce::String OrvaneProcessor::getName() const { return "Orvane QN-5"; }
bool OrvaneProcessor::acceptsMidi() const { return true; }
bool OrvaneProcessor::producesMidi() const { return false; }
bool OrvaneProcessor::isMidiEffect() const { return false; }
double OrvaneProcessor::getTailLengthSeconds() const { return 0.0; }

int OrvaneProcessor::getNumPrograms() { return 1; }
int OrvaneProcessor::getCurrentProgram() { return 0; }
void OrvaneProcessor::setCurrentProgram (int) {}
const juce::String OrvaneProcessor::getProgramName (int) { return {}; }
void OrvaneProcessor::changeProgramName (int, const juce::String&) {}

void OrvaneProcessor::getStateInformation (juce::MemoryBlock&) {}
void OrvaneProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneProcessor();
}
