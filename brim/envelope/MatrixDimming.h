#pragma once

#include "brim/matrix/Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brim::envelope
{
// Greys the envelope-stage cells of the matrix that the envelope's current
// mode does not use (a release time in "Trapezoid", say), and gives the layout
// a dimming version that moves with the four modes. Looks up "env1mode" to
// "env4mode" once; the callbacks read them atomically from any thread.
void attachMatrixDimming (matrix::Layout& layout, juce::AudioProcessorValueTreeState& tree);
}
