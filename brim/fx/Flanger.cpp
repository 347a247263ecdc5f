#include "brim/fx/Flanger.h"

namespace brim::fx
{
void Flanger::prepare (const Setup& setup)
{
    size = setup.flangerLookAhead;
    for (auto& line : lookAhead)
        line.prepare (size + 8);
    lfo.prepare();
    reset();
}

void Flanger::reset() noexcept
{
    for (auto& line : lookAhead)
        line.clear();
}

void Flanger::setLive (bool isLive) noexcept
{
    live = isLive;
    reset();
}

void Flanger::process (const Piece& piece) noexcept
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
}
