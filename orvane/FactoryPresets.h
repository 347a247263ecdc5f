#pragma once

#include "brim/presets/Preset.h"

#include <vector>

namespace orvane
{
// The instrument's 27 built-in presets, factory indices 0 to 26 in order,
// "Init" first. Built once, on the first call (thread-safe); every call
// returns the same list.
const std::vector<brim::presets::Preset>& factoryPresets();
}
