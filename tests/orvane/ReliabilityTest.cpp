// The whole instrument under a hostile host: every rate and block size,
// re-preparation, reset and live switches mid-stream, mono and stereo
// outputs, every automatable parameter moved at random, random and garbage
// MIDI. The output must stay finite, never subnormal and under the limiter's
// ceiling, and the audio callback must never touch the heap.
//
// Each case draws from a seeded generator. The seed is printed with any
// failure; set ORVANE_RELIABILITY_SEED to replay it.
#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using brim::hostautomation::TimedPoint;

std::uint32_t caseSeed()
{
    if (const char* text = std::getenv ("ORVANE_RELIABILITY_SEED"))
        return static_cast<std::uint32_t> (std::strtoul (text, nullptr, 10));
    return std::random_device {}();
}

// What is wrong with the first sample that breaks the output's promises, or
// an empty string.
std::string badSample (const juce::AudioBuffer<float>& buffer, int channels, int n, float bound)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            if (! std::isfinite (v) || std::fpclassify (v) == FP_SUBNORMAL || std::abs (v) > bound)
            {
                std::ostringstream text;
                text << "channel " << ch << " sample " << i << " is " << v;
                return text.str();
            }
        }
    }
    return {};
}

// A host that drives the processor as badly as a host legally may. Every
// call it makes on the audio thread (processBlock and the timed points) is
// counted for allocations.
struct HostileHost
{
    explicit HostileHost (std::uint32_t seed) : random (seed)
    {
        for (auto* p : processor.getParameters())
            if (p->isAutomatable())
                automatable.push_back (p);
        midi.ensureSize (1 << 17);
    }

    void set (const char* id, float plain)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void prepare (double rate, int maxBlock, int outputs)
    {
        auto layout = processor.getBusesLayout();
        layout.outputBuses.getReference (0) = outputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (processor.setBusesLayout (layout));
        testing_helpers::prepareProcessor (processor, rate, maxBlock);
        buffer.setSize (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), maxBlock);
        outputChannels = outputs;
        position = 0;
    }

    int uniform (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
    float unit() { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); }

    // Points for every automatable parameter on every 32nd sample of the
    // host's timeline inside the block; a block too long for the processor's
    // queue spaces them wider. A few parameters also move the plain way.
    void automate (int n)
    {
        int spacing = 32;
        auto pointsIn = [&] { return static_cast<std::size_t> ((position + n - 1) / spacing - (position - 1) / spacing); };
        while (pointsIn() * automatable.size() > brim::HostAutomation::maxSegments)
            spacing *= 2;

        for (int k = uniform (0, 3); k > 0; --k)
            automatable[static_cast<std::size_t> (uniform (0, static_cast<int> (automatable.size()) - 1))]->setValueNotifyingHost (unit());

        const auto first = static_cast<int> ((spacing - position % spacing) % spacing);
        if (first >= n)
            return;
        for (auto* parameter : automatable)
        {
            points.clear();
            for (int at = first; at < n; at += spacing)
                points.push_back ({ at, unit() });
            testing_helpers::AllocationCounter counter;
            processor.hostParameterPoints (*parameter, points.data(), static_cast<int> (points.size()));
            allocations += counter.allocations() + counter.frees();
        }
    }

    // Notes, controllers, bend and pressure at random places in the block.
    void playRandomly (int n)
    {
        for (int k = uniform (0, 1 + n / 64); k > 0; --k)
        {
            const int at = uniform (0, n - 1), channel = uniform (1, 16);
            switch (uniform (0, 5))
            {
                case 0: midi.addEvent (juce::MidiMessage::noteOn (channel, uniform (0, 127), static_cast<juce::uint8> (uniform (1, 127))), at); break;
                case 1: midi.addEvent (juce::MidiMessage::noteOff (channel, uniform (0, 127)), at); break;
                case 2: midi.addEvent (juce::MidiMessage::controllerEvent (channel, uniform (0, 127), uniform (0, 127)), at); break;
                case 3: midi.addEvent (juce::MidiMessage::pitchWheel (channel, uniform (0, 16383)), at); break;
                case 4: midi.addEvent (juce::MidiMessage::channelPressureChange (channel, uniform (0, 127)), at); break;
                default: midi.addEvent (juce::MidiMessage::aftertouchChange (channel, uniform (0, 127), uniform (0, 127)), at); break;
            }
        }
    }

    // One block of n samples with whatever MIDI is queued; the first bad
    // output sample is kept in `failure`.
    void render (int n, float bound, const std::string& where) { render (n, bound, where, midi); }

    void render (int n, float bound, const std::string& where, juce::MidiBuffer& events)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.1f * (unit() - 0.5f));   // input audio for the followers
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        {
            testing_helpers::AllocationCounter counter;
            processor.processBlock (view, events);
            allocations += counter.allocations() + counter.frees();
        }
        position += n;
        if (failure.empty())
            if (auto bad = badSample (view, outputChannels, n, bound); ! bad.empty())
                failure = where + ": " + bad;
    }

    OrvaneProcessor processor;
    std::mt19937 random;
    std::vector<juce::AudioProcessorParameter*> automatable;
    std::vector<TimedPoint> points = std::vector<TimedPoint> (8192);
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int outputChannels = 2;
    std::int64_t position = 0;
    std::size_t allocations = 0;
    std::string failure;
};

struct Stream
{
    double rate;
    int outputs;
};

constexpr int preparedBlock = 4096;

// Block sizes a run cycles through; 0 stands for a random size up to the
// prepared one.
constexpr int blockSizes[] { 1, 7, 64, 512, 1024, 4096, 0 };

// Every block size in turn for `samples` samples each, with a reset, a live
// switch or plain parameter moves now and then.
void runHostile (HostileHost& host, const Stream& stream, int samples, float bound)
{
    host.prepare (stream.rate, preparedBlock, stream.outputs);
    for (int size : blockSizes)
    {
        for (int done = 0; done < samples;)
        {
            const int n = size > 0 ? size : host.uniform (1, preparedBlock);
            if (host.uniform (0, 199) == 0)
                host.processor.reset();
            if (host.uniform (0, 99) == 0)
                host.set ("live", host.processor.parameters.getRawParameterValue ("live")->load() > 0.5f ? 0.0f : 1.0f);
            host.automate (n);
            host.playRandomly (n);
            std::ostringstream where;
            where << stream.rate << " Hz, " << stream.outputs << " out, block " << n;
            host.render (n, bound, where.str());
            done += n;
        }
        if (! host.failure.empty())
            return;
    }
}
}

// The rates in two runs, so the two run side by side; each run keeps one
// instance throughout, every rate re-preparing the one before (down as well
// as up).
class ReliabilityRates : public testing::TestWithParam<std::vector<double>>
{
};

TEST_P (ReliabilityRates, EveryBlockSizeAndLayoutWithTheLimiter)
{
    const auto seed = caseSeed();
    SCOPED_TRACE ("ORVANE_RELIABILITY_SEED=" + std::to_string (seed));
    HostileHost host (seed);
    host.set ("limiter", 1.0f);

    for (const double rate : GetParam())
        for (const int outputs : { 2, 1 })
        {
            runHostile (host, { rate, outputs }, 4096, orvane::OutputStage::ceiling);
            ASSERT_EQ (host.failure, "");
        }
    EXPECT_NO_ALLOCATIONS (host.allocations);
}

INSTANTIATE_TEST_SUITE_P (Reliability, ReliabilityRates,
                          testing::Values (std::vector<double> { 22050.0, 96000.0, 44100.0 },
                                           std::vector<double> { 192000.0, 48000.0 }),
                          [] (const testing::TestParamInfo<std::vector<double>>& rates)
                          {
                              std::string name;
                              for (const double rate : rates.param)
                                  name += (name.empty() ? "" : "_") + std::to_string (static_cast<int> (rate));
                              return name;
                          });

// With the limiter off the brick wall passes the engine's output as it is:
// still finite, never subnormal, and within the bound below, which the
// loudest legal settings stay under.
TEST (Reliability, WithoutTheLimiterTheOutputStaysFiniteAndBounded)
{
    constexpr float bound = 64.0f;
    const auto seed = caseSeed();
    SCOPED_TRACE ("ORVANE_RELIABILITY_SEED=" + std::to_string (seed));
    HostileHost host (seed);
    host.set ("limiter", 0.0f);

    for (const double rate : { 44100.0, 192000.0 })
    {
        runHostile (host, { rate, 2 }, 4096, bound);
        ASSERT_EQ (host.failure, "");
    }
    EXPECT_NO_ALLOCATIONS (host.allocations);
}

// Random settings saved from one instance restore bit for bit into a fresh
// one, and the two render the same audio from the same notes.
TEST (Reliability, ARandomStateRoundTripsIntoAFreshInstance)
{
    const auto seed = caseSeed();
    SCOPED_TRACE ("ORVANE_RELIABILITY_SEED=" + std::to_string (seed));
    HostileHost original (seed);
    for (auto* parameter : original.automatable)
        parameter->setValueNotifyingHost (original.unit());
    original.set ("limiter", 1.0f);

    juce::MemoryBlock saved;
    original.processor.getStateInformation (saved);
    HostileHost restored (seed);
    restored.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    juce::MemoryBlock again;
    restored.processor.getStateInformation (again);
    ASSERT_TRUE (saved == again);

    std::vector<float> audio[2];
    HostileHost* hosts[] { &original, &restored };
    for (int h = 0; h < 2; ++h)
    {
        auto& host = *hosts[h];
        host.random.seed (seed);
        host.prepare (48000.0, 512, 2);
        for (int b = 0; b < 100; ++b)
        {
            host.playRandomly (512);
            host.render (512, orvane::OutputStage::ceiling, "restored sound");
            for (int ch = 0; ch < 2; ++ch)
                audio[h].insert (audio[h].end(), host.buffer.getReadPointer (ch), host.buffer.getReadPointer (ch) + 512);
        }
        EXPECT_EQ (host.failure, "");
    }
    EXPECT_TRUE (audio[0] == audio[1]);
}

// Every factory preset, a chord held and let go: two seconds without a
// diagnostic and within the ceiling.
TEST (Reliability, EveryFactoryPresetRendersQuietlyOnStandardError)
{
    HostileHost host (1);
    const int presets = host.processor.getNumPrograms();
    ASSERT_GT (presets, 1);
    for (int index = 0; index < presets; ++index)
    {
        SCOPED_TRACE (host.processor.getProgramName (index).toStdString());
        const auto lines = testing_helpers::stderrLinesOf ([&]
        {
            host.processor.setCurrentProgram (index);
            host.prepare (48000.0, 512, 2);
            for (int note : { 48, 55, 60, 64, 67 })
                host.midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
            for (int b = 0; b < 188; ++b)   // 2 s
            {
                if (b == 140)
                    host.midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                host.render (512, orvane::OutputStage::ceiling, "preset");
            }
        });
        for (const auto& line : lines)
            EXPECT_FALSE (line.startsWith ("Brimworth: ")) << line;
        EXPECT_EQ (host.failure, "");
        host.failure.clear();
    }
    EXPECT_NO_ALLOCATIONS (host.allocations);
}

// Garbage a broken driver or a hostile file may deliver: random bytes,
// messages cut short, data bytes above 127, SysEx whole and unterminated,
// real-time bytes, events outside the block. A learned controller and ramps
// cut the blocks so that the MIDI is read in sub-blocks too.
TEST (Reliability, GarbageMidiNeverHarms)
{
    const auto seed = caseSeed();
    SCOPED_TRACE ("ORVANE_RELIABILITY_SEED=" + std::to_string (seed));
    HostileHost host (seed);
    host.set ("limiter", 1.0f);
    host.processor.midiLearn.mappings[brim::MidiLearn::keyOf (1, 20)] = "macro1";
    host.processor.midiLearn.mappingsChanged (false);

    const std::vector<std::vector<juce::uint8>> fixed {
        { 0x90 }, { 0x90, 60 }, { 0xE0, 0x00 }, { 0xB0, 20 }, { 0xD0 },
        { 0x90, 200, 100 }, { 0x80, 255, 0 }, { 0x90, 0x7F, 0xFF }, { 0xB0, 200, 255 }, { 0xA0, 130, 130 },
        { 0xE0, 0xFF, 0xFF }, { 0xC0, 0x90 }, { 0xF0, 1, 2, 3, 0xF7 }, { 0xF0, 0x7E, 0x00, 0x09, 0x01 },
        { 0xF8 }, { 0xFA }, { 0xFB }, { 0xFC }, { 0xF2, 0x7F }, { 0xF1 }, { 0xFF, 0x2F, 0x00 }, { 0xB0, 123, 0 },
    };

    host.prepare (48000.0, 512, 2);
    for (int b = 0; b < 400; ++b)
    {
        const int n = host.uniform (1, 512);
        for (int k = host.uniform (0, 40); k > 0; --k)
        {
            const int at = host.uniform (-8, n + 8);
            if (host.uniform (0, 1) == 0)
            {
                const auto& bytes = fixed[static_cast<std::size_t> (host.uniform (0, static_cast<int> (fixed.size()) - 1))];
                host.midi.addEvent (bytes.data(), static_cast<int> (bytes.size()), at);
            }
            else
            {
                juce::uint8 bytes[300];
                const int size = host.uniform (1, host.uniform (0, 9) == 0 ? 300 : 4);
                for (int i = 0; i < size; ++i)
                    bytes[i] = static_cast<juce::uint8> (host.uniform (0, 255));
                host.midi.addEvent (bytes, size, at);
            }
        }
        host.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, host.uniform (0, 127)), host.uniform (0, n - 1));
        host.automate (n);
        host.render (n, orvane::OutputStage::ceiling, "garbage MIDI");
        ASSERT_EQ (host.failure, "");
    }
    EXPECT_NO_ALLOCATIONS (host.allocations);
}

// Ten thousand events in one block, far more than the sub-block's copy of
// the MIDI holds, in a block the scheduler cuts: none is dropped and nothing
// is allocated. 4992 notes start and stop again early in the block (the
// voices they steal fade out before the end), eight start at its end and
// stay held.
TEST (Reliability, TenThousandEventsInACutBlockAreAllRead)
{
    struct Case
    {
        const char* name;
        bool allAtOneSample;
    };
    for (const Case c : { Case { "spread over the block", false }, Case { "all on one sample", true } })
    {
        SCOPED_TRACE (c.name);
        HostileHost host (7);
        host.prepare (48000.0, 512, 2);

        // A host whose buffers have no room to spare, fresh for every block.
        juce::MidiBuffer warmUp, burst;
        warmUp.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (90)), 0);
        host.render (512, orvane::OutputStage::ceiling, "warm-up", warmUp);

        auto at = [&] (int k) { return c.allAtOneSample ? 100 : k / 40; };
        int k = 0;
        for (; k < 9984; k += 2)
        {
            const int note = 20 + (k / 2) % 80, channel = 1 + (k / 2) % 16;
            burst.addEvent (juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (90)), at (k));
            burst.addEvent (juce::MidiMessage::noteOff (channel, note), at (k + 1));
        }
        for (int held = 0; held < 8; ++held, ++k)
            burst.addEvent (juce::MidiMessage::noteOn (1, 100 + held, static_cast<juce::uint8> (90)), 500);
        for (; k < 10000; ++k)
            burst.addEvent (juce::MidiMessage::channelPressureChange (2, 10), 500);
        ASSERT_EQ (burst.getNumEvents(), 10000); 

        // A ramp in the block makes the scheduler cut it into sub-blocks.
        const TimedPoint ramp[] { { 256, 0.7f } };
        host.processor.hostParameterPoints (*host.processor.parameters.getParameter ("macro1"), ramp, 1);
        host.render (512, orvane::OutputStage::ceiling, "ten thousand events", burst);

        int held = 0;
        for (const auto& slot : host.processor.voiceAllocator.slots)
            held += slot.held ? 1 : 0;
        EXPECT_EQ (held, 8);
        EXPECT_NO_ALLOCATIONS (host.allocations);
        EXPECT_EQ (host.failure, "");
    }
}

// The on-screen keyboard shows the host's whole notes and plays the keys
// clicked on it, while a long SysEx or a message cut short passes it by
// without touching the heap.
TEST (Reliability, TheOnScreenKeyboardTakesWholeNotesOnly)
{
    HostileHost host (3);
    host.prepare (48000.0, 512, 2);
    const juce::uint8 sysex[20] { 0xF0, 0x7E, 0x7F, 0x06, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7 };
    const juce::uint8 cut[] { 0x90, 61 };
    host.midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
    host.midi.addEvent (sysex, 20, 10);
    host.midi.addEvent (cut, 2, 20);
    host.render (512, orvane::OutputStage::ceiling, "host notes");
    EXPECT_TRUE (host.processor.keyboardState.isNoteOn (1, 60));
    EXPECT_FALSE (host.processor.keyboardState.isNoteOn (1, 61));
    EXPECT_NO_ALLOCATIONS (host.allocations);

    host.processor.keyboardState.noteOn (1, 72, 0.8f);
    host.render (512, orvane::OutputStage::ceiling, "a clicked key");
    bool sounds = false;
    for (const auto& slot : host.processor.voiceAllocator.slots)
        sounds = sounds || (slot.held && slot.note == 72);
    EXPECT_TRUE (sounds);
    EXPECT_EQ (host.failure, "");
}
