#include "brim/fx/Chain.h"
#include "brim/fx/EffectParameters.h"
#include "brim/params/Builder.h"

#include "helpers/EffectKnobs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using brim::fx::Chain;

// The chain's exact output over runs that take every effect through its
// modes, with per-sample modulation of every effect field (one-sample
// pieces), gliding reverb sizes, held notes and a running timeline. The
// speed work on the effects must leave the sound alone: every case's output
// is fingerprinted bit for bit (FNV-1a over the samples' bits) and compared
// with the fingerprint the plain per-sample code gave (the reverb's decay
// gains from the vector exponential, within 1 ulp of e^x; every other step as
// it was before the speed work). The fingerprints hold
// for glibc's libm on x86-64; another libm may round its exp, sin or pow
// differently in the last bit.
namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int blocks = 40;
constexpr int heldPerSample = 16;

struct Knob
{
    const char* id;
    float value;
};

struct Case
{
    const char* name;
    std::vector<Knob> knobs;
    bool live;
    std::uint64_t fingerprint;
};

std::uint64_t fnv (std::uint64_t h, float v)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &v, sizeof bits);
    for (int b = 0; b < 4; ++b)
    {
        h ^= (bits >> (8 * b)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::uint64_t runCase (const Case& c)
{
    testing_helpers::EffectKnobs knobs;
    {
        brim::params::Builder builder;
        brim::fx::addParameters (builder);
        for (int i = 0; i < brim::fx::parameterCount; ++i)
        {
            const auto id = brim::fx::Parameters::identifier (i);
            for (auto& p : builder.params)
                if (p->getParameterID() == id)
                    knobs.values[static_cast<std::size_t> (i)] = p->convertFrom0to1 (p->getDefaultValue());
        }
    }
    for (auto* on : { knobs.record.htOn, knobs.record.trOn, knobs.record.chOn, knobs.record.flOn, knobs.record.dlOn, knobs.record.rvOn })
        on->store (1.0f);
    for (const auto& k : c.knobs)
    {
        bool found = false;
        for (int i = 0; i < brim::fx::parameterCount; ++i)
            if (brim::fx::Parameters::identifier (i) == k.id)
            {
                knobs.values[static_cast<std::size_t> (i)] = k.value;
                found = true;
            }
        EXPECT_TRUE (found) << k.id;
    }

    Chain chain;
    chain.prepare (fs, blockSize);
    chain.setLive (c.live);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<brim::fx::Modulation> records (blockSize);
    std::vector<double> beats (blockSize);
    std::vector<float> newest (blockSize);
    std::vector<std::uint8_t> count (blockSize);
    std::vector<float> held (static_cast<std::size_t> (blockSize * heldPerSample));

    std::uint32_t noise = 12345u;
    std::uint64_t h = 0xcbf29ce484222325ull;

    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = static_cast<std::size_t> (i);
            const std::int64_t t = static_cast<std::int64_t> (block) * blockSize + i;

            // A decaying tone burst every 150 ms plus quiet noise.
            noise = noise * 1664525u + 1013904223u;
            const double burst = std::exp (-static_cast<double> (t % 7200) / 900.0);
            const auto tone = static_cast<float> (0.6 * burst * std::sin (2.0 * 3.141592653589793 * 220.0 * static_cast<double> (t) / fs));
            const float n = (static_cast<float> (noise >> 8) / 16777216.0f - 0.5f) * 0.05f;
            buffer.setSample (0, i, tone + n);
            buffer.setSample (1, i, 0.8f * tone - n);

            beats[s] = static_cast<double> (t) / 24000.0;

            // Every field moves every sample, at its own rate; the size moves
            // in steps that the reverb glides after.
            for (int f = 0; f < brim::fx::Modulation::fieldCount; ++f)
                records[s].values[static_cast<std::size_t> (f)]
                    = static_cast<float> (0.08 * std::sin (static_cast<double> (t) * (0.0003 + 0.00011 * f)));
            records[s][brim::fx::Modulation::rvSize] = static_cast<float> (((t / 6000) % 3) * 0.12 - 0.1);

            // Notes change every 100 ms: one to five held, rising.
            const auto phrase = static_cast<int> (t / 4800);
            const int heldCount = phrase % 5 + 1;
            count[s] = static_cast<std::uint8_t> (heldCount);
            for (int k = 0; k < heldPerSample; ++k)
                held[s * heldPerSample + static_cast<std::size_t> (k)]
                    = k < heldCount ? static_cast<float> (110.0 * std::exp2 ((phrase % 7 + 3 * k) / 12.0)) : 0.0f;
            newest[s] = held[s * heldPerSample + static_cast<std::size_t> (heldCount - 1)];
        }

        brim::fx::Context context;
        context.sampleRate = fs;
        context.beats = beats.data();
        context.bpm = 120.0;
        context.playing = true;
        context.position = static_cast<std::int64_t> (block) * blockSize;

        Chain::Notes notes;
        notes.newest = newest.data();
        notes.count = count.data();
        notes.held = held.data();

        chain.prime (knobs.record);
        // Every fourth block runs without modulation: whole-block pieces.
        chain.recordModulation (block % 4 == 3 ? nullptr : records.data(), blockSize);
        chain.process (buffer, blockSize, context, &notes);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                h = fnv (h, buffer.getSample (ch, i));
    }
    return h;
}

const Case cases[] = {
    { "defaults", {}, false, 0x9ab0c98ae790ac26ull },
    { "steps, hertz chorus, through-zero, pitch delay, bloom, shimmer, tuned",
      { { "trShape", 1.0f }, { "trStep3", 0.4f }, { "trStep9", 1.0f }, { "trSmooth", 3.0f }, { "trStereo", 4.0f },
        { "chMode", 1.0f }, { "chVoices", 3.0f }, { "flMode", 1.0f }, { "flFeedback", -0.6f },
        { "dlTransform", 1.0f }, { "dlPrism", 0.6f }, { "dlSync", 0.0f },
        { "rvBloom", 0.6f }, { "rvShimmer", 0.4f }, { "rvTune", 1.0f }, { "rvPredelay", 30.0f }, { "htMode", 1.0f } },
      false, 0x2b1b1cbf1ea7d8a2ull },
    { "sync chorus, barberpole up, shift delay, scan, key tracking",
      { { "chMode", 2.0f }, { "flMode", 2.0f }, { "flKeyTrack", 0.7f }, { "dlTransform", 2.0f }, { "dlPrism", -0.5f },
        { "htMode", 2.0f }, { "htKeyTrack", 1.0f }, { "trSync", 0.0f }, { "trStereo", 2.0f }, { "rvSize", 0.2f } },
      false, 0x5ea47f79b48b34eull },
    { "barberpole down, reverse delay, crossover with key track, frozen reverb",
      { { "flMode", 3.0f }, { "dlTransform", 3.0f }, { "htMode", 1.0f }, { "htKeyTrack", 1.0f }, { "htSync", 1.0f },
        { "rvFreeze", 1.0f }, { "rvTune", 1.0f }, { "chVoices", 0.0f } },
      false, 0x6e31f848f72ffc8eull },
    { "live: tilt delay, scan, classic with key track",
      { { "dlTransform", 4.0f }, { "dlPrism", -1.0f }, { "dlFeedback", 0.9f }, { "htMode", 2.0f }, { "flKeyTrack", 1.0f },
        { "chVoices", 2.0f }, { "rvSize", 1.0f }, { "rvShimmer", 0.7f }, { "rvShimmerPitch", -12.0f } },
      true, 0x4fca994bf5705a1dull },
};
}

TEST (FxChainFingerprint, EveryModeSoundsAsBefore)
{
    for (const auto& c : cases)
    {
        const auto h = runCase (c);
        EXPECT_EQ (h, c.fingerprint) << c.name << ": 0x" << std::hex << h;
    }
}
