#include "brim/fx/Chain.h"
#include "brim/fx/Reverb.h"

#include "helpers/AllocationCounter.h"
#include "helpers/EffectKnobs.h"
#include "helpers/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <limits>
#include <vector>

using brim::fx::Chain;
using brim::fx::Reverb;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int blockSize = 512;

// A reverb prepared at a sample rate (48 kHz unless told), with size 0.5, no
// pre-delay, bloom, shimmer or tuning, and the wet at full mix.
struct ReverbRig
{
    explicit ReverbRig (double sampleRate = 48000.0) : fs (sampleRate)
    {
        set (p().rvOn, 1.0f);
        set (p().rvSize, 0.5f);
        set (p().rvDecayLow, 2.0f);
        set (p().rvDecayMid, 2.0f);
        set (p().rvDecayHigh, 2.0f);
        set (p().rvDiffusion, 0.7f);
        set (p().rvShimmerPitch, 12.0f);
        set (p().rvMix, 1.0f);
        context.sampleRate = fs;

        brim::fx::Setup setup;
        setup.sampleRate = fs;
        setup.maxBlock = blockSize;
        reverb.prepare (setup);
    }

    brim::fx::Parameters& p() { return knobs.record; }
    static void set (std::atomic<float>* knob, float v) { knob->store (v); }

    // In place, in blocks, allocating nothing.
    void process (float* left, float* right, int count)
    {
        for (int start = 0; start < count; start += blockSize)
        {
            const int n = std::min (blockSize, count - start);
            const brim::fx::Piece piece { left + start, right + start, n, knobs.record, modulation, context };
            reverb.process (piece);
        }
    }

    // A mono signal on both channels; returns the left output.
    std::vector<float> run (const std::vector<float>& in)
    {
        std::vector<float> left (in), right (in);
        process (left.data(), right.data(), static_cast<int> (in.size()));
        return left;
    }

    double fs;
    testing_helpers::EffectKnobs knobs;
    brim::fx::Modulation modulation;
    brim::fx::Context context;
    Reverb reverb;
};

std::vector<float> impulse (int length)
{
    std::vector<float> x (static_cast<std::size_t> (length), 0.0f);
    x[0] = 1.0f;
    return x;
}

// A band-pass (constant peak gain, Q 4) at a frequency.
std::vector<float> bandPassed (const std::vector<float>& x, double fs, double hz)
{
    const double w = 2.0 * pi * hz / fs;
    const double alpha = std::sin (w) / (2.0 * 4.0);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    std::vector<float> y (x.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double v = b0 * x[n] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = v;
        y[n] = static_cast<float> (v);
    }
    return y;
}

// The T60 from a sample on: the backward-integrated energy of what follows
// it, and the time it takes from -5 to -35 dB, doubled. Around a frequency
// the signal is band-passed first; with hz 0 the whole band counts.
double decayTime (const std::vector<float>& x, double fs, double hz, std::size_t from = 0)
{
    const auto y = hz > 0.0 ? bandPassed (x, fs, hz) : x;
    std::vector<double> remaining (y.size() + 1, 0.0);
    for (std::size_t n = y.size(); n-- > from;)
        remaining[n] = remaining[n + 1] + static_cast<double> (y[n]) * y[n];

    const auto crossing = [&] (double decibels)
    {
        const double level = remaining[from] * std::pow (10.0, decibels / 10.0);
        for (std::size_t n = from; n < remaining.size(); ++n)
            if (remaining[n] < level)
                return static_cast<double> (n);
        return -1.0;
    };
    return 2.0 * (crossing (-35.0) - crossing (-5.0)) / fs;
}
}

// The network lengths come from the size (0.25 to 1.5 times 29.7 .. 101.9 ms,
// to the nearest sample); the rings are powers of two sized for the longest
// delay each must hold at the sample rate.
TEST (FxReverb, LineLengthsAndBufferSizes)
{
    struct Case
    {
        double fs;
        float size;
        double first, last;
        int line, predelay, bloom, diffusion, resonator;
    };
    const Case cases[] {
        { 48000.0, 1.0f, 2138.0, 7337.0, 32768, 16384, 32768, 1024, 4096 },
        { 48000.0, 0.0f, 356.0, 1223.0, 32768, 16384, 32768, 1024, 4096 },
        { 96000.0, 1.0f, 4277.0, 14674.0, 65536, 32768, 65536, 2048, 8192 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, size " << c.size);
        ReverbRig rig (c.fs);
        ReverbRig::set (rig.p().rvSize, c.size);
        rig.run (std::vector<float> (16, 0.0f));

        EXPECT_EQ (rig.reverb.getLineLength (0), c.first);
        EXPECT_EQ (rig.reverb.getLineLength (15), c.last);
        EXPECT_EQ (rig.reverb.getLineSize(), c.line);
        EXPECT_EQ (rig.reverb.getPredelaySize(), c.predelay);
        EXPECT_EQ (rig.reverb.getBloomSize(), c.bloom);
        EXPECT_EQ (rig.reverb.getDiffusionSize(), c.diffusion);
        EXPECT_EQ (rig.reverb.getResonatorSize(), c.resonator);
    }
}

// A size change glides every length to its new target and ends there on the
// whole sample, however long the line.
TEST (FxReverb, SizeGlideEndsOnTheTargetLengths)
{
    ReverbRig rig;
    ReverbRig::set (rig.p().rvSize, 0.0f);
    rig.run (std::vector<float> (blockSize, 0.0f));
    EXPECT_EQ (rig.reverb.getLineLength (15), 1223.0);

    ReverbRig::set (rig.p().rvSize, 1.0f);
    rig.run (testing_helpers::whiteNoise (blockSize, 4, 0.1f));
    const double halfway = rig.reverb.getLineLength (15);
    EXPECT_GT (halfway, 1223.0);
    EXPECT_LT (halfway, 7337.0);

    rig.run (std::vector<float> (48000, 0.0f));
    EXPECT_EQ (rig.reverb.getLineLength (0), 2138.0);
    EXPECT_EQ (rig.reverb.getLineLength (15), 7337.0);
}

// The decay time holds for the band it is set for: a mid-band impulse
// falls by 60 dB in the set mid decay, within 5 %. (The bands cross over at
// 24 dB per octave, so 1 kHz, two octaves from either crossover, hears
// almost nothing of its neighbours' decays.)
TEST (FxReverb, MidBandImpulseFallsSixtyDecibelsInTheSetDecay)
{
    struct Case
    {
        float size, low, mid, high, diffusion;
    };
    const Case cases[] {
        { 0.5f, 1.0f, 1.0f, 1.0f, 0.7f },
        { 1.0f, 2.0f, 2.0f, 2.0f, 0.0f },
        { 0.7f, 2.5f, 1.5f, 1.0f, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size << ", decays " << c.low << " / " << c.mid << " / " << c.high);
        ReverbRig rig;
        ReverbRig::set (rig.p().rvSize, c.size);
        ReverbRig::set (rig.p().rvDecayLow, c.low);
        ReverbRig::set (rig.p().rvDecayMid, c.mid);
        ReverbRig::set (rig.p().rvDecayHigh, c.high);
        ReverbRig::set (rig.p().rvDiffusion, c.diffusion);

        const auto in = impulse (static_cast<int> (rig.fs * c.mid * 1.6));
        auto wet = rig.run (in);
        wet[0] -= in[0];
        EXPECT_NEAR (decayTime (wet, rig.fs, 1000.0), c.mid, 0.05 * c.mid);
    }
}

namespace
{
struct BandDecays
{
    float low, mid, high;
};

std::ostream& operator<< (std::ostream& out, const BandDecays& d)
{
    return out << d.low << " / " << d.mid << " / " << d.high << " s";
}

ReverbRig& setDecays (ReverbRig& rig, const BandDecays& d)
{
    ReverbRig::set (rig.p().rvDecayLow, d.low);
    ReverbRig::set (rig.p().rvDecayMid, d.mid);
    ReverbRig::set (rig.p().rvDecayHigh, d.high);
    return rig;
}

// All three bands at one decay, a 20 ms pre-delay and the shimmer: as the
// shimmer's tests play the reverb.
void setShimmer (ReverbRig& rig, float size, float semitones, float decay, float shimmer)
{
    setDecays (rig, { decay, decay, decay });
    ReverbRig::set (rig.p().rvSize, size);
    ReverbRig::set (rig.p().rvPredelay, 20.0f);
    ReverbRig::set (rig.p().rvShimmer, shimmer);
    ReverbRig::set (rig.p().rvShimmerPitch, semitones);
}

// Both channels through the reverb, in place, in blocks of a size.
void playInBlocks (ReverbRig& rig, std::vector<float>& left, std::vector<float>& right, int block)
{
    for (std::size_t start = 0; start < left.size(); start += static_cast<std::size_t> (block))
    {
        const int n = static_cast<int> (std::min (static_cast<std::size_t> (block), left.size() - start));
        const brim::fx::Piece piece { left.data() + start, right.data() + start, n, rig.knobs.record, rig.modulation, rig.context };
        rig.reverb.process (piece);
    }
}

// The tail after a burst, as dBFS per 100 ms window of the left output.
constexpr int tailWindow = 4800;

std::vector<double> tailLevels (ReverbRig& rig, int windows)
{
    const std::vector<float> silence (static_cast<std::size_t> (tailWindow), 0.0f);
    std::vector<double> levels;
    for (int w = 0; w < windows; ++w)
    {
        const auto out = rig.run (silence);
        double energy = 0.0;
        for (const float v : out)
            energy += static_cast<double> (v) * v;
        levels.push_back (10.0 * std::log10 (energy / tailWindow + 1e-30));
    }
    return levels;
}

// The first window below a level, or -1.
int firstBelow (const std::vector<double>& levels, double decibels)
{
    for (std::size_t w = 0; w < levels.size(); ++w)
        if (levels[w] < decibels)
            return static_cast<int> (w);
    return -1;
}

// A tail that has gone quiet stays quiet: once a window is below -150 dBFS
// (clear of the beating of a tail still falling through -140), none is above
// -140 dBFS, however long the render. Returns the first window that comes
// back, or -1.
int comesBack (const std::vector<double>& levels)
{
    const int quiet = firstBelow (levels, -150.0);
    if (quiet >= 0)
        for (std::size_t w = static_cast<std::size_t> (quiet); w < levels.size(); ++w)
            if (levels[w] > -140.0)
                return static_cast<int> (w);
    return -1;
}

// Where the three bands' decays are set apart, a line's loop gain must stay
// below 1 at every frequency, also where the bands cross over: a tail that
// held or grew there would ring for ever.
class FxReverbTail : public testing::TestWithParam<BandDecays>
{
};
}

// After a second of noise the tail dies: it reaches -100 dBFS within 1.5
// times the time its longest decay takes to fall by 100 dB, and it never
// rises on the way. A finite network's tail beats, by up to 4 dB from one
// 100 ms to the next at the longest decays, so "never rises" is taken as: no
// 100 ms is louder than the loudest 100 ms a second or more before it (a tail
// that held or grew would soon be). Checked from when what the input
// stages still held has passed into the network: with bloom, its slow
// all-passes go on feeding it, and ring (about 4 s) even where every band is
// short, so that ring counts as a decay. At both ends of the size, with bloom
// and shimmer off and at their fullest.
//
// The render goes on to that deadline (at least 10 s) whenever the tail gets
// quiet, so that a tail which dies and then comes back is seen. It must not
// die too soon either: without shimmer not before a quarter of the longest
// decay's 100 dB (the crossovers' leakage shortens a band set far above both
// neighbours to about a third), and with the shimmer not before 0.6 times
// the same setting without it.
TEST_P (FxReverbTail, NeverRisesAndDiesInTime)
{
    const auto decays = GetParam();
    const auto noise = testing_helpers::whiteNoise (48000, 21, 0.5f);

    for (const float size : { 0.0f, 1.0f })
        for (const float bloom : { 0.0f, 1.0f })
        {
            double quietWithout = 0.0;   // seconds to -100 dBFS with the shimmer off

            // Shimmer off, at its fullest an octave up, and at its fullest at
            // 0 semitones, where the shifter is a plain delay in the loop.
            for (const auto [shimmer, pitch] : { std::pair { 0.0f, 12.0f }, std::pair { 1.0f, 12.0f }, std::pair { 1.0f, 0.0f } })
            {
                SCOPED_TRACE (testing::Message() << "size " << size << ", bloom " << bloom << ", shimmer " << shimmer
                                                 << " at " << pitch << " semitones");
                ReverbRig rig;
                setDecays (rig, decays);
                ReverbRig::set (rig.p().rvSize, size);
                ReverbRig::set (rig.p().rvBloom, bloom);
                ReverbRig::set (rig.p().rvShimmer, shimmer);
                ReverbRig::set (rig.p().rvShimmerPitch, pitch);
                rig.run (noise);

                // The bloom's longest all-pass (0.293 s at bloom 1, coefficient 0.6).
                const double bloomRing = bloom * 0.293 * 60.0 / (-20.0 * std::log10 (0.6));
                const double longest = std::max ({ static_cast<double> (decays.low), static_cast<double> (decays.mid),
                                                   static_cast<double> (decays.high), bloomRing });
                // The shimmer's pitch shifter holds up to 80 ms before feeding it back.
                const double hold = shimmer > 0.0f ? 0.08 : 0.0;
                const int allowed = static_cast<int> (std::ceil ((1.5 * longest * 100.0 / 60.0 + hold) * 10.0));
                const int from = bloom > 0.0f ? 20 : 2;

                const auto levels = tailLevels (rig, std::max (allowed, 100));
                const int quiet = firstBelow (levels, -100.0);
                ASSERT_GE (quiet, 0) << "still at " << levels.back() << " dBFS after " << 0.1 * static_cast<double> (levels.size()) << " s";
                EXPECT_LT (quiet, allowed) << "below -100 dBFS only " << 0.1 * quiet << " s after the release";

                const double seconds = 0.1 * quiet;
                if (shimmer > 0.0f)
                    EXPECT_GE (seconds, 0.6 * quietWithout) << "below -100 dBFS after " << seconds << " s, without shimmer " << quietWithout << " s";
                else
                    EXPECT_GE (seconds, 0.25 * longest * 100.0 / 60.0) << "below -100 dBFS already after " << seconds << " s";
                if (shimmer == 0.0f)
                    quietWithout = seconds;

                const int back = comesBack (levels);
                EXPECT_LT (back, 0) << "back at " << levels[static_cast<std::size_t> (std::max (back, 0))] << " dBFS " << 0.1 * back << " s after the release";

                const auto count = static_cast<int> (levels.size());
                double loudest = -std::numeric_limits<double>::infinity();
                for (int w = 10; w < count; ++w)
                {
                    loudest = std::max (loudest, levels[static_cast<std::size_t> (w - 10)]);
                    if (w < from || levels[static_cast<std::size_t> (w)] < -140.0)
                        continue;
                    ASSERT_LE (levels[static_cast<std::size_t> (w)], loudest) << "rises at " << 0.1 * w << " s from the release";
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P (BandDecays, FxReverbTail, testing::Values (
    BandDecays { 2.5f, 2.5f, 1.2f }, BandDecays { 0.3f, 2.5f, 1.2f }, BandDecays { 0.2f, 2.5f, 1.2f },
    BandDecays { 3.0f, 0.2f, 10.0f },
    // each knob at its ends, the others at their defaults
    BandDecays { 0.1f, 2.5f, 1.2f }, BandDecays { 30.0f, 2.5f, 1.2f }, BandDecays { 3.0f, 0.1f, 1.2f },
    BandDecays { 3.0f, 30.0f, 1.2f }, BandDecays { 3.0f, 2.5f, 0.1f }, BandDecays { 3.0f, 2.5f, 30.0f },
    // the ends together: the middle band far above both neighbours, far below them, all alike
    BandDecays { 0.1f, 30.0f, 0.1f }, BandDecays { 30.0f, 0.1f, 30.0f }, BandDecays { 0.1f, 0.1f, 0.1f },
    BandDecays { 30.0f, 30.0f, 30.0f }));

namespace
{
struct ShimmerRow
{
    float size, semitones, shimmer, decay;   // the decay for all three bands
    int block;
    int seconds;                             // of tail rendered
};

void PrintTo (const ShimmerRow& r, std::ostream* os)
{
    *os << "size " << r.size << ", " << r.semitones << " st, shimmer " << r.shimmer << ", decays " << r.decay << " s, blocks of "
        << r.block << ", " << r.seconds << " s";
}

class FxReverbShimmer : public testing::TestWithParam<ShimmerRow>
{
};
}

// The shimmer feeds a pitch-shifted copy of the tail back into the network.
// Whatever it is set to, the tail after a second of noise (pre-delay 20 ms,
// diffusion 0.7) ends: it falls below -100 dBFS, and once quiet it never
// comes back, watched for a long render; and it keeps its decay: its T60 is
// within 0.6 to 1.6 times that of the same setting without the shimmer. The
// rows: small rooms with long decays where the shifter's splices and its
// alias once grew a tail out of residue, at 0 semitones (the shifter a plain
// delay in the loop) and at the ends of the interval and the size.
TEST_P (FxReverbShimmer, EveryTailEndsAndKeepsItsDecay)
{
    const auto row = GetParam();
    const auto noise = testing_helpers::whiteNoise (48000, 21, 0.5f);

    const auto tail = [&] (float shimmer, int seconds, std::vector<float>& wet)
    {
        ReverbRig rig;
        setShimmer (rig, row.size, row.semitones, row.decay, shimmer);

        std::vector<float> left (noise), right (noise);
        left.resize (static_cast<std::size_t> (48000 * (1 + seconds)), 0.0f);
        right.resize (left.size(), 0.0f);
        playInBlocks (rig, left, right, row.block);
        wet.assign (left.begin() + 48000, left.end());

        std::vector<double> levels;
        for (std::size_t w = 0; w + tailWindow <= wet.size(); w += tailWindow)
        {
            double energy = 0.0;
            for (std::size_t i = w; i < w + tailWindow; ++i)
                energy += static_cast<double> (wet[i]) * wet[i];
            levels.push_back (10.0 * std::log10 (energy / tailWindow + 1e-30));
        }
        return levels;
    };

    std::vector<float> wetWithout, wet;
    tail (0.0f, static_cast<int> (std::ceil (1.6 * row.decay)) + 2, wetWithout);
    const double without = decayTime (wetWithout, 48000.0, 0.0);

    const auto levels = tail (row.shimmer, row.seconds, wet);
    const int quiet = firstBelow (levels, -100.0);
    EXPECT_GE (quiet, 0) << "at " << levels.back() << " dBFS after " << row.seconds << " s";
    const int back = comesBack (levels);
    EXPECT_LT (back, 0) << "back at " << levels[static_cast<std::size_t> (std::max (back, 0))] << " dBFS " << 0.1 * back
                        << " s after the burst";

    const double with = decayTime (wet, 48000.0, 0.0);
    EXPECT_GE (with, 0.6 * without) << "T60 " << with << " s, without shimmer " << without << " s";
    EXPECT_LE (with, 1.6 * without) << "T60 " << with << " s, without shimmer " << without << " s";
}

INSTANTIATE_TEST_SUITE_P (Rows, FxReverbShimmer, testing::Values (
    // small rooms, long decays, a shift whose alias falls back near itself
    ShimmerRow { 0.0f, 11.0f, 1.0f, 30.0f, 256, 150 }, ShimmerRow { 0.0f, 11.0f, 0.3f, 20.0f, 256, 150 },
    ShimmerRow { 0.0f, 11.0f, 1.0f, 5.0f, 512, 150 },
    // 0 semitones: the shifter a plain delay in the loop
    ShimmerRow { 0.6f, 0.0f, 0.35f, 3.0f, 256, 15 }, ShimmerRow { 0.6f, 0.0f, 0.7f, 3.0f, 256, 15 },
    ShimmerRow { 0.6f, 0.0f, 0.35f, 10.0f, 256, 40 }, ShimmerRow { 0.6f, 0.0f, 0.7f, 10.0f, 256, 40 },
    ShimmerRow { 0.3f, 0.0f, 0.7f, 0.3f, 256, 10 },
    // the ends of the interval and of the size
    ShimmerRow { 0.0f, 12.0f, 1.0f, 10.0f, 256, 40 }, ShimmerRow { 1.0f, 12.0f, 1.0f, 10.0f, 256, 40 },
    ShimmerRow { 0.0f, -12.0f, 1.0f, 10.0f, 256, 40 }, ShimmerRow { 1.0f, -12.0f, 1.0f, 10.0f, 256, 40 },
    ShimmerRow { 0.0f, 7.0f, 1.0f, 10.0f, 256, 40 }, ShimmerRow { 1.0f, 7.0f, 1.0f, 10.0f, 256, 40 }));

namespace
{
// The energy of a signal within 10 Hz of a frequency: the sum of its
// spectrum's bins there, each found on its own (Goertzel).
double energyNear (const std::vector<float>& x, double fs, double hz)
{
    const double spacing = fs / static_cast<double> (x.size());
    double energy = 0.0;
    for (double f = std::ceil ((hz - 10.0) / spacing) * spacing; f <= hz + 10.0; f += spacing)
    {
        const double c = 2.0 * std::cos (2.0 * pi * f / fs);
        double s1 = 0.0, s2 = 0.0;
        for (const float v : x)
        {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        energy += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    return energy;
}

struct KnobRow
{
    float size, semitones, decay;   // the decay for all three bands
};

void PrintTo (const KnobRow& r, std::ostream* os)
{
    *os << "size " << r.size << ", " << r.semitones << " st, decays " << r.decay << " s";
}

// How much of a tail the shimmer carries: a 1 s sine burst at a pitch (50 ms
// fades) through the reverb alone (pre-delay 20 ms, diffusion 0.7, blocks of
// 256), and from 1 to 4 s after the burst the energy of the first three
// shifted pitches (each within 10 Hz) over that of the played one, in dB.
double shiftedOverPlayed (const KnobRow& row, float shimmer, double hz)
{
    ReverbRig rig;
    setShimmer (rig, row.size, row.semitones, row.decay, shimmer);

    constexpr int second = 48000, fade = 2400, block = 256;
    std::vector<float> left (static_cast<std::size_t> (5 * second), 0.0f);
    for (int i = 0; i < second; ++i)
    {
        const double edge = std::min (i, second - i);
        const double gain = edge < fade ? 0.5 - 0.5 * std::cos (pi * edge / fade) : 1.0;
        left[static_cast<std::size_t> (i)] = static_cast<float> (0.5 * gain * std::sin (2.0 * pi * hz * i / rig.fs));
    }
    auto right = left;
    playInBlocks (rig, left, right, block);

    const std::vector<float> tail (left.begin() + 2 * second, left.end());
    const double ratio = std::exp2 (row.semitones / 12.0);
    double shifted = 0.0;
    for (int k = 1; k <= 3; ++k)
        shifted += energyNear (tail, rig.fs, hz * std::pow (ratio, k));
    return 10.0 * std::log10 (shifted / energyNear (tail, rig.fs, hz));
}

class FxReverbShimmerKnob : public testing::TestWithParam<KnobRow>
{
};
}

// Turning the shimmer up gives more shimmer, at every decay: at each step of
// the knob (0.1, 0.2, 0.35, 0.5, 0.7) the shifted pitches' share of the tail
// rises by at least 1 dB. Where the feed would outgrow its share of what the
// decays take out (sooner the longer the decay), the guard must make room
// for it in the loop, not cut it: a cut feed ends near one share whatever
// the knob says. One pitch's figure also moves by a few dB with where the
// shifter's splices fall for it, with or without the guard, so each step is
// judged on the mean over three pitches 10 Hz apart.
TEST_P (FxReverbShimmerKnob, MoreShimmerGivesMoreShiftedPitches)
{
    const auto row = GetParam();
    double previous = 0.0;
    for (const float shimmer : { 0.1f, 0.2f, 0.35f, 0.5f, 0.7f })
    {
        double share = 0.0;
        for (const double hz : { 210.0, 220.0, 230.0 })
            share += shiftedOverPlayed (row, shimmer, hz) / 3.0;
        if (shimmer > 0.1f)
        {
            EXPECT_GE (share - previous, 1.0) << "shimmer " << shimmer << ": " << share << " dB, a step before " << previous << " dB";
        }
        previous = share;
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, FxReverbShimmerKnob, testing::Values (
    KnobRow { 0.3f, 12.0f, 1.0f }, KnobRow { 0.3f, 12.0f, 3.0f }, KnobRow { 0.3f, 12.0f, 10.0f }, KnobRow { 0.3f, 12.0f, 30.0f },
    KnobRow { 0.3f, 7.0f, 1.0f }, KnobRow { 0.3f, 7.0f, 3.0f }, KnobRow { 0.3f, 7.0f, 10.0f }, KnobRow { 0.3f, 7.0f, 30.0f },
    KnobRow { 1.0f, 12.0f, 1.0f }, KnobRow { 1.0f, 12.0f, 3.0f }, KnobRow { 1.0f, 12.0f, 10.0f }, KnobRow { 1.0f, 12.0f, 30.0f },
    KnobRow { 1.0f, 7.0f, 1.0f }, KnobRow { 1.0f, 7.0f, 3.0f }, KnobRow { 1.0f, 7.0f, 10.0f }, KnobRow { 1.0f, 7.0f, 30.0f }));

// With all three bands at one decay, the whole output falls 60 dB in it,
// within 10 %: the bands add up to a flat loop, with no dip where they cross.
TEST (FxReverb, OneDecayForAllBandsHoldsAcrossTheSpectrum)
{
    for (const float size : { 0.0f, 1.0f })
        for (const float decay : { 0.5f, 2.0f, 8.0f })
        {
            SCOPED_TRACE (testing::Message() << "size " << size << ", decay " << decay << " s");
            ReverbRig rig;
            setDecays (rig, { decay, decay, decay });
            ReverbRig::set (rig.p().rvSize, size);

            const auto in = impulse (static_cast<int> (rig.fs * decay * 1.6) + 12000);
            auto wet = rig.run (in);
            wet[0] -= in[0];
            EXPECT_NEAR (decayTime (wet, rig.fs, 0.0), decay, 0.1 * decay);
        }
}

// With the bands set apart, each holds its own decay, within 20 %: a noise
// burst filtered to the middle of a band (71 Hz, 1 kHz, 8.9 kHz) dies as that
// band is set, measured at the same frequency from the burst's end.
TEST (FxReverb, BandsSetApartEachHoldTheirDecay)
{
    const BandDecays rows[] { { 0.5f, 2.0f, 1.0f }, { 2.0f, 0.5f, 3.0f }, { 3.0f, 1.0f, 0.4f } };
    const int burst = 24000;

    for (const float size : { 0.0f, 1.0f })
        for (const auto& decays : rows)
            for (const auto& [hz, expected] : { std::pair { 71.0, decays.low }, std::pair { 1000.0, decays.mid },
                                                std::pair { 8900.0, decays.high } })
            {
                SCOPED_TRACE (testing::Message() << "size " << size << ", decays " << decays << ", at " << hz << " Hz");
                ReverbRig rig;
                setDecays (rig, decays);
                ReverbRig::set (rig.p().rvSize, size);

                auto in = bandPassed (testing_helpers::whiteNoise (burst, 22, 0.5f), rig.fs, hz);
                in.resize (static_cast<std::size_t> (burst + rig.fs * expected * 1.6), 0.0f);
                const auto out = rig.run (in);
                EXPECT_NEAR (decayTime (out, rig.fs, hz, burst), expected, 0.2 * expected);
            }
}

// Frozen, the pre-delay is fed silence and every gain is 1: the tail holds
// its level, and even a loud input with shimmer feeding back cannot push a
// line beyond magnitude 2.
TEST (FxReverb, FreezeHoldsTheTailWithinTheLimit)
{
    // The held tail does not fall, with the shimmer too: it keeps running
    // while frozen, with nothing taken out for it to give back.
    for (const float shimmer : { 0.0f, 0.35f })
    {
        SCOPED_TRACE (testing::Message() << "moderate tail, shimmer " << shimmer);
        ReverbRig rig;
        ReverbRig::set (rig.p().rvShimmer, shimmer);
        rig.run (testing_helpers::whiteNoise (24000, 9, 0.3f));
        ReverbRig::set (rig.p().rvFreeze, 1.0f);

        const auto loud = testing_helpers::whiteNoise (4 * 48000, 10, 1.0f);
        const auto out = rig.run (loud);
        std::vector<float> wet (out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            wet[i] = out[i] - loud[i];

        const auto rms = [&] (int from)
        {
            double e = 0.0;
            for (int i = from; i < from + 48000; ++i)
                e += static_cast<double> (wet[static_cast<std::size_t> (i)]) * wet[static_cast<std::size_t> (i)];
            return std::sqrt (e / 48000.0);
        };
        EXPECT_GT (rms (48000), 0.05);
        if (shimmer == 0.0f)
            EXPECT_NEAR (rms (3 * 48000) / rms (48000), 1.0, 0.02);
        else
            EXPECT_GE (rms (3 * 48000) / rms (48000), 0.98);
    }

    {
        SCOPED_TRACE ("loud input, shimmer");
        ReverbRig rig;
        ReverbRig::set (rig.p().rvShimmer, 0.7f);
        ReverbRig::set (rig.p().rvDecayLow, 30.0f);
        ReverbRig::set (rig.p().rvDecayMid, 30.0f);
        ReverbRig::set (rig.p().rvDecayHigh, 30.0f);
        rig.run (testing_helpers::whiteNoise (48000, 11, 20.0f));
        ReverbRig::set (rig.p().rvFreeze, 1.0f);

        float peak = 0.0f;
        for (int second = 0; second < 3; ++second)
        {
            rig.run (testing_helpers::whiteNoise (48000, 12, 20.0f));
            for (int line = 0; line < Reverb::lineCount; ++line)
                for (int d = 0; d < rig.reverb.getLineSize(); ++d)
                    peak = std::max (peak, std::abs (rig.reverb.getLineSample (line, d)));
        }
        EXPECT_GT (peak, 1.0f);
        EXPECT_LE (peak, 2.0f);
    }
}

// Tune "Notes": each held note takes the quietest free resonator, in list
// order; with all eight claimed, a ninth note is left out. Notes outside
// 20 Hz .. fs / 4 ring at those limits. The same with the context's list for
// the whole call and with per-sample lists.
TEST (FxReverb, HeldNotesTuneTheEightResonators)
{
    const std::vector<float> notes { 110.0f, 10.0f, 220.0f, 330.0f, 20000.0f, 440.0f, 550.0f, 660.0f, 770.0f };
    const std::vector<double> expected { 110.0, 20.0, 220.0, 330.0, 12000.0, 440.0, 550.0, 660.0 };

    for (const bool perSample : { false, true })
    {
        SCOPED_TRACE (perSample ? "per-sample lists" : "one list for the call");
        ReverbRig rig;
        ReverbRig::set (rig.p().rvTune, 1.0f);

        std::vector<std::uint8_t> counts (blockSize, static_cast<std::uint8_t> (notes.size()));
        std::vector<float> held (blockSize * 16, 0.0f);
        for (int i = 0; i < blockSize; ++i)
            std::copy (notes.begin(), notes.end(), held.begin() + i * 16);
        if (perSample)
        {
            rig.context.notesCount = counts.data();
            rig.context.notesHeld = held.data();
        }
        else
        {
            std::copy (notes.begin(), notes.end(), rig.context.held.begin());
            rig.context.heldCount = static_cast<int> (notes.size());
        }

        rig.run (testing_helpers::whiteNoise (blockSize, 13, 0.5f));
        for (int k = 0; k < Reverb::resonatorCount; ++k)
            EXPECT_DOUBLE_EQ (rig.reverb.getResonatorFrequency (k), expected[static_cast<std::size_t> (k)]) << k;
        EXPECT_GT (rig.reverb.getResonatorLevel (0), 0.0f);
    }
}

// A held note below 20 Hz rings at 20 Hz and stays on the resonator that
// took it: it must not be taken as new at every sample, which would hand it
// to another resonator each time and cut their ringing short.
TEST (FxReverb, NoteOutsideTheRangeKeepsItsResonator)
{
    ReverbRig rig;
    ReverbRig::set (rig.p().rvTune, 1.0f);
    std::vector<std::uint8_t> counts (blockSize, 2);
    std::vector<float> held (blockSize * 16, 0.0f);
    for (int i = 0; i < blockSize; ++i)
    {
        held[static_cast<std::size_t> (i * 16)] = 10.0f;
        held[static_cast<std::size_t> (i * 16 + 1)] = 30000.0f;
    }
    rig.context.notesCount = counts.data();
    rig.context.notesHeld = held.data();

    for (int block = 0; block < 4; ++block)
        rig.run (testing_helpers::whiteNoise (blockSize, 14, 0.5f));

    EXPECT_DOUBLE_EQ (rig.reverb.getResonatorFrequency (0), 20.0);
    EXPECT_DOUBLE_EQ (rig.reverb.getResonatorFrequency (1), 12000.0);
    for (int k = 2; k < Reverb::resonatorCount; ++k)
        EXPECT_EQ (rig.reverb.getResonatorFrequency (k), 0.0) << k;
}

// Mix 0 adds nothing: from the start, and once the mix has glided down.
TEST (FxReverb, MixZeroPassesTheInputUnchanged)
{
    const auto noise = testing_helpers::whiteNoise (4 * blockSize, 15, 0.8f);
    {
        SCOPED_TRACE ("from the start");
        ReverbRig rig;
        ReverbRig::set (rig.p().rvMix, 0.0f);
        EXPECT_EQ (rig.run (noise), noise);
    }
    {
        SCOPED_TRACE ("after a glide");
        const juce::ScopedNoDenormals noDenormals;
        ReverbRig rig;
        ReverbRig::set (rig.p().rvMix, 0.5f);
        rig.run (noise);
        ReverbRig::set (rig.p().rvMix, 0.0f);
        rig.run (std::vector<float> (100000, 0.0f));
        EXPECT_EQ (rig.run (noise), noise);
    }
}

TEST (FxReverb, ShimmerAboveTheLimitActsAsTheLimit)
{
    const auto noise = testing_helpers::whiteNoise (24000, 16, 0.5f);
    std::vector<std::vector<float>> outs;
    for (const float shimmer : { 0.7f, 0.9f })
    {
        ReverbRig rig;
        ReverbRig::set (rig.p().rvShimmer, shimmer);
        outs.push_back (rig.run (noise));
    }
    EXPECT_EQ (outs[0], outs[1]);

    ReverbRig rig;
    ReverbRig::set (rig.p().rvShimmer, 0.5f);
    EXPECT_NE (rig.run (noise), outs[0]);
}

// A decay time below 0.05 s, from the knob or scaled down by the matrix,
// rings as 0.05 s, band by band.
TEST (FxReverb, DecayBelowTheShortestActsAsTheShortest)
{
    const auto noise = testing_helpers::whiteNoise (12000, 17, 0.5f);
    const auto runWith = [&] (float low, float mid, float high, float modulation)
    {
        ReverbRig rig;
        ReverbRig::set (rig.p().rvDecayLow, low);
        ReverbRig::set (rig.p().rvDecayMid, mid);
        ReverbRig::set (rig.p().rvDecayHigh, high);
        rig.modulation[brim::fx::Modulation::rvDecay] = modulation;
        return rig.run (noise);
    };

    const auto shortest = runWith (0.049f, 0.049f, 0.049f, 0.0f);
    EXPECT_EQ (runWith (0.01f, 0.0f, 0.03f, 0.0f), shortest);
    EXPECT_EQ (runWith (0.04f, 0.001f, -1.0f, 0.0f), shortest);
    EXPECT_EQ (runWith (0.2f, 0.2f, 0.2f, -1.0f), shortest);   // 0.2 / 16
    EXPECT_NE (runWith (0.1f, 0.049f, 0.049f, 0.0f), shortest);
    EXPECT_NE (runWith (0.049f, 0.1f, 0.049f, 0.0f), shortest);
    EXPECT_NE (runWith (0.049f, 0.049f, 0.1f, 0.0f), shortest);
}

// Diffusion beyond its range, as a caller that fills the values directly may
// give it, acts as the nearest end: the all-passes stay stable.
TEST (FxReverb, DiffusionBeyondItsRangeActsAsItsEnds)
{
    const auto noise = testing_helpers::whiteNoise (12000, 18, 0.5f);
    const auto runWith = [&] (float diffusion)
    {
        ReverbRig rig;
        ReverbRig::set (rig.p().rvDiffusion, diffusion);
        return rig.run (noise);
    };

    const auto none = runWith (0.0f), full = runWith (1.0f);
    for (const auto& [diffusion, expected] : { std::pair { -1e30f, &none }, std::pair { -3.0f, &none },
                                               std::pair { 1e30f, &full }, std::pair { 2.0f, &full } })
    {
        const auto out = runWith (diffusion);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out[i])) << diffusion << " at " << i;
        EXPECT_EQ (out, *expected) << diffusion;
    }
    EXPECT_NE (none, full);
}

// Pre-delay holds the wet back by its time; bloom by more, building up.
TEST (FxReverb, PredelayHoldsTheWetBack)
{
    ReverbRig rig;
    ReverbRig::set (rig.p().rvPredelay, 100.0f);
    const auto out = rig.run (impulse (12000));
    float early = 0.0f;
    for (std::size_t i = 1; i < 4800; ++i)
        early = std::max (early, std::abs (out[i]));
    EXPECT_EQ (early, 0.0f);
    float later = 0.0f;
    for (std::size_t i = 4800; i < out.size(); ++i)
        later = std::max (later, std::abs (out[i]));
    EXPECT_GT (later, 0.001f);
}

// Bad values neither crash nor leave the tail broken: a NaN input sample is
// taken as silence and NaN knobs read as their floor.
TEST (FxReverb, NanInputAndKnobsKeepTheTailFinite)
{
    ReverbRig rig;
    auto in = impulse (24000);
    in[100] = std::numeric_limits<float>::quiet_NaN();
    ReverbRig::set (rig.p().rvSize, std::numeric_limits<float>::quiet_NaN());
    ReverbRig::set (rig.p().rvDecayMid, std::numeric_limits<float>::quiet_NaN());
    rig.modulation[brim::fx::Modulation::rvDecay] = std::numeric_limits<float>::infinity();
    const auto out = rig.run (in);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        if (i == 100)
            continue;   // the NaN itself passes with the dry signal
        ASSERT_TRUE (std::isfinite (out[i])) << i;
    }
}

TEST (FxReverb, ProcessingAllocatesNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    ReverbRig rig;
    ReverbRig::set (rig.p().rvTune, 1.0f);
    ReverbRig::set (rig.p().rvBloom, 0.5f);
    ReverbRig::set (rig.p().rvShimmer, 0.4f);
    ReverbRig::set (rig.p().rvPredelay, 30.0f);

    std::vector<std::uint8_t> counts (blockSize, 3);
    std::vector<float> held (blockSize * 16, 0.0f);
    for (int i = 0; i < blockSize; ++i)
    {
        held[static_cast<std::size_t> (i * 16)] = 220.0f + static_cast<float> (i / 100);
        held[static_cast<std::size_t> (i * 16 + 1)] = 330.0f;
        held[static_cast<std::size_t> (i * 16 + 2)] = 440.0f;
    }
    rig.context.notesCount = counts.data();
    rig.context.notesHeld = held.data();

    auto left = testing_helpers::whiteNoise (blockSize, 17);
    auto right = testing_helpers::whiteNoise (blockSize, 18);

    testing_helpers::AllocationCounter counter;
    for (int block = 0; block < 20; ++block)
    {
        ReverbRig::set (rig.p().rvSize, block < 10 ? 0.3f : 0.9f);   // a size glide
        ReverbRig::set (rig.p().rvFreeze, block >= 15 ? 1.0f : 0.0f);
        rig.process (left.data(), right.data(), blockSize);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

// In the chain, with every effect on, per-sample notes for the reverb and
// modulation that cuts the delay and the reverb into one-sample pieces.
TEST (FxReverb, ChainWithDelayAndReverbAllocatesNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    testing_helpers::EffectKnobs knobs;
    auto& p = knobs.record;
    for (auto* on : { p.htOn, p.trOn, p.chOn, p.flOn, p.dlOn, p.rvOn })
        on->store (1.0f);
    p.dlTimeL->store (100.0f);
    p.dlTimeR->store (150.0f);
    p.dlFeedback->store (0.5f);
    p.dlMix->store (0.5f);
    p.dlPrism->store (0.3f);
    p.dlTransform->store (2.0f);
    p.dlShift->store (30.0f);
    p.rvSize->store (0.5f);
    p.rvDecayMid->store (2.0f);
    p.rvMix->store (0.3f);
    p.rvTune->store (1.0f);
    p.rvShimmer->store (0.3f);

    brim::fx::Chain chain;
    chain.prepare (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<brim::fx::Modulation> records (blockSize);
    for (int i = 0; i < blockSize; ++i)
        for (auto& v : records[static_cast<std::size_t> (i)].values)
            v = 0.0001f * static_cast<float> (i);

    std::vector<float> newest (blockSize, 220.0f);
    std::vector<std::uint8_t> counts (blockSize, 2);
    std::vector<float> held (blockSize * 16, 0.0f);
    for (int i = 0; i < blockSize; ++i)
    {
        held[static_cast<std::size_t> (i * 16)] = 220.0f;
        held[static_cast<std::size_t> (i * 16 + 1)] = 330.0f;
    }
    const Chain::Notes notes { newest.data(), counts.data(), held.data() };
    const auto noise = testing_helpers::whiteNoise (blockSize, 19, 0.5f);
    brim::fx::Context context;

    const auto runBlock = [&] (bool modulated)
    {
        buffer.copyFrom (0, 0, noise.data(), blockSize);
        buffer.copyFrom (1, 0, noise.data(), blockSize);
        chain.prime (p);
        chain.recordModulation (modulated ? records.data() : nullptr, blockSize);
        chain.process (buffer, blockSize, context, &notes);
        context.position += blockSize;
    };
    runBlock (false);   // the first call after preparation builds the parameter copies

    testing_helpers::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
        runBlock (block % 2 == 0);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);

    for (int i = 0; i < blockSize; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}
