// The editor's wavetable display on the message thread: a full snapshot
// (frames of a 256-frame table and the cycle) every 15th tick, a light one
// (title, cycle, position) on the others, with and without a note playing;
// and the view's own tick at the perform strip's size, at rest (a pull and
// a comparison), with a cycle that moves (the trail faded and stroked) and
// with another table at every tick (its frames drawn).
#include "orvane/OrvaneProcessor.h"
#include "ui/WavetableView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
// A processor whose oscillator 1 shows a user table of 256 frames, each
// frame a different mix of harmonics.
std::unique_ptr<OrvaneProcessor> viewedProcessor()
{
    auto processor = std::make_unique<OrvaneProcessor>();

    brim::wavetable::WavetableFrames frames;
    frames.name = "Bench";
    frames.frames = 256;
    constexpr int n = brim::wavetable::WavetableFrames::frameLength;
    for (int f = 0; f < frames.frames; ++f)
        for (int i = 0; i < n; ++i)
        {
            const double x = 6.283185307179586 * i / n;
            frames.samples.push_back (static_cast<std::int16_t> (
                std::lround (12000.0 * std::sin (x) + 8000.0 * std::sin ((1 + f % 31) * x) * f / 255.0)));
        }
    processor->loadedTables.set (0, frames, false);

    auto* table = processor->parameters.getParameter ("osc1table");
    table->setValueNotifyingHost (table->convertTo0to1 (32.0f));
    processor->viewedOscillator = 0;
    return processor;
}

void publishCycle (OrvaneProcessor& processor)
{
    for (int i = 0; i < OrvaneProcessor::cyclePoints; ++i)
        processor.publishedCycle.points[static_cast<std::size_t> (i)] = std::sin (0.0123f * static_cast<float> (i));
    processor.publishedCycle.position = 0.4f;
    processor.publishedCycle.count = OrvaneProcessor::cyclePoints;
}

void fill (benchmark::State& state, bool full, bool notePlaying)
{
    auto processor = viewedProcessor();
    if (notePlaying)
        publishCycle (*processor);

    orvane::WavetableSnapshot snapshot;
    processor->fillWavetableView (snapshot, true);
    for (auto _ : state)
    {
        processor->fillWavetableView (snapshot, full);
        benchmark::DoNotOptimize (snapshot.frames.data());
        benchmark::DoNotOptimize (snapshot.cycle.data());
    }
}

void BM_WavetableViewFull256Frames (benchmark::State& state) { fill (state, true, false); }
void BM_WavetableViewFull256FramesNotePlaying (benchmark::State& state) { fill (state, true, true); }
void BM_WavetableViewLightDrawnAtKnobs (benchmark::State& state) { fill (state, false, false); }
void BM_WavetableViewLightNotePlaying (benchmark::State& state) { fill (state, false, true); }
}

// A tick of the view, without its paint: `moving` nudges the position the
// source reports at every pull; `newTable` picks another table before each
// (automation of the table knob), whose title and frames come with the pull.
void tick (benchmark::State& state, bool moving, bool newTable = false)
{
    auto processor = viewedProcessor();
    auto* table = processor->parameters.getParameter ("osc1table");
    bool other = false;
    int fills = 0;
    float nudge = 0.0f;
    ui::WavetableView view ([&] (ui::WavetableView::Snapshot& snapshot, bool full) {
        ++fills;
        processor->fillWavetableView (snapshot, full);
        if (moving)
            snapshot.position = nudge = nudge > 0.5f ? 0.0f : nudge + 0.01f;
    });
    view.stopTimer();
    view.setSize (584, 532);
    for (int i = 0; i < 2 * ui::WavetableView::settleFrames; ++i)
        view.takeSnapshot();

    int drawn = 0;
    fills = 0;
    for (auto _ : state)
    {
        if (newTable)
        {
            state.PauseTiming();
            other = ! other;
            table->setValueNotifyingHost (table->convertTo0to1 (other ? 5.0f : 32.0f));
            state.ResumeTiming();
        }
        drawn += view.takeSnapshot() ? 1 : 0;
    }
    state.counters["drawn"] = benchmark::Counter (drawn, benchmark::Counter::kAvgIterations);
    state.counters["fills"] = benchmark::Counter (fills, benchmark::Counter::kAvgIterations);
}

void BM_WavetableViewTickAtRest (benchmark::State& state) { tick (state, false); }
void BM_WavetableViewTickMoving (benchmark::State& state) { tick (state, true); }
void BM_WavetableViewTickNewTable (benchmark::State& state) { tick (state, false, true); }

BENCHMARK (BM_WavetableViewFull256Frames)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WavetableViewFull256FramesNotePlaying)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WavetableViewLightDrawnAtKnobs)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WavetableViewLightNotePlaying)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WavetableViewTickAtRest)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WavetableViewTickMoving)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WavetableViewTickNewTable)->Unit (benchmark::kMicrosecond);
