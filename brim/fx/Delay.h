#pragma once

#include "brim/fx/BandSplitter.h"
#include "brim/fx/DelayLine.h"
#include "brim/fx/Effect.h"
#include "brim/fx/PitchShifter.h"
#include "brim/fx/TempoOscillator.h"
#include "brim/fx/Smoother.h"

#include <array>

namespace brim::fx
{
// Effect 4, "dl": a stereo feedback delay with its own time per side, free in
// milliseconds or synced to a note length. Every repeat passes through an
// eight-band prism, which can delay each octave band a little more than the
// one below (or above), and then through a transform: a pitch shift, a
// frequency shift, reversal or a tilt of its tone. The repeats are added to
// the dry signal, which stays at full level.
//
// The loop delay is exactly the set time: the main line is read that much
// earlier than the time to make up for the splitter (N samples) and, with
// "Pitch", the shifter's latency. Freeze stops the input from entering, sets
// the feedback to 1 and the prism and transform off, so the loop holds.
//
// While switched off the delay leaves the sound untouched and its lines keep
// their contents without advancing.
class Delay
{
public:
    enum Transform { none, pitch, shift, reverse, tilt };

    Delay();

    void prepare (const Setup& setup);
    void reset() noexcept;
    void process (const Piece& piece) noexcept;

    int getLookAhead() const noexcept { return 0; }

    void requestRelock() noexcept
    {
        for (auto& shifter : shifters)
            shifter.requestRelock();
    }

    // One section of the frequency shifter's 90-degree all-pass chains:
    // y = a (x + y[n-2]) - x[n-2].
    struct AllPassState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    // The loop delay S in samples that the last piece used for a unit (0 left,
    // 1 right), 0 before the first piece.
    double getLoopDelay (int unit) const noexcept;

    // The frequency shifters' oscillators of the left and right units.
    TempoOscillator shifters[2] { TempoOscillator { true }, TempoOscillator { true } };

private:
    static constexpr int prismBands = 8;

    struct Unit
    {
        DelayLine main;
        DelayLine reverseLine;
        double reversePhase = 0.0;
        PitchShifter pitchShifter;
        BandSplitter splitter;
        std::array<DelayLine, prismBands> prism;
        std::array<AllPassState, 4> chainA, chainB;
        double previousA = 0.0;
        float tiltLow = 0.0f;
        Smoother feedback, mix, prismAmount;
        double loopDelay = 0.0;
    };

    void clearUnit (Unit& unit) noexcept;

    std::array<Unit, 2> units;
    double sampleRate = 48000.0;
    int splitterSize = 256;
    double c20 = 0.001, c50 = 0.001;
    float tiltCoefficient = 0.0f;   // kt: the tilt's one-pole at about 1 kHz
};
}
