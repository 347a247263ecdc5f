#pragma once

#include "brim/wavetable/Wavetable.h"

#include <cstddef>

// Wavetable files: mono 32-bit float WAV files at 48000 Hz that any audio
// program opens, with a "clm " chunk giving the frame length to other
// wavetable tools and a "brtb" chunk holding our metadata and a fingerprint of
// the samples, so that a file that was not changed loads back exactly.
namespace brim::wavetable
{
// A table file's metadata.
struct TableInfo
{
    juce::String name;
    juce::String author;
    juce::String comment;
    float era = -1.0f;          // the oscillator's era saved with the table; below 0: none
    int version = 0;            // 0: no metadata found
    int pitchOffset = 0;        // semitones
    juce::String family;
    bool prepared = false;      // the samples are prepared floats, not 16-bit frames
    juce::String builtIn;       // the built-in table the file was saved from
    int builtInIndex = -1;
    juce::String fingerprint;   // of the "data" chunk
    juce::StringPairArray details;  // attributes other than the known ones
};

// How a table file was read.
struct TableRead
{
    enum Kind
    {
        decodedAudio = 0,
        sixteenBitFrames = 1,
        preparedFrames = 2,
        builtInReference = 3
    };

    int kind = decodedAudio;
    WavetableFrames frames;     // the frames (kinds 0 to 2) and the metadata (all kinds)
    TableInfo info;
    int builtInIndex = -1;      // kind 3: the built-in table to select
    juce::String notice;        // what the user should be told, if anything
};

// Writes frames and metadata as a table file, replacing any file there. A
// file not written says why in one "Brimworth: " line and in the result.
juce::Result writeTableFile (const juce::File& file, const WavetableFrames& frames, const TableInfo& info);

// The metadata of a table file; defaults when it has none.
TableInfo readTableInfo (const juce::File& file);

// Reads any audio or table file. A table file whose samples still match their
// fingerprint loads back exactly, or as a reference to the built-in table it
// was saved from; anything else imports as audio and keeps its metadata. On
// failure the record is left as it was, the message is the text to show and
// one "Brimworth: " line says it too.
juce::Result readTable (const juce::File& file, TableRead& read, int maxFrames);

// True for "builtIn" and "builtInIndex" (ignoring case, as details keys are
// compared): the attributes that make a file a reference to a built-in table.
// Only the saving of a built-in table writes them; a user table's details
// never carry them, or the table would load back as that built-in and lose
// its own frames.
bool isBuiltInReferenceKey (const juce::String& key);

// The most attributes of a metadata element read as details. Another tool
// writes a few; but each is looked up among those read before it (a name met
// again takes the later value), so reading them all would cost the square of
// their number, and an element built in memory may carry any number.
inline constexpr int mostDetailAttributes = 1024;

// A metadata element's attributes as details, in order, leaving out the names
// `skip` picks; a name met again (in any letter case) takes the later value.
// Only the first mostDetailAttributes attributes are looked at.
juce::StringPairArray detailsOf (const juce::XmlElement& element, bool (*skip) (const juce::String& name));

// "fnv1a64-" and the FNV-1a 64 hash of the bytes in 16 lower-case hex digits.
juce::String fingerprintOf (const void* bytes, std::size_t count);

// The level-0 cycles of a table (at most 256 frames) as prepared floats, with
// its name, pitch offset and family: how a built-in table is saved.
WavetableFrames preparedFramesOf (const Wavetable& table);
}
