#pragma once

#include <array>
#include <functional>
#include <optional>

namespace ui
{
// Remembers where the matrix has recently moved a knob's parameter, so the
// look-and-feel can draw a modulation ring around the knob: a band from the
// lowest to the highest position over the last 36 readings (about 1.2 s at
// the display's 33 ms tick) and a mark at the newest value. Message thread
// only; allocates nothing after construction.
class ModulationTracker
{
public:
    // One reading; all positions 0 to 1 on the parameter's range.
    struct Reading
    {
        float value = 0.0f; // where the parameter stands now
        float min = 0.0f;   // lowest position since the previous reading
        float max = 0.0f;   // highest position since the previous reading
    };

    static constexpr int window = 36;

    // Takes the next reading (reset first forgets the history); no reading
    // removes the ring. Calls onChange when the ring appears or goes, or when
    // the value or either extreme moved by more than 0.001.
    void update (std::optional<Reading> reading, bool reset);

    // Called when what the ring shows changed; the knob repaints itself.
    std::function<void()> onChange;

    // What the look-and-feel draws: shown while hasValue.
    float value = 0.0f;
    bool hasValue = false;
    float min = 0.0f;
    float max = 0.0f;

    // The history: per-reading lows and highs, count slots in use, next the
    // slot the next reading goes to.
    std::array<float, window> mins {};
    std::array<float, window> maxs {};
    int count = 0;
    int next = 0;
};
}
