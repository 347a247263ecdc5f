#include "fuzz/FuzzTargets.h"

#include "brim/presets/JoystickRecorder.h"
#include "brim/wavetable/LoadedTables.h"
#include "brim/wavetable/TableFile.h"
#include "orvane/OrvaneProcessor.h"

namespace fuzz_targets
{
namespace
{
// Text inputs are XML first; anything else is tried as a binary tree.
juce::ValueTree treeOf (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data),
                                              static_cast<int> (std::min<std::size_t> (size, 1 << 24)));
    if (auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);
    return juce::ValueTree::readFromData (data, size);
}

OrvaneProcessor& processor()
{
    static OrvaneProcessor p;
    return p;
}
}

void stateBlob (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, 1 << 24)));
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
}

void wavetableFile (const std::uint8_t* data, std::size_t size)
{
    static const juce::TemporaryFile file (".wav");
    file.getFile().replaceWithData (data, size);
    brim::wavetable::TableRead read;
    (void) brim::wavetable::readTable (file.getFile(), read, 256);
    (void) brim::wavetable::readTableInfo (file.getFile());
}

void mappingsFile (const std::uint8_t* data, std::size_t size)
{
    processor().midiLearn.readFrom (treeOf (data, size));
}

void userTableTree (const std::uint8_t* data, std::size_t size)
{
    brim::wavetable::WavetableFrames frames;
    (void) processor().loadedTables.fromTree (treeOf (data, size), frames);
}

void recorderTree (const std::uint8_t* data, std::size_t size)
{
    static brim::JoystickRecorder recorder;
    recorder.fromValueTree (treeOf (data, size));
    (void) recorder.toValueTree();
}
}
