// The whole audio callback per 512-sample block at 48 kHz with 16 sounding
// voices and 30 matrix routes (per-voice and global sources), effects off,
// with the modulation read-out tracking on (the shown voice's router and the
// global router keep their ranges, the global router runs per sample) and
// off. The difference is the read-out's cost. The reported time is the mean
// block; "worst_us" and "p999_us" give the worst and the 99.9th percentile.
#include "orvane/OrvaneProcessor.h"

#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

struct Pin
{
    const char* source;
    const char* destination;
    float depth;
};

// 30 routes with the two defaults into Level.
const Pin pins[] {
    { "env2", "f1cutoff", 0.4f }, { "env2", "osc1pos", 0.5f }, { "env3", "osc2pos", -0.3f }, { "env4", "f2cutoff", 0.2f },
    { "vel", "f1res", 0.3f }, { "vel", "osc3pos", 0.2f }, { "key", "f1cutoff", 0.1f }, { "at", "osc1warp", 0.3f },
    { "noise", "osc2warp", 0.1f }, { "slide", "f2res", 0.2f }, { "env3", "pan", 0.3f }, { "env4", "osc3warp", 0.4f },
    { "macro1", "f1cutoff", 0.5f }, { "macro2", "osc1era", 0.3f }, { "macro3", "osc2era", 0.3f }, { "macro4", "noiselevel", 0.2f },
    { "wheel", "osc1warp", 0.5f }, { "joyx", "osc2pos", 0.4f }, { "joyy", "osc3pos", 0.4f }, { "ext", "f2cutoff", 0.2f },
    { "fol1", "osc1pos", 0.3f }, { "fol2", "fol1attack", 0.5f }, { "fol3", "trdepth", 0.3f }, { "macro1", "rvmix", 0.2f },
    { "macro2", "dlmix", 0.2f }, { "joyx", "chmix", 0.3f }, { "wheel", "htdepth", 0.4f }, { "macro3", "flmix", 0.2f },
};

void processorBlockReadout (benchmark::State& state)
{
    const bool tracking = state.range (0) != 0;
    auto processor = std::make_unique<OrvaneProcessor>();
    auto& p = *processor;
    for (auto* id : { "htOn", "trOn", "chOn", "flOn", "dlOn", "rvOn" })
        p.parameters.getParameter (id)->setValueNotifyingHost (0.0f);
    p.setRateAndBufferSizeDetails (fs, blockSize);
    p.prepareToPlay (fs, blockSize);
    p.modulationDisplay.enabled = tracking;

    using Set = brim::matrix::PinState::Set;
    for (const auto& pin : pins)
    {
        const int s = p.matrixLayout->findSource (pin.source), d = p.matrixLayout->findDestination (pin.destination);
        if (s < 0 || d < 0)
        {
            state.SkipWithError ("unknown pin");
            return;
        }
        p.pinState.setCell (Set::A, s, d, pin.depth);
        p.pinState.setCell (Set::B, s, d, pin.depth);
    }

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    for (int k = 0; k < 16; ++k)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 3 * k, 0.8f), k);
    buffer.clear();
    p.processBlock (buffer, midi);
    if (p.routeList.count != 30 || p.voiceAllocator.aliveCount() != 16)
    {
        state.SkipWithError ("not 30 routes and 16 voices");
        return;
    }

    bench::timeBlocks (state, [&]
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        p.modulationDisplay.resetRequests.fetch_add (1);
    });
}
}

BENCHMARK (processorBlockReadout)->ArgName ("tracking")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
