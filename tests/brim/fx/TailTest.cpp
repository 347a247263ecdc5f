#include "brim/fx/Chain.h"
#include "brim/fx/EffectParameters.h"
#include "brim/params/Builder.h"

#include "helpers/EffectKnobs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

using brim::fx::Chain;

// Every effect's tail dies. Each case is a seeded random draw of one effect's
// settings (or of all six and their order), a quarter of the knobs at their
// lowest and a quarter at their highest, played on a one-second noise burst
// and measured as energy per 100 ms window. Once the burst has passed the
// input path (look-aheads, pre-delay, bloom, diffusers), no window is more
// than riseBound louder than the loudest window of the second (or of the
// longest loop, when longer) before it; and the tail falls below -100 dBFS
// within 1.5 times the longest time to fall that far from its loudest window
// that the settings imply, plus the input path, one loop and a margin.
// Settings that hold the tail by design (a freeze, a delay loop at unity gain
// or above) only have to stay finite and bounded. A tail whose implied fall
// outlasts the render budget must fall at least at half its implied rate.
//
// A quiet tail stays quiet: the render goes on for as long again as the tail
// took to fall silent (within the budget), and in that time no window above
// -140 dBFS is riseBound louder than the loudest of the lookback before it (a
// long delay's echoes go on below -100 dBFS, each quieter than the last, with
// silence between them; a tail growing back out of residue rises). With the reverb's
// shimmer on, the tail must not fall silent sooner than 0.6 times the same
// draw's tail with the shimmer off.
namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int window = 4800;                  // 100 ms
constexpr double secondsPerWindow = window / fs;
constexpr int burstWindows = 10;              // one second
constexpr double riseBound = 1.0;             // dB
constexpr double silence = -100.0;            // dBFS
constexpr double stillHeard = -140.0;         // dBFS: rises are watched down to here once silent
constexpr double slack = 1.5;                 // on the implied time to fall
constexpr double margin = 0.3;                // seconds, on top
constexpr double budget = 60.0;               // seconds of tail rendered at most
constexpr double heldSeconds = 4.0;           // of tail for a tail held by design
constexpr float heldLimit = 16.0f;            // the soft limits keep every loop within 2; outputs sum a few
constexpr int drawsPerEffect = 50;

// What a draw's settings imply about its tail.
struct Implied
{
    bool held = false;      // by design it never dies
    double input = 0.0;     // seconds until the last of the burst has entered every loop
    double loop = 0.0;      // seconds of the longest way round a loop
    double fall = 0.0;      // seconds per dB of the slowest fall
};

// The effect parameters' host ranges, from the instrument's own layout.
struct Layout
{
    Layout()
    {
        brim::fx::addParameters (builder);
        for (int i = 0; i < brim::fx::parameterCount; ++i)
            for (auto& p : builder.params)
                if (p->getParameterID() == brim::fx::Parameters::identifier (i))
                    byIndex[static_cast<std::size_t> (i)] = p.get();
    }

    brim::params::Builder builder;
    std::array<juce::RangedAudioParameter*, brim::fx::parameterCount> byIndex {};
};

const Layout& layout()
{
    static const Layout l;
    return l;
}

// A knob at a normalised position from the seeded generator: a quarter of the
// time at its lowest, a quarter at its highest, else anywhere between.
float drawPosition (std::mt19937& rng)
{
    const auto u = static_cast<double> (rng()) / 4294967296.0;
    if (u < 0.25)
        return 0.0f;
    if (u < 0.5)
        return 1.0f;
    return static_cast<float> ((u - 0.5) * 2.0);
}

// Sets every knob of the effects in `effects` (ids) from the generator, their
// switches on; every other effect off. Draw 0 puts every knob at its lowest,
// draw 1 at its highest. The notes and tempo are the context's, below.
void drawSettings (testing_helpers::EffectKnobs& knobs, const std::vector<int>& effects, int draw, std::mt19937& rng)
{
    for (auto& v : knobs.values)
        v = 0.0f;

    for (int i = 0; i < brim::fx::parameterCount; ++i)
    {
        const auto id = brim::fx::Parameters::identifier (i);
        for (auto effect : effects)
            if (id.startsWith (Chain::code (effect)))
            {
                auto* p = layout().byIndex[static_cast<std::size_t> (i)];
                const float position = draw == 0 ? 0.0f : draw == 1 ? 1.0f : drawPosition (rng);
                knobs.values[static_cast<std::size_t> (i)] = p->convertFrom0to1 (position);
            }
    }

    auto& r = knobs.record;
    const std::array<std::atomic<float>*, Chain::effectCount> switches { r.htOn, r.trOn, r.chOn, r.flOn, r.dlOn, r.rvOn };
    for (auto effect : effects)
        switches[static_cast<std::size_t> (effect)]->store (1.0f);
}

float value (const std::atomic<float>* p) { return brim::fx::valueOf (p); }
int choice (const std::atomic<float>* p) { return brim::fx::choiceOf (p); }

double secondsPerDecibel (double loopSeconds, double loopGain)
{
    return loopGain <= 0.0 ? 0.0 : loopSeconds / (-20.0 * std::log10 (loopGain));
}

constexpr double bpm = 120.0;
constexpr float heldNotes[] { 220.0f, 277.18f, 329.63f };

// The longest delay and slowest fall each effect's settings allow.
Implied implied (int effect, const brim::fx::Parameters& r)
{
    Implied x;
    const double lookAheads = (256 + 120) / fs;
    switch (effect)
    {
        case Chain::harmonicTremoloId:
        case Chain::tremoloId:
            x.input = lookAheads;
            break;

        case Chain::chorusId:
            // The pitch shifters' window, and the quadrature all-passes ring
            // (their slowest poles at radius 0.99875) for about 0.2 s.
            x.input = lookAheads + 0.03;
            x.fall = 0.2 / 100.0;
            break;

        case Chain::flangerId:
        {
            // Longest wet delay: 6.1 ms classic, two key periods of the lowest
            // note, 10 ms barberpole; plus the dry path's look-ahead.
            const double loop = 0.0125 + 2.0 / heldNotes[0];
            x.input = lookAheads;
            x.loop = loop;
            x.fall = secondsPerDecibel (loop, std::min (std::abs (value (r.flFeedback)), 0.95f));
            break;
        }

        case Chain::delayId:
        {
            const bool pitch = choice (r.dlTransform) == 1;
            const double q = (pitch ? std::floor (0.025 * fs) + 2 : 0.0) + 256;
            double longest = 0.0;
            for (auto [sync, division, time] : { std::tuple { r.dlSync, r.dlDivL, r.dlTimeL }, std::tuple { r.dlSync, r.dlDivR, r.dlTimeR } })
            {
                const auto d = brim::fx::effectDivisions[static_cast<std::size_t> (std::clamp (choice (division), 0, 16))].beats;
                const double seconds = choice (sync) == 1 ? d * 60.0 / bpm : value (time) * 0.001;
                longest = std::max (longest, std::clamp (seconds * fs, q + 2, 4 * fs) / fs);
            }
            const bool reverse = choice (r.dlTransform) == 3;
            const double loop = longest * (reverse ? 3.0 : 1.0) + 0.3 * std::abs (value (r.dlPrism)) + 0.06;
            const double tilt = choice (r.dlTransform) == 4 ? std::pow (10.0, std::abs (value (r.dlTilt)) / 40.0) : 1.0;
            const double gain = value (r.dlFeedback) * tilt;
            x.held = value (r.dlFreeze) > 0.5f || gain >= 1.0;
            x.input = lookAheads;
            x.loop = loop;
            x.fall = secondsPerDecibel (loop, gain);
            break;
        }

        case Chain::reverbId:
        {
            const double size = value (r.rvSize);
            const double scale = 0.25 + 1.25 * std::min (size, 1.0);
            const double longestLine = scale * 0.1019;
            const double predelay = value (r.rvPredelay) * 0.001;
            const double bloom = value (r.rvBloom);
            const double diffusion = 0.7 * value (r.rvDiffusion);
            double slowest = 0.05;
            for (auto* decay : { r.rvDecayLow, r.rvDecayMid, r.rvDecayHigh })
                slowest = std::max (slowest, static_cast<double> (value (decay)));

            x.held = value (r.rvFreeze) > 0.5f;
            x.input = lookAheads + predelay + bloom * (0.083 + 0.131 + 0.197 + 0.293) + 4 * 0.0113;
            x.loop = longestLine;
            // The network's T60 (the Tune resonators ring for the mid one),
            // and the slowest all-passes in the way: a bloom all-pass falls by
            // its coefficient 0.6 each 0.293 Z s, a diffuser by g each 11.3 ms.
            // The shimmer adds no time: the network must keep its loop below
            // unity gain with the shimmer in it too.
            x.fall = slowest / 60.0 + (bloom > 0 ? secondsPerDecibel (bloom * 0.293, 0.6) : 0.0)
                   + (diffusion > 0 ? secondsPerDecibel (0.0113, diffusion) : 0.0);
            break;
        }

        default:
            break;
    }
    return x;
}

Implied impliedChain (const brim::fx::Parameters& r)
{
    // In series the paths add up, and so (at worst) do the falls.
    Implied sum;
    for (int effect = 0; effect < Chain::effectCount; ++effect)
    {
        const auto x = implied (effect, r);
        sum.held = sum.held || x.held;
        sum.input += x.input;
        sum.loop += x.loop;
        sum.fall += x.fall;
    }
    return sum;
}

double decibels (double energy)
{
    return 10.0 * std::log10 (energy + 1.0e-30);
}

// Plays the burst through the chain (prepared afresh) and judges the tail:
// returns what went wrong, or nothing, and sets quietAfter to the seconds
// from the burst's end to the first window of the silence (-1 if none).
juce::String playBurst (Chain& chain, testing_helpers::EffectKnobs& knobs, const Implied& x, unsigned seed, double& quietAfter)
{
    quietAfter = -1.0;
    brim::fx::Context context;
    context.sampleRate = fs;
    context.bpm = bpm;
    context.newestNote = heldNotes[0];
    context.heldCount = 3;
    for (int k = 0; k < 3; ++k)
        context.held[static_cast<std::size_t> (k)] = heldNotes[k];

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> even (blockSize), odd (blockSize);
    std::mt19937 noise (seed);

    const auto windows = [] (double seconds) { return static_cast<int> (std::ceil (seconds / secondsPerWindow)); };

    // A rise is measured against the loudest window of the last second, or of
    // the longest loop when that is longer, once the burst has entered the loops.
    const int lookback = windows (std::max (x.loop, 1.0)) + 1;
    const int riseFrom = burstWindows + windows (x.input);
    const int quietNeeded = lookback;   // silence must outlast a loop

    std::vector<double> levels;   // dBFS per window
    double windowEnergy = 0.0;
    int inWindow = 0;
    double peak = -300.0;
    int deadline = 0;             // window by which the tail must be silent, once known
    int lastWindow = burstWindows + (x.held ? windows (heldSeconds) : windows (budget));
    int quietRun = 0;
    int quietFrom = -1;           // first window of the silence, once it has lasted
    const int budgetEnd = burstWindows + windows (budget);
    float largest = 0.0f;

    for (std::int64_t sample = 0; static_cast<int> (levels.size()) < lastWindow; sample += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const bool burst = sample + i < static_cast<std::int64_t> (burstWindows) * window;
                buffer.setSample (ch, i, burst ? static_cast<float> (static_cast<double> (noise()) / 4294967296.0 - 0.5) : 0.0f);
            }

        chain.prime (knobs.record);
        chain.recordModulation (nullptr, blockSize);
        chain.stepHarmonicTremolo (knobs.record, blockSize, context, even.data(), odd.data());
        chain.process (buffer, blockSize, context, nullptr);

        for (int i = 0; i < blockSize; ++i)
        {
            const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
            if (! std::isfinite (l) || ! std::isfinite (r))
                return "not a number";
            largest = std::max ({ largest, std::abs (l), std::abs (r) });
            windowEnergy += 0.5 * (static_cast<double> (l) * l + static_cast<double> (r) * r);
            if (++inWindow < window)
                continue;

            const double level = decibels (windowEnergy / window);
            const int k = static_cast<int> (levels.size());
            levels.push_back (level);
            windowEnergy = 0.0;
            inWindow = 0;
            peak = std::max (peak, level);

            if (k + 1 == burstWindows && ! x.held)
            {
                const double fall = slack * x.fall * (peak - silence);
                deadline = burstWindows + windows (x.input + x.loop + fall + margin);
                lastWindow = std::min (deadline, lastWindow) + quietNeeded;
            }
            if (k < burstWindows || x.held)
                continue;

            if (k >= riseFrom)
            {
                const double before = *std::max_element (levels.begin() + std::max (0, k - lookback), levels.begin() + k);
                if (level > before + riseBound && level > (quietFrom < 0 ? silence : stillHeard))
                    return juce::String::formatted ("rose %.1f dB to %.1f dBFS %.1f s after the burst%s", level - before, level,
                                                    (k + 1 - burstWindows) * secondsPerWindow,
                                                    quietFrom < 0 ? "" : ", after it had fallen silent");
            }

            quietRun = level < silence ? quietRun + 1 : 0;
            if (quietRun >= quietNeeded && quietFrom < 0)
            {
                // Silent: watch for as long again as that took.
                quietFrom = k + 1 - quietNeeded;
                quietAfter = (quietFrom - burstWindows) * secondsPerWindow;
                lastWindow = std::max (k + 1, std::min (budgetEnd, 2 * quietFrom - burstWindows + quietNeeded));
            }
        }
    }

    if (x.held)
        return largest > heldLimit ? juce::String::formatted ("held tail reached %.2f", largest) : juce::String();
    if (quietFrom >= 0)
        return {};

    const double last = levels.back();
    const double after = (static_cast<int> (levels.size()) - burstWindows) * secondsPerWindow;
    if (deadline + quietNeeded <= lastWindow)
        return juce::String::formatted ("still at %.1f dBFS %.1f s after the burst (should be below %.0f dBFS by %.1f s)",
                                        last, after, silence, (deadline - burstWindows) * secondsPerWindow);

    // The budget ran out before the implied fall could end: the tail must
    // at least have fallen at half the implied rate.
    const double needed = 0.5 * (after - x.input - x.loop) / x.fall;
    if (peak - last < needed)
        return juce::String::formatted ("fell only %.1f dB in %.1f s (should fall at least %.1f dB)", peak - last, after, needed);
    return {};
}

juce::String describe (const testing_helpers::EffectKnobs& knobs, const std::vector<int>& effects)
{
    juce::StringArray parts;
    for (int i = 0; i < brim::fx::parameterCount; ++i)
    {
        const auto id = brim::fx::Parameters::identifier (i);
        for (auto effect : effects)
            if (id.startsWith (Chain::code (effect)))
                parts.add (id + "=" + juce::String (knobs.values[static_cast<std::size_t> (i)].load(), 3));
    }
    return parts.joinIntoString (" ");
}

struct Batch
{
    const char* name;
    int effect;      // an effect id, or effectCount for the whole chain in random orders
    int firstDraw;
    int draws;
};

void PrintTo (const Batch& batch, std::ostream* os)
{
    *os << batch.name << " draws " << batch.firstDraw << " to " << batch.firstDraw + batch.draws - 1;
}

class EffectTails : public testing::TestWithParam<Batch>
{
};

TEST_P (EffectTails, DieAfterTheInputStops)
{
    const auto batch = GetParam();
    juce::ScopedNoDenormals noDenormals;
    const bool wholeChain = batch.effect == Chain::effectCount;
    std::vector<int> effects;
    for (int id = 0; id < Chain::effectCount; ++id)
        if (wholeChain || id == batch.effect)
            effects.push_back (id);

    Chain chain;
    for (int draw = batch.firstDraw; draw < batch.firstDraw + batch.draws; ++draw)
    {
        const auto seed = static_cast<unsigned> (1000 * batch.effect + draw + 1);
        std::mt19937 rng (seed);
        testing_helpers::EffectKnobs knobs;
        drawSettings (knobs, effects, draw, rng);

        chain.prepare (fs, blockSize);
        const bool live = (rng() & 1u) != 0;
        chain.setLive (live);
        Chain::Order order { 0, 1, 2, 3, 4, 5 };
        if (wholeChain)
            std::shuffle (order.begin(), order.end(), rng);
        chain.setOrder (order);

        const auto x = wholeChain ? impliedChain (knobs.record) : implied (batch.effect, knobs.record);
        double quiet = 0.0;
        auto fault = playBurst (chain, knobs, x, seed, quiet);

        // The shimmer may stretch the reverb's tail a little; it must not cut it.
        auto& r = knobs.record;
        if (fault.isEmpty() && quiet > 0.0 && value (r.rvOn) > 0.5f && value (r.rvShimmer) > 0.0f && value (r.rvFreeze) <= 0.5f)
        {
            const float shimmer = value (r.rvShimmer);
            r.rvShimmer->store (0.0f);
            chain.prepare (fs, blockSize);
            chain.setLive (live);
            chain.setOrder (order);
            double quietWithout = 0.0;
            playBurst (chain, knobs, x, seed, quietWithout);
            r.rvShimmer->store (shimmer);
            if (quiet < 0.6 * quietWithout)
                fault = juce::String::formatted ("silent %.1f s after the burst, %.1f s without the shimmer", quiet, quietWithout);
        }

        if (fault.isNotEmpty())
            ADD_FAILURE() << "draw " << draw << (live ? " live" : "") << (wholeChain ? " order " + chain.orderToString() : juce::String())
                          << ": " << fault << "\n    " << describe (knobs, effects);
    }
}

// Batches of draws, so that ctest can run them side by side.
std::vector<Batch> batches()
{
    std::vector<Batch> all;
    const char* names[] { "HarmonicTremolo", "Tremolo", "Chorus", "Flanger", "Delay", "Reverb", "Chain" };
    const int perBatch[] { 50, 50, 25, 25, 10, 10, 5 };
    for (int effect = 0; effect <= Chain::effectCount; ++effect)
    {
        const int total = effect == Chain::effectCount ? 20 : drawsPerEffect;
        for (int first = 0; first < total; first += perBatch[effect])
            all.push_back ({ names[effect], effect, first, std::min (perBatch[effect], total - first) });
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P (FxTail, EffectTails, testing::ValuesIn (batches()),
                          [] (const testing::TestParamInfo<Batch>& batch)
                          {
                              return std::string (batch.param.name) + "Draws" + std::to_string (batch.param.firstDraw) + "To"
                                     + std::to_string (batch.param.firstDraw + batch.param.draws - 1);
                          });
}
