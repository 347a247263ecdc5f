#pragma once

// The one place where this code base bridges APIs of newer JUCE versions that
// the JUCE it builds against (7.0.5) does not have yet. Each entry is the
// smallest equivalent of the newer call.

#include <juce_core/juce_core.h>
