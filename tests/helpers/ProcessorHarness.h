#pragma once

#include "orvane/OrvaneProcessor.h"

#include <map>

namespace testing_helpers
{
// Prepares a processor as a host does: the rate and block size are set on it
// first, then prepareToPlay runs.
inline void prepareProcessor (juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

// Where the processor's sub-blocks began and how long each was, in samples
// of the effects chain's clock (0 at preparation), seen through the pieces
// the first effect runs. Attach before the blocks, detach before the
// processor goes.
struct SubBlockRecorder : brim::fx::Chain::PieceListener
{
    explicit SubBlockRecorder (OrvaneProcessor& p) : processor (p) { processor.fxChain.setPieceListener (this); }
    ~SubBlockRecorder() override { processor.fxChain.setPieceListener (nullptr); }

    void piece (int effect, const brim::fx::Piece& piece) override
    {
        if (effect == brim::fx::Chain::harmonicTremoloId)
            lengths[piece.context.clock - piece.context.offset] += piece.length;
    }

    std::vector<std::int64_t> starts() const
    {
        std::vector<std::int64_t> result;
        for (const auto& [start, length] : lengths)
            result.push_back (start);
        return result;
    }

    std::vector<int> sizes() const
    {
        std::vector<int> result;
        for (const auto& [start, length] : lengths)
            result.push_back (length);
        return result;
    }

    OrvaneProcessor& processor;
    std::map<std::int64_t, int> lengths;
};
}
