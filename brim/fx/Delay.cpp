/*
 * Runs the stereo feedback delay one piece at a time. Each side's unit reads its main line about S
 * samples back and splits that read into eight bands. Each band is delayed in its own prism line,
 * the bands are summed, and the sum passes through the chosen transform. The result is added to
 * the dry sample at the smoothed mix. It is also scaled by the smoothed feedback, summed with the
 * dry input unless frozen, soft-limited and written back to the main line. prepare must run before
 * process: it sizes every line for the longest times at the sample rate and then clears all state
 * through reset.
 */
#include "brim/fx/Delay.h"

#include "brim/fx/Divisions.h"
#include "brim/fx/SoftLimit.h"
#include "brim/fx/SafeValues.h"

#include <algorithm>
#include <cmath>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The prism's crossovers: one octave per band from 150 Hz up.
constexpr std::array<float, 7> prismCrossovers { 150.0f, 300.0f, 600.0f, 1200.0f, 2400.0f, 4800.0f, 9600.0f };

// The two chains of second-order all-passes whose outputs stay 90 degrees
// apart over the audio band (chain A's output is taken one sample late).
constexpr std::array<double, 4> chainACoefficients { 0.47940086558884, 0.8762184935393101,
                                                     0.9765975895081993, 0.9974992559355491 };
constexpr std::array<double, 4> chainBCoefficients { 0.16175849836770106, 0.7330289323414905,
                                                     0.9453497003291133, 0.9905991566845292 };

// The longest prism delay, in seconds, at full prism for the top band.
constexpr double prismSeconds = 0.3;

// 10^(dB / 20), or 0 at -100 dB and below.
double gainOf (double decibels) noexcept
{
    return decibels <= -100.0 ? 0.0 : std::pow (10.0, decibels / 20.0);
}

// Runs x through the sections in series, each output feeding the next, and keeps each section's
// last two inputs and outputs for the next sample.
template <std::size_t n>
double runAllPasses (std::array<Delay::AllPassState, n>& sections, const std::array<double, n>& coefficients, double x) noexcept
{
    for (std::size_t s = 0; s < n; ++s)
    {
        auto& st = sections[s];
        const double y = coefficients[s] * (x + st.y2) - st.x2;
        st.x2 = st.x1;
        st.x1 = x;
        st.y2 = st.y1;
        st.y1 = y;
        x = y;
    }
    return x;
}
}

Delay::Delay() = default;

void Delay::prepare (const Setup& setup)
{
    // A rate that is zero, negative or not finite falls back to 48 kHz, so the sizes and
    // coefficients below stay finite.
    sampleRate = setup.sampleRate > 0.0 && std::isfinite (setup.sampleRate) ? setup.sampleRate : 48000.0;
    splitterSize = setup.splitterSize;
    c20 = setup.c20;
    c50 = setup.c50;
    // One-pole coefficient for a 1 kHz corner: at 48 kHz, 1 - exp(-2π·1000/48000) ≈ 0.123.
    tiltCoefficient = static_cast<float> (1.0 - std::exp (-2.0 * pi * 1000.0 / sampleRate));

    const auto fs = sampleRate;
    for (auto& unit : units)
    {
        // Room for the longest loop: S is clamped to 4 fs and the main read lies below S. At 48
        // kHz, 192068 samples round up to a 262144-sample ring.
        unit.main.prepare (static_cast<int> (4.0 * fs) + 68);
        // The reverse heads read back up to 2 S, so up to 8 s at the longest loop.
        unit.reverseLine.prepare (static_cast<int> (8.8 * fs) + 4);
        unit.pitchShifter.prepare (fs, 0.05, 0.01);
        unit.splitter.prepare (splitterSize);
        unit.splitter.setCrossovers (fs, prismCrossovers);
        // Each prism line reaches the full prism delay of 0.3 s, needed by the band delayed most.
        for (auto& line : unit.prism)
            line.prepare (static_cast<int> (prismSeconds * fs) + 12);
    }

    for (auto& shifter : shifters)
        shifter.prepare();

    // Zeroes the smoothers, phases, filter states and oscillators, and clears the lines again.
    reset();
}

void Delay::clearUnit (Unit& unit) noexcept
{
    unit.main.clear();
    unit.reverseLine.clear();
    unit.reversePhase = 0.0;
    unit.pitchShifter.reset();
    unit.splitter.reset();
    for (auto& line : unit.prism)
        line.clear();
    unit.chainA = {};
    unit.chainB = {};
    unit.previousA = 0.0;
    unit.tiltLow = 0.0f;
    unit.feedback = {};
    unit.mix = {};
    unit.prismAmount = {};
    // Back to 0, so getLoopDelay reports 0 until the next piece runs.
    unit.loopDelay = 0.0;
}

void Delay::reset() noexcept
{
    for (auto& unit : units)
        clearUnit (unit);

    for (auto& shifter : shifters)
    {
        shifter.phase = 0.0;
        shifter.rememberedRate = -1.0;
    }
}

double Delay::getLoopDelay (int unit) const noexcept
{
    // Any index other than 0 or 1 reads as 0 instead of indexing past the array.
    return unit == 0 || unit == 1 ? units[static_cast<std::size_t> (unit)].loopDelay : 0.0;
}

void Delay::process (const Piece& piece) noexcept
{
    const auto& p = piece.parameters;
    // Off or empty: the samples and every line stay as they were, so switching back on resumes
    // with the old contents.
    if (! isOn (p.dlOn) || piece.length <= 0)
        return;

    const auto& m = piece.modulation;
    const double fs = sampleRate;

    const bool frozen = isOn (p.dlFreeze);
    int transform = none;
    double feedbackTarget = 1.0, prismTarget = 0.0;
    // Frozen keeps transform none, feedback 1 and prism 0, so the loop repeats unchanged; only the
    // mix still follows its parameter and modulation.
    if (! frozen)
    {
        transform = choiceOf (p.dlTransform);
        // An out-of-range choice falls back to no transform.
        if (transform < none || transform > tilt)
            transform = none;
        // Parameter plus modulation, then clamped: feedback to 0..1, prism to -1..1.
        feedbackTarget = clampSafe (finiteOr (valueOf (p.dlFeedback), 0.0) + finiteOr (m[Modulation::dlFeedback], 0.0), 0.0, 1.0);
        prismTarget = clampSafe (finiteOr (valueOf (p.dlPrism), 0.0) + finiteOr (m[Modulation::dlPrism], 0.0), -1.0, 1.0);
    }

    const double mixTarget = clampSafe (finiteOr (valueOf (p.dlMix), 0.0) + finiteOr (m[Modulation::dlMix], 0.0), 0.0, 1.0);
    // t scales the transform's amount: modulation 0 leaves pitch, shift and tilt as set, -1 turns
    // them off. Example: 7 semitones at t = 1 give a ratio of 2^(7/12) ≈ 1.498.
    const double t = 1.0 + finiteOr (m[Modulation::dlTransform], 0.0);
    // Only the transform in use pays for its powers: under modulation a
    // piece can be one sample long.
    const auto ratio = transform == pitch ? static_cast<float> (std::pow (2.0, t * finiteOr (valueOf (p.dlPitch), 0.0) / 12.0)) : 1.0f;
    const double shiftHz = t * finiteOr (valueOf (p.dlShift), 0.0);
    const double tiltDb = t * finiteOr (valueOf (p.dlTilt), 0.0);
    // The tilt splits its dB evenly: -2 dB gives the low part gainOf(1) ≈ 1.122 and the high part
    // gainOf(-1) ≈ 0.891.
    const auto lowGain = transform == tilt ? static_cast<float> (gainOf (-tiltDb / 2.0)) : 1.0f;
    const auto highGain = transform == tilt ? static_cast<float> (gainOf (tiltDb / 2.0)) : 1.0f;

    const bool sync = isOn (p.dlSync);
    // The tempo is floored at 1 BPM, so the synced time below stays finite before its clamp.
    const double bpm = std::max (finiteOr (piece.context.bpm, 120.0), 1.0);

    for (int u = 0; u < 2; ++u)
    {
        auto& unit = units[static_cast<std::size_t> (u)];
        float* samples = u == 0 ? piece.left : piece.right;

        // The loop's own latency: the splitter's N and, with "Pitch", the
        // shifter's, both taken off the main-line read.
        const double shifterLatency = transform == pitch ? unit.pitchShifter.getWindow() / 2.0 + 2.0 : 0.0;
        const double q = shifterLatency + splitterSize;

        // Synced: beats × 60 / bpm, so a 1/4 at 120 BPM is 0.5 s. Free: milliseconds to seconds,
        // so 375 ms is 0.375 s.
        const double seconds = sync ? divisionBeats (valueOf (u == 0 ? p.dlDivL : p.dlDivR)) * 60.0 / bpm
                                    : valueOf (u == 0 ? p.dlTimeL : p.dlTimeR) * 0.001;
        // S lies between q + 2, which keeps the main read at least 1 sample, and 4 s.
        const double s = clampSafe (seconds * fs, q + 2.0, 4.0 * fs);
        // The read comes before this sample's write, so read (d) returns the sample written d + 1
        // samples ago, and the 1 makes up for that. Example: S = 24000, N = 256, no pitch: the
        // read is at 23743, which is 23744 samples old, plus 256 in the splitter, giving 24000.
        const double mainRead = s - q - 1.0;
        unit.loopDelay = s;

        const double prismScale = prismSeconds * fs;
        // Only the shift transform advances this side's oscillator.
        auto& oscillator = shifters[u];

        for (int i = 0; i < piece.length; ++i)
        {
            // Feedback and mix glide toward their targets with the 20 ms coefficient, the prism
            // with the 50 ms one, one step per sample.
            const float feedback = static_cast<float> (unit.feedback.next (feedbackTarget, c20));
            const float mix = static_cast<float> (unit.mix.next (mixTarget, c20));
            const double prism = unit.prismAmount.next (prismTarget, c50);

            const float dry = samples[i];

            const auto bands = unit.splitter.split (unit.main.read (mainRead));

            // Band k is delayed by k / 7 of the prism's reach (or (7 - k) / 7
            // when the prism is negative): the top or the bottom band most.
            // The eight reads' taps are gathered line by line, and their
            // cubics run side by side.
            const double reach = std::abs (prism) * prismScale / 7.0;
            alignas (16) float p0[prismBands], p1[prismBands], p2[prismBands], p3[prismBands], fraction[prismBands];
            alignas (16) float read[prismBands];
            for (int k = 0; k < prismBands; ++k)
            {
                auto& line = unit.prism[static_cast<std::size_t> (k)];
                // Written before its read, so a delay of 0 returns this sample's band.
                line.write (bands[static_cast<std::size_t> (k)]);
                // Example: prism 0.5 at 48 kHz gives a reach of 14400 × 0.5 / 7 ≈ 1029 samples, so
                // band 7 waits 7200 samples (0.15 s) and band 0 none; at -0.5 the order flips.
                line.readTaps (reach * (prism >= 0.0 ? k : prismBands - 1 - k), p0[k], p1[k], p2[k], p3[k], fraction[k]);
            }
            // One interpolation pass for all eight bands at once.
            catmullRoms<prismBands> (p0, p1, p2, p3, fraction, read);
            float y = 0.0f;
            for (int k = 0; k < prismBands; ++k)
                y += read[k];

            switch (transform)
            {
                case pitch:
                    y = unit.pitchShifter.process (y, ratio);
                    break;

                case shift:
                {
                    // Both chains see the same input. Chain B's output and chain A's output, taken
                    // one sample late, form the 90-degree pair that the cosine and sine below mix
                    // into a frequency shift of shiftHz.
                    const double a = runAllPasses (unit.chainA, chainACoefficients, y);
                    const double b = runAllPasses (unit.chainB, chainBCoefficients, y);
                    // The oscillator's phase in cycles, turned into radians.
                    const double phi = 2.0 * pi * oscillator.advance (shiftHz, false, 1.0, piece.context, i);
                    y = static_cast<float> (unit.previousA * std::cos (phi) + b * std::sin (phi));
                    // Kept for the next sample: this is chain A's one-sample lag.
                    unit.previousA = a;
                    break;
                }

                case reverse:
                {
                    // Two heads run backward through the last 2S samples, half
                    // a turn apart, crossfading so that their windows sum to 1.
                    unit.reverseLine.write (y);
                    // Each head's phase advances 1 / S per sample and wraps to 0..1, making one
                    // turn per S samples.
                    double v = unit.reversePhase + 1.0 / s;
                    v -= std::floor (v);
                    unit.reversePhase = v;
                    double w = v + 0.5;
                    w -= std::floor (w);
                    // As v rises, the read delay grows by 2 per sample while time moves on by 1,
                    // so each head runs backward at normal speed; its delay jumps back to 0 when v
                    // wraps.
                    const float first = unit.reverseLine.read (2.0 * s * v);
                    const float second = unit.reverseLine.read (2.0 * s * w);
                    const double sv = std::sin (pi * v), sw = std::sin (pi * w);
                    // sin²(πv) + sin²(π(v + 1/2)) = sin² + cos² = 1, and each head's weight is 0
                    // at the point where its delay jumps.
                    y = static_cast<float> (sw * sw * second + sv * sv * first);
                    break;
                }

                case tilt:
                    // One-pole low-pass; y minus it is the high part. At 0 dB both gains are 1 and
                    // y passes through unchanged.
                    unit.tiltLow += tiltCoefficient * (y - unit.tiltLow);
                    y = unit.tiltLow * lowGain + (y - unit.tiltLow) * highGain;
                    break;

                default:
                    break;
            }

            // Frozen: only the loop goes back in, at feedback 1. Otherwise the loop is feedback ×
            // y plus the dry sample.
            float back = softLimit (feedback * y + (frozen ? 0.0f : dry));
            if (back != back)
                back = 0.0f;   // a NaN input must not poison the loop for good
            unit.main.write (back);

            // The dry signal stays at full level, with the wet repeats added at the mix.
            samples[i] = dry + mix * y;
        }
    }
}
}
