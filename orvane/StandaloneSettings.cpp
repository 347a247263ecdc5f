/*
 * Checks a standalone settings text that holds a saved state. It returns the text check's fault
 * first, then the restore's own reason prefixed with context, and otherwise empty.
 */
#include "orvane/StandaloneSettings.h"

#include "brim/files/MemoryBlockText.h"
#include "orvane/PluginState.h"

namespace orvane
{
juce::String savedStateFault (const juce::String& text, brim::presets::XmlBudget* budget)
{
    if (auto fault = brim::files::memoryBlockTextFault (text); fault.isNotEmpty())
        return fault;

    juce::MemoryBlock state;
    // Text that yields no block, or an empty one, is accepted as holding no state.
    if (! brim::files::fromMemoryBlockText (text, state) || state.isEmpty())
        return {};

    if (auto why = stateFault (state.getData(), static_cast<int> (state.getSize()), budget); why.isNotEmpty())
        return "the state it holds is not one the instrument reads: " + why;
    return {};
}
}
