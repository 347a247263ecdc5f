/*
 * Runs the harmonic tremolo in sub-blocks of at most maxBlock samples. stepLfo advances the LFO
 * once per sample, stores left and right phases in two power-of-two rings indexed by chain sample,
 * and writes the voices' even and odd gains. process smooths the effect's depth per sub-block and
 * passes it to processLive, a zero-delay chain of first-order crossovers, or to processSplit,
 * which uses the band splitters and reads the phase written N samples earlier. prepare must run
 * first because it sizes every buffer; while they are empty, stepLfo gives unity gains and process
 * leaves the audio untouched.
 */
#include "brim/fx/HarmonicTremolo.h"

#include "brim/fx/Divisions.h"
#include "brim/fx/SafeValues.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace brim::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// The values match the clamped htMode choice; off is also the marker for "no live mode has run
// yet".
enum Mode
{
    off = -1,
    oddEven = 0,
    crossover = 1,
    scan = 2
};

// "Scan": eight octave bands.
constexpr std::array<float, 7> scanSet { 150.0f, 300.0f, 600.0f, 1200.0f, 2400.0f, 4800.0f, 9600.0f };

// cos and sin of 2 pi k / 8: a band's dip is the LFO shifted by k / 8 cycle.
const std::array<double, 8> bandCos = []
{
    std::array<double, 8> c {};
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = std::cos (twoPi * static_cast<double> (k) / 8.0);
    return c;
}();

const std::array<double, 8> bandSin = []
{
    std::array<double, 8> s {};
    for (std::size_t k = 0; k < s.size(); ++k)
        s[k] = std::sin (twoPi * static_cast<double> (k) / 8.0);
    return s;
}();

// Weights follow a moving split only once it has moved by more than 0.01 octave.
const double weightTolerance = std::exp2 (0.01);

// Rates from the matrix can be anything; the LFO runs at 0 to fs.
double safeRate (double r, double sampleRate) noexcept
{
    // Negative rates and NaN give 0, since NaN >= 0 is false; a rate of 1e9 at 48 kHz gives 48000.
    return r >= 0.0 ? std::min (r, sampleRate) : 0.0;
}

// The split frequency of sample i: a harmonic of the newest note while key
// tracking follows one, else the knob.
float splitAt (const Context& c, int i, float split, bool keyTrack, float harmonic) noexcept
{
    if (! keyTrack)
        return split;

    // A per-sample note array wins over the piece's single note. For example, 440 Hz with harmonic
    // 3 gives 1320 Hz, and 15 Hz times 2 is clamped up to 60. Without a note the knob's split is
    // used.
    const float f = c.notesNewest != nullptr ? c.notesNewest[i] : c.newestNote;
    return f > 0.0f ? std::clamp (f * harmonic, 60.0f, 8000.0f) : split;
}

bool movedTooFar (float f, float cached) noexcept
{
    // The floor of 1 keeps the division finite against the 0 or -1 markers. The tolerance ratio is
    // about 1.00696, so from 800 Hz a move to 805 Hz keeps the weights and 806 Hz recomputes them.
    const double ratio = static_cast<double> (f) / std::max (static_cast<double> (cached), 1.0);
    return ratio > weightTolerance || ratio < 1.0 / weightTolerance;
}

// The output of "Crossover": the low band dips while sin 2 pi phi is high,
// the high band while it is low.
float crossoverOut (float low, float high, double depth, double phase) noexcept
{
    const double s = std::sin (twoPi * phase);
    const double half = 0.5 * depth;
    // At depth 1, s = 1 silences the low band and s = -1 the high band; at s = 0 both get 0.5. The
    // two gains always sum to 2 - depth.
    return static_cast<float> (low * (1.0 - half * (1.0 + s)) + high * (1.0 - half * (1.0 - s)));
}

// The output of "Scan": band k is silent at phi = k / 8 + 0.5 (at depth 1)
// and whole at phi = k / 8. cos 2 pi (phi - k / 8) is expanded so that one
// sine and one cosine serve all eight bands.
float scanOut (const float* bands, double depth, double phase) noexcept
{
    const double c = std::cos (twoPi * phase);
    const double s = std::sin (twoPi * phase);
    const double half = 0.5 * depth;
    double sum = 0.0;
    for (std::size_t k = 0; k < 8; ++k)
        sum += bands[k] * (1.0 - half * (1.0 - (c * bandCos[k] + s * bandSin[k])));
    return static_cast<float> (sum);
}
}

void HarmonicTremolo::prepare (const Setup& setup)
{
    sampleRate = setup.sampleRate;
    c20 = setup.c20;
    // A floor of 1 makes the sub-block loops always advance.
    maxBlock = std::max (setup.maxBlock, 1);

    for (auto& splitter : splitters)
        splitter.prepare (setup.splitterSize);
    // N is read back from the splitter, so it is whatever length the splitter settled on.
    size = splitters[0].getSize();
    for (auto& line : delays)
        line.prepare (size + 8);

    // Preparing zeroes the splitters' weights, so whatever they were computed
    // for no longer holds.
    weightBands = 0;
    weightFrequency = 0.0f;

    // Enough for a sub-block plus the look-ahead behind it.
    int length = 1;
    // The smallest power of two above maxBlock + N + 63; for example, a block of 512 and N = 256
    // give 1024. The power of two lets & phaseMask wrap the chain sample.
    while (length <= maxBlock + size + 63)
        length <<= 1;
    phaseMask = length - 1;
    for (auto& ring : phases)
        ring.assign (static_cast<std::size_t> (length), 0.0f);

    const auto b = static_cast<std::size_t> (maxBlock);
    blockPhases.assign (b, 0.0f);
    blockDepths.assign (b, 0.0f);
    pieceDepths.assign (b, 0.0f);

    // The LFO's phase carries on through a preparation.
    lfo.prepare();
    // The gain smoother restarts, and gainMode stays off until the next stepLfo sets it.
    gainDepth = {};
    effectDepth = {};
    gainMode = off;
    reset();
}

void HarmonicTremolo::reset() noexcept
{
    // This clears filter and delay state only; the LFO phase and the depth smoothers keep their
    // values.
    for (auto& splitter : splitters)
        splitter.reset();
    for (auto& line : delays)
        line.clear();
    clearSections();
    lastLiveMode = off;
}

void HarmonicTremolo::setLive (bool isLive) noexcept
{
    live = isLive;
    // This forces the next live run to zero its sections before use.
    lastLiveMode = off;
    for (auto& splitter : splitters)
        splitter.reset();
    for (auto& line : delays)
        line.clear();
}

void HarmonicTremolo::clearSections() noexcept
{
    for (auto& channel : sections)
        for (auto& section : channel)
            section.s = 0.0;
    // -1 never equals a real split (at least 60 Hz), so the next live sample recomputes every g.
    cachedFrequency = -1.0f;
}

void HarmonicTremolo::stepLfo (const Parameters& current, int n, const Context& context, const ModulationRing& modulation,
                               float* evenGains, float* oddGains) noexcept
{
    // A negative n is treated as an empty sub-block.
    n = std::max (n, 0);
    if (blockPhases.empty())
    {
        std::fill (evenGains, evenGains + n, 1.0f);
        std::fill (oddGains, oddGains + n, 1.0f);
        return;
    }

    const bool on = isOn (current.htOn);
    gainMode = on ? choiceOf (current.htMode) : off;
    const double rate = valueOf (current.htRate);
    const bool sync = isOn (current.htSync);
    const double beats = divisionBeats (valueOf (current.htDivision));
    const double depth = valueOf (current.htDepth);
    // The right channel's phase is the left's plus this table offset, wrapped into 0 .. 1.
    const double offset = divisionTable[static_cast<std::size_t> (stereoOffsetsAt + std::clamp (choiceOf (current.htStereo), 0, 2))];
    const Modulation none;

    for (int from = 0; from < n; from += maxBlock)
    {
        const int count = std::min (n - from, maxBlock);

        for (int j = 0; j < count; ++j)
        {
            const int i = from + j;
            const std::int64_t s = modulation.clock + i;
            // Without records a default Modulation is used, so the modulation terms read as it
            // supplies them.
            const Modulation& record = modulation.records != nullptr ? modulation.at (s) : none;

            const double m = clampFinite (record[Modulation::htRate], -1.0e6, 1.0e6, 0.0);
            // exp2 runs only when the modulation changes; m = 0.5 multiplies the rate by 4 and m =
            // -0.25 halves it.
            if (m != lastRateModulation)
            {
                lastRateModulation = m;
                rateMultiplier = std::exp2 (4.0 * m);
            }

            double p = lfo.advance (safeRate (rateMultiplier * rate, sampleRate), sync, beats, context, i);
            if (! std::isfinite (p))
                p = lfo.phase = 0.0;   // a broken timeline must not stop the LFO for good
            const auto slot = static_cast<std::size_t> (s & phaseMask);
            // Written at the chain sample's slot so that processSplit can read it back N samples
            // later.
            phases[0][slot] = static_cast<float> (p);
            const double right = p + offset;
            phases[1][slot] = static_cast<float> (right - std::floor (right));

            // While the effect is off the target is 0, so the gain depth fades rather than jumps.
            const double target = on ? clampFinite (depth + record[Modulation::htDepth], 0.0, 1.0, 0.0) : 0.0;
            blockPhases[static_cast<std::size_t> (j)] = static_cast<float> (p);
            // gainDepth advances on every sample whatever the mode, so switching into "Odd / Even"
            // starts from an up-to-date depth.
            blockDepths[static_cast<std::size_t> (j)] = static_cast<float> (gainDepth.next (target, c20));
        }

        float* even = evenGains + from;
        float* odd = oddGains + from;
        if (gainMode == oddEven)
        {
            for (int j = 0; j < count; ++j)
            {
                const double sine = std::sin (twoPi * blockPhases[static_cast<std::size_t> (j)]);
                const double half = 0.5 * blockDepths[static_cast<std::size_t> (j)];
                // With depth 1 and sine = -1 the even gain is 0 and the odd gain is 1; at sine = 1
                // the roles swap.
                even[j] = static_cast<float> (1.0 - half * (1.0 - sine));
                odd[j] = static_cast<float> (1.0 - half * (1.0 + sine));
            }
        }
        else
        {
            std::fill (even, even + count, 1.0f);
            std::fill (odd, odd + count, 1.0f);
        }
    }
}

void HarmonicTremolo::process (const Piece& piece) noexcept
{
    // An unprepared effect leaves the piece as it came in.
    if (pieceDepths.empty())
        return;

    const auto& p = piece.parameters;
    const bool on = isOn (p.htOn);
    const int mode = on ? std::clamp (choiceOf (p.htMode), 0, 2) : off;
    const double target = on ? clampFinite (valueOf (p.htDepth) + piece.modulation[Modulation::htDepth], 0.0, 1.0, 0.0) : 0.0;
    // "Scan" always uses its fixed octave set, so key tracking is dropped for it.
    const bool keyTrack = on && mode != scan && isOn (p.htKeyTrack);
    const auto harmonic = static_cast<float> (std::clamp (choiceOf (p.htHarmonic), 0, 7) + 1);
    // A non-finite split knob falls back to 800 Hz.
    const auto split = static_cast<float> (clampFinite (valueOf (p.htSplit), 100.0, 6000.0, 800.0));

    for (int from = 0; from < piece.length; from += maxBlock)
    {
        const int count = std::min (piece.length - from, maxBlock);
        for (int j = 0; j < count; ++j)
            pieceDepths[static_cast<std::size_t> (j)] = static_cast<float> (effectDepth.next (target, c20));

        if (live)
            processLive (piece, from, count, mode, split, keyTrack, harmonic);
        else
            processSplit (piece, from, count, mode, split, keyTrack, harmonic);
    }
}

void HarmonicTremolo::processLive (const Piece& piece, int from, int count, int mode, float split, bool keyTrack,
                                   float harmonic) noexcept
{
    if (mode < crossover)
    {
        // Off and "Odd / Even" pass the live input unchanged; resetting the marker makes the next
        // crossover or scan run start from zeroed sections.
        lastLiveMode = off;
        return;
    }

    if (mode != lastLiveMode)
    {
        clearSections();
        lastLiveMode = mode;
    }

    const int crossovers = mode == scan ? maxCrossovers : 1;
    float* channels[] = { piece.left, piece.right };

    for (int j = 0; j < count; ++j)
    {
        const int i = from + j;
        const float first = mode == scan ? scanSet[0] : splitAt (piece.context, i, split, keyTrack, harmonic);
        // g is recomputed only when the first crossover frequency changes; in "Scan" that
        // frequency is a constant 150 Hz, so this happens once after each clear.
        if (first != cachedFrequency)
        {
            cachedFrequency = first;
            for (int k = 0; k < crossovers; ++k)
            {
                const double f = mode == scan ? scanSet[static_cast<std::size_t> (k)] : first;
                // Bounding the frequency to 10 Hz .. 0.45 fs keeps tan finite; at 48 kHz, 800 Hz
                // gives g of about 0.0524.
                const double warped = f < 10.0 ? 10.0 : std::min (f, 0.45 * sampleRate);
                const double g = std::tan (pi * warped / sampleRate);
                for (auto& channel : sections)
                    channel[static_cast<std::size_t> (k)].g = g;
            }
        }

        const double depth = pieceDepths[static_cast<std::size_t> (j)];
        // With no look-ahead, the live path reads the phase of the current sample.
        const auto slot = static_cast<std::size_t> ((piece.context.clock + i) & phaseMask);

        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            float& x = channels[ch][i];
            std::array<float, BandSplitter::maxBands> bands {};

            // Successive low-passes in ascending order; the last band is what
            // remains above the highest crossover.
            double rest = x;
            for (int k = 0; k < crossovers; ++k)
            {
                auto& section = sections[ch][static_cast<std::size_t> (k)];
                // This is the trapezoidal one-pole step. Subtracting each low band from rest
                // leaves the higher content for the next section, so in double precision the bands
                // add back to the input.
                const double v = (rest - section.s) * section.g / (1.0 + section.g);
                const double low = v + section.s;
                section.s = low + v;
                bands[static_cast<std::size_t> (k)] = static_cast<float> (low);
                rest -= low;
            }
            bands[static_cast<std::size_t> (crossovers)] = static_cast<float> (rest);

            const double phase = phases[ch][slot];
            x = mode == scan ? scanOut (bands.data(), depth, phase) : crossoverOut (bands[0], bands[1], depth, phase);
        }
    }

    // A non-finite input would otherwise stay in the integrators for good.
    for (auto& channel : sections)
        for (auto& section : channel)
            if (! std::isfinite (section.s))
                section.s = 0.0;
}

void HarmonicTremolo::processSplit (const Piece& piece, int from, int count, int mode, float split, bool keyTrack,
                                    float harmonic) noexcept
{
    const int bandCount = mode == scan ? BandSplitter::maxBands : 2;
    float* channels[] = { piece.left, piece.right };

    for (int j = 0; j < count; ++j)
    {
        const int i = from + j;
        const float first = mode == scan ? scanSet[0] : splitAt (piece.context, i, split, keyTrack, harmonic);

        // New weights apply from the sample whose split moved this far.
        if (bandCount != weightBands || movedTooFar (first, weightFrequency))
        {
            // The splitters take a span of crossovers: the seven octave frequencies for "Scan", or
            // the single split otherwise.
            const std::array<float, 1> single { first };
            const std::span<const float> crossovers = mode == scan ? std::span<const float> (scanSet)
                                                                   : std::span<const float> (single);
            for (auto& splitter : splitters)
                splitter.setCrossovers (sampleRate, crossovers);
            weightBands = bandCount;
            weightFrequency = first;
        }

        const double depth = pieceDepths[static_cast<std::size_t> (j)];
        // The phase of the input sample now coming out, N samples ago.
        const auto slot = static_cast<std::size_t> ((piece.context.clock + i - size) & phaseMask);

        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            float& x = channels[ch][i];
            // The splitter and the delay line are fed on every sample in every mode, so a mode
            // change finds both already filled.
            const auto bands = splitters[ch].split (x);
            auto& line = delays[ch];
            line.write (x);
            const double phase = phases[ch][slot];

            if (mode == crossover)
            {
                x = crossoverOut (bands[0], bands[1], depth, phase);
            }
            else if (mode == scan)
            {
                x = scanOut (bands.data(), depth, phase);
            }
            else
            {
                // Off and "Odd / Even" output the input delayed by exactly N samples, which
                // matches the split modes' latency.
                x = line.read (static_cast<double> (size));
            }
        }
    }
}
}
