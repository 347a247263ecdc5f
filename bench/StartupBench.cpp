// Start-up and load costs: computing the built-in tables, as the first
// processor of a process does, and building a table from frames, as a user
// table load or a state restore does.
#include "brim/wavetable/AudioImport.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/Wavetable.h"
#include "orvane/OrvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
brim::wavetable::WavetableFrames noiseFrames (int count, bool prepared)
{
    brim::wavetable::WavetableFrames frames;
    frames.name = "bench";
    frames.frames = count;
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    for (int i = 0; i < count * 2048; ++i)
    {
        const float v = dist (rng);
        if (prepared)
            frames.prepared.push_back (v);
        else
            frames.samples.push_back (static_cast<std::int16_t> (std::lround (v * 32767.0f)));
    }
    return frames;
}

void buildSixteenBitTable (benchmark::State& state)
{
    const auto frames = noiseFrames (static_cast<int> (state.range (0)), false);
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::buildWavetable (frames));
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

void buildPreparedTable (benchmark::State& state)
{
    const auto frames = noiseFrames (static_cast<int> (state.range (0)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::buildWavetable (frames));
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

// A mono 16-bit WAV of `cycles` noise cycles of `length` samples with a
// "clm " text giving that length.
juce::File noiseWav (int length, int cycles)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvane-bench-" + juce::String (length) + ".wav");
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);

    juce::MemoryOutputStream data;
    for (int i = 0; i < length * cycles; ++i)
        data.writeShort (static_cast<short> (std::lround (dist (rng) * 32767.0f)));

    const auto text = "<!>" + juce::String (length);
    const auto textSize = text.getNumBytesAsUTF8() + 1;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (4 + 24 + 8 + textSize + (textSize % 2) + 8 + data.getDataSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("clm ", 4);
    out.writeInt (static_cast<int> (textSize));
    out.write (text.toRawUTF8(), textSize);
    if (textSize % 2 != 0)
        out.writeByte (0);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (data.getDataSize()));
    out << data;
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// Importing 256 frames: 2048-sample cycles go through the FFT; a text that
// forces 4095-sample cycles takes the direct transform, the worst case.
void importAudioFile (benchmark::State& state)
{
    const auto length = static_cast<int> (state.range (0));
    const auto file = noiseWav (length, 256);
    for (auto _ : state)
    {
        brim::wavetable::WavetableFrames frames;
        const auto result = brim::wavetable::readWavetableFile (file, frames, 256);
        if (result.failed() || frames.frames != 256)
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
        benchmark::DoNotOptimize (frames.samples.data());
    }
    file.deleteFile();
}

// The whole first build of the 39 built-in tables. The shared list is built
// once per process, so each iteration computes a list of its own.
void buildBuiltinTables (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::detail::buildTables().data());
}

// The first call in a process, as the instrument makes it: one sample.
void firstGetWavetables (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (brim::wavetable::getWavetables().data());
}

// Building a processor as a host does. The first one of a process also
// computes the built-in tables (run it alone, before anything else has);
// later ones find them made.
void firstProcessor (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (std::make_unique<OrvaneProcessor>().get());
}

void processorConstruction (benchmark::State& state)
{
    std::make_unique<OrvaneProcessor>().reset();
    for (auto _ : state)
        benchmark::DoNotOptimize (std::make_unique<OrvaneProcessor>().get());
}

// Preparing a built processor for playback, as a host does before the
// first block and at every change of rate or block size.
void prepareProcessor (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto block = static_cast<int> (state.range (1));
    auto processor = std::make_unique<OrvaneProcessor>();
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    for (auto _ : state)
        processor->prepareToPlay (rate, block);
}
}

BENCHMARK (prepareProcessor)->Args ({ 48000, 512 })->Args ({ 192000, 4096 })->Unit (benchmark::kMillisecond);
BENCHMARK (firstProcessor)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (processorConstruction)->Unit (benchmark::kMillisecond);
BENCHMARK (buildBuiltinTables)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (firstGetWavetables)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (importAudioFile)->Arg (2048)->Arg (4095)->Unit (benchmark::kMillisecond);
BENCHMARK (buildSixteenBitTable)->Arg (1)->Arg (64)->Arg (256)->Unit (benchmark::kMillisecond);
BENCHMARK (buildPreparedTable)->Arg (1)->Arg (256)->Unit (benchmark::kMillisecond);
