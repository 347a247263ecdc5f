// How long the instrument may keep sounding after its input stops: an upper
// estimate from the envelopes, the effects' look-ahead, feedback and decays.
// Any thread; reads values and pins without locks and changes nothing.
#include "orvane/OrvaneProcessor.h"

#include "brim/fx/Divisions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double margin = 0.3298210194957425;
constexpr double longestTail = 3600.0;
constexpr double infinite = std::numeric_limits<double>::infinity();

// Where the destinations the estimate reads sit among the shared ones, which
// follow the instrument's own.
constexpr int envelopeDecayAt = 16;
constexpr int envelopeReleaseAt = 18;
constexpr int envelopeStride = 8;
constexpr int flangerFeedbackAt = 61;
constexpr int delayFeedbackAt = 63;
constexpr int delayPrismAt = 66;
constexpr int reverbDecayAt = 68;

double valueOf (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? static_cast<double> (value->load (std::memory_order_relaxed)) : 0.0;
}

bool isOn (const std::atomic<float>* value) noexcept
{
    return valueOf (value) > 0.5;
}

// Passes through a feedback loop until the level has fallen by 90 dB, plus one.
double ringOut (double gain) noexcept
{
    const double g = std::abs (gain);
    if (g == 0.0)
        return 1.0;
    if (! (g < 1.0))
        return infinite;
    return -90.0 / (20.0 * std::log10 (g)) + 1.0;
}
}

double OrvaneProcessor::getTailLengthSeconds() const
{
    const auto& pins = pinState;
    const int shared = matrixLayout->productDestinations;

    // The largest total amount the pins of either set could bring to d.
    auto pinDepth = [&pins] (int d)
    {
        double depth = 0.0;
        for (int s = 0; s < pins.sourceCount(); ++s)
            depth += std::max (std::abs (pins.cell (brim::matrix::PinState::Set::A, s, d)),
                               std::abs (pins.cell (brim::matrix::PinState::Set::B, s, d)));
        return depth;
    };

    double f = 0.02;
    for (int n = 0; n < 4; ++n)
    {
        const auto& envelope = params.envelopes[n];
        const int at = shared + envelopeStride * n;
        f = std::max ({ f, valueOf (envelope.release) * std::exp2 (4.0 * pinDepth (at + envelopeReleaseAt)),
                        valueOf (envelope.decay) * std::exp2 (4.0 * pinDepth (at + envelopeDecayAt)) });
    }

    const auto& fx = fxParams;
    double o = 0.0;

    if (isOn (fx.htOn))
    {
        const int lookAhead = (fxChain.isHarmonicTremoloLive() ? 0 : fxChain.getSplitterSize())
                              + (fxChain.isFlangerLive() ? 0 : fxChain.getFlangerLookAhead());
        o += lookAhead / std::max (fxChain.getSampleRate(), 1.0);
    }

    if (isOn (fx.chOn))
        o += 0.045;

    if (isOn (fx.flOn))
        o += 0.08 * ringOut (std::min (pinDepth (shared + flangerFeedbackAt) + std::abs (valueOf (fx.flFeedback)), 0.95));

    bool frozen = false;
    if (isOn (fx.dlOn))
    {
        if (isOn (fx.dlFreeze))
        {
            frozen = true;
        }
        else
        {
            double t = 0.0;
            if (isOn (fx.dlSync))
            {
                const auto division = static_cast<float> (std::max (std::trunc (valueOf (fx.dlDivL)),
                                                                    std::trunc (valueOf (fx.dlDivR))));
                const double bpm = editorTempo.load (std::memory_order_relaxed);
                t = brim::fx::divisionBeats (division) * 60.0 / (bpm > 1.0 ? bpm : 1.0);
            }
            else
            {
                t = std::max (valueOf (fx.dlTimeL), valueOf (fx.dlTimeR)) * 0.001;
            }
            t = std::min (t, 4.0);

            const double choice = valueOf (fx.dlTransform);
            const int transform = choice >= 1.0 && choice < 8.0 ? static_cast<int> (choice) : 0;
            const double extra = transform == 3 ? 2.0 * t : transform == 1 ? 0.025 : 0.0;
            t += extra + 0.3 * std::min (pinDepth (shared + delayPrismAt) + std::abs (valueOf (fx.dlPrism)), 1.0);
            o += t * ringOut (std::min (pinDepth (shared + delayFeedbackAt) + valueOf (fx.dlFeedback), 1.0));
        }
    }

    if (! frozen && isOn (fx.rvOn))
    {
        if (isOn (fx.rvFreeze))
            frozen = true;
        else
            o += 1.5 * std::exp2 (4.0 * pinDepth (shared + reverbDecayAt))
                     * std::max ({ valueOf (fx.rvDecayLow), valueOf (fx.rvDecayMid), valueOf (fx.rvDecayHigh) })
                 + valueOf (fx.rvPredelay) * 0.001;
    }

    const double tail = frozen ? infinite : f + o + margin;

    // Infinite or undefined parts end at the cap.
    return tail < longestTail ? tail : longestTail;
}
