#include "brim/fx/HarmonicTremolo.h"

#include <algorithm>

namespace brim::fx
{
void HarmonicTremolo::prepare (const Setup& setup)
{
    size = setup.splitterSize;
    for (auto& line : lookAhead)
        line.prepare (size + 8);
    lfo.prepare();
    reset();
}

void HarmonicTremolo::reset() noexcept
{
    for (auto& line : lookAhead)
        line.clear();
}

void HarmonicTremolo::setLive (bool isLive) noexcept
{
    live = isLive;
    lastLiveMode = -1;
    reset();
}

void HarmonicTremolo::process (const Piece& piece) noexcept
{
    if (live)
        return;

    float* channels[] = { piece.left, piece.right };
    for (int c = 0; c < 2; ++c)
    {
        auto& line = lookAhead[c];
        float* x = channels[c];
        for (int i = 0; i < piece.length; ++i)
        {
            line.write (x[i]);
            x[i] = line.read (static_cast<double> (size));
        }
    }
}

void HarmonicTremolo::stepLfo (const Parameters&, int n, const Context&, const ModulationRing&,
                               float* evenGains, float* oddGains) noexcept
{
    std::fill (evenGains, evenGains + std::max (n, 0), 1.0f);
    std::fill (oddGains, oddGains + std::max (n, 0), 1.0f);
}
}
