#pragma once

#include <cstddef>
#include <cstdint>

#include <juce_data_structures/juce_data_structures.h>

// One entry per reader of outside data. Each takes any bytes, hands them to
// the reader the way the instrument would, and must return without crashing,
// hanging or leaking whatever the bytes hold. The plain build replays the
// checked-in corpus through them (FuzzReplayTest); scripts/fuzz builds each
// one under libFuzzer.
namespace fuzz_targets
{
using Target = void (*) (const std::uint8_t* data, std::size_t size);

// The tree the tree targets hand their reader: the bytes as a file read hands
// them over, parsed the one way the instrument parses XML from outside; an
// invalid tree for anything else (binary trees included, which the instrument
// never reads).
juce::ValueTree treeOf (const std::uint8_t* data, std::size_t size);

void stateBlob (const std::uint8_t* data, std::size_t size);
void presetFile (const std::uint8_t* data, std::size_t size);
void wavetableFile (const std::uint8_t* data, std::size_t size);
void mappingsFile (const std::uint8_t* data, std::size_t size);
void userTableTree (const std::uint8_t* data, std::size_t size);
void recorderTree (const std::uint8_t* data, std::size_t size);
void settingsFile (const std::uint8_t* data, std::size_t size);
void xmlText (const std::uint8_t* data, std::size_t size);
void userFolderList (const std::uint8_t* data, std::size_t size);

struct Named
{
    const char* name;   // also the corpus folder's name
    Target target;
};

inline constexpr Named all[] {
    { "stateBlob", stateBlob },
    { "presetFile", presetFile },
    { "wavetableFile", wavetableFile },
    { "mappingsFile", mappingsFile },
    { "userTableTree", userTableTree },
    { "recorderTree", recorderTree },
    { "settingsFile", settingsFile },
    { "xmlText", xmlText },
    { "userFolderList", userFolderList },
};
}
