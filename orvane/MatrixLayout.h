#pragma once

#include "brim/matrix/Layout.h"

#include <memory>
#include <vector>

namespace orvane
{
// The instrument's own 22 matrix destinations: pitch and era of the whole
// voice, then six per oscillator, then the noise.
std::vector<brim::matrix::Destination> matrixDestinations();

// The instrument's matrix: the three oscillator sources and the destinations
// above in front of the family's, on the pages "OSCILLATORS", "FILTERS & AMP",
// "MODULATORS" and "FX & PERFORM". Dimming is attached later, once the
// parameter tree exists.
std::unique_ptr<brim::matrix::Layout> makeMatrixLayout();
}
