#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

namespace brim
{
// Records a gesture of the joystick ("joyX", "joyY") and plays it back as a
// loop, free in seconds or locked to the beat grid.
//
// Threads: the joystick widget writes `armed`, `playCommand` and `synced` and
// reads the other atomics; it copies the points only while holding `lock`.
// The state and preset code calls toValueTree and fromValueTree, which wait for
// `lock`. The audio thread calls process once per sub-block; it only tries
// `lock` and, when it is busy, lets the live joystick through and leaves any
// command waiting for the next sub-block. Nothing process touches allocates.
class JoystickRecorder
{
public:
    struct Point
    {
        float time = 0.0f; // seconds from the start of the recording
        float x = 0.0f;    // -1 to 1
        float y = 0.0f;    // -1 to 1
    };

    static constexpr int maxPoints = 12000;
    static constexpr double maxSeconds = 60.0;
    static constexpr float movementThreshold = 0.0001f;
    static constexpr double shortestSeconds = 0.02;
    static constexpr double lowestTempo = 20.0, highestTempo = 400.0;
    static constexpr double shortestLoop = 0.01;

    static inline const juce::Identifier treeType { "JOYSTICK_MOTION" };

    JoystickRecorder();

    // The recording as a "JOYSTICK_MOTION" tree, or an invalid tree when fewer
    // than two points are recorded. Waits for the lock.
    juce::ValueTree toValueTree() const;

    // Replaces the recording by the one in a "JOYSTICK_MOTION" tree and asks
    // for playback when it was playing; anything else (an invalid tree, another
    // type, data that does not decode, holds fewer than two points, carries a
    // non-finite number or times that run backwards) clears the recording.
    // Waits for the lock.
    void fromValueTree (const juce::ValueTree& tree);

    // Audio thread, once per sub-block of numSamples samples. x and y are the
    // current joystick parameters; tempo is the current tempo in BPM;
    // beatPositions holds the beat position of each sample of the sub-block,
    // or is null when the clock has none; hostPosition is the host timeline's
    // sample position of the sub-block's first sample, negative when unknown.
    // Writes the joystick position of every sample to outX and outY.
    void process (double sampleRate, int numSamples, float x, float y, double tempo,
                  const double* beatPositions, juce::int64 hostPosition,
                  float* outX, float* outY) noexcept;

    // Samples between two recorded points: 5 ms, at least one sample.
    static juce::int64 pointSpacing (double sampleRate) noexcept;

    // The longest recording in samples: 60 s, or fewer when 12000 points
    // would not cover them.
    static juce::int64 sampleLimit (double sampleRate) noexcept;

    // The joystick position at loop time t of a recording of `count` points
    // with ascending times. (0, 0) without points; a single point holds.
    static void positionAt (const Point* recorded, int count, double t, float& x, float& y) noexcept;

    // The segment of a recording of count >= 2 points with ascending times
    // that holds t, for recorded[0].time <= t < the last time: the last point
    // at or before t, at most count - 2. It reads a bounded number of times,
    // whatever the spacing; probes, when given, receives how many.
    static int segmentAt (const Point* recorded, int count, double t, int* probes = nullptr) noexcept;

    std::vector<Point> points;                // maxPoints, never resized; the recording is the first `count`
    juce::SpinLock lock;                      // guards points, count and the recording's settings
    std::atomic<int> count { 0 };             // fewer than 2: no recording
    std::atomic<int> generation { 0 };        // moves on every kept recording, restore and clear
    std::atomic<int> playCommand { -1 };      // 1 play, 0 stop, -1 none
    std::atomic<bool> armed { false };        // REC is pressed
    std::atomic<bool> recording { false };    // points are being taken
    std::atomic<bool> playing { false };
    std::atomic<bool> synced { false };       // playback follows beats, not seconds
    std::atomic<double> length { 0.0 };       // loop length in seconds
    std::atomic<double> beats { 1.0 };        // loop length in beats
    std::atomic<double> bpm { 120.0 };        // tempo the loop was recorded at
    std::atomic<float> shownX { 0.0f }, shownY { 0.0f };

private:
    void startPlayback (float x, float y) noexcept;
    void endRecording (juce::int64 endSample, double sampleRate, double tempo, float x, float y, int delay) noexcept;
    void render (int numSamples, double sampleRate, double tempo, const double* beatPositions,
                 juce::int64 hostPosition, float x, float y, float* outX, float* outY) noexcept;

    // Audio-thread working state; no other thread touches it.
    //
    // The take being recorded goes into `take`, as large as `points` and
    // allocated with it, so the stored recording stays whole until a new take
    // is kept; keeping one swaps the two buffers under the lock the audio
    // step already holds, which moves no point and allocates nothing.
    std::vector<Point> take;
    double elapsedSeconds = 0.0;
    double beatPhase = 0.0;
    juce::int64 recordedSamples = 0;
    juce::int64 playbackCounter = 0;
    juce::int64 beatPhaseSample = 0;
    int pointsWritten = 0;
    int startOffset = 0;
    float armX = 0.0f, armY = 0.0f;
    float playStartX = 0.0f, playStartY = 0.0f;
    bool wasArmed = false;
};
}
