#include "ui/StateFile.h"

#include "brim/files/Reading.h"
#include "brim/files/Report.h"
#include "brim/files/Writing.h"
#include "orvane/PluginState.h"
#include "ui/panel/PanelAlerts.h"

namespace ui
{
namespace
{
// The saved state with a full joystick recording and three user tables of
// 256 frames comes to under 9 MB; a state file holds it as it is.
constexpr std::size_t largestStateFile = std::size_t { 64 } << 20;
}

bool loadStateFile (juce::AudioProcessor& processor, const juce::File& file, juce::Component* over)
{
    const auto reading = brim::files::readWhole (file, largestStateFile);
    const auto& bytes = reading.bytes;
    juce::String why;
    if (! reading.wasRead())
        why = reading.why.isNotEmpty() ? reading.why : juce::String ("it is not there");
    // The processor takes bytes that hold no state of this instrument without
    // a word, and changes nothing; its state reader says why.
    else if (! orvane::readState (bytes.getData(), static_cast<int> (bytes.getSize()), &why).isValid() && why.isEmpty())
        why = "it holds no state of this instrument";

    if (why.isNotEmpty())
    {
        brim::files::reportLine ("Brimworth: the state file \"" + file.getFullPathName() + "\" was not loaded: " + why
                                 + "; nothing was changed");
        orvane::showAlert ({ true, TRANS ("Error whilst loading"), TRANS ("Couldn't load a state from the specified file:") + "\n" + why,
                             {}, over, {} });
        return false;
    }
    processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    return true;
}

bool saveStateFile (juce::AudioProcessor& processor, const juce::File& file, juce::Component* over)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto written = brim::files::replaceContents (file, state.getData(), state.getSize());
    if (written.wasOk())
        return true;
    brim::files::reportNotWritten ("state file", file, written.getErrorMessage());
    orvane::showAlert ({ true, TRANS ("Error whilst saving"), TRANS ("Couldn't write to the specified file:") + "\n" + written.getErrorMessage(),
                         {}, over, {} });
    return false;
}
}
