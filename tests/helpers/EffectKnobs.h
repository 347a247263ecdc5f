#pragma once

#include "brim/fx/Parameters.h"

#include <array>
#include <atomic>

namespace testing_helpers
{
// The 82 effect values as plain atomics with a record pointing at them, in
// place of a parameter tree: a test turns a knob by storing into it.
struct EffectKnobs
{
    EffectKnobs()
    {
        int i = 0;
        record.forEach ([&] (brim::fx::Parameters::Value& slot) { slot = &values[static_cast<std::size_t> (i++)]; });
    }

    EffectKnobs (const EffectKnobs&) = delete;
    EffectKnobs& operator= (const EffectKnobs&) = delete;

    // The record index of a value the record points at.
    int indexOf (const std::atomic<float>* value) const
    {
        return static_cast<int> (value - values.data());
    }

    std::array<std::atomic<float>, brim::fx::parameterCount> values {};
    brim::fx::Parameters record;
};
}
