#include "brim/envelope/MatrixDimming.h"

#include "brim/params/Attach.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace brim::envelope
{
namespace
{
constexpr int envelopeCount = 4;
constexpr int lastMode = 5;   // "Trapezoid"

// Per stage, one bit per mode ("AD" = bit 0 ... "Trapezoid" = bit 5) in which
// the stage shapes the envelope.
constexpr int everyMode = 0x3F;
constexpr int stageModes[matrix::family::envelopeStageCount] {
    0x10,        // delay: DADSR
    everyMode,   // attack
    0x28,        // hold: AHDSR, Trapezoid
    0x3D,        // decay: AD, ADSR, AHDSR, DADSR, Trapezoid
    0x1C,        // sustain: ADSR, AHDSR, DADSR
    0x1E,        // release: ASR, ADSR, AHDSR, DADSR
    0x20,        // off: Trapezoid
    everyMode,   // level
};

using ModeValues = std::array<const std::atomic<float>*, envelopeCount>;

// A mode value cut to a whole number. A value no choice can hold (NaN, huge)
// still gives a defined number rather than an undefined conversion.
int truncatedMode (const std::atomic<float>* value)
{
    if (value == nullptr)
        return 0;
    const float v = value->load();
    if (std::isnan (v))
        return 0;
    return static_cast<int> (std::clamp (v, -1000000.0f, 1000000.0f));
}
}

void attachMatrixDimming (matrix::Layout& layout, juce::AudioProcessorValueTreeState& tree)
{
    ModeValues modes {};
    for (int n = 0; n < envelopeCount; ++n)
        modes[static_cast<std::size_t> (n)] = params::SectionBinder { tree, "env", n } ("mode");

    const int firstStage = layout.productDestinations + matrix::family::envelopeStageDestination;
    constexpr int stageCells = envelopeCount * matrix::family::envelopeStageCount;

    layout.dimmed = [modes, firstStage] (int, int destination)
    {
        const int k = destination - firstStage;
        if (k < 0 || k >= stageCells)
            return false;

        const auto* mode = modes[static_cast<std::size_t> (k / matrix::family::envelopeStageCount)];
        if (mode == nullptr)
            return false;

        const int m = std::clamp (truncatedMode (mode), 0, lastMode);
        return (stageModes[k % matrix::family::envelopeStageCount] & (1 << m)) == 0;
    };

    // Distinct for every combination of the six modes; values outside them
    // are used as they are.
    layout.dimmingVersion = [modes]
    {
        std::int64_t version = 0;
        for (const auto* mode : modes)
            version = version * 8 + truncatedMode (mode);
        return version;
    };
}
}
