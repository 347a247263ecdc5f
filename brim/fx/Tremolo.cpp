#include "brim/fx/Tremolo.h"

namespace brim::fx
{
void Tremolo::prepare (const Setup& setup)
{
    juce::ignoreUnused (setup);
    lfo.prepare();
    lfo.phase = 0.0;
    reset();
}
}
