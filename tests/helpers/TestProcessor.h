#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace testing_helpers
{
// A silent processor that only owns a parameter tree, for tests of parameter
// code: the tree is made from the given parameters, in order.
class TestProcessor : public juce::AudioProcessor
{
public:
    explicit TestProcessor (std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters)
        : tree (*this, nullptr, "TEST", layoutOf (std::move (parameters)))
    {
    }

    // A processor over a whole parameter layout, such as the instrument's,
    // optionally with the state tree type the instrument gives it.
    explicit TestProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout, const juce::Identifier& treeType = "TEST")
        : tree (*this, nullptr, treeType, std::move (layout))
    {
    }

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layoutOf (std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (parameters.begin(), parameters.end());
        return layout;
    }
};
}
