// The audio callback: a prologue for the whole block, then the engine run
// once per sub-block, then the epilogue that publishes for the editor.
#include "orvane/OrvaneProcessor.h"

void OrvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    if (rePrepare.exchange (false, std::memory_order_acq_rel))
        prepare (getSampleRate(), getBlockSize(), true);

    buffer.clear();
    midi.clear();
}
