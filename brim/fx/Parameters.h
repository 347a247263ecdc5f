#pragma once

#include "brim/fx/EffectParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>

namespace brim::fx
{
// The 82 effect parameters as pointers to their plain (not normalised) values,
// in one fixed order: the position of a pointer in that order is the index a
// parameter event carries. The processor keeps one record attached to its
// parameter tree; the chain keeps one private record per effect whose pointers
// lead into that effect's own copy of the values.
//
// Effects read a switch or a boolean as on above 0.5, and a choice as its
// value truncated toward zero.
struct Parameters
{
    using Value = std::atomic<float>*;

    // 0 - 21
    Value htOn = nullptr, htMode = nullptr, htRate = nullptr, htSync = nullptr, htDivision = nullptr,
          htDepth = nullptr, htSplit = nullptr, htKeyTrack = nullptr, htHarmonic = nullptr, htStereo = nullptr;
    Value trOn = nullptr, trRate = nullptr, trSync = nullptr, trDivision = nullptr, trShape = nullptr,
          trAttack = nullptr, trHold = nullptr, trDecay = nullptr, trRest = nullptr, trDepth = nullptr,
          trSmooth = nullptr, trStereo = nullptr;

    // 22 - 37: "trStep1" to "trStep16"
    std::array<Value, 16> trStep {};

    // 38 - 81
    Value chOn = nullptr, chVoices = nullptr, chMode = nullptr, chCents = nullptr, chHz = nullptr,
          chDivision = nullptr, chSpread = nullptr, chMix = nullptr;
    Value flOn = nullptr, flMode = nullptr, flRate = nullptr, flSync = nullptr, flDivision = nullptr,
          flDepth = nullptr, flFeedback = nullptr, flKeyTrack = nullptr, flMix = nullptr;
    Value dlOn = nullptr, dlSync = nullptr, dlDivL = nullptr, dlDivR = nullptr, dlTimeL = nullptr,
          dlTimeR = nullptr, dlFeedback = nullptr, dlTransform = nullptr, dlPitch = nullptr, dlShift = nullptr,
          dlTilt = nullptr, dlPrism = nullptr, dlFreeze = nullptr, dlMix = nullptr;
    Value rvOn = nullptr, rvSize = nullptr, rvPredelay = nullptr, rvDecayLow = nullptr, rvDecayMid = nullptr,
          rvDecayHigh = nullptr, rvDiffusion = nullptr, rvBloom = nullptr, rvTune = nullptr, rvShimmer = nullptr,
          rvShimmerPitch = nullptr, rvFreeze = nullptr, rvMix = nullptr;

    // Points every slot at the tree's value of its identifier, or null where
    // the tree has no such parameter.
    void attach (juce::AudioProcessorValueTreeState& tree);

    // Calls f (Value&) for each of the 82 slots in index order; f may read or
    // replace the pointer.
    template <typename Function>
    void forEach (Function&& f)
    {
        for (auto* slot : headSlots())
            f (*slot);
        for (auto& slot : trStep)
            f (slot);
        for (auto* slot : tailSlots())
            f (*slot);
    }

    template <typename Function>
    void forEach (Function&& f) const
    {
        const_cast<Parameters&> (*this).forEach ([&] (Value& slot) { f (static_cast<const Value&> (slot)); });
    }

    // The identifier of index 0 to 81 ("htOn" to "rvMix").
    static juce::String identifier (int index);

private:
    std::array<Value*, 22> headSlots() noexcept
    {
        return { &htOn, &htMode, &htRate, &htSync, &htDivision, &htDepth, &htSplit, &htKeyTrack, &htHarmonic, &htStereo,
                 &trOn, &trRate, &trSync, &trDivision, &trShape, &trAttack, &trHold, &trDecay, &trRest, &trDepth,
                 &trSmooth, &trStereo };
    }

    std::array<Value*, 44> tailSlots() noexcept
    {
        return { &chOn, &chVoices, &chMode, &chCents, &chHz, &chDivision, &chSpread, &chMix,
                 &flOn, &flMode, &flRate, &flSync, &flDivision, &flDepth, &flFeedback, &flKeyTrack, &flMix,
                 &dlOn, &dlSync, &dlDivL, &dlDivR, &dlTimeL, &dlTimeR, &dlFeedback, &dlTransform, &dlPitch,
                 &dlShift, &dlTilt, &dlPrism, &dlFreeze, &dlMix,
                 &rvOn, &rvSize, &rvPredelay, &rvDecayLow, &rvDecayMid, &rvDecayHigh, &rvDiffusion, &rvBloom,
                 &rvTune, &rvShimmer, &rvShimmerPitch, &rvFreeze, &rvMix };
    }
};

static_assert (22 + 16 + 44 == parameterCount);

// Reading helpers for effect code: a missing value reads as 0.
inline float valueOf (const std::atomic<float>* p) noexcept
{
    return p != nullptr ? p->load (std::memory_order_acquire) : 0.0f;
}

inline bool isOn (const std::atomic<float>* p) noexcept
{
    return valueOf (p) > 0.5f;
}

// A choice's index: the value truncated toward zero (NaN reads as 0).
inline int choiceOf (const std::atomic<float>* p) noexcept
{
    const float v = valueOf (p);
    if (! (v > -2147483648.0f && v < 2147483648.0f))
        return v > 0.0f ? std::numeric_limits<int>::max() : 0;
    return static_cast<int> (v);
}
}
