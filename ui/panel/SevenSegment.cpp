/*
 * Lays out and draws slanted seven-segment characters. The constructor measures the text once into
 * digit width, pitch, stroke, gap and row heights. draw then walks the characters with those
 * measurements, stepping a full pitch per character and a 0.42 share for each dot. segmentsOf
 * gives a character's bit mask, segment turns one bit into a line inside a cell, and slanted leans
 * every point.
 */
#include "ui/panel/SevenSegment.h"

#include <algorithm>
#include <array>

namespace orvane
{
namespace
{
constexpr std::array<int, 10> digitSegments { 0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f };
constexpr int minusSegments = 0x40;
constexpr float dotShare = 0.42f;
}

SevenSegmentRun::SevenSegmentRun (const juce::String& digits, juce::Rectangle<float> window) : text (digits)
{
    for (auto c : text)
        units += c == '.' ? dotShare : 1.0f;

    // Fits the run into 46 px, capped at 10.64: three digits give units 3 and 46 / 3.84, about
    // 11.98, which caps to 10.64 with a pitch of about 13.62.
    u = std::min (46.0f / std::max (1.28f * units, 1.0f), 10.64f);
    p = 1.28f * u;
    t = std::max (0.2f * u, 1.6f);
    q = 0.6f * t;
    top = window.getY() + 3.5f;
    yTop = top + t / 2.0f;
    yBot = top + 19.0f - t / 2.0f;
    yMid = (yTop + yBot) / 2.0f;
    // Centres the run on the window's x + 28, offset by half the spare pitch so the digits
    // themselves, not their cells, are centred.
    start = window.getX() + 28.0f - units * p / 2.0f + (p - u) / 2.0f;
}

int SevenSegmentRun::segmentsOf (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return digitSegments[static_cast<size_t> (c - '0')];
    return c == '-' ? minusSegments : 0;
}

juce::Point<float> SevenSegmentRun::slanted (float x, float y) const
{
    // Leans 1.52 px across the 19 px digit height: +0.76 at the top, -0.76 at the bottom.
    return { x + 0.76f - 1.52f * (y - top) / 19.0f, y };
}

juce::Line<float> SevenSegmentRun::segment (int index, float cell) const
{
    // Segments run between stroke centres and are shortened by q at each end so neighbours don't
    // touch.
    const float xl = cell + t / 2.0f, xr = cell + u - t / 2.0f;
    const auto line = [this] (float x1, float y1, float x2, float y2) { return juce::Line<float> (slanted (x1, y1), slanted (x2, y2)); };

    switch (index)
    {
        case 0: return line (xl + q, yTop, xr - q, yTop);
        case 1: return line (xr, yTop + q, xr, yMid - q);
        case 2: return line (xr, yMid + q, xr, yBot - q);
        case 3: return line (xl + q, yBot, xr - q, yBot);
        case 4: return line (xl, yMid + q, xl, yBot - q);
        case 5: return line (xl, yTop + q, xl, yMid - q);
        default: return line (xl + q, yMid, xr - q, yMid);
    }
}

void SevenSegmentRun::draw (juce::Graphics& g, juce::Colour lit) const
{
    const auto ghost = lit.withMultipliedBrightness (0.16f);

    float cell = start;
    for (auto c : text)
    {
        if (c == '.')
        {
            const float d = 1.5f * t;
            const float left = cell - (p - u) / 2.0f + 0.21f * p - 0.75f * t;
            g.setColour (lit);
            g.fillEllipse (left, top + 19.0f - d, d, d);
            cell += dotShare * p;
            continue;
        }

        const int on = segmentsOf (c);
        // Pass 0 draws the ghosts of unlit segments first, and pass 1 the lit ones over them.
        for (const int pass : { 0, 1 })
            for (int s = 0; s < 7; ++s)
                if (((on >> s) & 1) == pass)
                {
                    g.setColour (pass == 1 ? lit : ghost);
                    g.drawLine (segment (s, cell), t);
                }
        cell += p;
    }
}
}
