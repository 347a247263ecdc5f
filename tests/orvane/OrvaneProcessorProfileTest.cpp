#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace
{
namespace profile = brim::profile;

constexpr int blockSize = 64;

// Two processors that sound alike: the same seeds, ladders in both filters,
// all six effects on, a chord held; one of them profiled.
struct OrvaneProcessorProfile : ::testing::Test
{
    OrvaneProcessorProfile()
    {
        for (auto& p : processors)
            p = std::make_unique<OrvaneProcessor>();
        for (auto& p : processors)
        {
            p->projectSeed.store (processors[0]->projectSeed.load());
            p->voiceShared.seed.store (processors[0]->voiceShared.seed.load());
            for (const auto* id : { "htOn", "trOn", "chOn", "flOn", "dlOn", "rvOn" })
                p->parameters.getParameter (id)->setValueNotifyingHost (1.0f);
            for (const auto* id : { "f1type", "f2type" })
            {
                auto* type = p->parameters.getParameter (id);
                type->setValueNotifyingHost (type->convertTo0to1 (1.0f));
            }
            testing_helpers::prepareProcessor (*p, 48000.0, blockSize);
        }
        processors[1]->profile = &record;
        for (std::size_t k = 0; k < 2; ++k)
            buffers[k].setSize (std::max (processors[k]->getTotalNumInputChannels(), processors[k]->getTotalNumOutputChannels()), blockSize);
        midi.ensureSize (1024);
    }

    // Renders blocks on both with the same MIDI; true while they stay equal bit for bit.
    bool renderBoth (int blocks, bool notes)
    {
        bool same = true;
        for (int b = 0; b < blocks; ++b)
        {
            for (std::size_t k = 0; k < 2; ++k)
            {
                auto& p = *processors[k];
                buffers[k].clear();
                midi.clear();
                if (notes && b == 0)
                    for (int n : { 48, 55, 60, 64, 67 })
                        midi.addEvent (juce::MidiMessage::noteOn (1, n, 0.8f), 3 * n % blockSize);
                p.processBlock (buffers[k], midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    same = same && buffers[0].getSample (ch, i) == buffers[1].getSample (ch, i);
        }
        return same;
    }

    std::array<std::unique_ptr<OrvaneProcessor>, 2> processors;
    std::array<juce::AudioBuffer<float>, 2> buffers;
    juce::MidiBuffer midi;
    profile::Record record;
};
}

// The timers change nothing that is heard, every stage of the callback is
// timed, and a stage's time holds its inner stages'.
TEST_F (OrvaneProcessorProfile, AProfiledRenderSoundsTheSameAndTimesEveryStage)
{
    EXPECT_TRUE (renderBoth (100, true));
    EXPECT_GT (std::abs (processors[1]->outputPeaks[0].load()), 0.0f);

    for (int stage = 0; stage < profile::stageCount; ++stage)
    {
        const auto s = static_cast<std::size_t> (stage);
        const auto* name = profile::stageInfo[s].name;
        EXPECT_GT (record.calls[s], 0u) << name;
        EXPECT_GT (record.spent[s], 0u) << name;

        std::uint64_t inner = 0;
        for (int child = 0; child < profile::stageCount; ++child)
            if (profile::stageInfo[static_cast<std::size_t> (child)].parent == stage)
                inner += record.spent[static_cast<std::size_t> (child)];
        EXPECT_GE (record.spent[s], inner) << name;
    }
    EXPECT_EQ (record.calls[profile::block], 100u);
}

// Profiling allocates nothing on the audio thread, and with the pointer
// cleared the record is left alone.
TEST_F (OrvaneProcessorProfile, ProfilingAllocatesNothingAndStopsWithThePointer)
{
    renderBoth (4, true);
    {
        testing_helpers::AllocationCounter counter;
        renderBoth (4, false);
        EXPECT_NO_ALLOCATIONS (counter.allocations());
    }

    processors[1]->profile = nullptr;
    const auto before = record;
    EXPECT_TRUE (renderBoth (4, false));
    EXPECT_EQ (record.calls, before.calls);
    EXPECT_EQ (record.spent, before.spent);
}
