#pragma once

#include "helpers/ProcessorHarness.h"
#include "orvane/OrvaneProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace testing_helpers
{
// The whole instrument as a player meets it: a patch on top of the fresh
// defaults, a short phrase through processBlock, the stereo output back.
namespace render
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct Setting
{
    const char* id;
    float value;   // plain value: a choice's index, 0 or 1 for a switch
};

struct Pin
{
    const char* source;
    const char* destination;
    float depth;
    bool onlyInB = false;   // set B alone; set A keeps its default
};

// What a phrase plays.
enum class Phrase
{
    full,   // a chord, a later note, a bend, a mod-wheel move, a re-struck note, a release
    held,   // one A4 held to the end
    blip    // one short A4, then silence
};

struct Patch
{
    std::vector<Setting> settings;
    std::vector<Pin> pins;
    bool inputs = false;   // distinct signals on the main and side-chain inputs
    bool mpe = false;      // the notes on MPE member channels, each with its own bend
    Phrase phrase = Phrase::full;
};

inline Patch operator+ (Patch a, const Patch& b)
{
    a.settings.insert (a.settings.end(), b.settings.begin(), b.settings.end());
    a.pins.insert (a.pins.end(), b.pins.begin(), b.pins.end());
    a.inputs = a.inputs || b.inputs;
    a.mpe = a.mpe || b.mpe;
    if (b.phrase != Phrase::full)
        a.phrase = b.phrase;
    return a;
}

inline Patch with (std::vector<Setting> settings)
{
    return { std::move (settings), {} };
}

inline Patch pinned (std::vector<Pin> pins)
{
    return { {}, std::move (pins) };
}

inline void setPlain (OrvaneProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The input signals: each channel different, with movement a follower can
// track. Main: a swelling 220 Hz tone on the left, part of it plus noise on
// the right. Side chain: noise chopped at 7 Hz on the left, a quieter copy of
// it plus a 3 kHz tone on the right.
inline void fillInputs (juce::AudioBuffer<float>& buffer, std::int64_t first, int n)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (first + i) / sampleRate;
        auto noise = [t] (std::uint32_t seed)
        {
            std::uint32_t x = static_cast<std::uint32_t> (t * sampleRate) * 2654435761u ^ seed;
            x ^= x >> 15;
            x *= 0x2C1B3C6Du;
            x ^= x >> 12;
            return static_cast<float> (static_cast<std::int32_t> (x)) / 2147483648.0f;
        };
        const float swell = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * 2.0 * t));
        const float tone = static_cast<float> (std::sin (twoPi * 220.0 * t));
        const float chop = std::fmod (t * 7.0, 1.0) < 0.5 ? 1.0f : 0.1f;
        const float sideNoise = noise (0x51DEu) * chop;
        buffer.setSample (0, i, 0.5f * swell * tone);
        buffer.setSample (1, i, 0.3f * swell * tone + 0.2f * noise (0xA11Cu));
        buffer.setSample (2, i, 0.5f * sideNoise);
        buffer.setSample (3, i, 0.2f * sideNoise + 0.3f * static_cast<float> (std::sin (twoPi * 3000.0 * t)));
    }
}

inline int at (double seconds)
{
    return static_cast<int> (seconds * sampleRate);
}

// The phrase's MIDI, as (sample, message) in time order.
inline std::vector<std::pair<int, juce::MidiMessage>> phraseEvents (const Patch& patch)
{
    std::vector<std::pair<int, juce::MidiMessage>> events;
    if (patch.phrase != Phrase::full)
    {
        events.push_back ({ 0, juce::MidiMessage::noteOn (1, 69, 0.8f) });
        if (patch.phrase == Phrase::blip)
            events.push_back ({ at (0.02), juce::MidiMessage::noteOff (1, 69) });
        return events;
    }

    // MPE: each note on a member channel of its own, bent alone; else channel 1.
    const int notes[] { 48, 60, 64, 67 };
    auto channelOf = [&] (int k) { return patch.mpe ? 2 + k : 1; };

    for (int k = 0; k < 3; ++k)
        events.push_back ({ 0, juce::MidiMessage::noteOn (channelOf (k), notes[k], 0.8f) });
    events.push_back ({ at (0.10), juce::MidiMessage::noteOn (channelOf (3), notes[3], 0.7f) });

    // A bend up to half way, then the mod wheel up.
    for (int step = 1; step <= 8; ++step)
    {
        const int value = 8192 + 512 * step;
        const int when = at (0.12 + 0.0075 * step);
        if (patch.mpe)
            for (int k = 0; k < 4; ++k)
                events.push_back ({ when, juce::MidiMessage::pitchWheel (channelOf (k), value) });
        else
            events.push_back ({ when, juce::MidiMessage::pitchWheel (1, value) });
        events.push_back ({ at (0.15 + 0.006 * step), juce::MidiMessage::controllerEvent (1, 1, 16 * step - 1) });
    }

    // The middle note released and struck again while it still rings.
    events.push_back ({ at (0.20), juce::MidiMessage::noteOff (channelOf (1), notes[1]) });
    events.push_back ({ at (0.25), juce::MidiMessage::noteOn (channelOf (1), notes[1], 0.9f) });

    for (int k = 0; k < 4; ++k)
        events.push_back ({ at (0.32), juce::MidiMessage::noteOff (channelOf (k), notes[k]) });

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}

inline double lengthOf (Phrase phrase)
{
    return phrase == Phrase::full ? 0.5 : 0.6;
}

// One instrument that plays patch after patch. Before each phrase every
// parameter and pin goes back to its default and a full preparation clears
// every voice, controller, effect and follower, so a phrase sounds as it would
// on a fresh instrument (a fresh one costs twenty re-preparations).
class Player
{
public:
    Player()
    {
        for (auto* p : processor.getParameters())
            parameters.push_back (p);
    }

    // The patch, then the one setting under test (none when id is null),
    // played through the patch's phrase; the stereo output.
    juce::AudioBuffer<float> play (const Patch& patch, const char* id = nullptr, float value = 0.0f)
    {
        for (auto* p : parameters)
            p->setValueNotifyingHost (p->getDefaultValue());
        processor.pinState.resetToDefaults();
        processor.projectSeed.store (12345u);
        processor.voiceShared.seed.store (12345u);

        if (patch.mpe)
            setPlain (processor, "mpe", 1.0f);
        for (const auto& s : patch.settings)
            setPlain (processor, s.id, s.value);
        if (id != nullptr)
            setPlain (processor, id, value);

        auto& pins = processor.pinState;
        const auto& layout = *processor.matrixLayout;
        for (const auto& pin : patch.pins)
        {
            const int s = layout.findSource (pin.source);
            const int d = layout.findDestination (pin.destination);
            jassert (s >= 0 && d >= 0);
            pins.setCell (brim::matrix::PinState::Set::B, s, d, pin.depth);
            if (! pin.onlyInB)
                pins.setCell (brim::matrix::PinState::Set::A, s, d, pin.depth);
        }

        prepareProcessor (processor, sampleRate, blockSize);

        const int total = at (lengthOf (patch.phrase));
        const auto events = phraseEvents (patch);
        juce::AudioBuffer<float> out (2, total);
        juce::MidiBuffer midi;
        std::size_t next = 0;
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            block.setSize (4, n, false, false, true);
            block.clear();
            if (patch.inputs)
                fillInputs (block, start, n);
            midi.clear();
            for (; next < events.size() && events[next].first < start + n; ++next)
                midi.addEvent (events[next].second, events[next].first - start);
            processor.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }
        return out;
    }

    OrvaneProcessor processor;

private:
    std::vector<juce::AudioProcessorParameter*> parameters;
    juce::AudioBuffer<float> block { 4, blockSize };
};

// The process's player.
inline Player& player()
{
    static Player shared;
    return shared;
}

inline juce::AudioBuffer<float> play (const Patch& patch, const char* id = nullptr, float value = 0.0f)
{
    return player().play (patch, id, value);
}

//==============================================================================
// Measures.

inline double energy (const juce::AudioBuffer<float>& x, int channel = -1)
{
    double sum = 0.0;
    for (int ch = 0; ch < x.getNumChannels(); ++ch)
        if (channel < 0 || ch == channel)
            for (int i = 0; i < x.getNumSamples(); ++i)
                sum += static_cast<double> (x.getSample (ch, i)) * x.getSample (ch, i);
    return sum;
}

// The difference of two renders relative to the louder of them, in dB
// (-inf when they are equal).
inline double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double d = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double e = static_cast<double> (a.getSample (ch, i)) - b.getSample (ch, i);
            d += e * e;
        }
    const double reference = std::max (energy (a), energy (b));
    return reference > 0.0 ? 10.0 * std::log10 (d / reference) : -INFINITY;
}

// Root mean square over both channels, in dBFS.
inline double levelDb (const juce::AudioBuffer<float>& x)
{
    const double e = energy (x) / (2.0 * std::max (x.getNumSamples(), 1));
    return e > 0.0 ? 10.0 * std::log10 (e) : -INFINITY;
}

// Magnitude spectrum of the left and right sum from sample first on, through
// a Hann window over at most 2^order samples (zero-padded to 2^order); bin k is k * sampleRate / 2^order Hz.
inline std::vector<float> spectrum (const juce::AudioBuffer<float>& x, int first, int order)
{
    const int size = 1 << order;
    std::vector<float> data (static_cast<std::size_t> (2 * size), 0.0f);
    const int length = std::clamp (x.getNumSamples() - first, 0, size);
    for (int i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / length);
        data[static_cast<std::size_t> (i)] = static_cast<float> (w * (x.getSample (0, first + i) + x.getSample (1, first + i)));
    }
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    data.resize (static_cast<std::size_t> (size / 2));
    return data;
}
}
}
