#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brim::hostautomation
{
// A value a host wants a parameter to reach at a sample of the coming block.
struct TimedPoint
{
    int sample = 0;      // offset within the coming block
    float value = 0.0f;  // normalised, 0 to 1
};

// Where a host that delivers timed automation ahead of a block hands over the
// points of one parameter; they become sample-accurate ramps in that block.
class Receiver
{
public:
    virtual ~Receiver() = default;

    virtual void hostParameterPoints (juce::AudioProcessorParameter& parameter, TimedPoint const* points, int count) = 0;
};
}
