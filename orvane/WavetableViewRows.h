#pragma once

#include "orvane/TableReader.h"

#include <algorithm>
#include <cmath>

namespace orvane::viewrows
{
// The wavetable display shows at most this many frames of a table, each as
// this many points of one cycle.
inline constexpr int maxRows = 40;
inline constexpr int pointsPerRow = 160;

// The band-limited level the display reads every row at: the one a 48 kHz
// oscillator plays at 100 Hz shifted by the table's own pitch offset, so a
// table that sounds an octave up is drawn as it sounds.
struct Level
{
    double x = 0.0;       // level as a real number
    int E = 0;            // ceil (x)
    float w = 0.0f;       // share of level E + 1 in the upper half of the octave
    int N = 0;            // E clamped to the levels a table has

    TableReader::Level forReader() const noexcept { return { N, E <= TableReader::topLevel - 1 ? w : 0.0f }; }
};

inline double pitchFor (int pitchOffset) noexcept
{
    return 100.0 * std::exp2 (static_cast<double> (pitchOffset) / 12.0);
}

inline Level levelFor (int pitchOffset) noexcept
{
    Level level;
    level.x = std::log2 (std::max (pitchFor (pitchOffset), 0.001) * 1024.0 / 24000.0) - 0.3;
    level.E = static_cast<int> (std::ceil (level.x));
    level.w = level.E >= 0 ? static_cast<float> (std::clamp (2.0 * (level.x - (level.E - 0.5)), 0.0, 1.0)) : 0.0f;
    level.N = std::clamp (level.E, 0, TableReader::topLevel);
    return level;
}

// How many rows a table of F frames is drawn with.
inline int rowCount (int frames) noexcept
{
    return std::clamp (frames, 0, maxRows);
}

// The frame row r of rows shows: rows spread evenly from the first frame to
// the last, each on a whole frame.
inline int frameOfRow (int frames, int rows, int r) noexcept
{
    if (rows <= 1 || frames < 2)
        return 0;
    return static_cast<int> (std::nearbyint (static_cast<double> (frames - 1) * r / (rows - 1)));
}
}
