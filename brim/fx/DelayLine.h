#pragma once

#include "brim/fx/FractionalRead.h"

#include <vector>

namespace brim::fx
{
// A power-of-two ring of floats with a mask and a write index, read at
// fractional delays with the Catmull-Rom cubic. Delay 0 is the newest sample.
// Sized in preparation only; writing and reading never allocate.
class DelayLine
{
public:
    // The smallest power of two at or above minimumLength (at least 8, so
    // that a cubic read always has room), zeroed.
    void prepare (int minimumLength);

    // Zeroes the ring; the length stays.
    void clear() noexcept;

    void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // The cubic read at a delay in samples, clamped to 0 .. getMask() - 4.
    float read (double delay) const noexcept
    {
        return readFractional (buffer.data(), mask, writeIndex - 1, delay);
    }

    // What read (delay) interpolates: its four samples and its fraction.
    void readTaps (double delay, float& p0, float& p1, float& p2, float& p3, float& t) const noexcept
    {
        fx::readTaps (buffer.data(), mask, writeIndex - 1, delay, p0, p1, p2, p3, t);
    }

    int getLength() const noexcept { return mask + 1; }
    int getMask() const noexcept { return mask; }

private:
    static constexpr int minimumSize = 8;

    // An unprepared line is already usable, only short.
    std::vector<float> buffer = std::vector<float> (minimumSize, 0.0f);
    int mask = minimumSize - 1;
    int writeIndex = 0;
};
}
