#include "brim/presets/JoystickRecorder.h"
#include "brim/files/MemoryBlockText.h"
#include "brim/files/Report.h"
#include "brim/presets/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace brim
{
namespace
{
constexpr int bytesPerPoint = 12;

// No audio interface runs near this rate; it keeps every sample count far
// inside 64 bits.
constexpr double highestSampleRate = 1.0e9;

// The host positions the playback takes as they are. Samples are counted on
// from the block's first one, so a host reporting a position near the 64-bit
// limit would overflow; 2^62 samples are millennia at any rate, and the
// host-following clock holds positions to the same bound.
constexpr juce::int64 largestHostPosition = juce::int64 (1) << 62;

double usableSampleRate (double sampleRate) noexcept
{
    return sampleRate >= 1.0 ? std::min (sampleRate, highestSampleRate) : 1.0; // NaN too
}

double usableTempo (double tempo) noexcept
{
    return std::isfinite (tempo) ? std::clamp (tempo, JoystickRecorder::lowestTempo, JoystickRecorder::highestTempo)
                                 : 120.0;
}

bool movedFrom (float x, float y, float fromX, float fromY) noexcept
{
    return std::abs (x - fromX) > JoystickRecorder::movementThreshold
        || std::abs (y - fromY) > JoystickRecorder::movementThreshold;
}

void writeFloat (char* dest, float value) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    std::memcpy (dest, &bits, sizeof (bits));
}

float readFloat (const char* src) noexcept
{
    const auto bits = juce::ByteOrder::littleEndianInt (src);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// A property as a finite number, or the fallback when it is missing or is not
// one (a text such as "nan" or "inf" reads as a non-finite number).
double finiteProperty (const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    if (! tree.hasProperty (name))
        return fallback;
    const auto value = presets::readNumber (tree.getProperty (name)).value_or (fallback);
    return std::isfinite (value) ? value : fallback;
}
}

JoystickRecorder::JoystickRecorder()
    : points (static_cast<std::size_t> (maxPoints)),
      take (static_cast<std::size_t> (maxPoints))
{
}

juce::int64 JoystickRecorder::pointSpacing (double sampleRate) noexcept
{
    const auto fs = usableSampleRate (sampleRate);
    return std::max<juce::int64> (1, static_cast<juce::int64> (std::round (fs * 0.005)));
}

juce::int64 JoystickRecorder::sampleLimit (double sampleRate) noexcept
{
    const auto fs = usableSampleRate (sampleRate);
    return std::min (pointSpacing (fs) * (maxPoints - 1), static_cast<juce::int64> (std::round (fs * maxSeconds)));
}

juce::ValueTree JoystickRecorder::toValueTree() const
{
    // Sized before the lock so that the audio thread never finds it held
    // across an allocation.
    juce::MemoryBlock data (static_cast<std::size_t> (maxPoints) * bytesPerPoint);
    int n = 0;
    double loopLength = 0.0, loopBeats = 1.0, loopTempo = 120.0;
    bool isSynced = false, isPlaying = false;

    {
        const juce::SpinLock::ScopedLockType hold (lock);
        n = std::clamp (count.load(), 0, maxPoints);
        if (n <= 1)
            return {};

        loopLength = length.load();
        loopBeats = beats.load();
        loopTempo = bpm.load();
        isSynced = synced.load();
        isPlaying = playing.load();

        auto* dest = static_cast<char*> (data.getData());
        for (int i = 0; i < n; ++i, dest += bytesPerPoint)
        {
            const auto& p = points[static_cast<std::size_t> (i)];
            writeFloat (dest, p.time);
            writeFloat (dest + 4, p.x);
            writeFloat (dest + 8, p.y);
        }
    }

    data.setSize (static_cast<std::size_t> (n) * bytesPerPoint);

    juce::ValueTree tree (treeType);
    tree.setProperty ("length", loopLength, nullptr);
    tree.setProperty ("beats", loopBeats, nullptr);
    tree.setProperty ("bpm", loopTempo, nullptr);
    tree.setProperty ("synced", isSynced, nullptr);
    tree.setProperty ("playing", isPlaying, nullptr);
    tree.setProperty ("data", data.toBase64Encoding(), nullptr);
    return tree;
}

void JoystickRecorder::fromValueTree (const juce::ValueTree& tree)
{
    // Decode and check everything first, so the lock is held only for copying
    // and a damaged tree never reaches the audio thread.
    juce::MemoryBlock data;
    int n = 0;

    if (tree.isValid() && tree.hasType (treeType)
        && files::fromMemoryBlockText (tree.getProperty ("data").toString(), data)
        && data.getSize() >= 2 * static_cast<std::size_t> (bytesPerPoint))
    {
        n = static_cast<int> (std::min<std::size_t> (data.getSize() / bytesPerPoint, maxPoints));

        const auto* src = static_cast<const char*> (data.getData());
        float previousTime = -std::numeric_limits<float>::infinity();
        for (int i = 0; i < n; ++i, src += bytesPerPoint)
        {
            const auto time = readFloat (src);
            if (! (std::isfinite (time) && std::isfinite (readFloat (src + 4)) && std::isfinite (readFloat (src + 8)))
                || time < previousTime)
            {
                n = 0;
                break;
            }
            previousTime = time;
        }
    }

    // A recording that is there but does not read is said so; none at all is
    // the usual case of a state or preset without one.
    if (n < 2 && tree.isValid())
    {
        files::reportLine ("Brimworth: a joystick recording was not restored: its points are damaged or too few; the recording is cleared");
    }

    if (n < 2)
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        count = 0;
        length = 0.0;
        playing = false;
        recording = false;
        armed = false;
        playCommand = -1;
        ++generation;
        return;
    }

    const auto* src = static_cast<const char*> (data.getData());
    const auto lastTime = static_cast<double> (readFloat (src + (n - 1) * bytesPerPoint));
    const auto loopLength = static_cast<double> (static_cast<float> (
        std::clamp (finiteProperty (tree, "length", lastTime), shortestLoop, maxSeconds)));
    const auto loopBeats = std::max (finiteProperty (tree, "beats", 1.0), 1.0);
    const auto loopTempo = std::clamp (finiteProperty (tree, "bpm", 120.0), lowestTempo, highestTempo);
    const bool isSynced = tree.getProperty ("synced", false);
    const bool wasPlaying = tree.getProperty ("playing", true);

    const juce::SpinLock::ScopedLockType hold (lock);
    for (int i = 0; i < n; ++i, src += bytesPerPoint)
        points[static_cast<std::size_t> (i)] = { readFloat (src),
                                                 std::clamp (readFloat (src + 4), -1.0f, 1.0f),
                                                 std::clamp (readFloat (src + 8), -1.0f, 1.0f) };
    count = n;
    length = loopLength;
    beats = loopBeats;
    bpm = loopTempo;
    synced = isSynced;
    armed = false;
    recording = false;
    playCommand = wasPlaying ? 1 : 0;
    ++generation;
}

int JoystickRecorder::segmentAt (const Point* recorded, int count, double t, int* probes) noexcept
{
    int looked = 0;
    auto timeAt = [&] (int i) { ++looked; return static_cast<double> (recorded[i].time); };

    // A proportional guess, then a few steps to its neighbours: an evenly
    // spaced recording needs no step or one. The guess is clamped as a double,
    // so a wild t cannot overflow the index.
    const int last = count - 2;
    const auto guess = t / std::max (static_cast<double> (recorded[count - 1].time), 0.000001) * (count - 1);
    int k = guess > 0.0 ? static_cast<int> (std::min (guess, static_cast<double> (last))) : 0;

    // The answer is the last point at or before t, kept within 0 .. count - 2;
    // [lo, hi] always holds it.
    int lo = 0, hi = last;
    constexpr int neighbourSteps = 4;
    int steps = 0;
    while (k >= 1 && t < timeAt (k))
    {
        hi = k - 1;
        if (++steps > neighbourSteps)
            break;
        --k;
    }
    if (steps <= neighbourSteps)
    {
        lo = k;
        steps = 0;
        while (k < last && t >= timeAt (k + 1))
        {
            lo = ++k;
            if (++steps > neighbourSteps)
                break;
        }
        if (steps <= neighbourSteps)
            hi = k;
    }

    // A restored recording may bunch thousands of points together, where a
    // walk would take thousands of steps per sample: bisect what is left.
    while (lo < hi)
    {
        const int mid = lo + (hi - lo + 1) / 2;
        if (t >= timeAt (mid))
            lo = mid;
        else
            hi = mid - 1;
    }

    if (probes != nullptr)
        *probes = looked;
    return lo;
}

void JoystickRecorder::positionAt (const Point* recorded, int count, double t, float& x, float& y) noexcept
{
    if (count <= 0)
    {
        x = y = 0.0f;
        return;
    }

    const auto& last = recorded[count - 1];
    if (count == 1 || t >= last.time)
    {
        x = last.x;
        y = last.y;
        return;
    }

    // Before the first point, and for a t that is not a number, the first point.
    if (! (t >= recorded[0].time))
    {
        x = recorded[0].x;
        y = recorded[0].y;
        return;
    }

    const int k = segmentAt (recorded, count, t);
    const auto& a = recorded[k];
    const auto& b = recorded[k + 1];
    const auto f = static_cast<float> (std::clamp ((t - a.time) / std::max (static_cast<double> (b.time - a.time), 0.000001), 0.0, 1.0));
    x = a.x + f * (b.x - a.x);
    y = a.y + f * (b.y - a.y);
}

void JoystickRecorder::startPlayback (float x, float y) noexcept
{
    playing = true;
    playStartX = x;
    playStartY = y;
    beatPhase = 0.0;
    playbackCounter = 0;
    beatPhaseSample = 0;
}

void JoystickRecorder::endRecording (juce::int64 endSample, double fs, double tempo, float x, float y, int delay) noexcept
{
    recordedSamples = endSample;
    elapsedSeconds = static_cast<double> (endSample) / fs;
    recording = false;
    armed = false;

    // A take too short to keep leaves the stored recording as it was.
    if (pointsWritten < 2 || elapsedSeconds < shortestSeconds)
    {
        playing = false;
        return;
    }

    points.swap (take);
    count = pointsWritten;
    length = static_cast<double> (static_cast<float> (elapsedSeconds));
    bpm = tempo;
    beats = std::max (1.0, std::round (elapsedSeconds * tempo / 60.0));
    startPlayback (x, y);
    ++generation;

    // Playback time 0 falls on the sample where the recording stopped.
    startOffset = delay;
    playbackCounter = -delay;
}

void JoystickRecorder::process (double sampleRate, int numSamples, float x, float y, double tempo,
                                const double* beatPositions, juce::int64 hostPosition,
                                float* outX, float* outY) noexcept
{
    const auto n = std::max (numSamples, 0);
    const auto fs = usableSampleRate (sampleRate);
    startOffset = 0;

    if (! lock.tryEnter())
    {
        std::fill (outX, outX + n, x);
        std::fill (outY, outY + n, y);
        shownX = x;
        shownY = y;
        return;
    }

    const auto step = pointSpacing (fs);
    const auto limit = sampleLimit (fs);
    const auto clampedTempo = usableTempo (tempo);

    // A PLAY press restarts the loop from its beginning, also while it plays.
    const auto command = playCommand.exchange (-1);
    if (command == 1 && count.load() >= 2)
    {
        if (recording.load())
            playing = false;
        else
            startPlayback (x, y);
    }
    else if (command == 0 || command == 1)
    {
        playing = false;
    }

    // Armed: the first sub-block takes the reference position, and the first
    // movement away from it starts the recording at once.
    if (! recording.load() && armed.load())
    {
        if (! wasArmed)
        {
            armX = x;
            armY = y;
        }
        else if (movedFrom (x, y, armX, armY))
        {
            recording = true;
            playing = false;
            elapsedSeconds = 0.0;
            recordedSamples = 0;
            pointsWritten = 1;
            take[0] = { 0.0f, x, y };
        }
    }

    if (recording.load())
    {
        if (armed.load() && recordedSamples < limit)
        {
            const auto end = std::min (limit, recordedSamples + n);
            auto t = std::max (step, (recordedSamples + step - 1) / step * step);
            for (; t < end && pointsWritten < maxPoints; t += step)
                take[static_cast<std::size_t> (pointsWritten++)] = { static_cast<float> (static_cast<double> (t) / fs), x, y };

            if (recordedSamples + n > limit)
            {
                endRecording (limit, fs, clampedTempo, x, y, static_cast<int> (limit - recordedSamples));
            }
            else
            {
                recordedSamples += n;
                elapsedSeconds = static_cast<double> (recordedSamples) / fs;
            }
        }
        else
        {
            endRecording (std::min (limit, recordedSamples), fs, clampedTempo, x, y, 0);
        }
    }

    wasArmed = armed.load();

    // Touching the joystick takes over from the playback.
    if (playing.load() && movedFrom (x, y, playStartX, playStartY))
        playing = false;

    if (playing.load())
    {
        render (n, fs, clampedTempo, beatPositions, hostPosition, x, y, outX, outY);
    }
    else
    {
        std::fill (outX, outX + n, x);
        std::fill (outY, outY + n, y);
    }

    if (n > 0)
    {
        shownX = outX[n - 1];
        shownY = outY[n - 1];
    }

    lock.exit();
}

void JoystickRecorder::render (int n, double fs, double tempo, const double* beatPositions,
                               juce::int64 hostPosition, float x, float y, float* outX, float* outY) noexcept
{
    const auto recorded = count.load();
    const auto base = hostPosition >= 0 ? std::min (hostPosition, largestHostPosition) : playbackCounter;
    const bool followBeats = synced.load();
    const auto loopSeconds = std::max (length.load(), shortestLoop);
    const auto loopBeats = beats.load();
    const auto secondsPerBeat = 60.0 / bpm.load();
    const auto beatsPerSample = tempo / 60.0 / fs;
    const auto delay = std::min (startOffset, n);

    std::fill (outX, outX + delay, x);
    std::fill (outY, outY + delay, y);

    for (int i = delay; i < n; ++i)
    {
        const auto s = base + i;
        double t;

        if (followBeats)
        {
            double phase;
            const auto beat = beatPositions != nullptr ? beatPositions[i] : -1.0;
            if (std::isfinite (beat) && beat >= 0.0)
            {
                phase = std::fmod (beat, loopBeats);
                beatPhase = phase;
                beatPhaseSample = s;
            }
            else
            {
                phase = std::fmod (beatPhase + static_cast<double> (s - beatPhaseSample) * beatsPerSample, loopBeats);
            }
            t = phase * secondsPerBeat;
        }
        else
        {
            t = std::fmod (static_cast<double> (s) / fs, loopSeconds);
        }

        positionAt (points.data(), recorded, t, outX[i], outY[i]);
    }

    playbackCounter = base + n;
}
}
