/*
 * Sizes and clears the power-of-two ring that the inline reads and writes use.
 */
#include "brim/fx/DelayLine.h"

#include <algorithm>

namespace brim::fx
{
void DelayLine::prepare (int minimumLength)
{
    int length = minimumSize;
    // Example: 100 gives 128; the length is capped at 2^30.
    while (length < minimumLength && length < (1 << 30))
        length <<= 1;

    buffer.assign (static_cast<std::size_t> (length), 0.0f);
    mask = length - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}
}
