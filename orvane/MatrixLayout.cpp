/*
 * Builds the matrix layout from three oscillator sources, "osc1" to "osc3" (named "Osc 1" to "Osc
 * 3"), plus matrixDestinations(), and hands both to the family's makeLayout under the page
 * "OSCILLATORS".
 */
#include "orvane/MatrixLayout.h"

namespace orvane
{
std::unique_ptr<brim::matrix::Layout> makeMatrixLayout()
{
    std::vector<brim::matrix::Source> oscillators;
    for (int n = 1; n <= 3; ++n)
        oscillators.push_back ({ "osc" + juce::String (n), "Osc " + juce::String (n),
                                 brim::matrix::kindOf (brim::matrix::SourceKind::Oscillator), true });

    return std::make_unique<brim::matrix::Layout> (
        brim::matrix::family::makeLayout (std::move (oscillators), matrixDestinations(), "OSCILLATORS"));
}
}
