#pragma once

#include "brim/host/Receiver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brim
{
// On while the program itself sets one of its parameters on this thread (an
// automation ramp step, a learned controller), so that host automation does
// not take the change for a user's touch.
extern thread_local bool settingOwnParameter;

// The processor's bookkeeping for parameter changes that come from outside
// the audio callback. It listens to every parameter and raises flags when one
// changes, so the audio thread refreshes engine values without polling them
// all and a ramp never starts from a value the user has since moved. It also
// queues the timed points a host delivers ahead of a block as linear ramp
// segments, which the block scheduler applies during that block and then
// clears.
//
// add() and the scheduler run on the host's processing thread and allocate
// nothing after attach(): the segment list holds a block's worth (16384) and
// the entry list as many, since every entry has at least one segment.
class HostAutomation : public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr std::size_t maxSegments = 0x4000;

    // The value moves linearly from fromValue just after fromSample to
    // toValue at toSample, in normalised units, counted from the start of the
    // block it is applied in.
    struct Segment
    {
        int fromSample;
        int toSample;
        double fromValue;
        double toValue;
    };

    // One accepted add() call: its parameter and its run of segments.
    struct Entry
    {
        juce::AudioProcessorParameter* parameter;
        std::int64_t index;
        std::size_t firstSegment;
        std::size_t segmentCount;
    };

    HostAutomation() = default;
    ~HostAutomation() override;

    // Listens to every parameter of the processor, in index order, and sizes
    // every per-parameter table. rawValues point at the tree's plain values
    // (null for a parameter outside the tree); engineValues start at them.
    void attach (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Queues one call's points for the coming block. A call with no points,
    // for a parameter that is not the processor's, or that would take the
    // block past maxSegments is dropped whole.
    void add (juce::AudioProcessorParameter& parameter, hostautomation::TimedPoint const* points, int count);

    // Keeps the queued ramps inside a block of the given length: a point
    // past its last sample is reached at that sample instead, with the call's
    // final value. The scheduler runs it once at the start of the block.
    void fitToBlock (int length) noexcept;

    // The float the engine works with for a parameter: an exact float's or a
    // float's plain value, a choice's or an int's whole number, a switch's 0 or
    // 1, else the normalised value. Any thread.
    static float engineNumber (const juce::AudioProcessorParameter& parameter);

    int parameterCount() const noexcept { return static_cast<int> (parameters.size()); }

    std::vector<Segment> segments;
    std::vector<Entry> entries;
    std::vector<float> rampStart;      // where each parameter's next ramp starts
    std::vector<float> lastApplied;    // the last ramp value the scheduler applied
    std::vector<std::uint8_t> started; // seeded once
    std::vector<std::atomic<bool>> touched;
    std::vector<juce::AudioProcessorParameter*> parameters;
    std::vector<std::atomic<bool>> changed;
    std::atomic<bool> anyChanged { false };
    std::vector<float> engineValues;
    std::vector<std::atomic<float>*> rawValues;

    // Written by the block scheduler to lay ramp updates on a grid of 8
    // samples of absolute time.
    std::int64_t blockStartSample = 0;
    std::int64_t samplesProcessed = 0;
    bool hostTimeline = false;
    const std::int64_t* hostSamplePositions = nullptr;
    int hostSampleCount = 0;

private:
    void detach();

    JUCE_DECLARE_NON_COPYABLE (HostAutomation)
};
}
