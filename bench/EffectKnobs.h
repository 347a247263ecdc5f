#pragma once

#include "brim/fx/EffectParameters.h"
#include "brim/fx/Parameters.h"
#include "brim/params/Builder.h"

#include <array>
#include <atomic>

namespace bench
{
// The 82 effect values as plain atomics with a record pointing at them, in
// place of a parameter tree; they start at the parameters' defaults.
struct EffectKnobs
{
    EffectKnobs()
    {
        brim::params::Builder builder;
        brim::fx::addParameters (builder);

        int i = 0;
        record.forEach ([&] (brim::fx::Parameters::Value& slot)
        {
            const auto id = brim::fx::Parameters::identifier (i);
            for (auto& p : builder.params)
                if (p->getParameterID() == id)
                    values[static_cast<std::size_t> (i)] = p->convertFrom0to1 (p->getDefaultValue());
            slot = &values[static_cast<std::size_t> (i++)];
        });
    }

    EffectKnobs (const EffectKnobs&) = delete;
    EffectKnobs& operator= (const EffectKnobs&) = delete;

    std::array<std::atomic<float>, brim::fx::parameterCount> values {};
    brim::fx::Parameters record;
};
}
