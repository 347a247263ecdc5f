#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace brim::fx
{
class Chain;
}

namespace orvane
{
// The last processing of every sub-block: a 5 Hz DC blocker on both
// channels, then one of two limiters, then the copy into the host's buffer.
//
// Live mode trades look-ahead for zero added latency. With it on, the
// limiter is an instantaneous soft knee above K towards the ceiling T; with
// it off, a brick wall that looks W samples (1 ms) ahead, so the gain has
// ramped down by the time a peak leaves the delay, and the peak leaves at T.
// The brick wall always delays by W, "limiter" on or off, so the latency the
// host knows does not change with that switch.
//
// Switching live mode is a small state machine: fade out, switch the effects
// chain and the limiter, stay silent until the newly enabled look-aheads have
// filled, fade in. The new latency reaches the host asynchronously.
//
// How the processor drives it, all on the audio thread unless noted:
//
//   prepareToPlay:  fxChain.prepare (fs, B);
//                   outputStage.prepare (fs, live, fxChain);
//                   setLatencySamples (outputStage.getLatency());
//   block start:    if (outputStage.startBlock (live, fxChain))
//                       triggerAsyncUpdate();
//   sub-block:      outputStage.process (voiceMix, c, limiter, buffer, s, outputs);
//   block end:      outputStage.endBlock (buffer, n, outputs, limiterGain, peakLeft, peakRight);
//   handleAsyncUpdate (message thread):
//                   setLatencySamples (outputStage.getLatency());
//
// "live" and "limiter" are passed as switches (parameter value > 0.5).
// Nothing here allocates after prepare().
class OutputStage
{
public:
    static constexpr float ceiling = 0.96605f;     // T, -0.3 dBFS
    static constexpr float kneeStart = 0.9225714f; // K, -0.7 dBFS

    // 48 kHz values with live mode on, until prepared.
    OutputStage();

    // Sizes and resets everything for a sample rate (an unusable rate counts
    // as 48 kHz). The chain must have been prepared for the same rate: its
    // look-aheads are part of the silence after leaving live mode. Ends with
    // takeLiveMode(), so getLatency() then holds the latency to report.
    void prepare (double sampleRate, bool live, brim::fx::Chain& chain);

    // The block-start half of the live switch. Returns true when live mode
    // has just changed, i.e. when the caller must report the new latency
    // asynchronously (the next getLatency() on the message thread has it).
    bool startBlock (bool live, brim::fx::Chain& chain) noexcept;

    // One sub-block: DC blocker and limiter over the first length samples of
    // both channels of mix (in place), then the copy into output at offset:
    // stereo as it is, mono as 0.5 L + 0.5 R. outputChannels is the
    // processor's output channel count.
    void process (juce::AudioBuffer<float>& mix, int length, bool limiter,
                  juce::AudioBuffer<float>& output, int offset, int outputChannels) noexcept;

    // After the last sub-block of n samples (also for n = 0): clears the
    // channels beyond the processor's outputs, applies the live fade, and
    // publishes the meters: limiterGain is lowered to the block's lowest gain
    // (the editor takes it by exchanging it with 1.0), the peaks are the
    // block's largest magnitudes of the two outputs (release stores).
    void endBlock (juce::AudioBuffer<float>& output, int n, int outputChannels, std::atomic<float>& limiterGain,
                   std::atomic<float>& peakLeft, std::atomic<float>& peakRight) noexcept;

    // Puts the current live mode into force in the chain (its live flags,
    // the harmonic tremolo's crossover mode forgotten, the look-ahead
    // splitters and lines cleared) and clears the brick wall.
    void takeLiveMode (brim::fx::Chain& chain) noexcept;

    // The latency in samples of the current mode: the harmonic tremolo's and
    // the flanger's look-aheads unless live, plus W unless live. Safe on any
    // thread.
    int getLatency() const noexcept { return latency.load (std::memory_order_relaxed); }

    bool isLive() const noexcept { return liveNow.load (std::memory_order_relaxed); }
    int getWindow() const noexcept { return window; }
    int getFadeLength() const noexcept { return fadeLength; }
    int getSwitchLatency() const noexcept { return switchLatency; }
    int getSwitchState() const noexcept { return switchState; }
    float getReleaseCoefficient() const noexcept { return release; }
    float getKnee() const noexcept { return knee; }

private:
    struct DcBlocker
    {
        double coefficient = 0.0;
        double lastInput = 0.0;
        double lastOutput = 0.0;
    };

    void setRate (double sampleRate);
    void clearBrickWall() noexcept;
    void blockDc (float* left, float* right, int n) noexcept;
    void softKnee (float* samples, int n) noexcept;
    void brickWall (float* left, float* right, int n, bool limiter) noexcept;
    float smallestTarget() const noexcept;
    void fade (juce::AudioBuffer<float>& output, int n, int channels) noexcept;

    DcBlocker dcLeft, dcRight;

    int window = 48;                     // W
    std::vector<float> delayLeft, delayRight;
    std::vector<float> targets;          // W + 1 in use, padded with 1.0 to whole scan groups
    std::vector<float> minima;           // W
    int targetIndex = 0, minimaIndex = 0;
    float ringMinimum = 1.0f;            // the smallest entry of targets
    int belowOne = 0;
    double minimaSum = 48.0;
    float reduction = 0.0f;
    float release = 0.0f;
    float lowestGain = 1.0f;

    float knee = kneeStart;
    float lowestSoftGain = 1.0f;

    int switchLatency = 0;
    int switchState = 0;
    int fadeLength = 480;
    int switchCounter = 0;
    std::atomic<bool> liveNow { true };
    bool liveRequested = true;

    std::atomic<int> latency { 0 };
};
}
