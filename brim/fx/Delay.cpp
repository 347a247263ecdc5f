#include "brim/fx/Delay.h"

namespace brim::fx
{
void Delay::prepare (const Setup& setup)
{
    juce::ignoreUnused (setup);
    for (auto& shifter : shifters)
        shifter.prepare();
    reset();
}
}
