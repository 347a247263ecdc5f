#include "brim/fx/Reverb.h"

namespace brim::fx
{
void Reverb::prepare (const Setup& setup)
{
    juce::ignoreUnused (setup);
    reset();
}
}
