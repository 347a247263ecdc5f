#include "brim/fx/Chorus.h"

namespace brim::fx
{
void Chorus::prepare (const Setup& setup)
{
    juce::ignoreUnused (setup);
    reset();
}
}
